/*
 * Picks a handler by walking the routes in the order they were added. add() splits a pattern at
 * slashes and route() splits the request path the same way, so match() can compare them segment by
 * segment. A bad path, an unknown path and a wrong method are answered through the error factory.
 */
#include "router.h"

#include <QUrl>

namespace {

std::optional<QStringList> decodedSegments(const QByteArray &path) {
    QStringList segments;
    for (const QByteArray &raw : path.split('/')) {
        // Decoding follows the split, so an escaped slash stays inside its segment: "/a%2Fb" gives
        // "" and "a/b".
        const QByteArray decoded = QByteArray::fromPercentEncoding(raw);
        QString segment = QString::fromUtf8(decoded);
        // fromUtf8() replaces invalid bytes with U+FFFD, so "%FF" comes back as three other bytes
        // and is noticed.
        if (segment.toUtf8() != decoded) {
            return std::nullopt; // not UTF-8
        }
        segments.append(std::move(segment));
    }
    return segments;
}

} // namespace

Router::Router(ErrorFactory errors) : m_errors(std::move(errors)) {}

void Router::add(QByteArray method, const QString &pattern, RouteHandler handler) {
    m_routes.append({std::move(method), pattern.split(QLatin1Char('/')), std::move(handler)});
}

std::optional<QHash<QString, QString>> Router::match(const QStringList &pattern, const QStringList &path) {
    if (pattern.size() != path.size()) {
        return std::nullopt;
    }
    QHash<QString, QString> params;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QString &expected = pattern[i];
        if (expected.startsWith(QLatin1Char('{')) && expected.endsWith(QLatin1Char('}'))) {
            // For "/user/{id}", the path "/user/42" yields id = "42"; "/user/" has as many
            // segments, but its last one is empty, so it does not match.
            if (path[i].isEmpty()) {
                return std::nullopt;
            }
            params.insert(expected.mid(1, expected.size() - 2), path[i]);
        } else if (expected != path[i]) {
            return std::nullopt;
        }
    }
    return params;
}

HttpResponse Router::route(const HttpRequest &request, const QHostAddress &peer) const {
    const std::optional<QStringList> segments = decodedSegments(request.path);
    if (!segments) {
        return m_errors(400, QStringLiteral("the path is not valid UTF-8"));
    }
    QList<QByteArray> allowed;
    for (const Route &route : m_routes) {
        std::optional<QHash<QString, QString>> params = match(route.segments, *segments);
        if (!params) {
            continue;
        }
        // A path match with another method does not end the search, since a later route may take
        // this one; the methods seen are kept for Allow.
        if (route.method == request.method) {
            try {
                return route.handler(RouteContext{request, peer, std::move(*params)});
            } catch (const RouteRefusal &refusal) {
                return refusal.response;
            }
        }
        if (!allowed.contains(route.method)) {
            allowed.append(route.method);
        }
    }
    if (allowed.isEmpty()) {
        return m_errors(404, QStringLiteral("no such path"));
    }
    HttpResponse response = m_errors(
        405, QStringLiteral("method not allowed; use %1").arg(QString::fromLatin1(allowed.join(", "))));
    response.headers.append({"Allow", allowed.join(", ")});
    return response;
}
