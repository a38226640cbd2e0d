#include "automationServer.h"

#include "automationCommands.h"
#include "automationLogging.h"
#include "automationRequest.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalSocket>

Q_LOGGING_CATEGORY(lcAutomation, "orbisgate.client.automation")

AutomationServer::AutomationServer(QObject *parent) : QObject(parent) {
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &AutomationServer::accept);
}

AutomationServer::~AutomationServer() {
    if (m_server.isListening()) {
        m_server.close();
        QFile::remove(m_path);
    }
}

bool AutomationServer::listen(const QString &path, QString *error) {
    if (!QFileInfo(path).isAbsolute()) {
        *error = QStringLiteral("the path is not absolute");
        return false;
    }
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        *error = QStringLiteral("the path exists already");
        return false;
    }
    if (!m_server.listen(path)) {
        *error = m_server.errorString();
        return false;
    }
    m_path = path;
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return true;
}

void AutomationServer::accept() {
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { serve(socket); });
    }
}

void AutomationServer::serve(QLocalSocket *socket) {
    auto answer = [socket](const QJsonObject &reply) {
        socket->write(QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n');
    };
    while (socket->canReadLine()) {
        QByteArray line = socket->readLine(AutomationLimits::maxLineBytes + 2);
        if (!line.endsWith('\n')) {
            break; // longer than the cap: refused below
        }
        line.chop(1);
        QString error;
        const std::optional<AutomationRequest> request = parseAutomationRequest(line, &error);
        answer(request ? runAutomationRequest(*request)
                       : QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}});
    }
    if (socket->bytesAvailable() > AutomationLimits::maxLineBytes) {
        answer({{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("line too long")}});
        socket->disconnectFromServer();
    }
}

namespace Automation {

bool startFromEnvironment(QObject *parent) {
    const QString path = qEnvironmentVariable("ORBISGATE_AUTOMATION_SOCKET");
    if (path.isEmpty()) {
        return true;
    }
    auto *server = new AutomationServer(parent);
    QString error;
    if (!server->listen(path, &error)) {
        qCCritical(lcAutomation).noquote() << "automation socket" << path << "refused:" << error;
        delete server;
        return false;
    }
    return true;
}

} // namespace Automation
