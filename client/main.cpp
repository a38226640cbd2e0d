#include "components/appVersion.h"
#include "components/clientRoot.h"
#include "myApp.h"

#include <QApplication>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OrbisgatePlugin)

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orbisgate"));
    QApplication::setOrganizationName(QStringLiteral("Orbisgate"));
    QApplication::setApplicationVersion(appVersion);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    ClientRoot::install(ClientSettings::fromBuild());
    return MyApp::run(app);
}
