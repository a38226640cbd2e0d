#pragma once
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The page transitions: `go` slides the page in from the right, `back` from the left.
namespace RouteAnimation {
Q_NAMESPACE
QML_NAMED_ELEMENT(RouteAnimationType)
enum RouteAnimationType { go, back };
Q_ENUM_NS(RouteAnimationType)
} // namespace RouteAnimation
using RouteAnimationType = RouteAnimation::RouteAnimationType;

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

public:
    using QObject::QObject;

    static std::optional<MyCustomRoute> generate(const QString &name);
    // For the navigator view: {"screen", "animationType"} or an empty map.
    Q_INVOKABLE QVariantMap route(const QString &name) const;
};
