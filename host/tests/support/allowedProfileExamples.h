/*
 * Builds pairs of an input profile and the exact config text expected for it, as plain data with
 * no checks of its own. The helpers in profileText make key, certificate and base64 text from
 * fixed arithmetic, so each run yields the same bytes and an expected config can be compared
 * character by character. allowedProfileExamples() joins these blocks with literal directives and
 * returns the table by value, so a caller may alter its copy.
 */
#pragma once

// Profiles the host accepts, with the config it writes for each: the rebuild's own table, and
// also what the differential check runs through openvpn. profileText builds block texts.

#include <QList>
#include <QString>
#include <QStringList>

namespace profileText {

inline const QString kCa =
    QStringLiteral("<ca>\n-----BEGIN CERTIFICATE-----\nMIIBfake\n-----END CERTIFICATE-----\n</ca>\n");

// 256 bytes as openvpn --genkey writes them: 16 lines of 32 hex digits.
inline QString staticKeyHex() {
    // The factor 37 is odd, so the 256 steps give 256 different byte values once cut to 8 bits.
    // The text starts 0b3055, from 11, 48 and 85.
    QByteArray key;
    for (int i = 0; i < 256; ++i)
        key += static_cast<char>(i * 37 + 11);
    return QString::fromLatin1(key.toHex());
}

// Joins with line feeds between lines and none after the last, so callers add their own. The last
// line may be shorter, empty text stays empty, and width must be above zero or the loop would not
// advance.
inline QString wrapped(const QString &text, qsizetype width) {
    QStringList lines;
    for (qsizetype at = 0; at < text.size(); at += width)
        lines << text.mid(at, width);
    return lines.join(u'\n');
}

// Byte counts divisible by 3 give base64 without padding: 48 bytes become 64 characters, which is
// one full line at the default width of pem().
inline QString someBase64(int bytes) {
    QByteArray data;
    for (int i = 0; i < bytes; ++i)
        data += static_cast<char>(i * 7 + 3);
    return QString::fromLatin1(data.toBase64());
}

// Ends without a line feed, unlike staticKeyBlock(), so the caller has to add one before a closing
// tag.
inline QString pem(const QString &label, const QString &base64, qsizetype width = 64) {
    return QStringLiteral("-----BEGIN %1-----\n%2\n-----END %1-----").arg(label, wrapped(base64, width));
}

inline QString staticKeyBlock(const QString &tag) {
    return QStringLiteral(
               "<%1>\n-----BEGIN OpenVPN Static key V1-----\n%2\n-----END OpenVPN Static key V1-----\n"
               "</%1>\n")
        .arg(tag, wrapped(staticKeyHex(), 32));
}

} // namespace profileText

// One row of the table. hasRemote is true when the profile names a server, whether at the top
// level or inside a connection block.
struct AllowedProfileExample {
    const char *name;
    QString profile;
    QString config;
    bool hasRemote;
};

inline QList<AllowedProfileExample> allowedProfileExamples() {
    using namespace profileText;
    // Serves as both input and expected output in its row, so these blocks must come through
    // unchanged, down to the last line feed.
    const QString keyBlocks =
        staticKeyBlock("tls-crypt") + "<key>\n" + pem("PRIVATE KEY", someBase64(48)) + "\n</key>\n";
    // The expected texts carry the rules: CRLF becomes LF, "dev tun" is left out, "verb 11"
    // becomes "verb 4", and quotes stay only where an argument needs them, so "route-gateway"
    // loses its quotes while the name with a space keeps them.
    return {
        {"typical",
         "client\r\ndev tun\r\nproto udp\r\nremote vpn.example 1194\r\nnobind\r\n"
         "remote-cert-tls server\r\ndata-ciphers AES-256-GCM:CHACHA20-POLY1305\r\nauth-user-pass\r\n"
         "verb 3\r\n" +
             kCa,
         "client\nproto udp\nremote vpn.example 1194\nnobind\nremote-cert-tls server\n"
         "data-ciphers AES-256-GCM:CHACHA20-POLY1305\nauth-user-pass\nverb 3\n" +
             kCa,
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
        {"tls-crypt and key blocks", keyBlocks, keyBlocks, false},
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
