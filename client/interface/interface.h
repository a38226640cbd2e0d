#pragma once
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <stdexcept>

// The all-text records of the backend's lists. A member that is absent or null becomes "";
// any other non-text value is malformed input and fromJson throws MalformedRecord.
struct MalformedRecord : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ServerItem {
    QString area;
    QString server;
    QString bandwidth;
    QString remark;
    QString sn;
    QString security;
    QString caCertificate;

    static ServerItem fromJson(const QJsonValue &entry);
    bool operator==(const ServerItem &) const = default;
};

struct RecordItem {
    QString time;
    QString osType;
    QString srcIp;
    QString describe;

    static RecordItem fromJson(const QJsonValue &entry);
    bool operator==(const RecordItem &) const = default;
};
