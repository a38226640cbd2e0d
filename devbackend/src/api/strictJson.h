#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <optional>

// Reads a JSON object member by member, strictly: a member of the wrong type, a missing required
// member or (at finish) a member nobody asked for is an error. The first error is kept.
class StrictJsonObject {
public:
    enum Presence { Required, Optional };

    static std::optional<StrictJsonObject> parse(const QByteArray &body, QString *error);
    explicit StrictJsonObject(QJsonObject object);

    bool has(const QString &key) const { return m_object.contains(key); }
    bool isNull(const QString &key) const { return m_object.value(key).isNull(); }

    std::optional<QString> text(const QString &key, Presence presence = Required, qsizetype maxLength = 4096);
    std::optional<qint64> integer(const QString &key, qint64 min, qint64 max, Presence presence = Required);
    std::optional<bool> boolean(const QString &key, Presence presence = Required);
    std::optional<QJsonArray> array(const QString &key, Presence presence = Required);
    std::optional<QJsonObject> object(const QString &key, Presence presence = Required);
    // Accepts the member whatever it holds (null included), so that finish() does not refuse it.
    void accept(const QString &key);

    // True when no error happened and every member was read.
    bool finish(QString *error);
    // Records an error found by the caller (a value of the right type that is still not acceptable).
    void reject(const QString &error) { setError(error); }
    bool failed() const { return !m_error.isEmpty(); }
    QString errorText() const { return m_error; }

private:
    std::optional<QJsonValue> take(const QString &key, Presence presence);
    std::optional<QJsonValue> typed(const QString &key, Presence presence, bool (QJsonValue::*isType)() const,
                                    const char *typeName);
    void setError(const QString &error);

    QJsonObject m_object;
    QSet<QString> m_read;
    QString m_error;
};

// Query parameters, read with the same strictness: no repeated key, no key nobody asked for.
class StrictQuery {
public:
    static std::optional<StrictQuery> parse(const QByteArray &rawQuery, QString *error);

    bool has(const QString &key) const;
    std::optional<QString> text(const QString &key, qsizetype maxLength = 256);
    std::optional<qint64> integer(const QString &key, qint64 min, qint64 max);
    bool finish(QString *error);

private:
    QList<std::pair<QString, QString>> m_items;
    QSet<QString> m_read;
    QString m_error;
};
