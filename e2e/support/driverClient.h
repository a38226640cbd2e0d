#pragma once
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

    // One command; {"ok": false, "error": ...} when the client does not answer in time.
    QJsonObject call(const QJsonObject &command, int timeoutMs = 5000);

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

    // Polls until the condition holds; false on timeout.
    static bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 10000);
    // Until the navigator shows that route, still and alone on top of its transition.
    bool waitForRoute(const QString &route, int timeoutMs = 10000);
    // Until no toast or spinner of the loading overlay shows: while one does, it takes every press.
    bool waitForOverlayGone(int timeoutMs = 10000);
    // Until the item exists and is visible, then clicks it.
    bool waitAndClick(const QString &name, int timeoutMs = 10000);

private:
    QLocalSocket m_socket;
};
