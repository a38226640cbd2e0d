/*
 * Drives a QML window as a user would: it measures items in scene coordinates, scrolls to them,
 * signs in and takes pictures. scrollIntoView() moves the enclosing Flickable and then checks
 * where the item ended up, and signInThroughForm() relies on it to reach the login button. Both
 * return false on failure instead of ending the test, so the caller has to check the result.
 */
#include "fitSupport.h"

#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QtQuickTest/quicktest.h>

#include <algorithm>

using namespace TestSupport;

namespace FitSupport {

QRectF sceneRect(const QQuickItem *item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

QString rectText(const QRectF &rect) {
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

namespace {
// The search starts at the parent, so an item that is itself a Flickable is not its own answer,
// and the nearest one wins when they are nested. A null item gives null.
QQuickItem *flickableAround(QQuickItem *item) {
    for (QQuickItem *parent = item ? item->parentItem() : nullptr; parent; parent = parent->parentItem()) {
        if (parent->inherits("QQuickFlickable")) {
            return parent;
        }
    }
    return nullptr;
}
} // namespace

bool scrollIntoView(QQuickItem *item) {
    QQuickItem *flickable = flickableAround(item);
    if (!flickable) {
        qWarning() << "no scrolling page around" << item;
        return false;
    }
    // Positions inside columns and rows are settled when the window polishes its items.
    if (!QQuickTest::qWaitForPolish(item->window())) {
        qWarning() << "the window's items were not laid out";
        return false;
    }
    auto *content = flickable->property("contentItem").value<QQuickItem *>();
    // Coordinates inside the content item do not depend on how far the page is scrolled already.
    const QRectF inContent = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()));
    // Content shorter than the view gives 0, which also keeps the upper bound of the clamp from
    // dropping below its lower one.
    const qreal furthest =
        std::max<qreal>(0, flickable->property("contentHeight").toReal() - flickable->height());
    // Lines up the item's bottom with the view's bottom. With a view 500 high and content 900
    // high, an item ending at 700 gives 200, and one ending at 300 gives -200, which is clamped to
    // 0.
    flickable->setProperty("contentY",
                           std::clamp<qreal>(inContent.bottom() - flickable->height(), 0, furthest));
    if (!QQuickTest::qWaitForPolish(item->window())) {
        return false;
    }
    const QRectF view = sceneRect(flickable);
    const QRectF shown = sceneRect(item);
    const QRectF window(QPointF(0, 0), item->window()->size());
    if (view.contains(shown) && window.contains(shown)) {
        return true;
    }
    qWarning().noquote() << item->objectName() << "at" << rectText(shown) << "outside the page's view"
                         << rectText(view) << "or the window" << rectText(window);
    return false;
}

bool signInThroughForm(Screens9::ClientFixture &client, const QString &tenant, const QString &user,
                       const QString &password) {
    if (!client.type(client.item(QStringLiteral("usernameInputField")), user) ||
        !client.type(client.item(QStringLiteral("passwordInputField")), password) ||
        !client.type(client.item(QStringLiteral("tenantCodeInputField")), tenant)) {
        return false;
    }
    QQuickItem *loginButton = client.item(QStringLiteral("loginButton"));
    if (!scrollIntoView(loginButton) || !client.click(loginButton)) {
        return false;
    }
    if (!waitUntil([&] { return client.route() == QStringLiteral("/connect"); })) {
        qWarning() << "the sign-in did not lead to the connect screen";
        return false;
    }
    return true;
}

void savePicture(QQuickWindow *window, const QString &name) {
    const QString folder = qEnvironmentVariable("ORBISGATE_FIT_PICTURES");
    if (folder.isEmpty()) {
        return;
    }
    QDir().mkpath(folder);
    // The picture of the frame after everything handled so far, not of the last one drawn.
    QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
    // The spy exists before the update is requested, so the swap cannot be missed. If no frame
    // comes within 5 seconds, the picture is taken anyway.
    window->update();
    swapped.wait(5000);
    window->grabWindow().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace FitSupport
