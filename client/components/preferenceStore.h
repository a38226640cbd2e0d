#pragma once
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The key-value preference store (an INI file under XDG_CONFIG_HOME on Linux, the user defaults on
// macOS). Reads answer from the in-memory copy, which already holds every value whose write was
// started; writes reach the disk later on the event loop and are not waited for.
class PrivateSettings;

class PreferenceStore {
public:
    // The pending handle: completes on a later turn of the event loop with the store.
    static QCoro::Task<PreferenceStore *> handle();
    // Opens the store of the given scope (organisation and application name). Called by the
    // composition root before anything asks for the handle.
    static void open(const QString &scope);
    static void close();
    ~PreferenceStore();

    std::optional<QString> string(const QString &key) const;
    std::optional<bool> boolean(const QString &key) const;
    std::optional<QStringList> stringList(const QString &key) const;

    void setString(const QString &key, const QString &value);
    void setBool(const QString &key, bool value);
    void setStringList(const QString &key, const QStringList &value);
    void remove(const QString &key);
    // Writes pending values to the disk now (the event loop does this by itself later).
    void flush();

private:
    explicit PreferenceStore(const QString &scope);
    std::unique_ptr<PrivateSettings> m_settings;
};
