#pragma once
#include <QString>

#include <algorithm>
#include <array>
#include <string_view>

// Every key the client keeps between runs, in one table: its text (the name in the store, which
// files of earlier versions share, so never change one), the store that holds it and whether its
// value is a secret. A secret lives only in the credential store; the one reason to ask the
// preference store for one is to move a value an older client left there.
//
// The stores take the text: prefs->string(PreferenceKeys::kServer.text).
namespace PreferenceKeys {

enum class Store {
    Preference, // PreferenceStore: a plain file (the user defaults on macOS)
    Credential, // CredentialStore: the Secret Service, the Keychain on macOS
};

struct Key {
    QLatin1StringView text;
    Store store;
    bool secret;
};

inline constexpr Key kToken{QLatin1StringView("SPKey_TOKEN"), Store::Credential, true};
inline constexpr Key kPassword{QLatin1StringView("SPKey_PASSWORD"), Store::Credential, true};
inline constexpr Key kUsername{QLatin1StringView("SPKey_USERNAME"), Store::Preference, false};
inline constexpr Key kTenantCode{QLatin1StringView("SPKey_TENANTCODE"), Store::Preference, false};
inline constexpr Key kIsRemember{QLatin1StringView("SPKey_ISREMEMBER"), Store::Preference, false};
inline constexpr Key kLocale{QLatin1StringView("SPKey_LOCALE"), Store::Preference, false};
// The local log, a list of lines (the name comes from the client this one replaces).
inline constexpr Key kLocalLog{QLatin1StringView("SPKey_FLUTTERLOG"), Store::Preference, false};
inline constexpr Key kServer{QLatin1StringView("SPKey_SERVER"), Store::Preference, false};
inline constexpr Key kAutoConnect{QLatin1StringView("SPKey_AUTOCONNECT"), Store::Preference, false};
inline constexpr Key kKillSwitch{QLatin1StringView("SPKey_KILLSWITCH"), Store::Preference, false};
inline constexpr Key kAllowLocalNetwork{QLatin1StringView("SPKey_ALLOWLOCALNETWORK"), Store::Preference,
                                        false};
// The user name and password of a proxy the user chose to remember: one entry per proxy, whose
// name is this text followed by the proxy's kind, host and port (RememberedProxyCredentials).
inline constexpr Key kProxyCredentials{QLatin1StringView("SPKey_PROXYCREDENTIALS"), Store::Credential, true};

inline constexpr std::array kAll{
    kToken,    kPassword, kUsername,    kTenantCode, kIsRemember,        kLocale,
    kLocalLog, kServer,   kAutoConnect, kKillSwitch, kAllowLocalNetwork, kProxyCredentials,
};

namespace detail {
constexpr std::string_view view(const Key &key) {
    return {key.text.data(), std::size_t(key.text.size())};
}
constexpr bool textsAreDistinct() {
    for (std::size_t i = 0; i < kAll.size(); ++i)
        for (std::size_t j = i + 1; j < kAll.size(); ++j)
            if (view(kAll[i]) == view(kAll[j]))
                return false;
    return true;
}
} // namespace detail

// Two keys with one text would overwrite each other's value.
static_assert(detail::textsAreDistinct(), "two preference keys share a text");
// A secret in the preference store would be written to a plain file.
static_assert(std::none_of(kAll.begin(), kAll.end(),
                           [](const Key &key) { return key.secret && key.store != Store::Credential; }),
              "a secret outside the credential store");

} // namespace PreferenceKeys
