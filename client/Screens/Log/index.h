#pragma once
#include <QCoro/QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QStringList>

// The state of the log screen: the local log, newest entry first, read once when the screen
// opens; and the upload of the whole log to the backend.
class LogScreenState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QStringList entries READ entries NOTIFY changed)

public:
    explicit LogScreenState(QObject *parent = nullptr);

    QStringList entries() const { return m_entries; }

    void initState();
    // Uploads the log as it stands now; returns at once. Every call starts its own upload.
    Q_INVOKABLE void upload();

    // The uploaded text of a log given oldest first: newest first, each entry numbered and on one
    // line, the entries separated by a line of hyphens.
    static QString uploadText(const QStringList &oldestFirst);

    void classBegin() override {}
    void componentComplete() override { initState(); }

signals:
    void changed();

private:
    QCoro::Task<> loadEntries();
    static QCoro::Task<> sendLog();

    QStringList m_entries;
};
