#pragma once

#include "httpRequest.h"
#include "httpResponse.h"

#include <QHash>
#include <QHostAddress>
#include <QStringList>
#include <functional>

struct RouteContext {
    const HttpRequest &request;
    const QHostAddress &peer;
    // Values of the pattern's "{name}" segments, percent-decoded.
    QHash<QString, QString> params;
};

using RouteHandler = std::function<HttpResponse(const RouteContext &)>;

// Thrown by a handler that refuses its request; the router answers with the response.
struct RouteRefusal {
    HttpResponse response;
};

// A handler that calls a member function of object.
template <typename T> RouteHandler memberRoute(T *object, HttpResponse (T::*handler)(const RouteContext &)) {
    return [object, handler](const RouteContext &context) { return (object->*handler)(context); };
}

// Maps method and path to a handler. Patterns are literal paths whose segments may be "{name}",
// which matches one non-empty segment. A known path with another method gives 405 (with Allow),
// an unknown path 404; both answers come from the given error factory.
class Router {
public:
    using ErrorFactory = std::function<HttpResponse(int status, const QString &message)>;

    explicit Router(ErrorFactory errors);

    void add(QByteArray method, const QString &pattern, RouteHandler handler);
    HttpResponse route(const HttpRequest &request, const QHostAddress &peer) const;

private:
    struct Route {
        QByteArray method;
        QStringList segments;
        RouteHandler handler;
    };

    static std::optional<QHash<QString, QString>> match(const QStringList &pattern, const QStringList &path);

    ErrorFactory m_errors;
    QList<Route> m_routes;
};
