#pragma once
#include "components/clientSettings.h"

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

// The real dev backend, started as its own process on loopback ports it picks, with its data in a
// temporary folder. Stopped (SIGTERM, by its PID) when the object goes away.
class DevBackend {
public:
    explicit DevBackend(const TestPki &pki, const QString &certKind = QStringLiteral("good"),
                        const QString &dataDir = QString());
    ~DevBackend();

    bool start();
    void stop();
    QString host() const { return QStringLiteral("localhost:%1").arg(m_httpsPort); }
    QString dataDir() const { return m_dataDir; }
    quint16 scenarioPort() const { return m_scenarioPort; }

    // Settings of a fresh test client that talks to this backend and trusts its CA.
    ClientSettings clientSettings(const QString &scope, double timeScale = 0.05) const;

    // One call of the scenario API; completes with its decoded answer (an empty object on failure).
    QJsonObject scenario(const QByteArray &method, const QString &path, const QJsonObject &body = {});
    // The "data" member of the answer to GET /scenario/requests.
    QJsonArray requests(const QString &path = QString());

private:
    QString writeTestSeed() const;
    const TestPki &m_pki;
    QString m_certKind;
    std::unique_ptr<QTemporaryDir> m_ownData;
    QString m_dataDir;
    QProcess m_process;
    quint16 m_httpsPort = 0;
    quint16 m_scenarioPort = 0;
};

} // namespace TestSupport
