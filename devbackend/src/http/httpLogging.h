#pragma once

#include <QLoggingCategory>

// orbisgate.devbackend.http: one line per request (method, path, outcome, time; never a query,
// header or body) and refused connections.
Q_DECLARE_LOGGING_CATEGORY(lcHttp)
