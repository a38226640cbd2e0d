#include "index.h"

#include "components/api.h"
#include "components/appVersion.h"
#include "components/async.h"
#include "components/durations.h"
#include "components/loadingOverlay.h"
#include "components/logManager.h"
#include "model/Info.h"

#include <QJsonObject>
#include <QPointer>

#include <algorithm>

namespace {
const QString kCount = QStringLiteral("Count：");
const QString kSeparator = QStringLiteral("\n--------------\n");

QStringList newestFirst(QStringList entries) {
    std::reverse(entries.begin(), entries.end());
    return entries;
}
} // namespace

LogScreenState::LogScreenState(QObject *parent) : QObject(parent) {}

void LogScreenState::initState() {
    Async::startDetached(loadEntries(), "LogScreenState.loadEntries");
}

QCoro::Task<> LogScreenState::loadEntries() {
    QPointer<LogScreenState> self(this);
    const QStringList entries = co_await LogManager::getLogList();
    if (!self) {
        co_return; // the screen was left before the log was read
    }
    m_entries = newestFirst(entries);
    emit changed();
}

QString LogScreenState::uploadText(const QStringList &oldestFirst) {
    const QStringList entries = newestFirst(oldestFirst);
    QStringList lines;
    lines.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString numbered =
            kCount + QString::number(entries.size() - i) + QLatin1Char('\n') + entries.at(i);
        lines.append(numbered.split(QLatin1Char('\n')).join(QStringLiteral(" | ")));
    }
    return lines.join(kSeparator);
}

void LogScreenState::upload() {
    Async::startDetached(sendLog(), "LogScreenState.upload");
}

// Not tied to the screen: an upload under way when the screen is left still completes and shows
// its toast.
QCoro::Task<> LogScreenState::sendLog() {
    const QStringList entries = co_await LogManager::getLogList();
    const QJsonObject body{
        {QStringLiteral("logStr"), uploadText(entries)},
        {QStringLiteral("version"), appVersion},
        {QStringLiteral("osType"), InfoModel::osType},
        {QStringLiteral("clientId"), InfoModel::clientId},
        {QStringLiteral("osDetail"), InfoModel::sysVersion},
        {QStringLiteral("username"), InfoModel::tenantCode + InfoModel::username},
    };
    const ApiResult result = co_await Api::sendLogEmail(body);
    const QJsonValue code = result ? result->code() : QJsonValue();
    if (code.isDouble() && code.toDouble() == 0) {
        LoadingOverlay::showSuccess(QStringLiteral("Success"), Durations::successToast);
    }
}
