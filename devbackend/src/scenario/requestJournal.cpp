/*
 * Keeps a bounded, in-memory log of requests as JSON. record() masks secrets unless m_keepSecrets
 * is set, builds the entry, then evicts the oldest ones if a limit is passed; entries() returns
 * what is left, oldest first. m_bytes must equal the sum of the entries' own byte counts, so
 * adding, evicting and clearing update both together.
 */
#include "requestJournal.h"

#include "journalMask.h"

#include <QDateTime>
#include <QUrlQuery>

namespace {
constexpr std::size_t maxEntries = 2000;
constexpr qsizetype maxBytes = 32 * 1024 * 1024;
} // namespace

void RequestJournal::record(const HttpRequest &request) {
    QJsonObject query;
    QUrlQuery parsed(QString::fromLatin1(request.query));
    QString rawQuery = QString::fromLatin1(request.query);
    bool queryMasked = false;
    QList<std::pair<QString, QString>> items = parsed.queryItems(QUrl::FullyDecoded);
    for (auto &[key, value] : items) {
        if (!m_keepSecrets && journalMask::isSecretName(key) && !value.isEmpty()) {
            value = journalMask::masked;
            queryMasked = true;
        }
        // A repeated key keeps its last value here: "a=1&a=2" gives a = "2", while rawQuery shows
        // both.
        query.insert(key, value);
    }
    if (queryMasked) {
        parsed.setQueryItems(items);
        rawQuery = parsed.toString(QUrl::FullyEncoded);
    }
    const std::optional<QByteArray> token = request.header("token");
    // Dereferences token, so it is called only when the header is present.
    const auto tokenText = [&] {
        return m_keepSecrets ? QString::fromUtf8(*token) : journalMask::maskToken(*token);
    };
    const std::optional<QByteArray> contentType = request.header("content-type");
    const QJsonObject json{
        {QStringLiteral("seq"), ++m_sequence},
        {QStringLiteral("receivedAt"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
        {QStringLiteral("method"), QString::fromLatin1(request.method)},
        {QStringLiteral("path"), QString::fromLatin1(request.path)},
        {QStringLiteral("rawQuery"), rawQuery},
        {QStringLiteral("query"), query},
        {QStringLiteral("token"),
         QJsonObject{
             {QStringLiteral("present"), token.has_value()},
             {QStringLiteral("value"), token ? QJsonValue(tokenText()) : QJsonValue(QJsonValue::Null)}}},
        {QStringLiteral("contentType"),
         contentType ? QJsonValue(QString::fromLatin1(*contentType)) : QJsonValue()},
        {QStringLiteral("body"),
         m_keepSecrets ? QString::fromUtf8(request.body) : journalMask::maskBody(request.body)},
    };
    // An estimate from the raw sizes plus a flat 512: body 1000, query 20 and path 30 count as
    // 1562.
    const qsizetype bytes = request.body.size() + request.query.size() + request.path.size() + 512;
    m_entries.push_back(Entry{request.path, json, bytes});
    m_bytes += bytes;
    // The newest entry survives even if it exceeds maxBytes by itself; the count limit drops the
    // oldest entry when a 2001st is added.
    while (m_entries.size() > maxEntries || (m_bytes > maxBytes && m_entries.size() > 1)) {
        m_bytes -= m_entries.front().bytes;
        m_entries.pop_front();
    }
}

QJsonArray RequestJournal::entries(const QByteArray &pathFilter) const {
    QJsonArray list;
    for (const Entry &entry : m_entries) {
        if (pathFilter.isEmpty() || entry.path == pathFilter) {
            list.append(entry.json);
        }
    }
    return list;
}

// m_sequence is left alone, so numbering continues after a clear.
void RequestJournal::clear() {
    m_entries.clear();
    m_bytes = 0;
}
