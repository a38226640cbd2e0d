#pragma once

// Text change events of password fields reach assistive tools as bullets of the right length:
// Qt Quick sends a field's whole old and new text with every change made to it (a remembered
// password filled in, a field cleared), and the AT-SPI bridge broadcasts them to every listener
// on the accessibility bus. Installed once, with the accessible items.
namespace PasswordTextEvents {
void install();
}
