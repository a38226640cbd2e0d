#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A D-Bus daemon of its own, configured like a system bus but open to every peer, for stand-ins
// of system services (resolved, logind) that a host under test talks to. The host is pointed
// at it through DBUS_SYSTEM_BUS_ADDRESS. The daemon is stopped by its PID when this goes away.
class PrivateBus {
public:
    PrivateBus() = default;
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    // Starts the daemon; false with the reason in error.
    bool start(QString *error);
    // The address to put in DBUS_SYSTEM_BUS_ADDRESS (a socket path, so it reaches into
    // network namespaces too).
    QString address() const { return m_address; }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};
