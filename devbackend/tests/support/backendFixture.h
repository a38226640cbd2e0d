#pragma once

#include "devBackendProcess.h"
#include "httpClient.h"
#include "testPki.h"

#include <QTemporaryDir>
#include <QUrl>

// The common ground of the tests that talk to a running backend: a temporary folder with a test
// PKI and the data, the process, and clients for its two ports.
class BackendFixture {
public:
    // The seed of these tests (tests/data/test-seed.json).
    static QString testSeed() { return QStringLiteral(ORBISGATE_DEVBACKEND_TEST_SEED); }

    // Makes the PKI and starts the backend with the given seed (default: the test seed; empty:
    // the built-in demo seed).
    bool setUp(QString *error, const QString &seedFile = testSeed(), const QStringList &extraArguments = {});
    // Starts the backend (again) on the fixture's PKI and data folder.
    bool startBackend(QString *error, const QString &seedFile = testSeed(),
                      const QStringList &extraArguments = {});

    QString dataDir() const { return m_dir.filePath(QStringLiteral("data")); }
    QUrl api(const QString &pathAndQuery) const;
    QUrl site(const QString &pathAndQuery) const;
    QUrl scenario(const QString &pathAndQuery) const;

    HttpResult scenarioCall(const QByteArray &method, const QString &path, const QJsonObject &body = {});
    // Puts the data back to the seed and forgets faults and journal.
    bool reset();

    // A log upload as the client sends it, with the given log text.
    static QJsonObject uploadBody(const QString &logStr);
    static QJsonObject loginBody(const QString &tenantCode, const QString &username, const QString &password);
    HttpResult login(const QString &tenantCode, const QString &username, const QString &password);
    // The token of a successful login, or empty.
    QByteArray token(const QString &tenantCode, const QString &username, const QString &password);

    QTemporaryDir m_dir;
    TestPki pki;
    DevBackendProcess backend;
    HttpClient https;
    HttpClient plain;
};

// The endpoints' paths below the base path, and the base path itself.
namespace apiPath {
inline const QString base = QStringLiteral("/proxy/quillora");
inline const QString login = QStringLiteral("/api/vpn-users/public/auth/login");
inline const QString serverList = QStringLiteral("/api/vpn-users/client/auth/getEnableVpnConfig");
inline const QString records = QStringLiteral("/api/vpn-point-stats/client/getAccountRecord");
inline const QString connectCount = QStringLiteral("/api/vpn-users/client/auth/getConnectCount");
inline const QString versionCheck = QStringLiteral("/api/app-ver-settings/public/check/v1");
inline const QString changePassword = QStringLiteral("/api/vpn-users/client/changePassword");
inline const QString upload = QStringLiteral("/api/vpn-client-logs/public/upClientLog");
} // namespace apiPath

inline QList<std::pair<QByteArray, QByteArray>> tokenHeader(const QByteArray &token) {
    return {{QByteArrayLiteral("token"), token}};
}

// Accounts of the test seed (tests/data/test-seed.json).
namespace testSeed {
inline const QString tenant = QStringLiteral("acme");
inline const QString alice = QStringLiteral("alice");
inline const QString alicePassword = QStringLiteral("alice-pass1");
} // namespace testSeed
