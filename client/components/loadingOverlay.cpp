/*
 * Keeps the state of one process-wide overlay and reports it to QML through a single changed()
 * signal. The static functions that display something all go through show(), which replaces kind
 * and text and sets the one shared timer. A timeout, an accepted tap and a direct call all end in
 * dismiss().
 */
#include "loadingOverlay.h"

#include "durations.h"

#include <QJSEngine>

LoadingOverlay::LoadingOverlay() {
    m_closeTimer.setSingleShot(true);
    connect(&m_closeTimer, &QTimer::timeout, this, [] { dismiss(); });
}

LoadingOverlay *LoadingOverlay::instance() {
    static LoadingOverlay *overlay = new LoadingOverlay;
    return overlay;
}

LoadingOverlay *LoadingOverlay::create(QQmlEngine *, QJSEngine *) {
    // The static pointer outlives any engine, so the engine must not take ownership and delete the
    // object.
    QJSEngine::setObjectOwnership(instance(), QJSEngine::CppOwnership);
    return instance();
}

void LoadingOverlay::show(Kind kind, const QString &text, std::chrono::milliseconds closeAfter) {
    // Without this stop, the timeout of an earlier toast would close what replaces it: a spinner
    // shown 500 ms into a 2000 ms error would vanish 1500 ms later.
    m_closeTimer.stop();
    m_kind = kind;
    m_text = text;
    // With 0, as showLoading passes, no timer runs and the overlay stays until it is dismissed or
    // replaced.
    if (closeAfter.count() > 0) {
        m_closeTimer.start(closeAfter);
    }
    emit changed();
}

void LoadingOverlay::showLoading(const QString &status) {
    instance()->show(Kind::Loading, status, std::chrono::milliseconds{0});
}

void LoadingOverlay::showError(const QString &message) {
    instance()->show(Kind::Error, message, Durations::scaled(Durations::errorToast));
}

void LoadingOverlay::showSuccess(const QString &message, std::chrono::milliseconds shownFor) {
    instance()->show(Kind::Success, message, Durations::scaled(shownFor));
}

void LoadingOverlay::dismiss() {
    LoadingOverlay *overlay = instance();
    overlay->m_closeTimer.stop();
    if (overlay->m_kind == Kind::None) {
        return;
    }
    // The text is left as it was; only the kind says that nothing shows.
    overlay->m_kind = Kind::None;
    emit overlay->changed();
}

void LoadingOverlay::setDismissOnTap(bool enabled) {
    if (instance()->m_dismissOnTap != enabled) {
        instance()->m_dismissOnTap = enabled;
        emit instance()->changed();
    }
}

void LoadingOverlay::tapped() {
    if (m_dismissOnTap) {
        dismiss();
    }
}

void configLoading() {
    LoadingOverlay::setDismissOnTap(true);
}
