#pragma once

#include <QLoggingCategory>

// orbisgate.host.service: the host's start and stop, the connections on its socket (accepted,
// refused, closed), the calls they make and the tunnel's status.
Q_DECLARE_LOGGING_CATEGORY(lcService)
