#pragma once
#include <QLocalServer>
#include <QObject>
#include <QString>

class QLocalSocket;

// The test driver's listening socket: one JSON command per line in, one JSON answer per line out.
// Only the user who runs the client may connect; a path that already exists is refused rather
// than replaced.
class AutomationServer : public QObject {
    Q_OBJECT
public:
    explicit AutomationServer(QObject *parent = nullptr);
    ~AutomationServer() override;

    bool listen(const QString &path, QString *error);

private:
    void accept();
    void serve(QLocalSocket *socket);

    QLocalServer m_server;
    QString m_path;
};

namespace Automation {
// Starts the driver when ORBISGATE_AUTOMATION_SOCKET names a path; false (with the reason on
// stderr) when it names one that cannot be used.
bool startFromEnvironment(QObject *parent);
} // namespace Automation
