/*
 * Brings up a backend for one test and talks to it over its two ports. Set-up makes a certificate
 * authority in the temporary folder, has the HTTPS client trust it and starts the process with the
 * matching server certificate. The URL builders read the ports from the process, so they give
 * usable addresses only after a successful start. Logins go through the HTTPS client, scenario
 * calls through the plain one.
 */
#include "backendFixture.h"

#include <QJsonDocument>

bool BackendFixture::setUp(QString *error, const QString &seedFile, const QStringList &extraArguments) {
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    const std::optional<TestPki> made = TestPki::make(m_dir.path(), error);
    if (!made) {
        return false;
    }
    pki = *made;
    https.trust(pki.caCertificates());
    return startBackend(error, seedFile, extraArguments);
}

// Makes no new certificates, so it can follow a stop: the HTTPS client goes on trusting the same
// authority, and the process finds the data folder as the last run left it.
bool BackendFixture::startBackend(QString *error, const QString &seedFile,
                                  const QStringList &extraArguments) {
    DevBackendProcess::Options options;
    options.dataDir = dataDir();
    options.seedFile = seedFile;
    options.certFile = pki.serverCert;
    options.keyFile = pki.serverKey;
    options.extraArguments = extraArguments;
    return backend.start(options, error);
}

// The path must begin with a slash, as it is put straight after the port number.
QUrl BackendFixture::site(const QString &pathAndQuery) const {
    return QUrl(QStringLiteral("https://localhost:%1%2").arg(backend.httpsPort()).arg(pathAndQuery));
}

QUrl BackendFixture::api(const QString &pathAndQuery) const {
    return site(apiPath::base + pathAndQuery);
}

QUrl BackendFixture::scenario(const QString &pathAndQuery) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(backend.scenarioPort()).arg(pathAndQuery));
}

HttpResult BackendFixture::scenarioCall(const QByteArray &method, const QString &path,
                                        const QJsonObject &body) {
    // An empty object is sent as no body at all, not as "{}".
    const QByteArray bytes =
        body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
    return plain.send(method, scenario(path), bytes);
}

bool BackendFixture::reset() {
    const HttpResult result = scenarioCall("POST", QStringLiteral("/scenario/reset"));
    // The HTTP status alone would not do: a refusal can come with status 200 and a code other than
    // 0 in the envelope.
    return result.status == 200 && result.code() == 0;
}

QJsonObject BackendFixture::uploadBody(const QString &logStr) {
    return QJsonObject{{QStringLiteral("logStr"), logStr},
                       {QStringLiteral("version"), QStringLiteral("24.1.1")},
                       {QStringLiteral("osType"), QStringLiteral("linux")},
                       {QStringLiteral("clientId"), QStringLiteral("client-7")},
                       {QStringLiteral("osDetail"), QStringLiteral("Debian 12")},
                       {QStringLiteral("username"), QStringLiteral("acmealice")}};
}

QJsonObject BackendFixture::loginBody(const QString &tenantCode, const QString &username,
                                      const QString &password) {
    return QJsonObject{{QStringLiteral("username"), username},
                       {QStringLiteral("password"), password},
                       {QStringLiteral("tenantCode"), tenantCode},
                       {QStringLiteral("clientId"), QStringLiteral("test-client")},
                       {QStringLiteral("osType"), QStringLiteral("linux")},
                       {QStringLiteral("version"), QStringLiteral("24.1.1")}};
}

HttpResult BackendFixture::login(const QString &tenantCode, const QString &username,
                                 const QString &password) {
    return https.postJson(api(apiPath::login), loginBody(tenantCode, username, password));
}

QByteArray BackendFixture::token(const QString &tenantCode, const QString &username,
                                 const QString &password) {
    const HttpResult result = login(tenantCode, username, password);
    // Tests that need a session should check for the empty result, since the reason for the
    // refusal is dropped here; login() keeps it.
    if (result.code() != 0) {
        return {};
    }
    return result.data().toObject().value(QStringLiteral("token")).toString().toLatin1();
}
