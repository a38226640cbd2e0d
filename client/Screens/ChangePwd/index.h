#pragma once
#include "Screens/Login/textInputController.h"
#include "components/progressButtonController.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

struct ApiAnswer;

// The state of the change-password screen: the typed passwords, the three inputs' controllers and
// the submit button's controller. A successful change signs the user out one second later.
class ChangePwdScreenState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString oldPassword MEMBER oldPassword NOTIFY changed)
    Q_PROPERTY(QString newPassword MEMBER newPassword NOTIFY changed)
    Q_PROPERTY(TextInputController *oldPasswordController MEMBER oldPasswordController CONSTANT)
    Q_PROPERTY(TextInputController *newPasswordController MEMBER newPasswordController CONSTANT)
    Q_PROPERTY(TextInputController *repeatPasswordController MEMBER repeatPasswordController CONSTANT)
    Q_PROPERTY(ProgressButtonController *buttonController MEMBER buttonController CONSTANT)

public:
    explicit ChangePwdScreenState(QObject *parent = nullptr);

    QString oldPassword;
    QString newPassword;
    TextInputController *oldPasswordController;
    TextInputController *newPasswordController;
    TextInputController *repeatPasswordController;
    ProgressButtonController *buttonController;

    // The validation rules: the Chinese key of the message, or "" when the text passes.
    Q_INVOKABLE static QString oldPasswordRule(const QString &text);
    Q_INVOKABLE static QString newPasswordRule(const QString &text);
    // The repeat input has no field of its own: its rule reads its current text.
    Q_INVOKABLE QString repeatPasswordRule(const QString &text) const;

    // The submit steps after the form has passed validation: the button spins and the change is
    // sent. Returns at once.
    Q_INVOKABLE void submit();

signals:
    void changed();

private:
    QCoro::Task<> send();
    // Shows the outcome of a change and, on success, schedules the sign-out.
    static void handleResult(const std::optional<ApiAnswer> &result, const QString &newPassword);
};
