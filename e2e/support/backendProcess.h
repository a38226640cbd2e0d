#pragma once
#include "e2eLimits.h"
#include "managedProcess.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// The dev backend as a process of its own, on loopback ports it picks, seeded with the given seed
// (a new data folder), with its scenario API for the road's steps.
class BackendProcess {
public:
    BackendProcess() : m_process(QStringLiteral("dev backend")) {}

    // The demo seed with a cheap password hash: the road signs in often.
    static QJsonObject demoSeed();

    bool start(const QString &dataDir, const QString &seedFile, const QString &cert, const QString &key);
    void stop() { m_process.stop(); }

    QString host() const { return QStringLiteral("localhost:%1").arg(m_httpsPort); }
    qint64 pid() const { return m_process.pid(); }
    QByteArray output() { return m_process.output(); }

    QJsonObject scenario(const QByteArray &method, const QString &path, const QJsonObject &body = {});
    QJsonArray requests(const QString &path);

private:
    ManagedProcess m_process;
    quint16 m_httpsPort = 0;
    quint16 m_scenarioPort = 0;
};
