#include "accessibleItem.h"

#include "passwordTextEvents.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQuick/private/qaccessiblequickitem_p.h>
#include <QtQuick/private/qquickaccessibleattached_p.h>
#include <QtQuick/private/qquickitem_p.h>
#include <QtQuick/private/qquicktextinput_p.h>

namespace {

// Qt Quick's accessible item (Qt 6.4), answered differently where it misleads a screen reader:
// - A password field's Text interface and value give the clear text (Qt reads the "text" property
//   whatever the echo mode; Qt 6.8 reads displayText). Here they are one bullet per character: a
//   screen reader says "password, 8 characters", never the password.
// - Qt hides the name of any item marked a password edit, and Qt Quick Controls mark a TextField
//   so as soon as accessibility is on: the three fields of a form all read as an unnamed "password
//   text". The mark is taken off the attached properties, and the password role comes from the
//   echo mode instead.
// - An item that is not enabled (a control behind an open panel), or one behind an open modal
//   dialog, reads as enabled and its actions run. Here it is disabled and takes no action.
// - Every focus scope around the focused item reports focused too; here only the item that holds
//   the window's active focus does.
// - Every popup is a dialog, unnamed: the dialogs' boxes inside carry the role and the name, and
//   the popup (the carrier of the loading overlay, too) would stand around them as an unnamed
//   dialog. Here a popup without a name of its own is a pane.
class AccessibleItem : public QAccessibleQuickItem {
public:
    explicit AccessibleItem(QQuickItem *item) : QAccessibleQuickItem(item) {}

    QAccessible::State state() const override {
        keepNameOfPasswordField();
        QAccessible::State state = QAccessibleQuickItem::state();
        if (!item()->isEnabled() || behindModalDialog()) {
            state.disabled = true;
            state.focusable = false;
        }
        state.focused = item()->window() && item()->window()->activeFocusItem() == item();
        return state;
    }

    QAccessible::Role role() const override {
        const QAccessible::Role role = QAccessibleQuickItem::role();
        // The name from the attached properties: the item's text() asks for the role.
        if (role == QAccessible::Dialog && item()->inherits("QQuickPopupItem") &&
            QQuickAccessibleAttached::property(item(), "name").toString().isEmpty()) {
            return QAccessible::Pane;
        }
        return role;
    }

    QString text(QAccessible::Text textType) const override {
        keepNameOfPasswordField();
        if (textType == QAccessible::Value && hidesText()) {
            return masked();
        }
        return QAccessibleQuickItem::text(textType);
    }

    QString text(int startOffset, int endOffset) const override {
        if (hidesText()) {
            return masked().mid(startOffset, endOffset - startOffset);
        }
        return QAccessibleQuickItem::text(startOffset, endOffset);
    }

    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int *start,
                             int *end) const override {
        if (hidesText()) {
            return wholeMasked(start, end);
        }
        return QAccessibleQuickItem::textBeforeOffset(offset, boundary, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int *start,
                            int *end) const override {
        if (hidesText()) {
            return wholeMasked(start, end);
        }
        return QAccessibleQuickItem::textAfterOffset(offset, boundary, start, end);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int *start,
                         int *end) const override {
        if (hidesText()) {
            return wholeMasked(start, end);
        }
        return QAccessibleQuickItem::textAtOffset(offset, boundary, start, end);
    }

    int characterCount() const override {
        if (hidesText()) {
            return int(masked().size());
        }
        return QAccessibleQuickItem::characterCount();
    }

    QStringList actionNames() const override {
        if (!item()->isEnabled() || behindModalDialog()) {
            return {};
        }
        return QAccessibleQuickItem::actionNames();
    }
    void doAction(const QString &actionName) override {
        if (!item()->isEnabled() || behindModalDialog()) {
            return;
        }
        QAccessibleQuickItem::doAction(actionName);
    }

private:
    QQuickTextInput *textInput() const { return qobject_cast<QQuickTextInput *>(item()); }

    bool hidesText() const {
        const QQuickTextInput *input = textInput();
        return input && input->echoMode() != QQuickTextInput::Normal;
    }

    // One bullet per character, or nothing for a field that shows nothing as it is typed.
    QString masked() const {
        const QQuickTextInput *input = textInput();
        if (input->echoMode() == QQuickTextInput::NoEcho) {
            return {};
        }
        return QString(input->text().size(), QChar(0x2022));
    }
    // A password has no words or lines to tell apart: every boundary is the whole of it.
    QString wholeMasked(int *start, int *end) const {
        const QString bullets = masked();
        *start = 0;
        *end = int(bullets.size());
        return bullets;
    }

    void keepNameOfPasswordField() const {
        if (!textInput()) {
            return;
        }
        QQuickAccessibleAttached *attached = QQuickAccessibleAttached::attachedProperties(item());
        if (attached && attached->passwordEdit()) {
            attached->set_passwordEdit(false);
        }
    }

    // True while a modal popup (the update dialog) is open above the item. Popups live under the
    // window's overlay item: a page's items are behind every one of them, a popup's items behind
    // those stacked above it.
    bool behindModalDialog() const {
        const QQuickWindow *window = item()->window();
        const QQuickItem *overlay = window ? overlayOf(*window) : nullptr;
        if (!overlay) {
            return false;
        }
        const QQuickItem *own = item();
        while (own && own->parentItem() != overlay) {
            own = own->parentItem();
        }
        const QList<QQuickItem *> popups = overlay->childItems();
        const auto above = [&](const QQuickItem *upper, const QQuickItem *lower) {
            return upper->z() > lower->z() ||
                   (upper->z() == lower->z() && popups.indexOf(const_cast<QQuickItem *>(upper)) >
                                                    popups.indexOf(const_cast<QQuickItem *>(lower)));
        };
        for (const QQuickItem *popupItem : popups) {
            const QObject *popup = popupItem->parent();
            if (popupItem == own || !popup || !popup->property("modal").toBool() ||
                !popup->property("opened").toBool()) {
                continue;
            }
            if (!own || above(popupItem, own)) {
                return true;
            }
        }
        return false;
    }

    static const QQuickItem *overlayOf(const QQuickWindow &window) {
        for (const QQuickItem *child : window.contentItem()->childItems()) {
            if (child->inherits("QQuickOverlay")) {
                return child;
            }
        }
        return nullptr;
    }
};

QAccessibleInterface *accessibleItemFactory(const QString &, QObject *object) {
    if (!object || !object->isQuickItemType()) {
        return nullptr;
    }
    auto *item = static_cast<QQuickItem *>(object);
    if (!QQuickItemPrivate::get(item)->isAccessible) {
        return nullptr;
    }
    return new AccessibleItem(item);
}

} // namespace

namespace AccessibleItems {

void install() {
    static const bool installed = [] {
        // Factories installed last are asked first, so this one answers before Qt Quick's own.
        QAccessible::installFactory(accessibleItemFactory);
        PasswordTextEvents::install();
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace AccessibleItems
