#pragma once

#include <QLoggingCategory>

// orbisgate.host.firewall: the host's nftables table (the IPv6 block and the kill switch).
Q_DECLARE_LOGGING_CATEGORY(lcFirewall)
