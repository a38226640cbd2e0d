#include "rememberedProxyCredentials.h"

#include "components/async.h"
#include "components/credentialStore.h"
#include "components/preferenceKeys.h"

QString RememberedProxyCredentials::keyFor(const HostProxyQuestion &proxy) {
    // The host is in the middle: the kind is one of two words and the port only digits, so no two
    // proxies share a name.
    return PreferenceKeys::kProxyCredentials.text + u'/' + proxy.kindName() + u'/' + proxy.server + u'/' +
           QString::number(proxy.port);
}

QCoro::Task<std::optional<ProxyCredentials>> RememberedProxyCredentials::recall(HostProxyQuestion proxy) {
    const std::optional<QString> stored = co_await CredentialStore::read(keyFor(proxy));
    co_return stored ? ProxyCredentials::fromStored(*stored) : std::nullopt;
}

void RememberedProxyCredentials::remember(const HostProxyQuestion &proxy,
                                          const ProxyCredentials &credentials) {
    Async::startDetached(CredentialStore::write(keyFor(proxy), credentials.toStored()),
                         "rememberProxyCredentials");
}

void RememberedProxyCredentials::forget(const HostProxyQuestion &proxy) {
    Async::startDetached(CredentialStore::remove(keyFor(proxy)), "forgetProxyCredentials");
}
