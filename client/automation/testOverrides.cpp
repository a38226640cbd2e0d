#include "testOverrides.h"

#include "automationLogging.h"

#include <QDebug>

namespace Automation {

bool applyTestOverrides(ClientSettings &settings) {
    const struct {
        const char *variable;
        QString &setting;
    } texts[] = {
        {"ORBISGATE_E2E_BACKEND_HOST", settings.backendHost},
        {"ORBISGATE_E2E_HOST_SOCKET", settings.hostSocketPath},
        {"ORBISGATE_E2E_EXTRA_CA", settings.extraCaPath},
        {"ORBISGATE_E2E_STORE_SCOPE", settings.storeScope},
    };
    for (const auto &text : texts) {
        if (qEnvironmentVariableIsSet(text.variable)) {
            const QString value = qEnvironmentVariable(text.variable);
            if (value.isEmpty() || value.size() > 1024) {
                qCCritical(lcAutomation)
                    << text.variable << "must be a non-empty text of at most 1024 characters";
                return false;
            }
            text.setting = value;
        }
    }
    if (qEnvironmentVariableIsSet("ORBISGATE_E2E_TIME_SCALE")) {
        bool ok = false;
        const double scale = qEnvironmentVariable("ORBISGATE_E2E_TIME_SCALE").toDouble(&ok);
        if (!ok || !(scale > 0.0) || scale > 1.0) {
            qCCritical(lcAutomation) << "ORBISGATE_E2E_TIME_SCALE must be a number in (0, 1]";
            return false;
        }
        settings.timeScale = scale;
    }
    return true;
}

} // namespace Automation
