#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A DNS server for the tunnel lab: dnsmasq in a network namespace, answering only the names it
// is given (no config file, no upstream, no hosts file), stopped by its PID when this goes away.
class LabDnsServer {
public:
    LabDnsServer() = default;
    ~LabDnsServer();
    LabDnsServer(const LabDnsServer &) = delete;
    LabDnsServer &operator=(const LabDnsServer &) = delete;

    // Why it cannot run here, or empty.
    static QString unavailableReason();

    // Starts dnsmasq in the namespace on this address (which must exist there), answering
    // each "name,address" record; false with the reason in error.
    bool start(const QString &networkNamespace, const QString &address, const QStringList &records,
               QString *error);

    // Sends an A query for name from inside the namespace straight to server, port 53; the
    // address in the answer, or empty with the reason in error.
    static QString query(const QString &networkNamespace, const QString &server, const QString &name,
                         QString *error);

    // The names asked of this server since the last call, in order. It asks itself a last name
    // and waits until that one is logged, so every question before it is counted; the names of
    // those last questions are left out.
    QStringList questions(QString *error);

private:
    QProcess m_process;
    QString m_namespace;
    QString m_address;
    QByteArray m_log;
    int m_lastQuestions = 0;
};
