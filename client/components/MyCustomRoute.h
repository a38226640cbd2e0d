#pragma once
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The page transitions: `go` slides the page in from the right, `back` from the left.
enum class RouteAnimationType { go, back };

// A page route pushed by name: the screen it opens and its transition.
struct MyCustomRoute {
    QString name;
    QUrl screen;
    RouteAnimationType animationType;
};

// The route generator over the four route names; any other name gives no route.
class Routes : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The transitions as the views see them (enum values in views must start upper-case).
    Q_PROPERTY(int go READ go CONSTANT)
    Q_PROPERTY(int back READ back CONSTANT)

public:
    using QObject::QObject;
    static int go() { return static_cast<int>(RouteAnimationType::go); }
    static int back() { return static_cast<int>(RouteAnimationType::back); }

    static std::optional<MyCustomRoute> generate(const QString &name);
    // For the navigator view: {"screen", "animationType"} or an empty map.
    Q_INVOKABLE QVariantMap route(const QString &name) const;
};
