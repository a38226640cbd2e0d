#include "updateDialog.h"

#include "components/durations.h"
#include "components/navigatorKey.h"
#include "model/Language.h"

#include <QDebug>
#include <QDesktopServices>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

namespace {

Q_LOGGING_CATEGORY(lcUpdate, "orbisgate.client.update")

const QUrl kModalView(QStringLiteral("qrc:/Orbisgate/components/updateDialog/UpdateModal.qml"));
} // namespace

namespace updateDialog {

ProgressButtonController *_btnController() {
    static auto *controller = new ProgressButtonController;
    return controller;
}

void showUpdateDialog(bool canClose, const QString &content, QQuickItem *context, const QString &fileUrl,
                      const QString &lastVersion) {
    updateDialog::lastVersion = lastVersion;
    updateDialog::content = content;
    updateDialog::fileUrl = fileUrl;

    QQmlEngine *engine = context ? qmlEngine(context) : nullptr;
    if (!engine || !context->window()) {
        return;
    }
    QQmlComponent component(engine, kModalView);
    QObject *dialog = component.createWithInitialProperties(
        {{QStringLiteral("canClose"), canClose},
         {QStringLiteral("language"), context->property("language")},
         {QStringLiteral("parent"), QVariant::fromValue(context->window()->contentItem())}},
        qmlContext(context));
    if (!dialog) {
        qCWarning(lcUpdate).noquote() << "update dialog:" << component.errorString();
        return;
    }
    // The dialog belongs to the navigator: it goes with the full frame, or when it has closed.
    QQmlEngine::setObjectOwnership(dialog, QQmlEngine::CppOwnership);
    dialog->setParent(context);
    QObject::connect(dialog, SIGNAL(closed()), dialog, SLOT(deleteLater()));
    // A dialog the user may close goes with the routes it was opened over; one that cannot be
    // closed stays whatever happens to the routes beneath it.
    if (canClose) {
        QObject::connect(NavigatorKey::instance(), &NavigatorKey::allRoutesReplaced, dialog,
                         [dialog] { QMetaObject::invokeMethod(dialog, "close"); });
    }
    QMetaObject::invokeMethod(dialog, "open");
}

std::optional<QString> handleVersionAnswer(const ApiResult &answer) {
    if (!answer) {
        return std::nullopt;
    }
    const QJsonObject data = answer->data().toObject();
    const QJsonValue enable = data.value(QStringLiteral("enable"));
    const QJsonValue notify = data.value(QStringLiteral("notify"));
    bool canClose = false;
    if (enable.isBool() && !enable.toBool()) {
        canClose = false;
    } else if (notify.isBool() && notify.toBool()) {
        canClose = true;
    } else {
        return std::nullopt;
    }
    // The notes of the language in force: "content" in Chinese, "contentEn" in English.
    const QJsonValue version = data.value(QStringLiteral("lastVersion"));
    const QJsonValue notes = data.value(Language::trans(QStringLiteral("content")));
    const QJsonValue address = data.value(QStringLiteral("fileUrl"));
    if (!version.isString() || !notes.isString() || !address.isString()) {
        qCInfo(lcUpdate)
            << "version check: the answer lacks the version, the notes or the address; no update dialog";
        return std::nullopt;
    }
    if (QQuickItem *context = NavigatorKey::currentState()) {
        showUpdateDialog(canClose, notes.toString(), context, address.toString(), version.toString());
    }
    return version.toString();
}

bool launchDownload(const QString &address) {
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        qCInfo(lcUpdate) << "update dialog: the download address is not a web address; not opened";
        return false;
    }
    return QDesktopServices::openUrl(url);
}

} // namespace updateDialog

void UpdateModalState::setCanClose(bool canClose) {
    if (m_canClose != canClose) {
        m_canClose = canClose;
        emit canCloseChanged();
    }
}

int UpdateModalState::entranceMs() const {
    return Durations::scaledMs(Durations::updateDialogEntrance);
}

void UpdateModalState::openDownload() const {
    updateDialog::launchDownload(updateDialog::fileUrl);
}
