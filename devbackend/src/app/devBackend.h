#pragma once

#include "api/backendApi.h"
#include "commandLine.h"
#include "http/httpListener.h"
#include "scenario/faultPlan.h"
#include "scenario/requestJournal.h"
#include "scenario/scenarioApi.h"
#include "serviceHandler.h"
#include "store/stores.h"

#include <memory>

// The whole backend: the data folder, the HTTPS API and, when asked for, the scenario API.
class DevBackend {
public:
    explicit DevBackend(Options options);
    ~DevBackend();

    // Opens the data, seeds a new folder, starts listening and prints one "listening" line per port.
    bool start(QString *error);

private:
    bool openData(Seed *seed, QString *error);
    std::optional<QSslConfiguration> loadTls(QString *error) const;
    bool listen(HttpListener &listener, const Endpoint &endpoint, const char *kind, QString *error);

    Options m_options;
    Database m_database;
    Stores m_stores{m_database};
    FaultPlan m_faults;
    RequestJournal m_journal{m_options.journalSecrets};
    Router m_apiRouter;
    Router m_scenarioRouter;
    BackendApi m_api{m_stores};
    std::unique_ptr<ScenarioApi> m_scenarioApi;
    ServiceHandler m_apiHandler{m_apiRouter, &m_journal, &m_faults};
    ServiceHandler m_scenarioHandler{m_scenarioRouter, nullptr, nullptr};
    std::unique_ptr<HttpListener> m_apiListener;
    std::unique_ptr<HttpListener> m_scenarioListener;
};
