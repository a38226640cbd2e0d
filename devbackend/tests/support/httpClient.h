#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <optional>

struct HttpResult {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;

    QByteArray header(const QByteArray &name) const;
    // The body as a JSON object (empty when it is not one).
    QJsonObject json() const;
    qint64 code() const;
    QJsonValue data() const;
};

// Synchronous requests for tests, over HTTPS trusting only the given CA, or plain HTTP.
class HttpClient {
public:
    explicit HttpClient(QList<QSslCertificate> trusted = {}) : m_trusted(std::move(trusted)) {}
    void trust(QList<QSslCertificate> certificates) { m_trusted = std::move(certificates); }

    HttpResult send(const QByteArray &method, const QUrl &url, const QByteArray &body = {},
                    const QList<std::pair<QByteArray, QByteArray>> &headers = {}, int timeoutMs = 15'000);
    HttpResult get(const QUrl &url, const QList<std::pair<QByteArray, QByteArray>> &headers = {});
    HttpResult postJson(const QUrl &url, const QJsonObject &body,
                        const QList<std::pair<QByteArray, QByteArray>> &headers = {});

    QNetworkAccessManager &manager() { return m_manager; }

private:
    QNetworkAccessManager m_manager;
    QList<QSslCertificate> m_trusted;
};

// Sends raw bytes over one new TLS connection (or plain TCP without a CA) and collects what comes
// back until the server closes the connection or the time is up.
struct RawExchange {
    QByteArray response;
    bool closedByServer = false;
    bool resetByServer = false;
};
RawExchange rawExchange(quint16 port, const QByteArray &bytes, const QList<QSslCertificate> &trusted,
                        int timeoutMs = 10'000);
int statusOf(const QByteArray &rawResponse);
QByteArray bodyOf(const QByteArray &rawResponse);
