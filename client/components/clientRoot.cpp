#include "clientRoot.h"

#include "api.h"
#include "credentialStore.h"
#include "durations.h"
#include "preferenceStore.h"
#include "model/Info.h"
#include "model/Language.h"

#ifdef ORBISGATE_HAVE_VPN
#include "Screens/Connect/vpn/VpnChannel.h"
#endif

namespace {
ClientSettings g_settings;
}

namespace ClientRoot {

void install(const ClientSettings &settings)
{
    g_settings = settings;
    // Everything starts as a new process finds it.
    InfoModel::resetForNewProcess();
    Language::lang.clear();
    Durations::setScale(settings.timeScale);
    resetHttpClient();
    PreferenceStore::open(settings.storeScope);
    CredentialStore::use(settings.storeScope);
    InfoModel::deviceInfoPlugin = settings.machineId;
#ifdef ORBISGATE_HAVE_VPN
    VpnChannel::configure(settings.hostSocketPath);
#endif
}

const ClientSettings &settings() { return g_settings; }

} // namespace ClientRoot
