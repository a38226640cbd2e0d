#pragma once

#include "faultPlan.h"
#include "http/router.h"
#include "requestJournal.h"
#include "seed/seedFormat.h"
#include "store/stores.h"

// The test-only API on the loopback scenario port: sets the backend's state in one call, plans
// faults, and reads back what the HTTPS port received.
class ScenarioApi {
public:
    ScenarioApi(Stores &stores, FaultPlan &faults, RequestJournal &journal, Seed seed)
        : m_stores(stores), m_faults(faults), m_journal(journal), m_seed(std::move(seed)) {}

    void install(Router &router);

private:
    HttpResponse reset(const RouteContext &context);
    HttpResponse setVersionPolicy(const RouteContext &context);
    HttpResponse showUser(const RouteContext &context);
    HttpResponse setUser(const RouteContext &context);
    HttpResponse revokeSessions(const RouteContext &context);
    HttpResponse expireSessions(const RouteContext &context);
    HttpResponse addRecord(const RouteContext &context);
    HttpResponse saveServer(const RouteContext &context);
    HttpResponse removeServer(const RouteContext &context);
    HttpResponse addFault(const RouteContext &context);
    HttpResponse listFaults(const RouteContext &context);
    HttpResponse clearFaults(const RouteContext &context);
    HttpResponse listRequests(const RouteContext &context);
    HttpResponse clearRequests(const RouteContext &context);
    HttpResponse listUploads(const RouteContext &context);

    // The user named by the path; refuses the request with 404 when there is none.
    User userOf(const RouteContext &context);
    QJsonObject describeUser(const User &user);

    Stores &m_stores;
    FaultPlan &m_faults;
    RequestJournal &m_journal;
    Seed m_seed;
};
