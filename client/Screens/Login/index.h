#pragma once
#include "Screens/Login/textInputController.h"
#include "components/api.h"
#include "components/progressButtonController.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/QQmlParserStatus>

// The state of the login screen: the form's controllers, the login button's controller and the
// password's visibility. What the user types goes straight into the client state (InfoModel),
// from which the login request is built. Every change of what the screen shows is one changed().
class LoginScreenState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    // The form (its validate() applies every input's rule and shows the messages) and the page.
    Q_PROPERTY(QObject *formKey READ getFormKey WRITE setFormKey NOTIFY changed)
    Q_PROPERTY(QObject *pageKey READ getPageKey WRITE setPageKey NOTIFY changed)
    Q_PROPERTY(TextInputController *usernameController MEMBER usernameController NOTIFY changed)
    Q_PROPERTY(TextInputController *passwordController MEMBER passwordController NOTIFY changed)
    Q_PROPERTY(TextInputController *tenantCodeController MEMBER tenantCodeController NOTIFY changed)
    Q_PROPERTY(ProgressButtonController *buttonController MEMBER buttonController NOTIFY changed)
    Q_PROPERTY(bool showPassword MEMBER showPassword NOTIFY changed)
    // The remember switch shows and sets the client state's flag.
    Q_PROPERTY(bool isRemember READ isRemember WRITE setRemember NOTIFY changed)
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)

public:
    explicit LoginScreenState(QObject *parent = nullptr);

    QPointer<QObject> formKey;
    QPointer<QObject> pageKey;
    TextInputController *usernameController;
    TextInputController *passwordController;
    TextInputController *tenantCodeController;
    ProgressButtonController *buttonController;
    bool showPassword = false;

    QObject *getFormKey() const { return formKey; }
    void setFormKey(QObject *form);
    QObject *getPageKey() const { return pageKey; }
    void setPageKey(QObject *page);

    void initState();
    // Ends the session, asks the host to take the tunnel down, and fills the form from the
    // remembered values (or empties it when they are not to be remembered).
    Q_INVOKABLE void _loadFormInfo();

    // The change handlers of the three inputs: each stores the whole text in the client state.
    Q_INVOKABLE void setUsername(const QString &text);
    Q_INVOKABLE void setPassword(const QString &text);
    Q_INVOKABLE void setTenantCode(const QString &text);
    // The inputs' validation rule: the message when the text is only white space, else "".
    Q_INVOKABLE static QString requiredRule(const QString &text, const QString &message);

    bool isRemember() const;
    void setRemember(bool remember);
    Q_INVOKABLE void togglePassword();
    static QString appVersion();

    // The login button: validates the form and, when it passes, sends the login request.
    Q_INVOKABLE void submit();
    // The privacy link: opens the privacy page of the current language.
    Q_INVOKABLE void openPrivacyPage() const;

    void classBegin() override {}
    void componentComplete() override { initState(); }

signals:
    void changed();

private:
    // What a login reply means: a session token, or the message to show.
    struct LoginOutcome {
        QString token;   // non-empty: signed in
        QString message; // shown as an error toast when there is no token
    };
    static LoginOutcome judgeLoginReply(const ApiAnswer &answer);

    void releaseInputFocus() const;
    bool validateForm() const;
    QCoro::Task<> login(QJsonObject body);
};
