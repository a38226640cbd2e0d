/*
 * Acts as the tray host towards one item on the session bus, with blocking D-Bus calls. Reading
 * the tooltip, the icon or the menu path starts with a property request, whose variant is then
 * unpacked by hand from its D-Bus structure. Choosing a menu entry takes three calls in order: the
 * menu's path, its layout to turn the label into an id, then the click event for that id. Failures
 * come back as empty or false results.
 */
#include "trayItem.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDateTime>
#include <QDebug>

namespace {

const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");
// Bounds one call to the client; the client answers from its event loop.
constexpr int kCallLimitMs = 20000;

// A failed or timed-out call does not throw: it returns a message of another type than
// ReplyMessage, which is what callers check.
QDBusMessage call(QDBusMessage message) {
    return QDBusConnection::sessionBus().call(message, QDBus::Block, kCallLimitMs);
}

// An image of the item's format: 32-bit ARGB, each pixel in network byte order.
QImage imageOf(int width, int height, const QByteArray &bytes) {
    // The loop below reads four bytes per pixel without further checks, so the size must match
    // exactly: 22 x 22 needs 1936 bytes. The product is computed as qsizetype to keep it from
    // overflowing int.
    if (width <= 0 || height <= 0 || bytes.size() != qsizetype(width) * height * 4) {
        return {};
    }
    QImage image(width, height, QImage::Format_ARGB32);
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uchar *pixel = data + (qsizetype(y) * width + x) * 4;
            image.setPixel(x, y, qRgba(pixel[1], pixel[2], pixel[3], pixel[0]));
        }
    }
    return image;
}

// The largest image of an array of pixmaps (a(iiay)).
QImage largestOf(const QDBusArgument &pixmaps) {
    // A null image has width 0, so the first pixmap with a positive width is taken. Only widths
    // are compared.
    QImage largest;
    pixmaps.beginArray();
    while (!pixmaps.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray bytes;
        pixmaps.beginStructure();
        pixmaps >> width >> height >> bytes;
        pixmaps.endStructure();
        if (width > largest.width()) {
            largest = imageOf(width, height, bytes);
        }
    }
    pixmaps.endArray();
    return largest;
}

// The layout node (ia{sv}av) and its children: the id of the first entry with that label.
std::optional<int> entryWithLabel(const QDBusArgument &node, const QString &label) {
    // Searches depth first, a node before its children. The comparison is exact, and a node
    // without a label reads as an empty string.
    int id = 0;
    QVariantMap properties;
    node.beginStructure();
    node >> id >> properties;
    std::optional<int> found;
    if (properties.value(QStringLiteral("label")).toString() == label) {
        found = id;
    }
    node.beginArray();
    // The loop goes on after a match, without descending further, so that the array is read to its
    // end before it is closed.
    while (!node.atEnd()) {
        QDBusVariant child;
        node >> child;
        if (!found) {
            found = entryWithLabel(child.variant().value<QDBusArgument>(), label);
        }
    }
    node.endArray();
    node.endStructure();
    return found;
}

} // namespace

TrayItem::TrayItem(const QString &registered) {
    // Splits at the first slash: ":1.5/Item" gives service ":1.5" and path "/Item", slash
    // included. Without a slash the whole text is the service and the default path is used.
    const qsizetype slash = registered.indexOf(QLatin1Char('/'));
    m_service = slash < 0 ? registered : registered.left(slash);
    m_path = slash < 0 ? QStringLiteral("/StatusNotifierItem") : registered.mid(slash);
}

std::optional<QVariant> TrayItem::property(const QString &name) const {
    QDBusMessage get = QDBusMessage::createMethodCall(
        m_service, m_path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kItemInterface << name;
    const QDBusMessage reply = call(get);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qWarning().noquote() << "the tray item did not give" << name << ":" << reply.errorMessage();
        return std::nullopt;
    }
    // Get wraps its result in a D-Bus variant, which is removed here so that callers see the value
    // itself.
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

std::optional<QString> TrayItem::toolTip() const {
    const std::optional<QVariant> value = property(QStringLiteral("ToolTip"));
    if (!value) {
        return std::nullopt;
    }
    const auto tip = value->value<QDBusArgument>();
    QString iconName;
    QString title;
    QString description;
    tip.beginStructure();
    tip >> iconName;
    // The image is not used, but the arguments are read in sequence: the pixmap array must be
    // consumed to reach the title behind it.
    largestOf(tip);
    tip >> title >> description;
    tip.endStructure();
    return title;
}

QImage TrayItem::icon() const {
    const std::optional<QVariant> value = property(QStringLiteral("IconPixmap"));
    if (!value) {
        return {};
    }
    return largestOf(value->value<QDBusArgument>());
}

bool TrayItem::callItem(const QString &method) {
    QDBusMessage click = QDBusMessage::createMethodCall(m_service, m_path, kItemInterface, method);
    // Both methods take the x and y of the click as two integers.
    click << 10 << 10;
    const QDBusMessage reply = call(click);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qWarning().noquote() << "the tray item refused" << method << ":" << reply.errorMessage();
        return false;
    }
    // True means that the item answered the call, not that a window or menu has appeared.
    return true;
}

bool TrayItem::click() {
    return callItem(QStringLiteral("Activate"));
}

bool TrayItem::rightClick() {
    return callItem(QStringLiteral("ContextMenu"));
}

bool TrayItem::chooseMenuEntry(const QString &label) {
    const std::optional<QVariant> menu = property(QStringLiteral("Menu"));
    if (!menu) {
        return false;
    }
    const QString menuPath = menu->value<QDBusObjectPath>().path();
    QDBusMessage layout =
        QDBusMessage::createMethodCall(m_service, menuPath, kMenuInterface, QStringLiteral("GetLayout"));
    // Parent 0 is the root of the menu, depth -1 asks for all levels, and the empty list asks for
    // all properties.
    layout << 0 << -1 << QStringList();
    const QDBusMessage reply = call(layout);
    // The reply holds the layout's revision first and the root node second, hence the two
    // arguments required and the index 1 below.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) {
        qWarning().noquote() << "the tray menu gave no layout:" << reply.errorMessage();
        return false;
    }
    const std::optional<int> id = entryWithLabel(reply.arguments().at(1).value<QDBusArgument>(), label);
    if (!id) {
        qWarning().noquote() << "the tray menu has no entry" << label;
        return false;
    }
    QDBusMessage event =
        QDBusMessage::createMethodCall(m_service, menuPath, kMenuInterface, QStringLiteral("Event"));
    // The event's data is itself of variant type, so the 0 is wrapped in a QDBusVariant; the
    // timestamp goes out as an unsigned 32-bit number.
    event << *id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0))
          << uint(QDateTime::currentSecsSinceEpoch());
    return call(event).type() == QDBusMessage::ReplyMessage;
}
