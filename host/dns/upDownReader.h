#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <utility>

// What openvpn's --management-up-down reports on the management socket: ">UPDOWN:UP" (or
// ">UPDOWN:DOWN"), then the environment an up (or down) script would get, one
// ">UPDOWN:ENV,name=value" line per variable, ended by ">UPDOWN:ENV,END". openvpn waits for
// no answer. No script runs: the host reads the tunnel's settings from these lines.
struct UpDownEvent {
    bool up = true;
    QList<std::pair<QString, QString>> environment; // in the order openvpn sent them
    int dropped = 0; // variables left out: malformed, too long, or past the count limit
};

class UpDownReader {
public:
    static constexpr qsizetype kMaxVariables = 256;
    static constexpr qsizetype kMaxNameLength = 64;
    static constexpr qsizetype kMaxValueLength = 1024;

    static bool isUpDownLine(const QString &line) { return line.startsWith(QLatin1String(">UPDOWN:")); }

    // Takes one management line; the whole event once its END has come. Lines that belong to
    // no event under way are ignored, and a new UP or DOWN drops an event left unfinished.
    std::optional<UpDownEvent> take(const QString &line);
    void reset() { m_pending.reset(); }

private:
    std::optional<UpDownEvent> m_pending;
};
