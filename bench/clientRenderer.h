#pragma once

#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>

// The style and the scene graph renderer the client draws with. Both must match what
// client/main.cpp sets: a frame drawn with another renderer or style is not the client's frame.
// Called before the first window is made.
inline void drawAsTheClientDraws() {
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}
