#include "api.h"

#include "answerBody.h"
#include "apiLogging.h"
#include "appVersion.h"
#include "clientRoot.h"
#include "loadingOverlay.h"
#include "logManager.h"
#include "model/Info.h"
#include "model/Language.h"
#include "navigatorKey.h"
#include "orderedJson.h"

#include <QCoro/QCoroNetworkReply>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThreadPool>
#include <QUrlQuery>

#include <memory>

Q_LOGGING_CATEGORY(lcApi, "orbisgate.client.api")

namespace {

const QString kLoading = QStringLiteral("loading...");
constexpr double kLostLogin = 500117;

struct RequestOptions {
    bool attachToken = true;
    std::optional<QJsonObject> data;
    QStringList keyOrder; // the order the body's members go out in
    bool loading = false;
    QList<QPair<QString, QString>> queryParameters;
};

// The one HTTP client: HTTPS to the backend host, no time limit, the platform's certificate
// validation with the build's extra trust anchors added (never switched off). Redirects are
// followed only within the backend's origin (scheme, host and port): a redirect elsewhere would
// carry the session token to whoever the Location names, so it fails the request instead.
struct HttpClient {
    QNetworkAccessManager manager;
    QString baseUrl;
    QSslConfiguration tls;

    explicit HttpClient(const ClientSettings &settings)
        : baseUrl(settings.backendBaseUrl().toString()), tls(QSslConfiguration::defaultConfiguration()) {
        manager.setTransferTimeout(0);
        manager.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
        if (!settings.extraCaPath.isEmpty()) {
            const QList<QSslCertificate> anchors = QSslCertificate::fromPath(settings.extraCaPath, QSsl::Pem);
            if (anchors.isEmpty()) {
                qCWarning(lcApi).noquote()
                    << "http: no trust anchors could be read from" << settings.extraCaPath;
            }
            tls.addCaCertificates(anchors);
        }
    }
};

// Never destroyed by a static destructor: that would take the network stack apart after the
// application object is gone, under the requests still waiting then (their tasks are never
// resumed). A new composition root replaces it, and the client's run ends it before the
// application object goes.
HttpClient *g_httpClient = nullptr;

HttpClient &_httpClient() {
    if (!g_httpClient) {
        g_httpClient = new HttpClient(ClientRoot::settings());
    }
    return *g_httpClient;
}

ApiAnswer answerOf(QNetworkReply &reply, const QString &baseUrl, const QString &path, const QString &method) {
    ApiAnswer answer;
    answer.statusCode = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.headers = reply.rawHeaderPairs();
    answer.body =
        decodeAnswerBody(reply.readAll(), reply.header(QNetworkRequest::ContentTypeHeader).toByteArray());
    answer.baseUrl = baseUrl;
    answer.path = path;
    answer.method = method;
    return answer;
}

// Parameters are taken by value: the coroutine outlives its caller's temporaries.
QCoro::Task<ApiResult> _request(QString description, QString methodName, QString path,
                                RequestOptions options = {}) {
    const QString method = methodName.toUpper();
    if (options.loading) {
        LoadingOverlay::showLoading(kLoading);
    }
    HttpClient &client = _httpClient();
    QUrl url(client.baseUrl + path);
    if (!options.queryParameters.isEmpty()) {
        QUrlQuery query;
        query.setQueryItems(options.queryParameters);
        url.setQuery(query);
    }
    QNetworkRequest request(url);
    request.setSslConfiguration(client.tls);
    request.setTransferTimeout(0);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    if (options.attachToken) {
        // A null value would drop the header; an empty token is still sent, with an empty value.
        const QByteArray token = InfoModel::token.toUtf8();
        request.setRawHeader("token", token.isNull() ? QByteArray("", 0) : token);
    }
    QByteArray body;
    if (options.data) {
        body = orderedJson(*options.data, options.keyOrder);
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/json; charset=utf-8"));
    }
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        client.manager.sendCustomRequest(request, method.toLatin1(), body),
        [](QNetworkReply *r) { r->deleteLater(); });
    co_await qCoro(reply.get()).waitForFinished();

    // A refused redirect leaves the 3xx status on the reply; it is a network failure all the same.
    const bool redirectRefused = reply->error() == QNetworkReply::InsecureRedirectError ||
                                 reply->error() == QNetworkReply::TooManyRedirectsError;
    const bool answered =
        !redirectRefused && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (!answered) {
        LogManager::http(nullptr, description);
        LoadingOverlay::showError(Language::trans(QStringLiteral("网络竟然崩溃了")));
        co_return std::nullopt;
    }
    ApiAnswer answer = answerOf(*reply, client.baseUrl, path, method);
    if (answer.statusCode < 200 || answer.statusCode > 299) {
        LogManager::http(&answer, description);
        LoadingOverlay::showError(Language::trans(QStringLiteral("未知错误")) + QStringLiteral("\nCode:") +
                                  QString::number(answer.statusCode));
        co_return std::nullopt;
    }
    if (options.loading) {
        LoadingOverlay::dismiss();
    }
    LogManager::http(&answer, description);
    // A 2xx other than 200, or a 200 without the JSON envelope, is nothing a caller can read.
    if (answer.statusCode != 200 || !answer.body.isObject()) {
        LoadingOverlay::showError(Language::trans(QStringLiteral("未知错误")));
        co_return std::nullopt;
    }
    const QJsonValue code = answer.code();
    if (code.isDouble() && code.toDouble() == kLostLogin) {
        InfoModel::removeLoginState();
        NavigatorKey::pushNamedAndRemoveAll(QStringLiteral("/login"));
        LoadingOverlay::showError(Language::trans(QStringLiteral("登录失效")));
        co_return std::nullopt;
    }
    co_return answer;
}

RequestOptions withQuery(QList<QPair<QString, QString>> query, bool attachToken = true) {
    RequestOptions options;
    options.queryParameters = std::move(query);
    options.attachToken = attachToken;
    return options;
}

RequestOptions withBody(const QJsonObject &body, const QStringList &keyOrder, bool attachToken = true,
                        bool loading = false) {
    RequestOptions options;
    options.data = body;
    options.keyOrder = keyOrder;
    options.attachToken = attachToken;
    options.loading = loading;
    return options;
}

} // namespace

void warmUpTls() {
    QThreadPool::globalInstance()->start(
        [] { (void)QSslConfiguration::defaultConfiguration().caCertificates(); });
}

void resetHttpClient() {
    delete g_httpClient;
    g_httpClient = nullptr;
}

QList<QByteArray> ApiAnswer::headerValues(const QByteArray &name) const {
    QList<QByteArray> values;
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            values << value;
        }
    }
    return values;
}

QCoro::Task<ApiResult> Api::userLogin(const QJsonObject &body) {
    return _request(
        QStringLiteral("登录接口"), QStringLiteral("POST"),
        QStringLiteral("/api/vpn-users/public/auth/login"),
        withBody(body,
                 {QStringLiteral("username"), QStringLiteral("password"), QStringLiteral("tenantCode"),
                  QStringLiteral("clientId"), QStringLiteral("osType"), QStringLiteral("version")},
                 false));
}

QCoro::Task<ApiResult> Api::getServerList() {
    return _request(QStringLiteral("获取serverList接口"), QStringLiteral("GET"),
                    QStringLiteral("/api/vpn-users/client/auth/getEnableVpnConfig"),
                    withQuery({{QStringLiteral("osType"), InfoModel::osType}}));
}

QCoro::Task<ApiResult> Api::getAccountRecord() {
    return _request(QStringLiteral("获取账号记录"), QStringLiteral("GET"),
                    QStringLiteral("/api/vpn-point-stats/client/getAccountRecord"),
                    withQuery({{QStringLiteral("size"), QStringLiteral("20")}}));
}

QCoro::Task<ApiResult> Api::getConnectCount() {
    return _request(QStringLiteral("获取连接数接口"), QStringLiteral("GET"),
                    QStringLiteral("/api/vpn-users/client/auth/getConnectCount"));
}

QCoro::Task<ApiResult> Api::versionCheck() {
    return _request(
        QStringLiteral("获取版本可用性接口"), QStringLiteral("GET"),
        QStringLiteral("/api/app-ver-settings/public/check/v1"),
        withQuery({{QStringLiteral("osType"), InfoModel::osType}, {QStringLiteral("version"), appVersion}},
                  false));
}

QCoro::Task<ApiResult> Api::changePwd(const QJsonObject &body) {
    return _request(QStringLiteral("修改密码"), QStringLiteral("PUT"),
                    QStringLiteral("/api/vpn-users/client/changePassword"),
                    withBody(body, {QStringLiteral("newPassword"), QStringLiteral("oldPassword")}));
}

QCoro::Task<ApiResult> Api::sendLogEmail(const QJsonObject &body) {
    return _request(
        QStringLiteral("发送日志"), QStringLiteral("POST"),
        QStringLiteral("/api/vpn-client-logs/public/upClientLog"),
        withBody(body,
                 {QStringLiteral("logStr"), QStringLiteral("version"), QStringLiteral("osType"),
                  QStringLiteral("clientId"), QStringLiteral("osDetail"), QStringLiteral("username")},
                 true, true));
}
