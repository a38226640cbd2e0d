#pragma once
#include <QObject>
#include <QPointer>
#include <QWindow>

#include <functional>

// Closing the window hides it while the tray shows an icon to bring it back: the client and the
// tunnel run on. Without a tray the close goes through and ends the client as before.
class CloseToTray : public QObject {
    Q_OBJECT

public:
    CloseToTray(QWindow *window, std::function<bool()> trayShown);
    ~CloseToTray() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWindow> m_window;
    std::function<bool()> m_trayShown;
};
