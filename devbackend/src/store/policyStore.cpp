/*
 * Keeps one version policy per platform and a key-value table of settings. Reads return nullopt
 * when the row is absent, and writes replace the whole row. The two fixed flags of a policy have
 * three states, which the helpers below carry to and from the database.
 */
#include "policyStore.h"

namespace {

// NULL has to be tested first: toBool() would turn it into false, and "not fixed" would become
// "fixed to false".
std::optional<bool> optionalBool(const QVariant &value) {
    if (value.isNull()) {
        return std::nullopt;
    }
    return value.toBool();
}

// The inverse of optionalBool(): true is stored as 1, false as 0 and nullopt as NULL.
QVariant nullableBool(const std::optional<bool> &value) {
    return nullable(value ? std::optional<qint64>(*value ? 1 : 0) : std::nullopt);
}

} // namespace

std::optional<VersionPolicy> PolicyStore::versionPolicy(const QString &osType) {
    Statement query(m_db,
                    QStringLiteral("SELECT last_version, minimum_version, content, content_en, file_url,"
                                   " enable_fixed, notify_fixed FROM version_policies WHERE os_type = :os"));
    query.bind(QStringLiteral(":os"), osType).exec();
    if (!query.next()) {
        return std::nullopt;
    }
    // Values are matched by position, so the SELECT list and the member order of VersionPolicy
    // must change together.
    return VersionPolicy{query.value(0).toString(),   query.value(1).toString(), query.value(2).toString(),
                         query.value(3).toString(),   query.value(4).toString(), optionalBool(query.value(5)),
                         optionalBool(query.value(6))};
}

// Nothing is merged with the old row: a text left empty or a flag left unset in the policy
// overwrites what was stored.
void PolicyStore::setVersionPolicy(const QString &osType, const VersionPolicy &policy) {
    Statement(m_db, QStringLiteral("INSERT OR REPLACE INTO version_policies (os_type, last_version, "
                                   "minimum_version, content, content_en,"
                                   " file_url, enable_fixed, notify_fixed) VALUES (:os, :last, :minimum, "
                                   ":content, :contentEn, :url, :enable, :notify)"))
        .bind(QStringLiteral(":os"), osType)
        .bind(QStringLiteral(":last"), policy.lastVersion)
        .bind(QStringLiteral(":minimum"), policy.minimumVersion)
        .bind(QStringLiteral(":content"), policy.content)
        .bind(QStringLiteral(":contentEn"), policy.contentEn)
        .bind(QStringLiteral(":url"), policy.fileUrl)
        .bind(QStringLiteral(":enable"), nullableBool(policy.enable))
        .bind(QStringLiteral(":notify"), nullableBool(policy.notify))
        .exec();
}

// A key stored with an empty value returns an empty string, which differs from the nullopt of an
// unknown key.
std::optional<QString> PolicyStore::setting(const QString &key) {
    Statement query(m_db, QStringLiteral("SELECT value FROM meta WHERE key = :key"));
    query.bind(QStringLiteral(":key"), key).exec();
    if (!query.next()) {
        return std::nullopt;
    }
    return query.value(0).toString();
}

void PolicyStore::setSetting(const QString &key, const QString &value) {
    Statement(m_db, QStringLiteral("INSERT OR REPLACE INTO meta (key, value) VALUES (:key, :value)"))
        .bind(QStringLiteral(":key"), key)
        .bind(QStringLiteral(":value"), value)
        .exec();
}
