#pragma once

#include <QString>

// The crypto a profile may ask for: what deployed servers still speak, nothing broken. Each check
// takes one directive argument and gives it back in its canonical spelling, or says why not.
struct FloorVerdict {
    QString value;   // the argument as the host writes it; empty when refused
    QString problem; // why it is below the floor
};

// data-ciphers, data-ciphers-fallback, cipher (and ncp-ciphers): a colon-separated list.
FloorVerdict checkDataCiphers(const QString &argument);
// auth: the HMAC digest.
FloorVerdict checkDigest(const QString &argument);
// tls-cipher: TLS 1.2 suites, IANA (TLS-ECDHE-...) or OpenSSL names.
FloorVerdict checkTlsCiphers(const QString &argument);
// tls-ciphersuites: TLS 1.3 suites.
FloorVerdict checkTlsCiphersuites(const QString &argument);
// tls-groups (a list) and ecdh-curve (one name).
FloorVerdict checkTlsGroups(const QString &argument);
