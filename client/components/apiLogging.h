#pragma once

#include <QLoggingCategory>

// orbisgate.client.api: the backend over HTTPS: its trust anchors, and answers the client
// cannot use (a server or record list it keeps the old one for, a sign-in without a token).
Q_DECLARE_LOGGING_CATEGORY(lcApi)
