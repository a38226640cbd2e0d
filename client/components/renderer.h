#pragma once

// The scene graph renderer the client draws with, chosen before the first window is made.
namespace Renderer {

// Qt Quick's software renderer: for this small window, still most of the time, it starts sooner
// and holds less memory than the default graphics API, and repaints only what changed (a rate, the
// connected time). The figures behind the choice are in the README's Performance section. Qt's
// own QT_QUICK_BACKEND and QSG_RHI_BACKEND still choose another renderer, as in any Qt Quick
// program.
void choose();

} // namespace Renderer
