#pragma once

// The compatibility corpora: profiles shaped like those ordinary OpenVPN server tools write (see
// profiles/compat/README.md), and like those each family of VPN products hands out (see
// profiles/families/README.md).

#include <QDir>
#include <QStringList>

inline QStringList profilesIn(const QString &directory) {
    const QDir dir(directory);
    QStringList paths;
    for (const QString &name : dir.entryList({QStringLiteral("*.ovpn")}, QDir::Files, QDir::Name))
        paths << dir.filePath(name);
    return paths;
}

// Every one of these the host must accept.
inline QStringList compatibilityProfiles() {
    return profilesIn(QStringLiteral(ORBISGATE_PROFILE_CORPUS_DIR));
}

// These the host accepts, or refuses with a message the test names.
inline QStringList familyProfiles() {
    return profilesIn(QStringLiteral(ORBISGATE_PROFILE_FAMILIES_DIR));
}
