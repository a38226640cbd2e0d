#include "index.h"

#include "components/api.h"
#include "components/async.h"
#include "components/durations.h"
#include "components/loadingOverlay.h"
#include "components/navigatorKey.h"
#include "model/Info.h"
#include "model/Language.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

namespace {
const QString kEmpty = QStringLiteral("请输入密码");
const QString kBadForm = QStringLiteral("格式为数字或字母6到8位");
const QString kMismatch = QStringLiteral("密码不一致");
const QString kSucceeded = QStringLiteral("修改成功,请重新登录");
const QString kWrongOldPassword = QStringLiteral("原密码错误");
const QString kUnknown = QStringLiteral("未知错误");
constexpr double kCodeWrongOldPassword = 1600012;

bool isBlank(const QString &text) {
    return text.trimmed().isEmpty();
}
} // namespace

ChangePwdScreenState::ChangePwdScreenState(QObject *parent)
    : QObject(parent), oldPasswordController(new TextInputController(this)),
      newPasswordController(new TextInputController(this)),
      repeatPasswordController(new TextInputController(this)),
      buttonController(new ProgressButtonController(this)) {}

QString ChangePwdScreenState::oldPasswordRule(const QString &text) {
    return isBlank(text) ? kEmpty : QString();
}

QString ChangePwdScreenState::newPasswordRule(const QString &text) {
    // Anchored at both ends of the whole text: a trailing line feed does not pass.
    static const QRegularExpression form(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-zA-Z]{6,8}")));
    if (isBlank(text)) {
        return kEmpty;
    }
    return form.match(text).hasMatch() ? QString() : kBadForm;
}

QString ChangePwdScreenState::repeatPasswordRule(const QString &text) const {
    if (isBlank(text)) {
        return kEmpty;
    }
    return text == newPassword ? QString() : kMismatch;
}

void ChangePwdScreenState::submit() {
    buttonController->start();
    Async::startDetached(send(), "changePwd");
}

QCoro::Task<> ChangePwdScreenState::send() {
    QPointer<ChangePwdScreenState> self(this);
    // Sent as typed, without trimming.
    const QJsonObject body{{QStringLiteral("newPassword"), newPassword},
                           {QStringLiteral("oldPassword"), oldPassword}};
    const ApiResult result = co_await Api::changePwd(body);
    // The screen may have been left with the back arrow meanwhile; the outcome is shown anyway.
    if (self) {
        self->buttonController->stop();
    }
    handleResult(result, body.value(QStringLiteral("newPassword")).toString());
}

void ChangePwdScreenState::handleResult(const std::optional<ApiAnswer> &result, const QString &newPassword) {
    if (!result) {
        return;
    }
    const QJsonValue code = result->code();
    if (code.isDouble() && code.toDouble() == 0) {
        LoadingOverlay::showSuccess(Language::trans(kSucceeded), Durations::successToast);
        // The login screen this leads to, and a later start, use the password that now works.
        InfoModel::rememberNewPassword(newPassword);
        // Not tied to the screen: the session ends even when the user has gone back meanwhile.
        QTimer::singleShot(Durations::scaled(Durations::signOutAfterPasswordChange),
                           QCoreApplication::instance(), [] {
                               InfoModel::removeLoginState();
                               NavigatorKey::pushNamedAndRemoveAll(QStringLiteral("/login"));
                           });
        return;
    }
    if (code.isDouble() && code.toDouble() == kCodeWrongOldPassword) {
        LoadingOverlay::showError(Language::trans(kWrongOldPassword));
        return;
    }
    // A missing "msg", or one that is not a text, counts as empty.
    const QString msg = result->msg().toString();
    LoadingOverlay::showError(msg.isEmpty() ? Language::trans(kUnknown) : msg);
}
