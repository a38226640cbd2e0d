#pragma once

#include "api/strictJson.h"
#include "http/requestHandler.h"

#include <QJsonArray>
#include <QList>

// Answers that tests ask for in place of the real ones: the next N requests of a path fail with a
// status, arrive late, carry a given body or envelope code, redirect elsewhere, or see the
// connection reset.
class FaultPlan {
public:
    struct Fault {
        QByteArray path;
        QByteArray method; // empty: any method
        int remaining = 1;
        ReplyPlan plan;
        QJsonObject description;
    };

    // Reads {"path", "method"?, "count"?, "delayMs"?, "reset"?, "status"?, "body"?, "contentType"?,
    // "code"?, "msg"?, "location"?}.
    static std::optional<Fault> read(const QJsonObject &json, QString *error);

    void add(Fault fault);
    // The plan for this request, using up one answer of the first fault that matches it.
    ReplyPlan take(const HttpRequest &request);
    QJsonArray pending() const;
    void clear() { m_faults.clear(); }

private:
    QList<Fault> m_faults;
};
