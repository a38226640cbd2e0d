#include "registerScreens.h"

#include <QtQml/qqml.h>

#if __has_include("Screens/Login/index.h")
#include "Screens/Login/index.h"
#define ORBISGATE_HAS_LOGIN_STATE
#endif
#if __has_include("Screens/Connect/index.h")
#include "Screens/Connect/index.h"
#define ORBISGATE_HAS_CONNECT_STATE
#endif
#if __has_include("Screens/ChangePwd/index.h")
#include "Screens/ChangePwd/index.h"
#define ORBISGATE_HAS_CHANGEPWD_STATE
#endif
#if __has_include("Screens/Log/index.h")
#include "Screens/Log/index.h"
#define ORBISGATE_HAS_LOG_STATE
#endif

void registerScreenStates() {
    // Their own module: the Orbisgate module is locked once an engine has loaded it, and a later
    // engine would not find hand-made types in it.
    static bool registered = false;
    if (registered) {
        return;
    }
    registered = true;
    const char *uri = "Orbisgate.Screens";
#ifdef ORBISGATE_HAS_LOGIN_STATE
    qmlRegisterType<LoginScreenState>(uri, 1, 0, "LoginScreenState");
#endif
#ifdef ORBISGATE_HAS_CONNECT_STATE
    qmlRegisterType<ConnectScreenState>(uri, 1, 0, "ConnectScreenState");
#endif
#ifdef ORBISGATE_HAS_CHANGEPWD_STATE
    qmlRegisterType<ChangePwdScreenState>(uri, 1, 0, "ChangePwdScreenState");
#endif
#ifdef ORBISGATE_HAS_LOG_STATE
    qmlRegisterType<LogScreenState>(uri, 1, 0, "LogScreenState");
#endif
    (void)uri;
}
