#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

// "Start at login": the desktop's autostart entry for this client
// ($XDG_CONFIG_HOME/autostart/orbisgate.desktop), which starts it hidden in the tray. The file is
// the truth: the entry is on while the file is there, whoever wrote or removed it.
class AutostartEntry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)

public:
    explicit AutostartEntry(QObject *parent = nullptr);

    bool enabled() const { return m_enabled; }
    // Reads the file's presence again.
    Q_INVOKABLE void refresh();
    // Writes the entry (on) or removes it (off). A failure shows an error toast and writes a log
    // line; `enabled` then still says what the file says.
    Q_INVOKABLE void setEnabled(bool on);

    // Where the entry lives, from the environment of the moment.
    static QString filePath();
    // The whole file for a client at that absolute path; nothing for a path a desktop entry
    // cannot hold (a control character other than newline, tab or carriage return).
    static std::optional<QByteArray> content(const QString &program);
    // The program as one argument of an Exec line: quoted where it has a reserved character,
    // then escaped as a string value of a desktop entry.
    static std::optional<QString> execArgument(const QString &program);

signals:
    void enabledChanged();

private:
    bool write();
    bool remove();

    bool m_enabled = false;
};
