/*
 * Turns Qt's asynchronous networking into blocking calls for tests: a request runs a local event
 * loop until the answer is finished or a timer fires. get() and postJson() go through send(),
 * which copies error, status, body and headers out of the reply, so the result outlives it. HTTP
 * error statuses are ordinary results for the test to judge. rawExchange() works below HTTP and
 * writes the given bytes to a socket of its own, and statusOf() and bodyOf() pick its response
 * apart.
 */
#include "httpClient.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QSslSocket>
#include <QTimer>

QByteArray HttpResult::header(const QByteArray &name) const {
    for (const auto &[key, value] : headers) {
        // HTTP header names ignore case. When a name occurs more than once, the first value wins.
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

QJsonObject HttpResult::json() const {
    return QJsonDocument::fromJson(body).object();
}

qint64 HttpResult::code() const {
    const QJsonValue code = json().value(QStringLiteral("code"));
    // A missing code, one that is not a number, or a body that is no JSON object gives -1, so it
    // cannot be mistaken for the success code 0.
    return code.isDouble() ? code.toInteger() : -1;
}

QJsonValue HttpResult::data() const {
    return json().value(QStringLiteral("data"));
}

HttpResult HttpClient::send(const QByteArray &method, const QUrl &url, const QByteArray &body,
                            const QList<std::pair<QByteArray, QByteArray>> &headers, int timeoutMs) {
    QNetworkRequest request(url);
    if (url.scheme() == QLatin1String("https")) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // This replaces the default CA list instead of adding to it, so the system's own CAs do
        // not count here.
        tls.setCaCertificates(m_trusted);
        request.setSslConfiguration(tls);
    }
    if (!body.isEmpty()) {
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/json; charset=utf-8"));
    }
    for (const auto &[name, value] : headers) {
        request.setRawHeader(name, value);
    }
    // A custom "HEAD" would make the manager wait for the body that a HEAD answer never has.
    QNetworkReply *reply =
        method == "HEAD" ? m_manager.head(request) : m_manager.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    // A reply that is already finished emits no further signal; entering the loop then would wait
    // for the full timeout.
    if (!reply->isFinished()) {
        loop.exec();
    }
    HttpResult result;
    if (!reply->isFinished()) {
        reply->abort();
        // Set by hand, because abort() marks the reply as cancelled and the caller could not tell
        // that time ran out.
        result.error = QNetworkReply::TimeoutError;
    } else {
        result.error = reply->error();
    }
    // Without any response the attribute is invalid and converts to status 0.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    result.headers = reply->rawHeaderPairs();
    reply->deleteLater();
    return result;
}

HttpResult HttpClient::get(const QUrl &url, const QList<std::pair<QByteArray, QByteArray>> &headers) {
    return send("GET", url, {}, headers);
}

HttpResult HttpClient::postJson(const QUrl &url, const QJsonObject &body,
                                const QList<std::pair<QByteArray, QByteArray>> &headers) {
    return send("POST", url, QJsonDocument(body).toJson(QJsonDocument::Compact), headers);
}

RawExchange rawExchange(quint16 port, const QByteArray &bytes, const QList<QSslCertificate> &trusted,
                        int timeoutMs) {
    QSslSocket socket;
    RawExchange exchange;
    QEventLoop loop;
    QObject::connect(&socket, &QSslSocket::disconnected, &loop, [&] {
        exchange.closedByServer = true;
        loop.quit();
    });
    QObject::connect(&socket, &QSslSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError) {
            exchange.closedByServer = true;
        } else if (error == QAbstractSocket::NetworkError ||
                   error == QAbstractSocket::ConnectionRefusedError) {
            // A refused connection is recorded as a reset too, so this flag does not prove that a
            // connection was ever made.
            exchange.resetByServer = true;
        }
        loop.quit();
    });
    QObject::connect(&socket, &QSslSocket::readyRead, &loop, [&] { exchange.response += socket.readAll(); });
    if (trusted.isEmpty()) {
        QObject::connect(&socket, &QSslSocket::connected, &loop, [&] { socket.write(bytes); });
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    } else {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(trusted);
        socket.setSslConfiguration(tls);
        // The bytes wait for the end of the handshake, whereas the plain branch writes them as
        // soon as TCP is connected.
        QObject::connect(&socket, &QSslSocket::encrypted, &loop, [&] { socket.write(bytes); });
        socket.connectToHostEncrypted(QStringLiteral("localhost"), port);
    }
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    exchange.response += socket.readAll();
    socket.abort();
    return exchange;
}

int statusOf(const QByteArray &rawResponse) {
    if (!rawResponse.startsWith("HTTP/1.1 ")) {
        return 0;
    }
    // The prefix is nine characters long, so "HTTP/1.1 413 ..." gives "413". Anything else, an
    // empty response included, gives 0.
    return rawResponse.mid(9, 3).toInt();
}

QByteArray bodyOf(const QByteArray &rawResponse) {
    const qsizetype end = rawResponse.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : rawResponse.mid(end + 4);
}
