#include "renderer.h"

#include <QQuickWindow>
#include <QSGRendererInterface>

namespace Renderer {

void choose() {
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND")) {
        return;
    }
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

} // namespace Renderer
