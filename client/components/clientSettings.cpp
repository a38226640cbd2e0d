#include "clientSettings.h"

#include "buildSettings.h"

#include <QSysInfo>

QUrl ClientSettings::backendBaseUrl() const {
    return QUrl(QStringLiteral("https://%1/proxy/quillora").arg(backendHost));
}

QUrl ClientSettings::privacyPageUrl(bool english) const {
    return QUrl(
        QStringLiteral("https://%1/private/%2").arg(backendHost, english ? QStringLiteral("en") : QString()));
}

ClientSettings ClientSettings::fromBuild() {
    ClientSettings settings;
    settings.backendHost = QString::fromUtf8(BuildSettings::backendHost);
    settings.hostSocketPath = QString::fromUtf8(BuildSettings::hostSocket);
    settings.extraCaPath = QString::fromUtf8(BuildSettings::extraCa);
    settings.machineId = [] { return QSysInfo::machineUniqueId(); };
    return settings;
}
