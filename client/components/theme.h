/*
 * Gives QML one shared object with the colours and animation lengths; its properties are CONSTANT,
 * so bindings do not follow later changes.
 */
#pragma once
#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The application theme: orange primary colour on white.
class AppTheme : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AppTheme)
    QML_SINGLETON
    Q_PROPERTY(QColor primary READ primary CONSTANT)
    Q_PROPERTY(QColor background READ background CONSTANT)
    Q_PROPERTY(int overlayFadeMs READ overlayFadeMs CONSTANT)
    Q_PROPERTY(int routeTransitionMs READ routeTransitionMs CONSTANT)

public:
    using QObject::QObject;
    // The digits run alpha, red, green, blue; the leading FF is fully opaque.
    static QColor primary() { return QColor::fromRgba(0xFFF6841B); }
    static QColor background() { return Qt::white; }
    static int overlayFadeMs();
    static int routeTransitionMs();
};
