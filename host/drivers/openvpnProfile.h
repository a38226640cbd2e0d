#pragma once

#include <QString>

#include <optional>

// A client profile that came from the network, rebuilt into a config the host can hand to
// openvpn: only allowed directives survive, each written back with the host's own quoting.
// A profile holding anything else is refused whole.
struct RebuiltProfile {
    QString config;         // the fresh config; empty when refused
    QString refusal;        // why the profile was refused; empty when accepted
    bool hasRemote = false; // the profile names a remote of its own (or in a <connection>)
};

// Limits on what the parser accepts.
inline constexpr qsizetype kMaxProfileBytes = 256 * 1024;
inline constexpr int kMaxProfileLines = 8000;
inline constexpr qsizetype kMaxProfileLineLength = 4096;
inline constexpr int kMaxConnectionBlocks = 16;
inline constexpr int kMaxDirectiveArguments = 16;

RebuiltProfile rebuildOpenvpnProfile(const QString &profile);

// Splits one config line into its words: whitespace separates them, "..." groups with \\ and
// \" escapes, '...' groups literally, a word starting with # or ; begins a comment.
// std::nullopt for an unterminated quote or a stray escape.
std::optional<QStringList> splitProfileLine(const QString &line);
