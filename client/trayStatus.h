#pragma once
#include "tunnel/tunnelController.h"

#include <QIcon>
#include <QString>

// What the tray shows of the tunnel: the client's icon with a mark for the tunnel's state, and a
// tooltip with the client's name, the state, the server and the connected time.
namespace TrayStatus {

// The three marks. No host shows as disconnected (there is no tunnel to speak of) and taking the
// tunnel down as connecting (it is on its way between the two).
enum class Mark { Disconnected, Connecting, Connected };

Mark markFor(TunnelController::State state);

// The client's icon at 32 and 64 pixels with the mark's badge in its lower right corner: grey with
// a dash, blue with a ring, green and full, so that the state does not rest on colour alone (and
// each stands out from the orange icon).
QIcon icon(Mark mark);

// Lines: "Orbisgate", the state in the current language, the server when one is chosen, and while
// connected the time as hh:mm:ss.
QString toolTip(TunnelController::State state, const QString &server, int hour, int minute, int second);

} // namespace TrayStatus
