#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// A client profile that came from the network, rebuilt into a config the host can hand to
// openvpn: only allowed directives survive, each written back with the host's own quoting, and
// every inline block is read by its kind and written back from what was read. A profile holding
// anything else is refused whole. Lines are read the way openvpn reads them, so that what the
// host checked is what openvpn would have seen.
struct RebuiltProfile {
    QString config;         // the fresh config; empty when refused
    QString refusal;        // why the profile was refused; empty when accepted
    bool hasRemote = false; // the profile names a remote of its own (or in a <connection>)
    QStringList notes;      // what was dropped, converted or added; never a value from the profile
};

// Limits on what the parser accepts.
inline constexpr qsizetype kMaxProfileBytes = 256 * 1024;
inline constexpr int kMaxProfileLines = 8000;
// openvpn reads a config line in one piece of at most 255 bytes with its line feed; a longer
// line is fatal outside a block and is cut into pieces inside one.
inline constexpr qsizetype kMaxProfileLineBytes = 254;
// Every line the host writes stays well inside that.
inline constexpr qsizetype kMaxWrittenLineBytes = 200;
inline constexpr int kMaxConnectionBlocks = 16;
inline constexpr int kMaxDirectiveArguments = 16;

RebuiltProfile rebuildOpenvpnProfile(const QString &profile);

// Splits one config line into its words: whitespace separates them, "..." groups with \\ and
// \" escapes, '...' groups literally, a word starting with # or ; begins a comment.
// std::nullopt for an unterminated quote or a stray escape.
std::optional<QStringList> splitProfileLine(const QString &line);
