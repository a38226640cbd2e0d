// The floor of the start-up, memory and idle figures: a bare Qt Quick Controls window with one
// label, started and probed exactly as the client is.

#include "components/firstFrameProbe.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/BenchFloor/FloorWindow.qml")));
    if (engine.rootObjects().isEmpty()) {
        return 1;
    }
    FirstFrameProbe::install(qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst()), [] { return true; });
    return app.exec();
}
