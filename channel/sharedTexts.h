#pragma once

#include <QByteArrayView>
#include <QString>

namespace channel {

// The few texts that travel in nearly every frame: channel and method names and the tunnel
// states. Readers hand out a copy of the one made here (no allocation) instead of a new text.
// Null for any other text.
const QString *sharedText(QByteArrayView ascii);

} // namespace channel
