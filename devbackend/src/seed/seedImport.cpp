/*
 * Writes a parsed seed into the stores and reads back the settings it fixed. The settings are kept
 * as text beside the version policies, along with a marker that tells whether a seed was written.
 * writeSeed() saves servers and users before the links and records that need their ids.
 */
#include "seedImport.h"

#include "auth/passwordHash.h"

namespace {
const QString seededKey = QStringLiteral("seeded");
const QString iterationsKey = QStringLiteral("passwordIterations");
const QString lifetimeKey = QStringLiteral("sessionLifetimeSeconds");
} // namespace

BackendSettings BackendSettings::load(Stores &stores) {
    BackendSettings settings;
    // An absent or unreadable setting converts to 0, so the single check for values above zero
    // covers missing, damaged and negative ones.
    settings.passwordIterations = stores.policies.setting(iterationsKey).value_or(QString()).toInt();
    settings.sessionLifetimeSeconds = stores.policies.setting(lifetimeKey).value_or(QString()).toLongLong();
    if (settings.passwordIterations <= 0 || settings.sessionLifetimeSeconds <= 0) {
        throw StoreError("the settings of the data folder are missing or damaged");
    }
    return settings;
}

namespace seedImport {

bool isSeeded(Stores &stores) {
    // Only the presence of the marker counts, not its value.
    return stores.policies.setting(seededKey).has_value();
}

void importSeed(const Seed &seed, Stores &stores) {
    Transaction transaction(stores.db);
    writeSeed(seed, stores);
    transaction.commit();
}

void writeSeed(const Seed &seed, Stores &stores) {
    stores.policies.setSetting(iterationsKey, QString::number(seed.passwordIterations));
    stores.policies.setSetting(lifetimeKey, QString::number(seed.sessionLifetimeSeconds));
    QList<qint64> serverIds;
    for (const Server &server : seed.servers) {
        serverIds.append(stores.servers.save(server));
    }
    for (const SeedUser &entry : seed.users) {
        User user = entry.user;
        user.passwordHash = passwordHash::create(entry.password, seed.passwordIterations);
        const qint64 userId = stores.users.save(user);
        // No list means every server of the seed, while an empty list runs the loop below zero
        // times and enables none.
        if (!entry.servers) {
            for (qint64 serverId : serverIds) {
                stores.servers.enable(userId, serverId);
            }
            continue;
        }
        for (const QString &address : *entry.servers) {
            // Unknown addresses, and unknown users further down, are skipped without an error;
            // parseSeed() has already refused a seed that contains them.
            if (const std::optional<qint64> serverId = stores.servers.idOf(address)) {
                stores.servers.enable(userId, *serverId);
            }
        }
    }
    for (const SeedRecord &entry : seed.records) {
        if (const std::optional<User> user = stores.users.find(entry.tenantCode, entry.username)) {
            stores.records.add(user->id, entry.record);
        }
    }
    for (auto it = seed.versionPolicies.constBegin(); it != seed.versionPolicies.constEnd(); ++it) {
        stores.policies.setVersionPolicy(it.key(), it.value());
    }
    // Written last, and in the caller's transaction, so the marker is committed together with the
    // data it vouches for.
    stores.policies.setSetting(seededKey, QStringLiteral("1"));
}

} // namespace seedImport
