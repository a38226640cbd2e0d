#pragma once
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>

class QQmlEngine;
class QJSEngine;

// The one loading overlay above every screen: a spinner with a status text, an error toast or a
// success toast, one at a time. Showing one replaces the one already showing.
class LoadingOverlay : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(Kind kind READ kind NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool dismissOnTap READ dismissOnTap NOTIFY changed)

public:
    enum class Kind { None, Loading, Error, Success };
    Q_ENUM(Kind)

    static LoadingOverlay *instance();
    static LoadingOverlay *create(QQmlEngine *, QJSEngine *);

    static void showLoading(const QString &status);
    static void showError(const QString &message);
    static void showSuccess(const QString &message, std::chrono::milliseconds shownFor);
    Q_INVOKABLE static void dismiss();
    static void setDismissOnTap(bool enabled);

    Kind kind() const { return m_kind; }
    QString text() const { return m_text; }
    bool dismissOnTap() const { return m_dismissOnTap; }

    Q_INVOKABLE void tapped();

signals:
    void changed();

private:
    LoadingOverlay();
    void show(Kind kind, const QString &text, std::chrono::milliseconds closeAfter);

    Kind m_kind = Kind::None;
    QString m_text;
    bool m_dismissOnTap = false;
    QTimer m_closeTimer;
};

// Turns on dismissal by a tap anywhere; the root calls it on each build of its frame.
void configLoading();
