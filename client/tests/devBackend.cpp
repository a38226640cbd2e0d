#include "devBackend.h"

#include "testSupport.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QUrlQuery>

#include <csignal>

namespace TestSupport {

TestPki::TestPki() {
    const QString san = QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1\n");
    QFile ext(path("server.ext"));
    QFile otherExt(path("other.ext"));
    if (!ext.open(QIODevice::WriteOnly) || !otherExt.open(QIODevice::WriteOnly)) {
        return;
    }
    ext.write(san.toUtf8());
    otherExt.write("subjectAltName=DNS:other.example\n");
    ext.close();
    otherExt.close();
    auto caOf = [&](const QString &name) {
        return openssl(
                   {"ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", path(name + ".key")}) &&
               openssl({"req", "-x509", "-new", "-key", path(name + ".key"), "-days", "30", "-subj",
                        "/CN=" + name, "-out", path(name + ".crt")});
    };
    // The other-host certificate names other.example in its subject too: Qt also matches the CN.
    // The expired one is made with -1 days: it ended a day before it was made, so it is expired
    // from the start.
    auto signedBy = [&](const QString &ca, const QString &out, const QString &extFile, const QString &days) {
        const QString csr = out == QLatin1String("otherHost") ? path("other.csr") : path("server.csr");
        return openssl({"x509", "-req", "-in", csr, "-CA", path(ca + ".crt"), "-CAkey", path(ca + ".key"),
                        "-CAcreateserial", "-days", days, "-extfile", path(extFile), "-out",
                        path(out + ".crt")});
    };
    m_ok = caOf("ca") && caOf("rogue") &&
           openssl({"ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", path("server.key")}) &&
           openssl({"req", "-new", "-key", path("server.key"), "-subj", "/CN=localhost", "-out",
                    path("server.csr")}) &&
           openssl({"req", "-new", "-key", path("server.key"), "-subj", "/CN=other.example", "-out",
                    path("other.csr")}) &&
           signedBy("ca", "good", "server.ext", "30") && signedBy("rogue", "untrusted", "server.ext", "30") &&
           signedBy("ca", "otherHost", "other.ext", "30") && signedBy("ca", "expired", "server.ext", "-1");
}

bool TestPki::openssl(const QStringList &arguments) {
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(20000) || process.exitCode() != 0) {
        qWarning().noquote() << "openssl" << arguments.join(' ')
                             << "failed:" << process.readAllStandardError();
        return false;
    }
    return true;
}

DevBackend::DevBackend(const TestPki &pki, const QString &certKind, const QString &dataDir)
    : m_pki(pki), m_certKind(certKind), m_dataDir(dataDir) {
    if (m_dataDir.isEmpty()) {
        m_ownData = std::make_unique<QTemporaryDir>();
        m_dataDir = m_ownData->path();
    }
}

DevBackend::~DevBackend() {
    stop();
}

// The demo seed with a cheap password hash, so that the many sign-ins of the tests stay fast.
QString DevBackend::writeTestSeed() const {
    QFile demo(QStringLiteral(ORBISGATE_DEMO_SEED));
    if (!demo.open(QIODevice::ReadOnly)) {
        return {};
    }
    QJsonObject seed = QJsonDocument::fromJson(demo.readAll()).object();
    seed.insert(QStringLiteral("passwordIterations"), 1000);
    const QString path = m_pki.path(QStringLiteral("test-seed.json"));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(seed).toJson()) < 0) {
        return {};
    }
    return path;
}

bool DevBackend::start() {
    const QString seed = writeTestSeed();
    if (seed.isEmpty()) {
        qWarning() << "dev backend: could not write the test seed";
        return false;
    }
    m_process.setProgram(QStringLiteral(ORBISGATE_DEVBACKEND_BIN));
    // The tests read back the exact passwords and tokens the client sent: the journal keeps them.
    m_process.setArguments({"--listen", "127.0.0.1:0", "--scenario-listen", "127.0.0.1:0",
                            "--journal-secrets", "--data", m_dataDir, "--seed", seed, "--tls-cert",
                            m_pki.cert(m_certKind), "--tls-key", m_pki.key()});
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setReadChannel(QProcess::StandardOutput);
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        return false;
    }
    QDeadlineTimer deadline(20000);
    while ((m_httpsPort == 0 || m_scenarioPort == 0) && !deadline.hasExpired()) {
        if (!m_process.canReadLine() && !m_process.waitForReadyRead(200)) {
            if (m_process.state() != QProcess::Running) {
                qWarning().noquote() << "dev backend exited:" << m_process.readAllStandardError();
                return false;
            }
            continue;
        }
        const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
        const QStringList words = line.split(QLatin1Char(' '));
        if (words.size() == 3 && words[0] == QLatin1String("listening")) {
            const quint16 port = static_cast<quint16>(words[2].section(QLatin1Char(':'), -1).toUInt());
            (words[1] == QLatin1String("https") ? m_httpsPort : m_scenarioPort) = port;
        }
    }
    return m_httpsPort != 0 && m_scenarioPort != 0;
}

void DevBackend::stop() {
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    m_httpsPort = m_scenarioPort = 0;
}

ClientSettings DevBackend::clientSettings(const QString &scope, double timeScale) const {
    ClientSettings settings = freshSettings(scope, timeScale);
    settings.backendHost = host();
    settings.extraCaPath = m_pki.trustedCa();
    return settings;
}

QJsonObject DevBackend::scenario(const QByteArray &method, const QString &path, const QJsonObject &body) {
    QNetworkAccessManager manager;
    QUrl url(QStringLiteral("http://127.0.0.1:%1%2").arg(m_scenarioPort).arg(path));
    QNetworkRequest request(url);
    QByteArray payload;
    if (!body.isEmpty()) {
        payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    }
    QNetworkReply *reply = manager.sendCustomRequest(request, method, payload);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray answer = reply->readAll();
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        qWarning().noquote() << "scenario" << method << path << "failed:" << reply->errorString() << answer;
    }
    return QJsonDocument::fromJson(answer).object();
}

QJsonArray DevBackend::requests(const QString &path) {
    QString query = QStringLiteral("/scenario/requests");
    if (!path.isEmpty()) {
        QUrlQuery parameters;
        parameters.addQueryItem(QStringLiteral("path"), path);
        query += QLatin1Char('?') + parameters.toString(QUrl::FullyEncoded);
    }
    return scenario("GET", query).value(QStringLiteral("data")).toArray();
}

} // namespace TestSupport
