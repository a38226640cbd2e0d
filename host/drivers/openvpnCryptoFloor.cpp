/*
 * Holds the accepted crypto names and checks profile arguments against them. Each public check
 * picks its list and leaves the work to fromList(), which returns either the rewritten argument or
 * a problem, not both. Callers tell the two apart by whether problem is empty. A name missing from
 * a list is refused, so accepting a new algorithm means adding it here in the spelling that should
 * reach the config.
 */
#include "openvpnCryptoFloor.h"

#include <QStringList>

#include <algorithm>

namespace {

// Finds each colon-separated name in the allowed list, case-insensitively, and writes back the
// list's spelling.
FloorVerdict fromList(const QString &argument, const QStringList &allowed, const QString &what) {
    QStringList canonical;
    // An empty argument splits into one empty name, and so does the gap after a trailing colon;
    // neither is in a list, so both are refused.
    for (const QString &name : argument.split(u':')) {
        const auto found = std::find_if(allowed.cbegin(), allowed.cend(), [&name](const QString &known) {
            return known.compare(name, Qt::CaseInsensitive) == 0;
        });
        // One unknown name refuses the whole argument instead of being left out. The name comes
        // from the profile, so the message shows at most 64 characters of it.
        if (found == allowed.cend())
            return {{},
                    QStringLiteral("\"%1\" is not one of the %2 the host accepts").arg(name.left(64), what)};
        canonical << *found;
    }
    // Order and repeats stay as given: "chacha20-poly1305:aes-256-gcm" becomes
    // "CHACHA20-POLY1305:AES-256-GCM", so the profile's preference survives.
    return {canonical.join(u':'), {}};
}

} // namespace

FloorVerdict checkDataCiphers(const QString &argument) {
    // CBC ciphers are accepted only with AES; names such as BF-CBC are not in the list and are
    // refused.
    static const QStringList ciphers{"AES-256-GCM", "AES-128-GCM", "AES-192-GCM", "CHACHA20-POLY1305",
                                     "AES-256-CBC", "AES-128-CBC", "AES-192-CBC"};
    return fromList(argument, ciphers, QStringLiteral("data ciphers (AES-GCM, CHACHA20-POLY1305, AES-CBC)"));
}

FloorVerdict checkDigest(const QString &argument) {
    static const QStringList digests{"SHA1",       "SHA224",     "SHA256",    "SHA384",   "SHA512",
                                     "SHA512-224", "SHA512-256", "SHA3-224",  "SHA3-256", "SHA3-384",
                                     "SHA3-512",   "BLAKE2s256", "BLAKE2b512"};
    // fromList() would accept "SHA256:SHA512", since both names are known, so a list has to be
    // stopped before it gets there.
    if (argument.contains(u':'))
        return {{}, QStringLiteral("auth takes one digest")};
    return fromList(argument, digests, QStringLiteral("digests (SHA1, SHA2, SHA3, BLAKE2)"));
}

FloorVerdict checkTlsCiphers(const QString &argument) {
    // Each suite stands here twice, first under its IANA name and then under its OpenSSL name. The
    // two are separate entries, so a profile keeps the naming it used; a new suite needs both. All
    // of them use ephemeral key exchange and an authenticated cipher.
    static const QStringList suites{"TLS-ECDHE-ECDSA-WITH-AES-256-GCM-SHA384",
                                    "TLS-ECDHE-ECDSA-WITH-AES-128-GCM-SHA256",
                                    "TLS-ECDHE-ECDSA-WITH-CHACHA20-POLY1305-SHA256",
                                    "TLS-ECDHE-RSA-WITH-AES-256-GCM-SHA384",
                                    "TLS-ECDHE-RSA-WITH-AES-128-GCM-SHA256",
                                    "TLS-ECDHE-RSA-WITH-CHACHA20-POLY1305-SHA256",
                                    "TLS-DHE-RSA-WITH-AES-256-GCM-SHA384",
                                    "TLS-DHE-RSA-WITH-AES-128-GCM-SHA256",
                                    "TLS-DHE-RSA-WITH-CHACHA20-POLY1305-SHA256",
                                    "ECDHE-ECDSA-AES256-GCM-SHA384",
                                    "ECDHE-ECDSA-AES128-GCM-SHA256",
                                    "ECDHE-ECDSA-CHACHA20-POLY1305",
                                    "ECDHE-RSA-AES256-GCM-SHA384",
                                    "ECDHE-RSA-AES128-GCM-SHA256",
                                    "ECDHE-RSA-CHACHA20-POLY1305",
                                    "DHE-RSA-AES256-GCM-SHA384",
                                    "DHE-RSA-AES128-GCM-SHA256",
                                    "DHE-RSA-CHACHA20-POLY1305"};
    return fromList(argument, suites,
                    QStringLiteral("TLS 1.2 cipher suites (ECDHE/DHE with AES-GCM or CHACHA20)"));
}

FloorVerdict checkTlsCiphersuites(const QString &argument) {
    // TLS 1.3 names are separate from the TLS 1.2 ones, so a suite given under the wrong directive
    // is refused.
    static const QStringList suites{"TLS_AES_256_GCM_SHA384", "TLS_AES_128_GCM_SHA256",
                                    "TLS_CHACHA20_POLY1305_SHA256", "TLS_AES_128_CCM_SHA256"};
    return fromList(argument, suites, QStringLiteral("TLS 1.3 cipher suites"));
}

FloorVerdict checkTlsGroups(const QString &argument) {
    // secp256r1, prime256v1 and P-256 name the same curve, and each is kept as written rather than
    // turned into one form. ecdh-curve also comes through here, after its own check in rules() has
    // ruled out a list.
    static const QStringList groups{"X25519",    "X448",      "secp256r1", "prime256v1", "secp384r1",
                                    "secp521r1", "P-256",     "P-384",     "P-521",      "ffdhe2048",
                                    "ffdhe3072", "ffdhe4096", "ffdhe6144", "ffdhe8192"};
    return fromList(argument, groups, QStringLiteral("TLS groups"));
}
