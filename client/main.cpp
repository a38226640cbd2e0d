#include "commandLine.h"
#include "components/api.h"
#include "components/appVersion.h"
#include "components/clientRoot.h"
#include "components/credentialStore.h"
#include "components/renderer.h"
#include "components/singleInstance.h"
#include "myApp.h"

#include <QApplication>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

#ifdef ORBISGATE_AUTOMATION
#include "automation/automationServer.h"
#include "automation/testOverrides.h"
#endif

Q_IMPORT_QML_PLUGIN(OrbisgatePlugin)

int main(int argc, char *argv[]) {
    const CommandLineAnswer commandLine = answerCommandLine(argc, argv);
    if (commandLine.exitCode) {
        return *commandLine.exitCode;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orbisgate"));
    QApplication::setOrganizationName(QStringLiteral("Orbisgate"));
    QApplication::setApplicationVersion(appVersion);
    // The desktop entry installed with the client: the taskbar takes its icon from there.
    QGuiApplication::setDesktopFileName(QStringLiteral("orbisgate"));
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    Renderer::choose();
    // One client per user: a second start brings the first one's window forward and ends here,
    // before it opens a window or touches the preferences.
    SingleInstance instance;
    switch (instance.claim()) {
    case SingleInstance::Role::Second:
        return 0;
    case SingleInstance::Role::Unsure:
        return 1;
    case SingleInstance::Role::First:
    case SingleInstance::Role::Unguarded:
        break;
    }
    ClientSettings settings = ClientSettings::fromBuild();
#ifdef ORBISGATE_AUTOMATION
    if (!Automation::applyTestOverrides(settings) || !Automation::startFromEnvironment(&app)) {
        return 1;
    }
#endif
    ClientRoot::install(settings);
    warmUpTls();
    CredentialStore::warmUp();
    return MyApp::run(app, {.startHidden = commandLine.startHidden, .instance = &instance});
}
