#pragma once

#include <QLoggingCategory>

// orbisgate.host.dns: the tunnel's DNS on the system's resolver, and taking it back.
Q_DECLARE_LOGGING_CATEGORY(lcDns)
