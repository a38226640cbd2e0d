#pragma once
#include "interface/interface.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

// The client's process-wide state: machine identity, session, remembered login form, chosen
// server, the server and record lists, and the first route. The one instance only tells the root
// that loading has finished.
class InfoModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("created by the root")

public:
    explicit InfoModel(QObject *parent = nullptr);

    static inline std::function<QByteArray()> deviceInfoPlugin; // gives the system GUID
    static inline std::function<void()> signedOut;              // told when the session ends
    static const QString osType;
    static inline QString clientId;
    static inline QString sysVersion;
    static inline QString token;
    static inline QString connectServer;
    static inline QString username;
    static inline QString password;
    static inline QString tenantCode;
    static inline bool isRemember = true;
    static inline QString initialRoute;
    static inline QList<ServerItem> serverList;
    static inline QList<RecordItem> recordList;

    QCoro::Task<> init();
    QCoro::Task<> loadGlobalInfo();
    QCoro::Task<> getClientInfo();
    QCoro::Task<> checkVersion();

    static void saveLoginSuccInfoMsg();
    static void removeLoginState();
    // After a password change: the new password in memory now, in the credential store shortly after.
    static void rememberNewPassword(const QString &newPassword);

    // The chosen server as the picker names it: its area, or its address where it has none.
    static QString connectServerName();

    static QCoro::Task<bool> getAndUpdateServerList();
    static QCoro::Task<bool> getAndUpdateRecordList();

    // Puts every field back to its value before loading (a fresh process).
    static void resetForNewProcess();

signals:
    void changed();
    // The version check offered a newer version.
    void versionOffered(const QString &version);
};
