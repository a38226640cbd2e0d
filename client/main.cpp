#include "commandLine.h"
#include "components/appVersion.h"
#include "components/clientRoot.h"
#include "myApp.h"

#include <QApplication>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtQml/qqmlextensionplugin.h>

#ifdef ORBISGATE_AUTOMATION
#include "automation/automationServer.h"
#include "automation/testOverrides.h"
#endif

Q_IMPORT_QML_PLUGIN(OrbisgatePlugin)

int main(int argc, char *argv[])
{
    if (const std::optional<int> exitCode = answerCommandLine(argc, argv)) {
        return *exitCode;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orbisgate"));
    QApplication::setOrganizationName(QStringLiteral("Orbisgate"));
    QApplication::setApplicationVersion(appVersion);
    // The desktop entry installed with the client: the taskbar takes its icon from there.
    QGuiApplication::setDesktopFileName(QStringLiteral("orbisgate"));
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // A small window that is still most of the time: the software renderer repaints only what
    // changed (a rate, the connected time) and starts without loading a GL driver stack.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    ClientSettings settings = ClientSettings::fromBuild();
#ifdef ORBISGATE_AUTOMATION
    if (!Automation::applyTestOverrides(settings) || !Automation::startFromEnvironment(&app)) {
        return 1;
    }
#endif
    ClientRoot::install(settings);
    return MyApp::run(app);
}
