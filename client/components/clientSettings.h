#pragma once
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>

// What the composition root hands to the process-wide services. main() fills it from the build
// settings; a test fills it itself.
struct ClientSettings {
    QString backendHost;                              // host[:port] of the backend
    QString hostSocketPath;                           // the VPN host's socket
    QString extraCaPath;                              // PEM file of extra trust anchors; empty for none
    QString storeScope = QStringLiteral("Orbisgate"); // preference file and keychain service name
    double timeScale = 1.0;                           // 1.0 in the product; tests shrink the clock
    std::function<QByteArray()> machineId;            // the system GUID; empty when the platform has none

    QUrl backendBaseUrl() const;
    QUrl privacyPageUrl(bool english) const;

    static ClientSettings fromBuild();
};
