#pragma once

#include <QLoggingCategory>

// orbisgate.client.desktop: the client on the desktop: one client per user (the lock and the
// socket a second start talks to), start at login, desktop notifications.
Q_DECLARE_LOGGING_CATEGORY(lcDesktop)
