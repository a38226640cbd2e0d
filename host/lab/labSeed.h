#pragma once

#include "openvpnLab.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// A dev backend seed for the tunnel lab: a base seed with the lab's server added in front of the
// server list (so it is the one a first connect picks) and given to every user.
struct LabSeed {
    QByteArray json;
    // The VPN accounts of the seed's users (enterprise code and user name joined, as the client
    // sends them) for the lab's server to accept.
    QList<OpenvpnLab::Account> accounts;
};

// Builds the seed from the base seed's text and the lab's client profile; nullopt with the
// reason in error when the base seed is not a seed.
std::optional<LabSeed> makeLabSeed(const QByteArray &baseSeed, const QString &clientProfile, QString *error);
