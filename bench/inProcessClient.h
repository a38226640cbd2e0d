#pragma once

#include "components/clientSettings.h"

#include <QString>

#include <memory>

class MyAppState;
class QQmlApplicationEngine;
class QQuickItem;
class QQuickWindow;

// The client's root view in this process, started as main() starts it: the composition root with
// the given settings, the root view's state and engine, and its window, sized and placed as the
// client places it.
class InProcessClient {
public:
    InProcessClient();
    ~InProcessClient();

    // Waits until the first page stands.
    bool start(const ClientSettings &settings);
    // As the client stops: the saves under way finish and the preferences are written.
    void stop();

    QQuickWindow *window() const { return m_window; }
    QQuickItem *currentPage() const;
    // The visible item of that name in the window, or null.
    QQuickItem *visibleItem(const QString &name) const;

    // Waits until the page of `route` is on top with its slide over and the tasks the screens start
    // have ended, then lets the window idle for a moment: every measured round starts from the
    // same quiet client.
    bool settleOn(const QString &route);
    // Collects the views' garbage, so that no round pays for the collection of an earlier one.
    void collectGarbage();

private:
    std::unique_ptr<MyAppState> m_state; // outlives the engine, whose bindings read it
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow *m_window = nullptr;
};
