#pragma once
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

struct ApiAnswer;

// The local log: a rolling list of at most 200 text entries in the preference store, oldest first.
class LogManager {
public:
    // Appends one entry a little later on the event loop; returns at once. Entries keep call order.
    static void info(const QString &text);
    // Appends the entry of one backend request; answer is null when no answer arrived.
    static void http(const ApiAnswer *answer, const QString &description);
    // Completes with a copy of the entries, oldest first.
    static QCoro::Task<QStringList> getLogList();

    static constexpr int cap = 200;
    static constexpr int dropOnOverflow = 10;
};
