/*
 * Holds one process-wide settings store, built on the first handle() after open() or close() and
 * shared by later callers. The typed readers turn what the settings file gives back into
 * optionals, with nullopt for a missing or unsuitable value, so callers choose their own defaults.
 * The setters change the settings in memory, and flush() forces the write.
 */
#include "preferenceStore.h"

#include "async.h"
#include "pendingSaves.h"
#include "privateSettings.h"
#include "storeLogging.h"

#include <QDebug>

Q_LOGGING_CATEGORY(lcStore, "orbisgate.client.store")

namespace {
// Sole owner of the store: the raw pointers handle() gives out dangle after open() or close(), so
// take a new one instead of keeping it.
std::unique_ptr<PreferenceStore> g_store;
QString g_scope = QStringLiteral("Orbisgate");
} // namespace

PreferenceStore::PreferenceStore(const QString &scope)
    : m_settings(std::make_unique<PrivateSettings>(scope, scope)) {
    if (m_settings->status() != QSettings::NoError) {
        qCWarning(lcStore).noquote() << "preference store" << m_settings->fileName()
                                     << "could not be read; starting with defaults";
    }
}

// Defined here because the header only declares PrivateSettings, and unique_ptr needs the complete
// type to delete it.
PreferenceStore::~PreferenceStore() = default;

// Only records the scope and drops the current store; the settings are read when handle() next
// builds one.
void PreferenceStore::open(const QString &scope) {
    g_scope = scope;
    g_store.reset();
}

// The scope is kept, so a later handle() opens the same settings again.
void PreferenceStore::close() {
    if (g_store) {
        g_store->flush();
    }
    g_store.reset();
}

QCoro::Task<PreferenceStore *> PreferenceStore::handle() {
    // Callers write as soon as they have the store: until then a stop waits for them.
    const PendingSaves::Hold saving;
    co_await Async::nextTurn();
    // Checked after the wait, because another pending handle() may have built the store meanwhile;
    // a second one would invalidate the pointer already given out.
    if (!g_store) {
        // The constructor is private, so make_unique cannot call it.
        g_store.reset(new PreferenceStore(g_scope));
    }
    co_return g_store.get();
}

std::optional<QString> PreferenceStore::string(const QString &key) const {
    const QVariant value = m_settings->value(key);
    if (!value.isValid() || !value.canConvert<QString>()) {
        return std::nullopt;
    }
    return value.toString();
}

std::optional<bool> PreferenceStore::boolean(const QString &key) const {
    const QVariant value = m_settings->value(key);
    if (!value.isValid()) {
        return std::nullopt;
    }
    // INI files give booleans back as the texts "true" and "false".
    const QString text = value.toString();
    // Other texts count as no value: "1" gives nullopt, although QVariant itself would convert it
    // to true.
    if (value.typeId() == QMetaType::Bool || text == QLatin1String("true") ||
        text == QLatin1String("false")) {
        return value.toBool();
    }
    return std::nullopt;
}

std::optional<QStringList> PreferenceStore::stringList(const QString &key) const {
    const QVariant value = m_settings->value(key);
    if (!value.isValid()) {
        return std::nullopt;
    }
    // The type alone decides, so a value written with setString also reads as a list of one.
    if (value.typeId() == QMetaType::QString) {
        return QStringList{value.toString()}; // a one-element list reads back as a plain text
    }
    if (!value.canConvert<QStringList>()) {
        return std::nullopt;
    }
    return value.toStringList();
}

void PreferenceStore::setString(const QString &key, const QString &value) {
    m_settings->setValue(key, value);
}

void PreferenceStore::setBool(const QString &key, bool value) {
    m_settings->setValue(key, value);
}

void PreferenceStore::setStringList(const QString &key, const QStringList &value) {
    m_settings->setValue(key, value);
}

void PreferenceStore::remove(const QString &key) {
    m_settings->remove(key);
}

// Goes through syncPrivately() instead of a bare sync(), so the file is written under the narrowed
// creation mask.
void PreferenceStore::flush() {
    m_settings->syncPrivately();
}
