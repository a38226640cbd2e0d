// The floor of the start-up, memory and CPU figures: a bare Qt Quick Controls window with one
// label in the client's style, started and probed exactly as the client is. It draws the way the
// benchmark's environment says (Qt's QT_QUICK_BACKEND or QSG_RHI_BACKEND, QT_SCALE_FACTOR, the
// probe's placement), and so does the client beside it.

#include "components/firstFrameProbe.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

int main(int argc, char *argv[]) {
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/BenchFloor/FloorWindow.qml")));
    if (engine.rootObjects().isEmpty()) {
        return 1;
    }
    FirstFrameProbe::install(qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst()),
                             [] { return true; });
    return app.exec();
}
