/*
 * Parses a whole seed file into a Seed, or gives nothing and an error that says where the problem
 * lies. The root object is read and finished first, then servers, users, records and version
 * policies in turn. That order matters: users are checked against the server addresses gathered
 * before them, and records against the user keys. Nothing is written to the stores here, and a
 * seed that is partly filled when an error occurs is dropped.
 */
#include "seedFormat.h"

#include <QSet>
#include <QTimeZone>

namespace {

using Presence = StrictJsonObject::Presence;

// Runs read over each member of the list, which must all be objects; stops at the first error.
template <typename Read>
bool forEachObject(const QJsonArray &list, const QString &what, QString *error, Read read) {
    for (qsizetype i = 0; i < list.size(); ++i) {
        // Names the entry in messages, counting from zero: the third user is "users[2]".
        const QString where = QStringLiteral("%1[%2]").arg(what).arg(i);
        if (!list[i].isObject()) {
            *error = where + QStringLiteral(": must be an object");
            return false;
        }
        StrictJsonObject object(list[i].toObject());
        // read returns nothing and signals errors through the object; finish() then turns these,
        // and members nobody read, into the message that gets the position put in front.
        read(object);
        if (!object.finish(error)) {
            *error = where + QStringLiteral(": ") + *error;
            return false;
        }
    }
    return true;
}

QString userKey(const QString &tenantCode, const QString &username) {
    // The separator keeps pairs apart that would otherwise join to the same text: "ab" with "c"
    // and "a" with "bc" would both give "abc".
    return tenantCode + QLatin1Char('\n') + username;
}

} // namespace

std::optional<Seed> parseSeed(const QByteArray &json, QString *error) {
    std::optional<StrictJsonObject> root = StrictJsonObject::parse(json, error);
    if (!root) {
        return std::nullopt;
    }
    Seed seed;
    // Read and dropped, so that finish() does not take a "comment" for an unknown member.
    root->text(QStringLiteral("comment"), Presence::Optional, 65536);
    if (auto iterations =
            root->integer(QStringLiteral("passwordIterations"), 1, 10'000'000, Presence::Optional)) {
        // The cast cannot lose anything, because integer() limits the value to 10,000,000.
        seed.passwordIterations = static_cast<int>(*iterations);
    }
    // The upper limit is ten years of 366 days, or 316,224,000 seconds. An absent member keeps the
    // default set in Seed.
    if (auto lifetime = root->integer(QStringLiteral("sessionLifetimeSeconds"), 1, 10LL * 366 * 24 * 3600,
                                      Presence::Optional)) {
        seed.sessionLifetimeSeconds = *lifetime;
    }
    const QJsonArray servers =
        root->array(QStringLiteral("servers"), Presence::Optional).value_or(QJsonArray());
    const QJsonArray users = root->array(QStringLiteral("users"), Presence::Optional).value_or(QJsonArray());
    const QJsonArray records =
        root->array(QStringLiteral("records"), Presence::Optional).value_or(QJsonArray());
    const QJsonObject policies =
        root->object(QStringLiteral("versionPolicies"), Presence::Optional).value_or(QJsonObject());
    // Settles the root before any list is walked, so a misspelt top-level name is reported ahead
    // of errors inside the entries.
    if (!root->finish(error)) {
        return std::nullopt;
    }

    QSet<QString> addresses;
    const bool serversRead =
        forEachObject(servers, QStringLiteral("servers"), error, [&](StrictJsonObject &object) {
            if (const std::optional<Server> server = seedFormat::readServer(object)) {
                if (addresses.contains(server->server)) {
                    // The lambda carries on after a rejection and still appends the server. That
                    // does no harm, because finish() fails for this object and parseSeed() returns
                    // nothing.
                    object.reject(QStringLiteral("server \"%1\" is listed twice").arg(server->server));
                }
                addresses.insert(server->server);
                seed.servers.append(*server);
            }
        });
    if (!serversRead) {
        return std::nullopt;
    }

    // Expiry times of the seed are absolute, so "now" only matters for "expired": true.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QSet<QString> userKeys;
    const bool usersRead =
        forEachObject(users, QStringLiteral("users"), error, [&](StrictJsonObject &object) {
            SeedUser entry;
            entry.user.tenantCode =
                object.text(QStringLiteral("tenantCode"), Presence::Required, 256).value_or(QString());
            entry.user.username =
                object.text(QStringLiteral("username"), Presence::Required, 256).value_or(QString());
            // Set before applyTo() runs, so a "connectLimit" in the seed overrides it.
            entry.user.connectLimit = 1;
            const UserChanges changes = seedFormat::readUserChanges(object, now);
            // Leaves before the test for empty values, which would otherwise also fire for members
            // that failed to read and came back as "".
            if (object.failed()) {
                return;
            }
            // readUserChanges() treats the password as optional because the API may change a user
            // without one; a seed user is always new and has to have it.
            if (entry.user.tenantCode.isEmpty() || entry.user.username.isEmpty() || !changes.password) {
                object.reject(
                    QStringLiteral("a user needs a non-empty \"tenantCode\", \"username\" and \"password\""));
                return;
            }
            const QString key = userKey(entry.user.tenantCode, entry.user.username);
            if (userKeys.contains(key)) {
                object.reject(QStringLiteral("user \"%1\" of \"%2\" is listed twice")
                                  .arg(entry.user.username, entry.user.tenantCode));
            }
            userKeys.insert(key);
            // Finds only servers of this seed, as addresses was filled by the pass before. A user
            // without "servers" passes with nothing to check.
            for (const QString &address : changes.servers.value_or(QStringList())) {
                if (!addresses.contains(address)) {
                    object.reject(QStringLiteral("unknown server \"%1\"").arg(address));
                }
            }
            changes.applyTo(entry.user);
            entry.password = *changes.password;
            // Copied as an optional, since writeSeed() treats an absent list (all servers)
            // differently from an empty one (none).
            entry.servers = changes.servers;
            seed.users.append(entry);
        });
    if (!usersRead) {
        return std::nullopt;
    }

    const bool recordsRead =
        forEachObject(records, QStringLiteral("records"), error, [&](StrictJsonObject &object) {
            SeedRecord entry;
            entry.tenantCode =
                object.text(QStringLiteral("tenantCode"), Presence::Required, 256).value_or(QString());
            entry.username =
                object.text(QStringLiteral("username"), Presence::Required, 256).value_or(QString());
            const std::optional<AccountRecord> record = seedFormat::readRecord(object);
            // readRecord() has already marked the object as failed, so returning is enough for
            // finish() to report it.
            if (!record) {
                return;
            }
            // The key has to be built just as for the users above, so both go through userKey().
            if (!userKeys.contains(userKey(entry.tenantCode, entry.username))) {
                object.reject(
                    QStringLiteral("unknown user \"%1\" of \"%2\"").arg(entry.username, entry.tenantCode));
            }
            entry.record = *record;
            seed.records.append(entry);
        });
    if (!recordsRead) {
        return std::nullopt;
    }

    for (auto it = policies.constBegin(); it != policies.constEnd(); ++it) {
        const QString where = QStringLiteral("versionPolicies.%1: ").arg(it.key());
        if (!knownOsTypes().contains(it.key()) || !it.value().isObject()) {
            *error = where + QStringLiteral("the key must be one of %1 and the value an object")
                                 .arg(knownOsTypes().join(QStringLiteral(", ")));
            return std::nullopt;
        }
        StrictJsonObject object(it.value().toObject());
        // Starts from an empty policy, unlike the scenario API, which starts from the stored one.
        // Each policy in a seed must therefore give both version numbers. An osType may be left
        // out altogether, and then has no entry in the map.
        const VersionPolicy policy = seedFormat::readVersionPolicy(object, VersionPolicy{});
        // finish() comes first, so a member of the wrong type is reported as such and not as an
        // incomplete policy. Either call fills error, which then gets the osType put in front.
        if (!object.finish(error) || !seedFormat::checkVersionPolicy(policy, error)) {
            *error = where + *error;
            return std::nullopt;
        }
        seed.versionPolicies.insert(it.key(), policy);
    }
    return seed;
}
