#include "tunnelDriver.h"

QString statusText(TunnelStatus status) {
    switch (status) {
    case TunnelStatus::Disconnected:
        return QStringLiteral("disconnected");
    case TunnelStatus::Connecting:
        return QStringLiteral("connecting");
    case TunnelStatus::Connected:
        return QStringLiteral("connected");
    case TunnelStatus::Reasserting:
        return QStringLiteral("reasserting");
    case TunnelStatus::Disconnecting:
        return QStringLiteral("disconnecting");
    }
    return QStringLiteral("disconnected");
}

void logTunnelLine(QMessageLogger::CategoryFunction category, const QString &line) {
    qCInfo(category, "driver: %s", qPrintable(line));
}

void TunnelDriver::writeLog(const QString &line) {
    logTunnelLine(m_logCategory, line);
    emit logLine(line);
}
