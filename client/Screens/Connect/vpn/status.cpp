#include "status.h"

QString flutterVpnStatusText(FlutterVpnStatus status) {
    switch (status) {
    case FlutterVpnStatus::connecting:
        return QStringLiteral("FlutterVpnStatus.connecting");
    case FlutterVpnStatus::connected:
        return QStringLiteral("FlutterVpnStatus.connected");
    case FlutterVpnStatus::disconnecting:
        return QStringLiteral("FlutterVpnStatus.disconnecting");
    case FlutterVpnStatus::disconnected:
        return QStringLiteral("FlutterVpnStatus.disconnected");
    }
    return QStringLiteral("FlutterVpnStatus.disconnected");
}

FlutterVpnStatus StrStuToEnumStu(const QString &status) {
    if (status == QLatin1String("disconnecting"))
        return FlutterVpnStatus::disconnecting;
    if (status == QLatin1String("reasserting"))
        return FlutterVpnStatus::connecting;
    if (status == QLatin1String("connected"))
        return FlutterVpnStatus::connected;
    if (status == QLatin1String("connecting"))
        return FlutterVpnStatus::connecting;
    return FlutterVpnStatus::disconnected; // "disconnected", "invalid" and everything else
}
