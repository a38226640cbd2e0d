#pragma once
#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace TestSupport {

// A stand-in for the desktop's notification service on the test's session bus, on a bus connection
// of its own: it takes the name org.freedesktop.Notifications and keeps every notification it is
// sent. It gives the name up when it goes away.
class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Notification {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
    };

    NotificationService();
    ~NotificationService() override;

    // Takes the name; false (with a message) when the bus or the name is not to be had.
    bool start();

    QList<Notification> received;
    // "summary | body" of each notification received, in order.
    QStringList texts() const;

public slots:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout);
    QStringList GetCapabilities() const;
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion) const;
    void CloseNotification(uint id);

private:
    QDBusConnection m_bus;
    bool m_registered = false;
};

} // namespace TestSupport
