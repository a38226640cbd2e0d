/*
 * Reads the changes a request or seed makes to a user and applies them to a User. Each member of
 * UserChanges is empty when it was not given, and applyTo() skips those. It leaves password and
 * servers alone: callers must hash the one and link the other themselves.
 */
#include "seedFormat.h"

#include "api/versionNumber.h"

void UserChanges::applyTo(User &user) const {
    if (vpnEnabled) {
        user.vpnEnabled = *vpnEnabled;
    }
    // The outer optional says whether to change the expiry, the inner one holds the new value; an
    // empty inner value removes the expiry.
    if (expiresAt) {
        user.expiresAt = *expiresAt;
    }
    if (connectCount) {
        user.connectCount = *connectCount;
    }
    if (connectLimit) {
        user.connectLimit = *connectLimit;
    }
}

namespace seedFormat {

namespace {
constexpr qint64 maxConnections = 1'000'000;
constexpr qsizetype maxPasswordLength = 256;
} // namespace

UserChanges readUserChanges(StrictJsonObject &object, const QDateTime &now) {
    UserChanges changes;
    changes.password = object.text(QStringLiteral("password"), StrictJsonObject::Optional, maxPasswordLength);
    if (changes.password && changes.password->isEmpty()) {
        object.reject(QStringLiteral("member \"password\" must not be empty"));
    }
    changes.vpnEnabled = object.boolean(QStringLiteral("vpnEnabled"), StrictJsonObject::Optional);
    if (object.has(QStringLiteral("expired")) && object.has(QStringLiteral("expiresAt"))) {
        object.reject(QStringLiteral("give \"expired\" or \"expiresAt\", not both"));
    }
    if (const std::optional<bool> expired =
            object.boolean(QStringLiteral("expired"), StrictJsonObject::Optional)) {
        // One second before now makes the account expired at once. For false the outer optional is
        // still set, around an empty inner one, so applyTo() clears an earlier expiry and does not
        // skip it.
        changes.expiresAt = *expired ? std::optional(now.addSecs(-1)) : std::nullopt;
    }
    if (object.has(QStringLiteral("expiresAt"))) {
        const std::optional<QString> text =
            object.text(QStringLiteral("expiresAt"), StrictJsonObject::Optional, 64);
        // The member is present but gave no text: null asks for no expiry. A value of the wrong
        // type also lands here, but finish() refuses it.
        if (!text) {
            changes.expiresAt = std::optional<QDateTime>();
        } else if (const std::optional<QDateTime> time = parseTimestamp(*text)) {
            changes.expiresAt = time;
        } else {
            object.reject(
                QStringLiteral("member \"expiresAt\" must be an ISO 8601 date and time with a zone"));
        }
    }
    changes.connectCount =
        object.integer(QStringLiteral("connectCount"), 0, maxConnections, StrictJsonObject::Optional);
    changes.connectLimit =
        object.integer(QStringLiteral("connectLimit"), 0, maxConnections, StrictJsonObject::Optional);
    if (const std::optional<QJsonArray> servers =
            object.array(QStringLiteral("servers"), StrictJsonObject::Optional)) {
        QStringList addresses;
        for (const QJsonValue &address : *servers) {
            if (!address.isString() || address.toString().isEmpty()) {
                // The addresses gathered so far are still stored below, which has no effect
                // because the rejected object fails in finish().
                object.reject(QStringLiteral("member \"servers\" must be a list of server addresses"));
                break;
            }
            addresses.append(address.toString());
        }
        // Set even for an empty list, which callers take as "no servers" and not as "unchanged".
        changes.servers = addresses;
    }
    return changes;
}

bool checkVersionPolicy(const VersionPolicy &policy, QString *error) {
    if (!versionNumber::parse(policy.lastVersion) || !versionNumber::parse(policy.minimumVersion)) {
        *error =
            QStringLiteral("a version policy needs \"lastVersion\" and \"minimumVersion\" as dotted numbers");
        return false;
    }
    return true;
}

} // namespace seedFormat
