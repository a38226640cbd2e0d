#include "passwordTextEvents.h"

#include <QAccessible>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>

namespace {

QAccessible::UpdateHandler g_previous = nullptr;

bool isPasswordField(QAccessibleInterface *accessible) {
    return accessible && accessible->role() == QAccessible::EditableText && accessible->state().passwordEdit;
}

QString bullets(const QString &text) {
    return QString(text.size(), QChar(0x2022));
}

// Where the event would have gone without this handler: the handler installed before, else the
// platform's bridge.
void deliver(QAccessibleEvent *event) {
    if (g_previous) {
        g_previous(event);
        return;
    }
    const QPlatformIntegration *platform = QGuiApplicationPrivate::platformIntegration();
    if (QPlatformAccessibility *bridge = platform ? platform->accessibility() : nullptr) {
        bridge->notifyAccessibilityUpdate(event);
    }
}

void maskPasswordText(QAccessibleEvent *event) {
    QAccessibleInterface *accessible = event->accessibleInterface();
    if (!isPasswordField(accessible)) {
        deliver(event);
        return;
    }
    switch (event->type()) {
    case QAccessible::TextUpdated: {
        const auto *update = static_cast<QAccessibleTextUpdateEvent *>(event);
        QAccessibleTextUpdateEvent masked(accessible, update->changePosition(),
                                          bullets(update->textRemoved()), bullets(update->textInserted()));
        deliver(&masked);
        return;
    }
    case QAccessible::TextInserted: {
        const auto *insert = static_cast<QAccessibleTextInsertEvent *>(event);
        QAccessibleTextInsertEvent masked(accessible, insert->changePosition(),
                                          bullets(insert->textInserted()));
        deliver(&masked);
        return;
    }
    case QAccessible::TextRemoved: {
        const auto *remove = static_cast<QAccessibleTextRemoveEvent *>(event);
        QAccessibleTextRemoveEvent masked(accessible, remove->changePosition(),
                                          bullets(remove->textRemoved()));
        deliver(&masked);
        return;
    }
    default:
        deliver(event);
        return;
    }
}

} // namespace

namespace PasswordTextEvents {

void install() {
    g_previous = QAccessible::installUpdateHandler(maskPasswordText);
}

} // namespace PasswordTextEvents
