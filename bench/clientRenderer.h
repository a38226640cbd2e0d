#pragma once

#include "components/renderer.h"

#include <QQuickStyle>

// The style and the scene graph renderer the client draws with, from the client's own choice: a
// frame drawn with another renderer or style is not the client's frame. Called before the first
// window is made.
inline void drawAsTheClientDraws() {
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    Renderer::choose();
}
