#pragma once

// Profiles the host accepts, with the config it writes for each: the rebuild's own table, and
// also what the differential check runs through openvpn.

#include <QList>
#include <QString>

struct AllowedProfileExample {
    const char *name;
    QString profile;
    QString config;
    bool hasRemote;
};

inline QList<AllowedProfileExample> allowedProfileExamples() {
    const QString ca =
        QStringLiteral("<ca>\n-----BEGIN CERTIFICATE-----\nMIIBfake\n-----END CERTIFICATE-----\n</ca>\n");
    return {
        {"typical",
         "client\r\ndev tun\r\nproto udp\r\nremote vpn.example 1194\r\nnobind\r\n"
         "remote-cert-tls server\r\ndata-ciphers AES-256-GCM:CHACHA20-POLY1305\r\nauth-user-pass\r\n"
         "verb 3\r\n" +
             ca,
         "client\nproto udp\nremote vpn.example 1194\nnobind\nremote-cert-tls server\n"
         "data-ciphers AES-256-GCM:CHACHA20-POLY1305\nauth-user-pass\nverb 3\n" +
             ca,
         true},
        {"leading dashes and comments dropped",
         "--client\n# comment\n; another\n\n--tls-version-min 1.2 or-highest\n",
         "client\ntls-version-min 1.2 or-highest\n", false},
        {"verb capped", "verb 11\n", "verb 4\n", false},
        {"quoted text re-quoted", R"(verify-x509-name "CN=vpn \"one\"" name)",
         R"(verify-x509-name "CN=vpn \"one\"" name)"
         "\n",
         false},
        {"connection blocks",
         "client\n<connection>\nremote a.example 443 tcp-client\n</connection>\n"
         "<connection>\nremote b.example 1194 udp\n</connection>\n",
         "client\n<connection>\nremote a.example 443 tcp-client\n</connection>\n"
         "<connection>\nremote b.example 1194 udp\n</connection>\n",
         true},
        {"tls-crypt and key blocks", "<tls-crypt>\nabc\n</tls-crypt>\n<key>\nk\n</key>\n",
         "<tls-crypt>\nabc\n</tls-crypt>\n<key>\nk\n</key>\n", false},
        {"peer fingerprint inline argument",
         "peer-fingerprint "
         "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF\n",
         "peer-fingerprint "
         "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF\n",
         false},
        {"routes and dns",
         "redirect-gateway def1 bypass-dhcp\nroute 10.0.0.0 255.0.0.0\ndhcp-option DNS 10.0.0.1\n"
         "pull-filter ignore \"route-gateway\"\nallow-compression no\n",
         "redirect-gateway def1 bypass-dhcp\nroute 10.0.0.0 255.0.0.0\ndhcp-option DNS 10.0.0.1\n"
         "pull-filter ignore route-gateway\nallow-compression no\n",
         false},
    };
}
