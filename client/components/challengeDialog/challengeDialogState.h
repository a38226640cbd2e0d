#pragma once
#include "components/tunnelPromptState.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

// The state of the one-time code dialog: it presents the tunnel controller's open challenge and
// forwards the user's answer or cancel to it. Open exactly while the controller has a challenge.
class ChallengeDialogState : public TunnelPromptState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool open READ open NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool echo READ echo NOTIFY changed)

public:
    explicit ChallengeDialogState(QObject *parent = nullptr);

    bool open() const;
    QString text() const;
    bool echo() const;

    // Whether OK can send this code.
    Q_INVOKABLE static bool fits(const QString &code);
    // OK: false when there is nothing to answer or the code does not fit; the dialog then stays.
    Q_INVOKABLE bool answer(const QString &code);
    Q_INVOKABLE void cancel();
};
