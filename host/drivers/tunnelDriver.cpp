#include "tunnelDriver.h"

void logTunnelLine(QMessageLogger::CategoryFunction category, const QString &line) {
    qCInfo(category, "driver: %s", qPrintable(line));
}

void TunnelDriver::writeLog(const QString &line) {
    logTunnelLine(m_logCategory, line);
    emit logLine(line);
}
