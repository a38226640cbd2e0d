#pragma once

#include <QString>

// nft, run without a shell from a fixed path, its input on stdin (never on the command line).
namespace nftProgram {

inline const QString kDefaultProgram = QStringLiteral("/usr/sbin/nft");

// Loads the text as one transaction: all of it, or nothing when nft refuses any line of it.
bool load(const QString &program, const QString &text, QString *error);
// Only checks it (nft -c): nothing reaches the kernel.
bool check(const QString &program, const QString &text, QString *error);
// Whether the host's table is in the kernel now.
bool tableExists(const QString &program);

} // namespace nftProgram
