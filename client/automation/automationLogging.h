#pragma once

#include <QLoggingCategory>

// orbisgate.client.automation: the test build's automation socket and its overrides.
Q_DECLARE_LOGGING_CATEGORY(lcAutomation)
