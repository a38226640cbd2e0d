/*
 * Connects request paths to their handlers and resolves the session token for those that need an
 * account. The router calls a handler with the request's context; an account handler first calls
 * sessionUser, which either returns the user or throws the finished refusal, so handlers need no
 * branch for a missing session. The handlers share the stores behind m_stores, while the privacy
 * pages need no store.
 */
#include "backendApi.h"

#include "envelope.h"
#include "requestInput.h"
#include "resultCodes.h"

#include <QFile>

// The member routes are built on this object, so it has to live as long as the router serves
// requests.
void BackendApi::install(Router &router) {
    const QString base = basePath;
    router.add("POST", base + QStringLiteral("/api/vpn-users/public/auth/login"),
               memberRoute(this, &BackendApi::login));
    router.add("GET", base + QStringLiteral("/api/vpn-users/client/auth/getEnableVpnConfig"),
               memberRoute(this, &BackendApi::serverList));
    router.add("GET", base + QStringLiteral("/api/vpn-point-stats/client/getAccountRecord"),
               memberRoute(this, &BackendApi::accountRecord));
    router.add("GET", base + QStringLiteral("/api/vpn-users/client/auth/getConnectCount"),
               memberRoute(this, &BackendApi::connectCount));
    router.add("GET", base + QStringLiteral("/api/app-ver-settings/public/check/v1"),
               memberRoute(this, &BackendApi::versionCheck));
    router.add("PUT", base + QStringLiteral("/api/vpn-users/client/changePassword"),
               memberRoute(this, &BackendApi::changePassword));
    router.add("POST", base + QStringLiteral("/api/vpn-client-logs/public/upClientLog"),
               memberRoute(this, &BackendApi::uploadLog));
    // The privacy pages lie outside the base path, and their lambdas capture nothing.
    router.add("GET", QStringLiteral("/private/"),
               [](const RouteContext &) { return privacyPage(QStringLiteral("zh")); });
    router.add("GET", QStringLiteral("/private/en"),
               [](const RouteContext &) { return privacyPage(QStringLiteral("en")); });
}

User BackendApi::sessionUser(const RouteContext &context) {
    // Two tokens would leave it open which account is meant, so the request is refused with HTTP
    // 400 and neither is picked.
    if (context.request.headerCount("token") > 1) {
        requestInput::refuse(400, QStringLiteral("the \"token\" header is repeated"));
    }
    // A missing header becomes an empty token and takes the same path as an unknown one.
    const QByteArray token = context.request.header("token").value_or(QByteArray());
    const std::optional<qint64> userId = m_stores.sessions.userOf(token, QDateTime::currentDateTimeUtc());
    // The user is loaded afresh for each request, so a session whose user no longer exists is
    // refused as well.
    const std::optional<User> user = userId ? m_stores.users.findById(*userId) : std::nullopt;
    if (!user) {
        throw RouteRefusal{envelope::make(resultCode::sessionInvalid, QStringLiteral("登录失效"))};
    }
    return *user;
}

HttpResponse privacyPage(const QString &language) {
    QFile page(QStringLiteral(":/devbackend/privacy-%1.html").arg(language));
    // A page that cannot be opened is answered with the JSON envelope, not with HTML.
    if (!page.open(QIODevice::ReadOnly)) {
        return envelope::error(500, QStringLiteral("the privacy page is missing"));
    }
    return HttpResponse::text(200, "text/html; charset=utf-8", page.readAll());
}
