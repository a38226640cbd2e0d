#pragma once
#include "e2eLimits.h"

#include <QJsonObject>
#include <QLocalSocket>
#include <QString>
#include <QStringList>

#include <functional>

// The test's end of the client's automation socket: one JSON command per line, with timeouts.
class DriverClient {
public:
    bool connectTo(const QString &path, int timeoutMs);
    void disconnect() { m_socket.abort(); }

    // One command; {"ok": false, "error": ...} when the client does not answer in time. A late
    // answer is never taken for the next command's: the connection is dropped at the limit.
    QJsonObject call(const QJsonObject &command, int timeoutMs = E2eLimits::kAnswerLimitMs);

    QJsonObject find(const QString &name, const QStringList &props = {});
    QString text(const QString &name) { return find(name).value(QStringLiteral("text")).toString(); }
    QJsonValue prop(const QString &name, const QString &prop);
    bool visible(const QString &name);
    bool click(const QString &name);
    // Clicks at the item's centre; the name of what took the press (the item, or what covers it).
    QString clickTaker(const QString &name);
    bool type(const QString &name, const QString &text);
    bool key(const QString &name, const QString &key);
    bool action(const QString &name, const QString &action);
    bool grab(const QString &path);
    QString route();

    // Polls until the condition holds; false on timeout. The waits below say on timeout what
    // never came and what they saw last.
    static bool waitUntil(const std::function<bool()> &condition, int timeoutMs = E2eLimits::kStepLimitMs);
    // Until the navigator shows that route, still and alone on top of its transition.
    bool waitForRoute(const QString &route, int timeoutMs = E2eLimits::kStepLimitMs);
    // Until no toast or spinner of the loading overlay shows: while one does, it takes every press.
    bool waitForOverlayGone(int timeoutMs = E2eLimits::kStepLimitMs);
    // Until the item exists, is visible and enabled, then clicks it.
    bool waitAndClick(const QString &name, int timeoutMs = E2eLimits::kStepLimitMs);
    // Until the item's property has this value.
    bool waitForProp(const QString &name, const QString &prop, const QJsonValue &value,
                     int timeoutMs = E2eLimits::kStepLimitMs);

private:
    QLocalSocket m_socket;
};
