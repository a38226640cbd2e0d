#pragma once
#include <QObject>
#include <QString>

// The text of one text input, shared by the input (which shows and edits it) and the screen's
// state (which fills it and reads it).
class TextInputController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    using QObject::QObject;

    QString text() const { return m_text; }
    void setText(const QString &text) {
        if (m_text != text) {
            m_text = text;
            emit textChanged();
        }
    }

signals:
    void textChanged();

private:
    QString m_text;
};
