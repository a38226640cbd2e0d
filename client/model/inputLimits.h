#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The longest texts the backend accepts in the sign-in and password-change bodies, in UTF-16 code
// units as it counts them; a longer one is refused as a bad request. The inputs stop at these
// lengths so that the user meets the limit while typing.
namespace InputLimits {
inline constexpr int username = 256;
inline constexpr int password = 256;
inline constexpr int tenantCode = 256;
} // namespace InputLimits

// The same limits for the views.
class InputLimitsView : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(InputLimits)
    QML_SINGLETON
    Q_PROPERTY(int username READ username CONSTANT)
    Q_PROPERTY(int password READ password CONSTANT)
    Q_PROPERTY(int tenantCode READ tenantCode CONSTANT)

public:
    using QObject::QObject;
    static int username() { return InputLimits::username; }
    static int password() { return InputLimits::password; }
    static int tenantCode() { return InputLimits::tenantCode; }
};
