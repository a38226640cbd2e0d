#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into the stopRequested() signal on the event loop.
class SignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit SignalWatcher(QObject *parent = nullptr);
    ~SignalWatcher() override;

signals:
    void stopRequested(int signalNumber);

private:
    static void onSignal(int signalNumber);

    QSocketNotifier *m_notifier = nullptr;
};
