#pragma once

#include <QObject>

// Follows logind's PrepareForSleep signal on the system bus and reports the resume. Without a
// system bus, or while logind does not run, the host goes on without it and says so once.
class SleepWatcher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void start();

signals:
    void resumed();

private slots:
    void onPrepareForSleep(bool sleeping);
};
