#pragma once

// The compatibility corpus: profiles shaped like those ordinary OpenVPN server tools write, each
// of which the host must accept (see profiles/compat/README.md).

#include <QDir>
#include <QStringList>

inline QStringList compatibilityProfiles() {
    const QDir dir(QStringLiteral(ORBISGATE_PROFILE_CORPUS_DIR));
    QStringList paths;
    for (const QString &name : dir.entryList({QStringLiteral("*.ovpn")}, QDir::Files, QDir::Name))
        paths << dir.filePath(name);
    return paths;
}
