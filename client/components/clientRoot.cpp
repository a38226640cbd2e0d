#include "clientRoot.h"

#include "api.h"
#include "credentialStore.h"
#include "durations.h"
#include "model/Info.h"
#include "model/Language.h"
#include "preferenceStore.h"

#include "tunnel/tunnelController.h"

#include "Screens/Connect/vpn/VpnChannel.h"

#include <QCoreApplication>
#include <QPointer>

namespace {
ClientSettings g_settings;
// Owned by the application object, like the host link it uses.
QPointer<TunnelController> g_tunnel;
} // namespace

namespace ClientRoot {

void install(const ClientSettings &settings) {
    g_settings = settings;
    // Everything starts as a new process finds it.
    InfoModel::resetForNewProcess();
    Language::lang.clear();
    Durations::setScale(settings.timeScale);
    resetHttpClient();
    PreferenceStore::open(settings.storeScope);
    CredentialStore::use(settings.storeScope);
    InfoModel::deviceInfoPlugin = settings.machineId;
    VpnChannel::configure(settings.hostSocketPath);
    delete g_tunnel.data();
    g_tunnel = new TunnelController(QCoreApplication::instance());
    InfoModel::signedOut = [] {
        if (g_tunnel) {
            g_tunnel->endSession();
        }
    };
}

TunnelController &tunnel() {
    Q_ASSERT(g_tunnel);
    return *g_tunnel;
}

const ClientSettings &settings() {
    return g_settings;
}

} // namespace ClientRoot
