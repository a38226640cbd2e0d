/*
 * Joins a port's router to the optional journal and fault plan, and turns storage exceptions and
 * parse failures into envelope errors.
 */
#include "serviceHandler.h"

#include "api/envelope.h"
#include "appLogging.h"
#include "scenario/faultPlan.h"
#include "scenario/requestJournal.h"
#include "store/database.h"

#include <QLoggingCategory>

ReplyPlan ServiceHandler::plan(const HttpRequest &request, const QHostAddress &) {
    // Recording comes first, so a request that a fault delays, resets or answers is still
    // journalled.
    if (m_journal) {
        m_journal->record(request);
    }
    return m_faults ? m_faults->take(request) : ReplyPlan{};
}

HttpResponse ServiceHandler::answer(const HttpRequest &request, const QHostAddress &peer) {
    try {
        return m_router.route(request, peer);
    } catch (const StoreError &error) {
        // The detail goes only to the log; the client gets a general message.
        qCCritical(lcApp).noquote() << "storage failure:" << error.what();
        return envelope::error(500, QStringLiteral("internal error"));
    }
}

HttpResponse ServiceHandler::failure(int status, const QString &reason) {
    return envelope::error(status, reason);
}
