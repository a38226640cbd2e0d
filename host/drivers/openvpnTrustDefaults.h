#pragma once

#include "openvpnProfile.h"

// What the host asks of the server's certificate when the profile is silent, added after the
// rebuilt profile (where openvpn's last word wins):
// - "tls-cert-profile preferred" unless the profile names "preferred" or "suiteb": openvpn's own
//   default, "legacy", takes a server key of 1024-bit RSA;
// - "remote-cert-tls server" unless the profile checks the server itself (remote-cert-tls,
//   verify-x509-name, peer-fingerprint, verify-hash): without a check any certificate of the CA
//   passes as the server's, another user's client certificate included.
// Each added line leaves a note saying so.
void addTrustDefaults(RebuiltProfile &profile);
