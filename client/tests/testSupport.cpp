#include "testSupport.h"

#include "components/clientRoot.h"
#include "components/preferenceStore.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSettings>
#include <QUuid>

namespace TestSupport {

ClientSettings freshSettings(const QString &scope, double timeScale)
{
    ClientSettings settings;
    settings.backendHost = QStringLiteral("127.0.0.1:9");
    settings.hostSocketPath = QStringLiteral("/nonexistent/vpnhost.sock");
    settings.storeScope = scope;
    settings.timeScale = timeScale;
    settings.machineId = [] { return QByteArray("test-machine-guid"); };
    return settings;
}

void startProcess(const ClientSettings &settings) { ClientRoot::install(settings); }

void stopProcess() { PreferenceStore::close(); }

QString preferenceFile(const QString &scope)
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, scope, scope).fileName();
}

QByteArray preferenceFileText(const QString &scope)
{
    QFile file(preferenceFile(scope));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(5);
    }
    return true;
}

QString uniqueScope(const QString &prefix)
{
    return prefix + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

} // namespace TestSupport
