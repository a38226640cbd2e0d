#pragma once

#include "api/strictJson.h"
#include "store/model.h"

#include <QMap>
#include <QStringList>

// The platforms the backend keeps a version policy for.
const QStringList &knownOsTypes();

// Readers of the JSON shapes shared by the seed file and the scenario API. Each reads its members
// from the object and leaves unknown-member checking to the caller's finish().
namespace seedFormat {

// An ISO 8601 date and time with "Z" or an offset, as UTC.
std::optional<QDateTime> parseTimestamp(const QString &text);
// The same in the form the API answers with: "2024-01-15T02:30:00Z".
QString formatTimestamp(const QDateTime &time);

// "area" and "server" required and non-empty; the other five texts default to "".
std::optional<Server> readServer(StrictJsonObject &object);
// The given members replace those of base; "enable" and "notify" may be null to compute them again.
VersionPolicy readVersionPolicy(StrictJsonObject &object, VersionPolicy base);
// "time" (ISO 8601 with a zone), "osType", "srcIp", "describe".
std::optional<AccountRecord> readRecord(StrictJsonObject &object);

} // namespace seedFormat

struct SeedUser {
    User user; // without an id or a hash
    QString password;
    // Addresses of the servers the user may use; absent means every server of the seed.
    std::optional<QStringList> servers;
};

struct SeedRecord {
    QString tenantCode;
    QString username;
    AccountRecord record;
};

struct Seed {
    int passwordIterations = 210'000;
    qint64 sessionLifetimeSeconds = 7 * 24 * 3600;
    QList<SeedUser> users;
    QList<Server> servers;
    QList<SeedRecord> records;
    QMap<QString, VersionPolicy> versionPolicies;
};

std::optional<Seed> parseSeed(const QByteArray &json, QString *error);

// The members of a user that the seed and the scenario API may set; absent ones stay as they are.
struct UserChanges {
    std::optional<QString> password;
    std::optional<bool> vpnEnabled;
    std::optional<std::optional<QDateTime>> expiresAt;
    std::optional<qint64> connectCount;
    std::optional<qint64> connectLimit;
    std::optional<QStringList> servers;

    void applyTo(User &user) const;
};

namespace seedFormat {
// "password", "vpnEnabled", "expired" (true: expired a second ago; false: never expires) or
// "expiresAt" (ISO 8601 or null), "connectCount", "connectLimit", "servers" (list of addresses).
UserChanges readUserChanges(StrictJsonObject &object, const QDateTime &now);
// A policy is complete when its two version numbers can be read.
bool checkVersionPolicy(const VersionPolicy &policy, QString *error);
} // namespace seedFormat
