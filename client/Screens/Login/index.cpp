#include "index.h"

#include "components/apiLogging.h"
#include "components/appVersion.h"
#include "components/async.h"
#include "components/clientRoot.h"
#include "components/durations.h"
#include "components/loadingOverlay.h"
#include "components/navigatorKey.h"
#include "model/Info.h"
#include "model/Language.h"

#include "tunnel/tunnelController.h"

#include <QDebug>
#include <QDesktopServices>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

namespace {

// The privacy pages on the backend host, in Chinese and in English.
QUrl _url_zh() {
    return ClientRoot::settings().privacyPageUrl(false);
}
QUrl _url_en() {
    return ClientRoot::settings().privacyPageUrl(true);
}

// Reply codes of the login, with the message each one shows.
struct KnownCode {
    qint64 code;
    const char *message;
};
const KnownCode kKnownCodes[] = {
    {10022008, "用户名密码或企业码错误"},
    {10022014, "VPN配置未开启"},
    {10022022, "VPN用户已到期"},
};

// "code" compares as a number: the same digits sent as a text are another code.
bool isCode(const QJsonValue &code, qint64 expected) {
    return code.isDouble() && code.toDouble() == static_cast<double>(expected);
}

QString unknownError() {
    return Language::trans(QStringLiteral("未知错误"));
}

} // namespace

// The controllers are children of this object and are destroyed with it.
LoginScreenState::LoginScreenState(QObject *parent)
    : QObject(parent), usernameController(new TextInputController(this)),
      passwordController(new TextInputController(this)), tenantCodeController(new TextInputController(this)),
      buttonController(new ProgressButtonController(this)) {}

void LoginScreenState::setFormKey(QObject *form) {
    // formKey is a QPointer: it turns null by itself when the form is destroyed, and no changed()
    // is emitted for that.
    if (formKey != form) {
        formKey = form;
        emit changed();
    }
}

void LoginScreenState::setPageKey(QObject *page) {
    if (pageKey != page) {
        pageKey = page;
        emit changed();
    }
}

void LoginScreenState::initState() {
    _loadFormInfo();
}

void LoginScreenState::_loadFormInfo() {
    InfoModel::removeLoginState();
    ClientRoot::tunnel().takeDownBeforeSignIn();
    if (!InfoModel::isRemember) {
        InfoModel::username.clear();
        InfoModel::password.clear();
        InfoModel::tenantCode.clear();
    }
    usernameController->setText(InfoModel::username);
    passwordController->setText(InfoModel::password);
    tenantCodeController->setText(InfoModel::tenantCode);
    emit changed();
}

void LoginScreenState::setUsername(const QString &text) {
    InfoModel::username = text;
}
void LoginScreenState::setPassword(const QString &text) {
    InfoModel::password = text;
}
void LoginScreenState::setTenantCode(const QString &text) {
    InfoModel::tenantCode = text;
}

QString LoginScreenState::requiredRule(const QString &text, const QString &message) {
    // Only the test trims: "  " gets the message, while " bob " passes and is stored and sent with
    // its spaces.
    return text.trimmed().isEmpty() ? message : QString();
}

bool LoginScreenState::isRemember() const {
    return InfoModel::isRemember;
}

void LoginScreenState::setRemember(bool remember) {
    if (InfoModel::isRemember != remember) {
        InfoModel::isRemember = remember;
        emit changed();
    }
}

void LoginScreenState::togglePassword() {
    showPassword = !showPassword;
    emit changed();
}

QString LoginScreenState::appVersion() {
    // The "::" is needed: inside the class, the plain name means this method and not the global
    // value.
    return ::appVersion;
}

void LoginScreenState::submit() {
    releaseInputFocus();
    if (!validateForm()) {
        return;
    }
    // Started only once the form has passed, since login() is what stops it again; an early return
    // above leaves the button idle.
    buttonController->start();
    const QJsonObject body{
        {QStringLiteral("username"), InfoModel::username},
        {QStringLiteral("password"), InfoModel::password},
        {QStringLiteral("tenantCode"), InfoModel::tenantCode},
        {QStringLiteral("clientId"), InfoModel::clientId},
        {QStringLiteral("osType"), InfoModel::osType},
        {QStringLiteral("version"), ::appVersion},
    };
    Async::startDetached(login(body), "login");
}

void LoginScreenState::releaseInputFocus() const {
    auto *form = qobject_cast<QQuickItem *>(formKey.data());
    QQuickWindow *window = form ? form->window() : nullptr;
    QQuickItem *focused = window ? window->activeFocusItem() : nullptr;
    // Focus held outside the form is left alone.
    if (focused && form->isAncestorOf(focused)) {
        focused->setFocus(false);
    }
}

bool LoginScreenState::validateForm() const {
    QVariant valid;
    // A form that is missing or has no validate() counts as invalid, so nothing is sent. The
    // result is taken as a QVariant because that is what functions written in QML return.
    if (!formKey || !QMetaObject::invokeMethod(formKey, "validate", Q_RETURN_ARG(QVariant, valid))) {
        return false;
    }
    return valid.toBool();
}

// The body is taken by value: the coroutine needs its own copy, as submit() has returned by the
// time the reply arrives.
QCoro::Task<> LoginScreenState::login(QJsonObject body) {
    const QPointer<LoginScreenState> self(this);
    const QPointer<ProgressButtonController> button(buttonController);
    const ApiResult result = co_await Api::userLogin(body);
    // Comes before the result is looked at, so a failed request releases the button too. With the
    // button as the timer's context, the call is dropped if the button is destroyed during the
    // delay.
    if (button) {
        QTimer::singleShot(Durations::scaled(Durations::loginReturnToIdle), button.data(),
                           &ProgressButtonController::stop);
    }
    // A screen that has gone meanwhile (a new login screen took its place) no longer signs in.
    if (!self || !result) {
        co_return;
    }
    const LoginOutcome outcome = judgeLoginReply(*result);
    if (outcome.token.isEmpty()) {
        LoadingOverlay::showError(outcome.message);
        co_return;
    }
    InfoModel::token = outcome.token;
    InfoModel::saveLoginSuccInfoMsg();
    // The login screen is the only page whenever it can sign in; the connect screen takes its place.
    NavigatorKey::pushNamedAndRemoveAll(QStringLiteral("/connect"));
}

LoginScreenState::LoginOutcome LoginScreenState::judgeLoginReply(const ApiAnswer &answer) {
    const QJsonValue code = answer.code();
    if (isCode(code, 0)) {
        const QJsonValue token = answer.data().toObject().value(QLatin1String("token"));
        if (token.isString() && !token.toString().isEmpty()) {
            return {token.toString(), {}};
        }
        // Without a token there is no session to begin.
        qCWarning(lcApi) << "login: the backend reported success without a session token";
        return {{}, unknownError()};
    }
    for (const KnownCode &known : kKnownCodes) {
        if (isCode(code, known.code)) {
            return {{}, Language::trans(QString::fromUtf8(known.message))};
        }
    }
    const QJsonValue msg = answer.msg();
    if (msg.isString() && !msg.toString().isEmpty()) {
        return {{}, msg.toString()};
    }
    return {{}, unknownError()};
}

void LoginScreenState::openPrivacyPage() const {
    // Languages other than these two open no page.
    const QString lang = Language::lang;
    if (lang == QLatin1String("zh")) {
        QDesktopServices::openUrl(_url_zh());
    } else if (lang == QLatin1String("en")) {
        QDesktopServices::openUrl(_url_en());
    }
}
