#pragma once

// What assistive tools read of every item of the views: Qt Quick's own accessible item, with the
// answers a screen reader must get differently (see accessibleItem.cpp), and their password fields'
// text changes masked (passwordTextEvents.h). Installed once, before the
// first view is made.
namespace AccessibleItems {
void install();
}
