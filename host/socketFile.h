#pragma once

// The host's socket on disk: only root, the host's user (and the allowed group, which may
// connect but not write the directory) can reach or replace it.

#include <QString>

#include <optional>
#include <sys/types.h>

// Creates the socket's directory when missing (0700, or 0750 for the allowed group) and
// refuses one that another user owns or that group or others may write.
bool prepareSocketDirectory(const QString &socketPath, std::optional<gid_t> group, QString *error);

// Removes a socket left behind by a host that is gone; refuses when a host still answers
// on the path or when the path is something other than a socket.
bool clearStaleSocket(const QString &socketPath, QString *error);

// After listening: mode 0600, or 0660 owned by the allowed group.
bool restrictSocketFile(const QString &socketPath, std::optional<gid_t> group, QString *error);
