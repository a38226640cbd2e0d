#pragma once
#include "../screens/screenFixture.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QString>

// What the window-fit tests share: where an item shows, scrolling to it as a user can, and signing
// in through the login form.
namespace FitSupport {

QRectF sceneRect(const QQuickItem *item);
QString rectText(const QRectF &rect);

// Scrolls the page that holds the item as far as a user can (never past the page's ends) until
// the item's bottom is in sight; true when the whole item then shows inside the page's view and
// the window (with a message when not).
bool scrollIntoView(QQuickItem *item);

// Fills the login form, scrolls to the login button, clicks it and waits for the connect screen.
bool signInThroughForm(Screens9::ClientFixture &client, const QString &tenant, const QString &user,
                       const QString &password);

// Saves what the window shows as NAME.png into the folder named by ORBISGATE_FIT_PICTURES, when
// that is set: pictures to look at, not a check.
void savePicture(QQuickWindow *window, const QString &name);

} // namespace FitSupport
