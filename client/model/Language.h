#pragma once
#include <QCoro/QCoroTask>
#include <QHash>
#include <QJSValue>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The fixed translation table and the current language. Texts are written in Chinese in the code;
// trans() gives the text to show in the current language, or "" for a text not in the table.
class Language {
public:
    static inline QString lang; // "" until the language is chosen at start, then "zh" or "en"

    static QString trans(const QString &text);

    // Language code -> (Chinese source text -> text shown); built on first use.
    static const QHash<QString, QHash<QString, QString>> &_temp();

private:
    static QHash<QString, QHash<QString, QString>> _setTemp();
};

// The observable language: chooses it at start, toggles it, remembers the choice, and tells every
// view to redraw. Views read `t` (a function value) so that a switch re-evaluates their texts.
class LanguageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("created by the root")
    Q_PROPERTY(QString lang READ lang NOTIFY changed)
    Q_PROPERTY(QJSValue t READ t NOTIFY changed)

public:
    explicit LanguageModel(QObject *parent = nullptr);

    QString lang() const { return Language::lang; }
    QJSValue t();
    Q_INVOKABLE QString trans(const QString &text) const { return Language::trans(text); }

    QCoro::Task<> loadLocaleSettings();
    QCoro::Task<> switchLocale();
    Q_INVOKABLE void switchLocaleFromView();

    // The text form of a locale: language code, then the optional script and region codes.
    static QString localeText(const QLocale &locale);

signals:
    void changed();

private:
    QJSValue m_t;
};
