/*
 * Reads, sets, compares and stores NetworkManager's global DNS through blocking calls on the
 * system bus. Values from the bus or from a JSON record are turned into plain Qt maps and lists by
 * plain() and then cut to known keys and checked words by normalizedGlobalDns(), so configurations
 * from either source can be compared directly. A caller asks managesResolvConf() first, reads the
 * current value with globalDns() and keeps it before setting the forwarder's; setting the kept
 * value again undoes the change.
 */
#include "networkManagerDns.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace networkManager {

namespace {

// The calls block the calling thread, so this bounds how long one unanswered call can hold it.
constexpr int kCallTimeoutMs = 3000;
constexpr qsizetype kMaxEntries = 64;
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// A value NetworkManager keeps in the configuration: a domain, an address, an option, or "*".
bool isPlainWord(const QString &text) {
    static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9._:%*~-]{1,253}$"));
    return word.match(text).hasMatch();
}

// D-Bus's a{sv} and as (as Qt hands them over, or as JSON gives them back) as a QVariantMap and a
// QStringList; anything else is an empty QVariant.
QVariant plain(const QVariant &value) {
    // A variant may wrap another value, so this unwraps by recursion until a bare type is left to
    // test.
    if (value.metaType() == QMetaType::fromType<QDBusVariant>())
        return plain(value.value<QDBusVariant>().variant());
    if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        // The signature has to be checked before reading: extraction from a QDBusArgument follows
        // the type asked for and does not convert another one.
        if (argument.currentSignature() == QLatin1String("as")) {
            QStringList list;
            argument >> list;
            return list;
        }
        if (argument.currentSignature() != QLatin1String("a{sv}"))
            return {};
        QVariantMap map;
        argument.beginMap();
        while (!argument.atEnd() && map.size() <= kMaxEntries) {
            QString key;
            QDBusVariant entry;
            argument.beginMapEntry();
            argument >> key >> entry;
            argument.endMapEntry();
            map.insert(key, plain(entry.variant()));
        }
        argument.endMap(); // also where the bound stopped the loop: it frees what beginMap() made
        return map;
    }
    // JSON arrays arrive in this form. One item that is not a string rejects the whole list, while
    // an empty array becomes an empty QStringList.
    if (value.metaType() == QMetaType::fromType<QVariantList>()) {
        QStringList list;
        for (const QVariant &item : value.toList()) {
            if (item.metaType() != QMetaType::fromType<QString>())
                return {};
            list << item.toString();
        }
        return list;
    }
    if (value.metaType() == QMetaType::fromType<QStringList>() ||
        value.metaType() == QMetaType::fromType<QVariantMap>())
        return value;
    return {};
}

// Drops bad or repeated items one by one and keeps the rest in order. A bare string is not a list
// to plain(), so it gives no words rather than one.
QStringList words(const QVariant &value) {
    QStringList kept;
    for (const QString &item : plain(value).toStringList()) {
        if (isPlainWord(item) && kept.size() < kMaxEntries && !kept.contains(item))
            kept << item;
    }
    return kept;
}

// An empty list leaves its key out, so "no options" and "options: []" normalize to the same map.
// The comparison in pointsOnlyAt() depends on this.
void putWords(QVariantMap &into, const QString &key, const QVariant &from) {
    const QStringList list = words(from);
    if (!list.isEmpty())
        into.insert(key, list);
}

// Reads one property. On failure the error is filled and the value is left untouched; on success
// the variant that Properties.Get wraps its answer in has been removed.
bool get(const QString &path, const QString &interface, const QString &property, QVariant *value,
         QString *error) {
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, kProperties, QStringLiteral("Get"));
    message.setArguments({interface, property});
    const QDBusMessage answer = QDBusConnection::systemBus().call(message, QDBus::Block, kCallTimeoutMs);
    if (answer.type() == QDBusMessage::ErrorMessage || answer.arguments().size() != 1) {
        *error =
            QStringLiteral("reading %1: %2 (%3)").arg(property, answer.errorMessage(), answer.errorName());
        return false;
    }
    *value = answer.arguments().constFirst();
    if (value->metaType() == QMetaType::fromType<QDBusVariant>())
        *value = value->value<QDBusVariant>().variant();
    return true;
}

} // namespace

// Accepts a bus value, a map made from JSON or a map already normalized, and running it on its own
// output changes nothing. A value of another type gives an empty map.
QVariantMap normalizedGlobalDns(const QVariant &value) {
    const QVariantMap from = plain(value).toMap();
    QVariantMap configuration;
    putWords(configuration, QStringLiteral("searches"), from.value(QStringLiteral("searches")));
    putWords(configuration, QStringLiteral("options"), from.value(QStringLiteral("options")));
    QVariantMap domains;
    const QVariantMap fromDomains = plain(from.value(QStringLiteral("domains"))).toMap();
    // The bound counts accepted domains, and a QVariantMap is walked in key order, so with too
    // many domains the first valid keys in that order stay.
    for (auto it = fromDomains.cbegin(); it != fromDomains.cend() && domains.size() < kMaxEntries; ++it) {
        if (!isPlainWord(it.key()))
            continue;
        const QVariantMap fromDomain = plain(it.value()).toMap();
        QVariantMap domain;
        putWords(domain, QStringLiteral("servers"), fromDomain.value(QStringLiteral("servers")));
        putWords(domain, QStringLiteral("options"), fromDomain.value(QStringLiteral("options")));
        // The domain is kept even when none of its servers or options passed, as an empty map
        // under its name.
        domains.insert(it.key(), domain);
    }
    if (!domains.isEmpty())
        configuration.insert(QStringLiteral("domains"), domains);
    return configuration;
}

// Checks run from the bus connection to the DNS manager's properties, and the first that fails
// sets the reason, which TunnelDns puts into its log line. When the result is true the reason is
// left as it was.
bool managesResolvConf(QString *why) {
    const QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        *why = QStringLiteral("no system bus");
        return false;
    }
    // The connection had to be checked first: without one, interface() has no object to return.
    if (!bus.interface()->isServiceRegistered(kService).value()) {
        *why = QStringLiteral("NetworkManager is not running");
        return false;
    }
    QVariant mode;
    QVariant manager;
    QString error;
    if (!get(kDnsManagerPath, kDnsManagerInterface, QStringLiteral("Mode"), &mode, &error) ||
        !get(kDnsManagerPath, kDnsManagerInterface, QStringLiteral("RcManager"), &manager, &error)) {
        *why = QStringLiteral("NetworkManager's DNS manager: %1").arg(error);
        return false;
    }
    // In its other modes NetworkManager hands resolv.conf to a resolver of its own (its dnsmasq,
    // systemd-resolved, unbound) or to nobody: the forwarder would not be the one asked.
    if (mode.toString() != QLatin1String("default")) {
        *why = QStringLiteral("NetworkManager's DNS mode is \"%1\", not \"default\"")
                   .arg(mode.toString().left(32));
        return false;
    }
    if (manager.toString() == QLatin1String("unmanaged")) {
        *why = QStringLiteral("NetworkManager leaves resolv.conf alone (rc-manager \"unmanaged\")");
        return false;
    }
    return true;
}

// std::nullopt means the read failed, while an empty map is a valid answer with nothing to keep.
// Callers must tell them apart, since the empty map is also what is set again to clear the global
// DNS.
std::optional<QVariantMap> globalDns(QString *error) {
    QVariant value;
    if (!get(kPath, kInterface, kGlobalDnsProperty, &value, error))
        return std::nullopt;
    return normalizedGlobalDns(value);
}

// Replaces the whole property, so anything to be kept must be in the configuration passed. An
// empty map clears it.
bool setGlobalDns(const QVariantMap &configuration, QString *error) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("Set"));
    // Properties.Set takes its third argument as a D-Bus variant; the QDBusVariant makes the map
    // go out wrapped as one.
    message.setArguments({kInterface, kGlobalDnsProperty, QVariant::fromValue(QDBusVariant(configuration))});
    const QDBusMessage answer = QDBusConnection::systemBus().call(message, QDBus::Block, kCallTimeoutMs);
    if (answer.type() == QDBusMessage::ErrorMessage) {
        *error = QStringLiteral("%1 (%2)").arg(answer.errorMessage(), answer.errorName());
        return false;
    }
    return true;
}

QVariantMap forwarderGlobalDns(const QHostAddress &forwarder, const QStringList &searches) {
    QVariantMap configuration;
    if (!searches.isEmpty())
        configuration.insert(QStringLiteral("searches"), searches);
    const QVariantMap everyName{{QStringLiteral("servers"), QStringList{forwarder.toString()}}};
    configuration.insert(QStringLiteral("domains"), QVariantMap{{QStringLiteral("*"), everyName}});
    return normalizedGlobalDns(configuration);
}

// Compares whole maps after removing the searches, so a second server, another domain or an option
// makes the answer false, and a configuration that differs in these ways is not taken for the
// forwarder's.
bool pointsOnlyAt(const QVariantMap &configuration, const QHostAddress &forwarder) {
    const QVariantMap normalized = normalizedGlobalDns(configuration);
    QVariantMap withoutSearches = normalized;
    withoutSearches.remove(QStringLiteral("searches"));
    return withoutSearches == forwarderGlobalDns(forwarder, {});
}

QByteArray toRecordText(const QVariantMap &configuration) {
    return QJsonDocument(QJsonObject::fromVariantMap(configuration)).toJson(QJsonDocument::Compact);
}

// JSON that parses but is an array is refused, while an empty object gives an empty map.
// Normalizing turns the JSON arrays back into string lists, so the result can be compared with a
// value from the bus.
std::optional<QVariantMap> fromRecordText(const QByteArray &text) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return normalizedGlobalDns(document.object().toVariantMap());
}

} // namespace networkManager
