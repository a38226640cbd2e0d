#pragma once

#include "components/clientSettings.h"

#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// The real dev backend for the client of the build: HTTPS on the build's backend port with the
// build's dev certificate, seeded with the demo account and as many servers as asked for, and its
// scenario API on a loopback port it picks. Stopped by its PID when the object goes away.
class SeededBackend {
public:
    explicit SeededBackend(int servers);
    ~SeededBackend();

    bool start(const ClientSettings &settings);
    // The demo account is given the first `count` servers of the seed, in their order.
    bool offerServers(int count);

private:
    QString writeSeed() const;
    bool post(const QString &path, const QJsonObject &body);

    QStringList m_servers; // the addresses of the seed's servers
    QTemporaryDir m_data;
    QProcess m_process;
    QString m_scenarioAddress;
};
