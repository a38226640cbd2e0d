/*
 * Reads request bodies and query strings strictly: what a handler doesn't ask for is refused as
 * well as what has the wrong form. parse() checks the overall shape, then the typed readers fetch
 * values by name, note each name as read and keep the first error. An empty result from a reader
 * can mean absent or refused, so a handler learns which only from finish(). Call finish() after
 * the last read, because it reports a name not yet read as unknown.
 */
#include "strictJson.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>

namespace {

// Decoding replaces invalid bytes instead of failing, so the text is encoded again and compared. A
// lone byte FF becomes U+FFFD, which encodes to the three bytes EF BF BD, and the mismatch refuses
// it.
std::optional<QString> decodeUtf8(const QByteArray &bytes) {
    QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() != bytes) {
        return std::nullopt;
    }
    return text;
}

} // namespace

// Writes to error only on failure, so the pointer must be valid. An empty body is a parse error
// here, not an empty object.
std::optional<StrictJsonObject> StrictJsonObject::parse(const QByteArray &body, QString *error) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("the body is not valid JSON (%1 at offset %2)")
                     .arg(parseError.errorString())
                     .arg(parseError.offset);
        return std::nullopt;
    }
    // A top-level list such as [1] is valid JSON but has no members to read.
    if (!document.isObject()) {
        *error = QStringLiteral("the body must be a JSON object");
        return std::nullopt;
    }
    return StrictJsonObject(document.object());
}

StrictJsonObject::StrictJsonObject(QJsonObject object) : m_object(std::move(object)) {}

void StrictJsonObject::setError(const QString &error) {
    // The first error wins: later ones often follow from it, and the message then names the first
    // problem in the handler's reading order.
    if (m_error.isEmpty()) {
        m_error = error;
    }
}

std::optional<QJsonValue> StrictJsonObject::take(const QString &key, Presence presence) {
    // Noted before the lookup, so a member of the wrong type is reported for its type and never as
    // unknown.
    m_read.insert(key);
    if (!m_object.contains(key)) {
        if (presence == Required) {
            setError(QStringLiteral("member \"%1\" is missing").arg(key));
        }
        return std::nullopt;
    }
    const QJsonValue value = m_object.value(key);
    // An optional member given as null counts as left out. A required null is passed on, and the
    // type check of the reader refuses it.
    if (value.isNull() && presence == Optional) {
        return std::nullopt;
    }
    return value;
}

std::optional<QJsonValue> StrictJsonObject::typed(const QString &key, Presence presence,
                                                  bool (QJsonValue::*isType)() const, const char *typeName) {
    const std::optional<QJsonValue> value = take(key, presence);
    // A missing value skips the type test, since take() has already recorded an error if the
    // member was required.
    if (value && !((*value).*isType)()) {
        setError(QStringLiteral("member \"%1\" must be %2").arg(key, QLatin1StringView(typeName)));
        return std::nullopt;
    }
    return value;
}

std::optional<QString> StrictJsonObject::text(const QString &key, Presence presence, qsizetype maxLength) {
    const std::optional<QJsonValue> value = typed(key, presence, &QJsonValue::isString, "a text");
    if (!value) {
        return std::nullopt;
    }
    QString result = value->toString();
    // The size counts UTF-16 units, so a character outside the basic plane, such as an emoji, uses
    // two. A text of exactly maxLength passes.
    if (result.size() > maxLength) {
        setError(QStringLiteral("member \"%1\" is longer than %2 characters").arg(key).arg(maxLength));
        return std::nullopt;
    }
    return result;
}

std::optional<qint64> StrictJsonObject::integer(const QString &key, qint64 min, qint64 max,
                                                Presence presence) {
    const std::optional<QJsonValue> value = take(key, presence);
    if (!value) {
        return std::nullopt;
    }
    const double number = value->toDouble();
    // 2^63 is exact as a double, while double(INT64_MAX) rounds up to it: refuse it explicitly so
    // the cast below stays defined for every range.
    constexpr double twoToThe63 = 9223372036854775808.0;
    if (!value->isDouble() || !std::isfinite(number) || std::trunc(number) != number ||
        number >= twoToThe63 || number < -twoToThe63 || number < static_cast<double>(min) ||
        number > static_cast<double>(max)) {
        setError(
            QStringLiteral("member \"%1\" must be a whole number from %2 to %3").arg(key).arg(min).arg(max));
        return std::nullopt;
    }
    return static_cast<qint64>(number);
}

std::optional<bool> StrictJsonObject::boolean(const QString &key, Presence presence) {
    const std::optional<QJsonValue> value = typed(key, presence, &QJsonValue::isBool, "true or false");
    // Tests whether there is a value, not what it is, so a member given as false stays distinct
    // from an absent one.
    return value ? std::optional(value->toBool()) : std::nullopt;
}

std::optional<QJsonArray> StrictJsonObject::array(const QString &key, Presence presence) {
    const std::optional<QJsonValue> value = typed(key, presence, &QJsonValue::isArray, "a list");
    return value ? std::optional(value->toArray()) : std::nullopt;
}

std::optional<QJsonObject> StrictJsonObject::object(const QString &key, Presence presence) {
    const std::optional<QJsonValue> value = typed(key, presence, &QJsonValue::isObject, "an object");
    return value ? std::optional(value->toObject()) : std::nullopt;
}

// Lets a member be present without looking at its value or type: finish() no longer counts it as
// unknown.
void StrictJsonObject::accept(const QString &key) {
    m_read.insert(key);
}

bool StrictJsonObject::finish(QString *error) {
    // Runs only while there is no error, so a failed read takes precedence over unknown members,
    // and the loop ends at the first unknown one.
    for (auto it = m_object.constBegin(); it != m_object.constEnd() && m_error.isEmpty(); ++it) {
        if (!m_read.contains(it.key())) {
            setError(QStringLiteral("unknown member \"%1\"").arg(it.key()));
        }
    }
    if (!m_error.isEmpty()) {
        *error = m_error;
        return false;
    }
    return true;
}

std::optional<StrictQuery> StrictQuery::parse(const QByteArray &rawQuery, QString *error) {
    constexpr qsizetype maxItems = 32;
    StrictQuery query;
    // Splitting an empty string gives one empty piece, which the loop below would refuse as a
    // parameter without a name.
    if (rawQuery.isEmpty()) {
        return query;
    }
    const QList<QByteArray> pairs = rawQuery.split('&');
    // Checked before decoding; it also bounds the search for repeats, which compares each new name
    // with all earlier ones.
    if (pairs.size() > maxItems) {
        *error = QStringLiteral("too many query parameters");
        return std::nullopt;
    }
    for (const QByteArray &pair : pairs) {
        // Only the first '=' separates: "a=b=c" gives the name "a" and the value "b=c". Without
        // one, the whole piece is the name and the value is empty.
        const qsizetype equals = pair.indexOf('=');
        // Percent decoding comes after the splits, so an encoded separator stays data: "q=a%26b"
        // gives the value "a&b". A '+' is kept as a plus sign.
        const std::optional<QString> key =
            decodeUtf8(QByteArray::fromPercentEncoding(pair.left(equals < 0 ? pair.size() : equals)));
        const std::optional<QString> value =
            decodeUtf8(QByteArray::fromPercentEncoding(equals < 0 ? QByteArray() : pair.mid(equals + 1)));
        // A stray '&' ends here too: "a=1&" leaves an empty last piece, so the name is empty.
        if (!key || !value || key->isEmpty()) {
            *error = QStringLiteral("malformed query parameter");
            return std::nullopt;
        }
        for (const auto &item : std::as_const(query.m_items)) {
            // Names are compared decoded, so "a=1&%61=2" counts as a repeat of "a".
            if (item.first == *key) {
                *error = QStringLiteral("query parameter \"%1\" is repeated").arg(*key);
                return std::nullopt;
            }
        }
        query.m_items.append({*key, *value});
    }
    return query;
}

// Does not mark the parameter as read, so finish() still refuses it unless a reader takes it.
bool StrictQuery::has(const QString &key) const {
    return std::any_of(m_items.begin(), m_items.end(), [&](const auto &item) { return item.first == key; });
}

// A missing parameter is an error here, so for an optional one the handler asks has() first.
std::optional<QString> StrictQuery::text(const QString &key, qsizetype maxLength) {
    m_read.insert(key);
    for (const auto &[name, value] : std::as_const(m_items)) {
        if (name == key) {
            if (value.size() > maxLength) {
                if (m_error.isEmpty()) {
                    m_error = QStringLiteral("query parameter \"%1\" is too long").arg(key);
                }
                return std::nullopt;
            }
            return value;
        }
    }
    if (m_error.isEmpty()) {
        m_error = QStringLiteral("query parameter \"%1\" is missing").arg(key);
    }
    return std::nullopt;
}

std::optional<qint64> StrictQuery::integer(const QString &key, qint64 min, qint64 max) {
    // Eighteen digits stay below 2^63, which has nineteen, so the conversion cannot overflow. A
    // longer value is refused as too long, even if it is only leading zeros.
    const std::optional<QString> value = text(key, 18);
    if (!value) {
        return std::nullopt;
    }
    // Accepts ASCII digits alone, so a sign, a space or an empty value is refused; "007" reads as
    // 7.
    const bool digitsOnly = !value->isEmpty() && std::all_of(value->begin(), value->end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    // The -1 is only a filler: digitsOnly is tested again below, so it is not returned even when
    // the range includes -1.
    const qint64 number = digitsOnly ? value->toLongLong() : -1;
    if (!digitsOnly || number < min || number > max) {
        if (m_error.isEmpty()) {
            m_error = QStringLiteral("query parameter \"%1\" must be a whole number from %2 to %3")
                          .arg(key)
                          .arg(min)
                          .arg(max);
        }
        return std::nullopt;
    }
    return number;
}

bool StrictQuery::finish(QString *error) {
    for (const auto &item : std::as_const(m_items)) {
        // As for a JSON body, an earlier error is kept and hides unknown parameters.
        if (m_error.isEmpty() && !m_read.contains(item.first)) {
            m_error = QStringLiteral("unknown query parameter \"%1\"").arg(item.first);
        }
    }
    if (!m_error.isEmpty()) {
        *error = m_error;
        return false;
    }
    return true;
}
