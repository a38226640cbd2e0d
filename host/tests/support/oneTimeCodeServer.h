#pragma once

#include "openvpnLab.h"

#include <QByteArray>
#include <QString>

// What the lab's server asks of one account when it wants a one-time code besides the password.
struct OneTimeCodeCheck {
    OpenvpnLab::Account account;
    QString code;          // the one code it accepts
    QString stateId;       // the state id of its dynamic challenge
    QString challengeText; // the prompt of its dynamic challenge
    QString flags = QStringLiteral("R,E");
};

// A check for OpenvpnLab::setVerifyScript that takes both kinds of challenge:
// - a static challenge: the password "SCRV1:<base64 password>:<base64 code>" is accepted
//   when both match;
// - a dynamic challenge: the right plain password is refused with
//   "CRV1:<flags>:<state id>:<base64 user name>:<text>" (through the file openvpn names in
//   auth_failed_reason_file), and "CRV1::<state id>::<code>" is accepted.
// Anything else is refused. The script holds only SHA-256 digests of what it accepts.
QByteArray oneTimeCodeVerifyScript(const OneTimeCodeCheck &check);
