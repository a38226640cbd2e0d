#pragma once

#include "http/requestHandler.h"
#include "http/router.h"

class FaultPlan;
class RequestJournal;

// Answers a port's requests through its router. On the HTTPS port it also notes every request in
// the journal and lets planned faults take the place of answers.
class ServiceHandler : public RequestHandler {
public:
    ServiceHandler(const Router &router, RequestJournal *journal, FaultPlan *faults)
        : m_router(router), m_journal(journal), m_faults(faults) {}

    ReplyPlan plan(const HttpRequest &request, const QHostAddress &peer) override;
    HttpResponse answer(const HttpRequest &request, const QHostAddress &peer) override;
    HttpResponse failure(int status, const QString &reason) override;

private:
    const Router &m_router;
    RequestJournal *m_journal;
    FaultPlan *m_faults;
};
