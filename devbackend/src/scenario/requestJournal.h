#pragma once

#include "http/httpRequest.h"

#include <QJsonArray>
#include <QJsonObject>
#include <deque>

// The requests the HTTPS port received, newest last, for tests to check what a client sent. It
// lives in memory only and keeps the newest entries within a count and a size. Passwords and
// tokens are masked unless keepSecrets is set.
class RequestJournal {
public:
    explicit RequestJournal(bool keepSecrets = false) : m_keepSecrets(keepSecrets) {}

    void record(const HttpRequest &request);
    // Every entry, or those whose path is exactly pathFilter when it is not empty.
    QJsonArray entries(const QByteArray &pathFilter) const;
    void clear();

private:
    struct Entry {
        QByteArray path;
        QJsonObject json;
        qsizetype bytes = 0;
    };

    bool m_keepSecrets;
    std::deque<Entry> m_entries;
    qsizetype m_bytes = 0;
    qint64 m_sequence = 0;
};
