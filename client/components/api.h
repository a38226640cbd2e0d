#pragma once
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

#include <optional>

// An answer of the backend as the request pipeline hands it to callers.
struct ApiAnswer {
    int statusCode = 0;
    QList<QPair<QByteArray, QByteArray>> headers; // as received, names in their original case
    QJsonValue body; // decoded JSON for JSON content types, else the body as a text
    QString baseUrl; // the options of the request that produced the answer
    QString path;
    QString method;

    // The envelope's members; an absent member (or a body that is not an object) gives undefined.
    QJsonValue member(const char *name) const { return body.toObject().value(QLatin1String(name)); }
    QJsonValue code() const { return member("code"); }
    QJsonValue msg() const { return member("msg"); }
    QJsonValue data() const { return member("data"); }
    QList<QByteArray> headerValues(const QByteArray &name) const;
};

// The answer, or nothing when the request failed and the pipeline has already told the user.
using ApiResult = std::optional<ApiAnswer>;

// One static function per backend operation; each completes with what the pipeline gives back.
class Api {
public:
    static QCoro::Task<ApiResult> userLogin(const QJsonObject &body);
    static QCoro::Task<ApiResult> getServerList();
    static QCoro::Task<ApiResult> getAccountRecord();
    static QCoro::Task<ApiResult> getConnectCount();
    static QCoro::Task<ApiResult> versionCheck();
    static QCoro::Task<ApiResult> changePwd(const QJsonObject &body);
    static QCoro::Task<ApiResult> sendLogEmail(const QJsonObject &body);
};

// Drops the HTTP client so that the next request makes one from the installed settings.
void resetHttpClient();
// Loads the TLS library and the system's trust anchors on a pool thread, so that the first request
// (the version check at start) does not spend milliseconds on them on the UI thread while the
// window is being built.
void warmUpTls();
