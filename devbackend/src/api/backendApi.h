#pragma once

#include "http/router.h"
#include "store/stores.h"

// The backend's endpoints under the base path, and the privacy pages.
class BackendApi {
public:
    static constexpr QLatin1StringView basePath{"/proxy/quillora"};

    explicit BackendApi(Stores &stores) : m_stores(stores) {}

    void install(Router &router);

private:
    // endpoints that sign in and change the password
    HttpResponse login(const RouteContext &context);
    HttpResponse changePassword(const RouteContext &context);
    // endpoints that read the signed-in account
    HttpResponse serverList(const RouteContext &context);
    HttpResponse accountRecord(const RouteContext &context);
    HttpResponse connectCount(const RouteContext &context);
    // public endpoints
    HttpResponse versionCheck(const RouteContext &context);
    HttpResponse uploadLog(const RouteContext &context);

    // The user of the request's "token" header; refuses the request with code 500117 without one.
    User sessionUser(const RouteContext &context);

    Stores &m_stores;
};

// The HTML privacy page in "zh" or "en".
HttpResponse privacyPage(const QString &language);
