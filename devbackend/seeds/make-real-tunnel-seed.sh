#!/bin/sh
# Writes a dev backend seed for a real OpenVPN server on stdout: one server whose "security"
# is a client profile with the given CA (and, if given, the tls-crypt key) inline.
#   make-real-tunnel-seed.sh CA_CERT [TLS_CRYPT_KEY] > seed.json
# Server address, account and password below are those of the host's tunnel test lab.
set -eu

server=10.231.0.1

usage() { echo "usage: $0 CA_CERT [TLS_CRYPT_KEY]" >&2; exit 2; }
[ $# -ge 1 ] && [ $# -le 2 ] || usage

# PEM and OpenVPN key files hold only these characters, so no JSON escaping beyond line
# breaks is needed; anything else is refused rather than escaped.
inline_text() {
    if [ ! -r "$1" ] || [ "$(wc -c < "$1")" -gt 65536 ] || LC_ALL=C grep -q '[^A-Za-z0-9+/=#:. -]' "$1"; then
        echo "$0: $1 is not a readable PEM or OpenVPN key file" >&2
        exit 1
    fi
    LC_ALL=C awk '{ printf "%s\\n", $0 }' "$1"
}

ca=$(inline_text "$1")
profile="client\\ndev tun\\nproto udp\\nnobind\\nremote-cert-tls server\\nauth-user-pass\\nverb 3\\n<ca>\\n${ca}</ca>\\n"
if [ $# -eq 2 ]; then
    profile="${profile}<tls-crypt>\\n$(inline_text "$2")</tls-crypt>\\n"
fi

cat <<JSON
{
  "comment": "A real tunnel: one server with an OpenVPN client profile whose CA is inline. See devbackend/seeds/README.md. The password is the test lab account's, a setting of this seed.",
  "servers": [
    {
      "area": "实验室 Lab",
      "server": "${server}",
      "bandwidth": "1G",
      "remark": "OpenVPN test server",
      "sn": "LAB-OVPN-01",
      "security": "${profile}",
      "caCertificate": "${ca}"
    }
  ],
  "users": [
    {"tenantCode": "acme", "username": "bob", "password": "s3cret \"quoted\" \\\\ pass",
     "vpnEnabled": true, "connectLimit": 2, "servers": ["${server}"]}
  ]
}
JSON
