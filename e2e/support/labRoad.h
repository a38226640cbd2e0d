#pragma once
#include "e2eStack.h"

#include <QStringList>

#include <memory>

class OpenvpnLab;

// The road over the tunnel lab (needs root).
namespace LabRoad {

// The dev backend with one server, the lab's, whose profile is given, and one user of it with the
// lab's password; the host with its openvpn driver inside the lab's client namespace; and a client
// that never ran, on the real clock. Null, with a warning, when one of them did not start.
std::unique_ptr<E2eStack> start(const OpenvpnLab &lab, const QString &profile, const QString &tenant,
                                const QString &user);

// Why the road cannot run here (the lab cannot be set up on this machine), or empty.
QString unavailableReason();
// Signs the lab's user in through the login form and waits until the lab's server is the one picked.
bool signIn(E2eStack &stack, const QString &tenant, const QString &user);

// Where the secrets are found in what the stopped client leaves (its home with its preferences, the
// three programs' console output); a file the scan missed is a finding too.
QStringList leaksAfterTheClient(E2eStack &stack, const QStringList &secrets);

} // namespace LabRoad
