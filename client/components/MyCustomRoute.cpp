#include "MyCustomRoute.h"

namespace {
QUrl screenUrl(const char *folder) {
    return QUrl(QStringLiteral("qrc:/Orbisgate/Screens/%1/index.qml").arg(QLatin1String(folder)));
}
} // namespace

std::optional<MyCustomRoute> Routes::generate(const QString &name) {
    if (name == QLatin1String("/login")) {
        return MyCustomRoute{name, screenUrl("Login"), RouteAnimationType::back};
    }
    if (name == QLatin1String("/connect")) {
        return MyCustomRoute{name, screenUrl("Connect"), RouteAnimationType::go};
    }
    if (name == QLatin1String("/changePwd")) {
        return MyCustomRoute{name, screenUrl("ChangePwd"), RouteAnimationType::go};
    }
    if (name == QLatin1String("/log")) {
        return MyCustomRoute{name, screenUrl("Log"), RouteAnimationType::go};
    }
    return std::nullopt;
}

QVariantMap Routes::route(const QString &name) const {
    const std::optional<MyCustomRoute> found = generate(name);
    if (!found) {
        return {};
    }
    return {{QStringLiteral("screen"), found->screen},
            {QStringLiteral("animationType"), static_cast<int>(found->animationType)}};
}
