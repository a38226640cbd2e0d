#pragma once

#include "firewallPlan.h"

#include <QString>

#include <optional>

// The host's own table; nothing else of the system's ruleset is touched.
inline const QString kNftTable = QStringLiteral("inet orbisgate");

// nft's input for the plan: one transaction that replaces the host's table as a whole (it is made
// first, so deleting it cannot fail), with a single output chain. Every value is written from what
// was parsed (addresses through QHostAddress, prefixes masked to their network, the device name
// checked), so no text of the plan can add a rule. std::nullopt, with why in error, for a plan that
// does not pass those checks or is empty (an empty plan is the table's removal, removalText()).
std::optional<QString> buildNftRuleset(const FirewallPlan &plan, QString *error);

// nft's input that takes the host's table away, whether or not it is there.
QString nftRemovalText();

// A network interface name as the kernel takes it: 1 to 15 of letters, digits, '.', '_' and '-'.
bool isDeviceName(const QString &name);
