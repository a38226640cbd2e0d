#pragma once
#include "components/tunnelPromptState.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

// The state of the proxy sign-in dialog: it presents the proxy question the tunnel controller
// puts to the user and forwards the user's pair (and whether to remember it) or cancel to it. Open
// exactly while the controller has a question for the user.
class ProxyDialogState : public TunnelPromptState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool open READ open NOTIFY changed)
    // "HTTP" or "SOCKS".
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    // host:port as the profile names them.
    Q_PROPERTY(QString address READ address NOTIFY changed)
    // The proxy refused the pair given before.
    Q_PROPERTY(bool retry READ retry NOTIFY changed)

public:
    explicit ProxyDialogState(QObject *parent = nullptr);

    bool open() const;
    QString kind() const;
    QString address() const;
    bool retry() const;

    // The untranslated text that says why OK cannot send this pair; empty when it can, or when
    // only the user name is missing (the empty field says that itself).
    Q_INVOKABLE static QString problem(const QString &username, const QString &password);
    // Whether OK can send this pair.
    Q_INVOKABLE static bool fits(const QString &username, const QString &password);
    // OK: false when there is nothing to answer or the pair does not fit; the dialog then stays.
    Q_INVOKABLE bool answer(const QString &username, const QString &password, bool remember);
    Q_INVOKABLE void cancel();
};
