/*
 * Holds the expected outcome for each profile as fixed data, keyed by the profile's file name, so
 * that a test can compare the host's own words with it. An entry is either a refusal with an empty
 * list of notes, or an empty refusal with the notes, which may be none. The texts carry line
 * numbers and the full wording, so moving a line in a profile or rewording a message in the host
 * means changing the entry here too.
 */
#pragma once

// What the host makes of each profile of the family corpus (profiles/families): the refusal,
// word for word, or the notes of what it dropped or read as another option, by line.

#include <QHash>
#include <QString>
#include <QStringList>

// The entries fill the fields by position, refusal first, so swapping the two fields would break
// them. {{}, {}} is a profile accepted without a note. Long texts are written as adjacent
// literals, which the compiler joins: a comma left out between two notes would silently make one
// note of them.
struct FamilyVerdict {
    // One text, not a list: an entry names a single refused option, with its line, the reason and
    // what the user can do about it.
    QString refusal; // empty: accepted
    QStringList notes;
};

// Look up with the whole file name, ".ovpn" included. QHash::value() gives a default FamilyVerdict
// for an unknown name, which looks just like a profile accepted without notes, so a test that must
// notice a missing entry has to ask contains() first.
inline const QHash<QString, FamilyVerdict> &familyVerdicts() {
    // Built on the first call and then shared by every caller. A file name listed twice would keep
    // only the later verdict, and iterating does not follow the order written here.
    static const QHash<QString, FamilyVerdict> verdicts{
        {"cloud-endpoint-federated.ovpn",
         {"line 25: the profile's \"auth-federate\" is not allowed: OpenVPN 2.6, which this app runs, "
          "does not know this option, so the profile may be meant for another VPN program or a "
          "newer OpenVPN; ask your company's help desk for a profile for OpenVPN 2.6",
          {}}},
        {"cloud-endpoint-udp.ovpn", {{}, {}}},
        {"cloud-gateway-token.ovpn",
         {{},
          {"line 13: dropped \"auth-token-user\": the server hands out sign-in tokens itself",
           "line 14: dropped \"auth-token\": the server hands out sign-in tokens itself",
           "line 15: dropped \"log-append\": the host keeps openvpn's log and status itself"}}},
        {"cloud-p2s-certificate.ovpn",
         {{}, {"line 20: dropped \"log\": the host keeps openvpn's log and status itself"}}},
        {"firewall-legacy-firmware.ovpn",
         {{},
          {"line 13: read \"ncp-ciphers\" as \"data-ciphers\"",
           "line 18: read \"comp-lzo\" as \"comp-lzo no\": the host switches compression off",
           "line 21: dropped \"route-method\": an option for Windows only",
           "line 23: dropped \"auth-nocache\": the host never keeps the password anyway",
           "line 26: read \"ns-cert-type server\" as \"remote-cert-tls server\""}}},
        {"firewall-separate-files.ovpn",
         {"line 12: the profile's \"pkcs12\" is not allowed: the profile names a separate file, while "
          "this app needs a single-file profile with the file's content inside it (<pkcs12> ... "
          "</pkcs12>); ask your company's help desk for a profile with it inline",
          {}}},
        {"firewall-udp-inline.ovpn",
         {{},
          {"line 16: dropped \"block-outside-dns\": an option for Windows only",
           "line 17: dropped \"ignore-unknown-option\": the host refuses options it does not know "
           "rather than ignoring them"}}},
        {"manager-static-challenge.ovpn",
         {{}, {"line 11: dropped \"auth-nocache\": the host never keeps the password anyway"}}},
        {"manager-tls-crypt-v2.ovpn",
         {{},
          {"line 13: dropped \"auth-nocache\": the host never keeps the password anyway",
           "line 19: dropped \"ignore-unknown-option\": the host refuses options it does not know "
           "rather than ignoring them",
           "line 20: dropped \"block-outside-dns\": an option for Windows only",
           "line 21: dropped \"push-peer-info\": the host does not send this computer's details",
           "line 22: dropped \"setenv UV_DEVICE_ID\": the host runs no scripts that would read it"}}},
        {"manager-web-export.ovpn",
         {{}, {"line 14: dropped \"auth-nocache\": the host never keeps the password anyway"}}},
        {"manager-windows-options.ovpn",
         {{},
          {"line 12: dropped \"ignore-unknown-option\": the host refuses options it does not know "
           "rather than ignoring them",
           "line 13: dropped \"block-outside-dns\": an option for Windows only",
           "line 14: dropped \"block-outside-dns\": an option for Windows only",
           "line 15: dropped \"register-dns\": an option for Windows only",
           "line 16: dropped \"route-method\": an option for Windows only"}}},
        {"provider-credentials-file.ovpn",
         {"line 12: the profile's \"auth-user-pass\" is not allowed: it reads the user name and "
          "password from a file, while this app asks for them itself; ask your company's help desk "
          "for a profile without it",
          {}}},
        {"provider-linux-dns-scripts.ovpn",
         {{},
          {"line 14: dropped \"tun-ipv6\": OpenVPN 2.6 ignores it: IPv6 needs no setting of its own",
           "line 15: dropped \"script-security\": the host runs no scripts from a profile",
           "line 16: dropped \"up\": the host sets DNS itself",
           "line 17: dropped \"down\": the host sets DNS itself",
           "line 18: dropped \"down-pre\": the host runs no scripts from a profile"}}},
        {"provider-multi-remote.ovpn",
         {{},
          {"line 25: dropped \"auth-nocache\": the host never keeps the password anyway",
           "line 28: dropped \"block-outside-dns\": an option for Windows only"}}},
        {"provider-tcp-443.ovpn", {{}, {}}},
        {"provider-udp-server.ovpn", {{}, {}}},
        {"router-basic-export.ovpn",
         {{},
          {"line 9: dropped \"tun-ipv6\": OpenVPN 2.6 ignores it: IPv6 needs no setting of its own",
           "line 10: read \"ns-cert-type server\" as \"remote-cert-tls server\"",
           "line 13: read \"comp-lzo adaptive\" as \"comp-lzo no\": the host switches compression off"}}},
        {"router-ddns-ipv6.ovpn",
         {{},
          {"line 5: dropped \"tun-ipv6\": OpenVPN 2.6 ignores it: IPv6 needs no setting of its own",
           "line 15: dropped \"auth-nocache\": the host never keeps the password anyway"}}},
        {"router-open-firmware.ovpn",
         {{},
          {"line 7: dropped \"user\": the host decides which user openvpn runs as",
           "line 8: dropped \"group\": the host decides which group openvpn runs as",
           "line 17: dropped \"log\": the host keeps openvpn's log and status itself",
           "line 18: dropped \"status\": the host keeps openvpn's log and status itself"}}},
        {"router-tcp-export.ovpn", {{}, {}}},
    };
    // The reference stays valid until the program ends, because the table is static.
    return verdicts;
}
