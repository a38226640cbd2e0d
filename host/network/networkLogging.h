#pragma once

#include <QLoggingCategory>

// orbisgate.host.network: the watch on links, addresses, default routes and logind's sleep,
// and the reconnects it asks for.
Q_DECLARE_LOGGING_CATEGORY(lcNetwork)
