#pragma once
#include "components/clientSettings.h"
#include "devBackendProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace TestSupport {

// A throw-away PKI made with the openssl command line: a CA the client trusts, and server
// certificates for localhost and 127.0.0.1 — a good one, one from a CA nobody trusts, one for
// another host name and one already expired when made.
class TestPki {
public:
    TestPki();
    bool ok() const { return m_ok; }
    QString path(const QString &file) const { return m_dir.filePath(file); }
    QString trustedCa() const { return path(QStringLiteral("ca.crt")); }
    // Certificate and key file names for the server: "good", "untrusted", "otherHost", "expired".
    QString cert(const QString &kind) const { return path(kind + QStringLiteral(".crt")); }
    QString key() const { return path(QStringLiteral("server.key")); }

private:
    bool openssl(const QStringList &arguments);
    QTemporaryDir m_dir;
    bool m_ok = false;
};

// The real dev backend (see DevBackendProcess) as the client's tests start it: the demo seed with
// a cheap password hash, a certificate of this PKI, its data in a temporary folder unless given,
// and a journal that keeps the exact passwords and tokens the client sent, for the tests to read
// back.
class DevBackend : public DevBackendProcess {
public:
    explicit DevBackend(const TestPki &pki, const QString &certKind = QStringLiteral("good"),
                        const QString &dataDir = QString());

    bool start();
    void stop() { DevBackendProcess::stop(); }
    QString dataDir() const { return m_dataDir; }

    // Settings of a fresh test client that talks to this backend and trusts its CA.
    ClientSettings clientSettings(const QString &scope, double timeScale = 0.05) const;

private:
    const TestPki &m_pki;
    QString m_certKind;
    std::unique_ptr<QTemporaryDir> m_ownData;
    QString m_dataDir;
};

} // namespace TestSupport
