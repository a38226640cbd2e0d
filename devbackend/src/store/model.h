#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

struct User {
    qint64 id = 0;
    QString tenantCode;
    QString username;
    QString passwordHash;
    bool vpnEnabled = true;
    std::optional<QDateTime> expiresAt;
    qint64 connectCount = 0;
    qint64 connectLimit = 0;

    bool isExpired(const QDateTime &now) const { return expiresAt && *expiresAt <= now; }
};

// One VPN server; the texts are the members of a server-list entry.
struct Server {
    QString area;
    QString server;
    QString bandwidth;
    QString remark;
    QString sn;
    QString security;
    QString caCertificate;
};

struct AccountRecord {
    QDateTime time;
    QString osType;
    QString srcIp;
    QString describe;
};

struct LogUpload {
    QDateTime receivedAt;
    QString logStr;
    QString version;
    QString osType;
    QString clientId;
    QString osDetail;
    QString username;
    bool tokenSent = false;
    // The account of the token that came with the upload, when it was a valid one.
    std::optional<qint64> userId;
};

// What the version check answers for one platform. "enable" is whether the asking version is at
// least minimumVersion, "notify" whether it is older than lastVersion, unless fixed here.
struct VersionPolicy {
    QString lastVersion;
    QString minimumVersion;
    QString content;
    QString contentEn;
    QString fileUrl;
    std::optional<bool> enable;
    std::optional<bool> notify;
};
