#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>

// Drives a button with a built-in progress state: start() shows a spinner in place of the label,
// stop() brings the label back. The button stays pressable while it spins.
class ProgressButtonController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    using QObject::QObject;

    bool busy() const { return m_busy; }
    Q_INVOKABLE void start() { setBusy(true); }
    Q_INVOKABLE void stop() { setBusy(false); }

signals:
    void busyChanged();

private:
    void setBusy(bool busy) {
        if (m_busy != busy) {
            m_busy = busy;
            emit busyChanged();
        }
    }
    bool m_busy = false;
};
