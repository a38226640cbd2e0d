/*
 * Runs the dev backend as a child process and talks to the scenario API it serves beside its HTTPS
 * port. start() reads both port numbers from the lines the process prints, and scenario() builds
 * its plain HTTP URLs from the second, so start() has to succeed first. requests() unwraps one
 * field of a scenario() answer.
 */
#include "backendProcess.h"

#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrlQuery>

// Empty when the seed file cannot be opened; a file that opens but holds no JSON object still
// yields the iteration count below.
QJsonObject BackendProcess::demoSeed() {
    QFile demo(QStringLiteral(ORBISGATE_DEMO_SEED));
    if (!demo.open(QIODevice::ReadOnly)) {
        return {};
    }
    QJsonObject seed = QJsonDocument::fromJson(demo.readAll()).object();
    seed.insert(QStringLiteral("passwordIterations"), 1000);
    return seed;
}

bool BackendProcess::start(const QString &dataDir, const QString &seedFile, const QString &cert,
                           const QString &key) {
    if (!m_process.start(QStringLiteral(ORBISGATE_DEVBACKEND_BIN),
                         // The journal keeps the tokens the client sent, for the scan for leaked secrets.
                         {"--listen", "127.0.0.1:0", "--scenario-listen", "127.0.0.1:0", "--journal-secrets",
                          "--data", dataDir, "--seed", seedFile, "--tls-cert", cert, "--tls-key", key})) {
        return false;
    }
    auto portOf = [](const QString &line) {
        return static_cast<quint16>(line.section(QLatin1Char(':'), -1).toUInt());
    };
    m_httpsPort = portOf(m_process.waitForLine(QStringLiteral("listening https "), E2eLimits::kStartLimitMs));
    m_scenarioPort =
        portOf(m_process.waitForLine(QStringLiteral("listening scenario "), E2eLimits::kStartLimitMs));
    return m_httpsPort != 0 && m_scenarioPort != 0;
}

QJsonObject BackendProcess::scenario(const QByteArray &method, const QString &path, const QJsonObject &body) {
    QNetworkAccessManager manager;
    // The path goes in last because arg() does not rescan inserted text, so escapes such as %2F in
    // it survive.
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_scenarioPort).arg(path)));
    QByteArray payload;
    if (!body.isEmpty()) {
        payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    }
    QNetworkReply *reply = manager.sendCustomRequest(request, method, payload);
    // A local event loop blocks until the reply or the timer, whichever comes first; isFinished()
    // then tells which.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(E2eLimits::kAnswerLimitMs, &loop, &QEventLoop::quit);
    loop.exec();
    // No answer, or not a JSON object: an empty object, which holds no "code" nor "data".
    if (!reply->isFinished()) {
        qWarning().noquote() << "the backend's scenario API did not answer" << method << path << "within"
                             << E2eLimits::kAnswerLimitMs << "ms";
        reply->abort();
    } else if (reply->error() != QNetworkReply::NoError) {
        qWarning().noquote() << "the backend's scenario API failed" << method << path << ":"
                             << reply->errorString();
    }
    // The body is parsed after an HTTP error too, so a JSON error answer still reaches the caller.
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return answer;
}

QJsonArray BackendProcess::requests(const QString &path) {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("path"), path);
    // A failed call and an answer without records both give an empty array.
    return scenario("GET", QStringLiteral("/scenario/requests?") + query.toString(QUrl::FullyEncoded))
        .value(QStringLiteral("data"))
        .toArray();
}
