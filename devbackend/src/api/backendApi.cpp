#include "backendApi.h"

#include "envelope.h"
#include "resultCodes.h"

#include <QFile>

void BackendApi::install(Router &router) {
    const auto bind = [this](HttpResponse (BackendApi::*handler)(const RouteContext &)) {
        return [this, handler](const RouteContext &context) { return (this->*handler)(context); };
    };
    const QString base = basePath;
    router.add("POST", base + QStringLiteral("/api/vpn-users/public/auth/login"), bind(&BackendApi::login));
    router.add("GET", base + QStringLiteral("/api/vpn-users/client/auth/getEnableVpnConfig"), bind(&BackendApi::serverList));
    router.add("GET", base + QStringLiteral("/api/vpn-point-stats/client/getAccountRecord"), bind(&BackendApi::accountRecord));
    router.add("GET", base + QStringLiteral("/api/vpn-users/client/auth/getConnectCount"), bind(&BackendApi::connectCount));
    router.add("GET", base + QStringLiteral("/api/app-ver-settings/public/check/v1"), bind(&BackendApi::versionCheck));
    router.add("PUT", base + QStringLiteral("/api/vpn-users/client/changePassword"), bind(&BackendApi::changePassword));
    router.add("POST", base + QStringLiteral("/api/vpn-client-logs/public/upClientLog"), bind(&BackendApi::uploadLog));
    router.add("GET", QStringLiteral("/private/"), [](const RouteContext &) { return privacyPage(QStringLiteral("zh")); });
    router.add("GET", QStringLiteral("/private/en"), [](const RouteContext &) { return privacyPage(QStringLiteral("en")); });
}

std::variant<qint64, HttpResponse> BackendApi::sessionUser(const RouteContext &context) {
    const int tokens = context.request.headerCount("token");
    if (tokens > 1) {
        return envelope::error(400, QStringLiteral("the \"token\" header is repeated"));
    }
    const QByteArray token = context.request.header("token").value_or(QByteArray());
    const std::optional<qint64> user = m_stores.sessions.userOf(token, QDateTime::currentDateTimeUtc());
    if (!user) {
        return envelope::make(resultCode::sessionInvalid, QStringLiteral("登录失效"));
    }
    return *user;
}

HttpResponse privacyPage(const QString &language) {
    QFile page(QStringLiteral(":/devbackend/privacy-%1.html").arg(language));
    if (!page.open(QIODevice::ReadOnly)) {
        return envelope::error(500, QStringLiteral("the privacy page is missing"));
    }
    return HttpResponse::text(200, "text/html; charset=utf-8", page.readAll());
}
