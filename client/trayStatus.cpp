/*
 * Turns the tunnel's state into what the tray displays. markFor folds the controller's many states
 * into three marks, and icon paints the chosen mark as a badge onto two sizes of the base picture.
 * toolTip builds its text from the full state instead, so it can tell apart states that share a
 * mark. Nothing is kept between calls, so a caller has to ask again after a change.
 */
#include "trayStatus.h"

#include "model/Language.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPixmap>

namespace TrayStatus {

Mark markFor(TunnelController::State state) {
    switch (state) {
    case TunnelController::State::Connected:
        return Mark::Connected;
    case TunnelController::State::Connecting:
    case TunnelController::State::Reconnecting:
    case TunnelController::State::HeldClosed: // on its way back
    case TunnelController::State::Disconnecting:
        return Mark::Connecting;
    case TunnelController::State::Unknown:
    case TunnelController::State::HostAbsent:
    case TunnelController::State::NoAccess:
    case TunnelController::State::HostUntrusted:
    case TunnelController::State::Disconnected:
        break;
    }
    return Mark::Disconnected;
}

namespace {

QColor badgeColour(Mark mark) {
    switch (mark) {
    case Mark::Connected:
        return QColor(0x2f, 0xb3, 0x44);
    case Mark::Connecting:
        return QColor(0x2f, 0x7f, 0xe0);
    case Mark::Disconnected:
        break;
    }
    return QColor(0x80, 0x86, 0x90);
}

QImage withBadge(const QString &base, Mark mark) {
    // QPainter cannot draw on an indexed image, so the picture is first converted to a format it
    // can paint on, with alpha.
    QImage image = QImage(base).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Drawn in the image's own pixels; the icon picks the image by its size.
    image.setDevicePixelRatio(1);
    // Sizes scale with the width: at 32 pixels the badge is 16 across and starts at (16, 16).
    const qreal side = image.width();
    const qreal diameter = side * 0.5;
    const QRectF badge(side - diameter, side - diameter, diameter, diameter);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // A white rim keeps the badge apart from the icon under it.
    painter.setPen(QPen(Qt::white, side / 16));
    painter.setBrush(badgeColour(mark));
    // A pen straddles its outline, so insetting by half its width keeps the rim inside the badge
    // square: at 32 pixels, a pen of 2 and an inset of 1.
    painter.drawEllipse(badge.adjusted(side / 32, side / 32, -side / 32, -side / 32));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    const QPointF centre = badge.center();
    if (mark == Mark::Disconnected) {
        painter.drawRect(
            QRectF(centre.x() - diameter * 0.25, centre.y() - side / 32, diameter * 0.5, side / 16));
    } else if (mark == Mark::Connecting) {
        painter.drawEllipse(centre, diameter * 0.16, diameter * 0.16);
    }
    return image;
}

} // namespace

QIcon icon(Mark mark) {
    QIcon icon;
    icon.addPixmap(
        QPixmap::fromImage(withBadge(QStringLiteral(":/Orbisgate/assets/icon/app_icon_32.png"), mark)));
    icon.addPixmap(
        QPixmap::fromImage(withBadge(QStringLiteral(":/Orbisgate/assets/icon/app_icon_32@2x.png"), mark)));
    return icon;
}

QString toolTip(TunnelController::State state, const QString &server, int hour, int minute, int second) {
    QStringList lines{QStringLiteral("Orbisgate"), Language::trans(TunnelController::stateLabel(state))};
    if (!server.isEmpty()) {
        lines << server;
    }
    if (state == TunnelController::State::Connected) {
        // Two digits is a minimum width: 1, 2, 3 gives 01:02:03, while 123 hours keeps all three
        // digits.
        lines << QStringLiteral("%1:%2:%3")
                     .arg(hour, 2, 10, QLatin1Char('0'))
                     .arg(minute, 2, 10, QLatin1Char('0'))
                     .arg(second, 2, 10, QLatin1Char('0'));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace TrayStatus
