/*
 * Passes each line through oneLogLine once, so the host's own log and the logLine signal carry the
 * same text.
 */
#include "tunnelDriver.h"

#include "logText.h"

QString logTunnelLine(QMessageLogger::CategoryFunction category, const QString &line) {
    const QString written = oneLogLine(line);
    qCInfo(category, "driver: %s", qPrintable(written));
    return written;
}

void TunnelDriver::writeLog(const QString &line) {
    emit logLine(logTunnelLine(m_logCategory, line));
}
