#pragma once
#include <QDBusContext>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>

// The org.kde.StatusNotifierWatcher object of the stand-in tray host (see FakeTrayHost).
class StatusNotifierWatcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const;

public slots:
    void RegisterStatusNotifierItem(const QString &serviceOrPath);
    void RegisterStatusNotifierHost(const QString &service);

signals:
    void StatusNotifierItemRegistered(const QString &item);
    void StatusNotifierHostRegistered();

private:
    mutable QMutex m_mutex;
    QStringList m_items;
};

// A stand-in tray host on the session bus: the StatusNotifierWatcher that the toolkit looks for
// before it shows a tray icon, and that its icons register with. It answers on a thread of its
// own, so that the client is served while the test waits in a blocking call.
class FakeTrayHost {
public:
    FakeTrayHost();
    ~FakeTrayHost();
    FakeTrayHost(const FakeTrayHost &) = delete;
    FakeTrayHost &operator=(const FakeTrayHost &) = delete;

    // Takes the watcher's name and object on the session bus; false when either is taken.
    bool start();
    // Gives them up: from then on a starting client finds no tray.
    void stop();

    // The registered items, each as "service" (its object at /StatusNotifierItem) or
    // "service/path" when it registered by path.
    QStringList items() const { return m_watcher->items(); }

private:
    QThread m_thread;
    StatusNotifierWatcher *m_watcher;
    bool m_started = false;
};
