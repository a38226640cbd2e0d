#pragma once
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QWindow;
class TunnelController;

// What the dialogs share that ask the user for something the host waits on while the tunnel comes
// up: the tunnel controller they present, one changed() signal, and bringing the window forward.
class TunnelPromptState : public QObject {
    Q_OBJECT
    QML_ANONYMOUS

public:
    // A question may come while the window is hidden in the tray: the user must see it.
    Q_INVOKABLE static void showWindow(QWindow *window);

signals:
    void changed();

protected:
    explicit TunnelPromptState(QObject *parent);

    // The composition root may make a new controller (a test does, between cases).
    QPointer<TunnelController> m_tunnel;
};
