// openvpn's own reading of every config the host writes. Whatever openvpn parsed differently
// from a baseline must come from a kept directive that the host wrote, with the value
// the host wrote; the settings that decide what runs, what is loaded and what is written
// never move; and the server's certificate is always held to the floor and checked as a
// server's, by the profile or by the lines the host adds. Runs the real openvpn (held at its management
// socket, in a namespace of its own) once per accepted profile, one after another.

#include "allowedProfileExamples.h"
#include "configDirectives.h"
#include "drivers/openvpnProfile.h"
#include "drivers/openvpnTrustDefaults.h"
#include "openvpnLab.h"
#include "openvpnReading.h"
#include "openvpnSettingsCheck.h"
#include "profileCorpus.h"
#include "requiredComponent.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

// initTestCase() sets up the lab and the reader and reads a baseline of settings. Two tests then
// check the tools themselves: that the parser of openvpn's output refuses what it does not know,
// and that the checks catch bad configs. The last test turns each profile into the config the host
// would write, has openvpn read it, and compares the outcome with the baseline, with the written
// values and with the demands on the server's certificate.
class TestOpenvpnDifferential : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void settingsParserIsStrict_data();
    void settingsParserIsStrict();
    void checkCatchesWhatTheHostMustNotWrite_data();
    void checkCatchesWhatTheHostMustNotWrite();
    void acceptedProfilesReadAsWritten_data();
    void acceptedProfilesReadAsWritten();

private:
    // Reads the CA from the lab's directory, so the lab has to be set up before the first call.
    QString frame() const;

    // Qt Test runs initTestCase() before it asks for the tables, so the "_data" slots can already
    // use the lab and the reader.
    std::unique_ptr<OpenvpnLab> m_lab;
    OpenvpnReader m_reader;
    // What openvpn reads from the frame and the fallback remote alone. It is read once and then
    // only compared against.
    OpenvpnSettings m_baseline;
};

namespace {

// The host appends this remote when a profile names none; any address will do, the
// namespace has no route anywhere.
const QString kFallbackRemote = QStringLiteral("192.0.2.1");

// A profile's source, for the failure messages and for how strict to be.
enum class Source { Lab, Example, FuzzCorpus, CompatCorpus };

// openvpn's setting names (connection entries as "connection.<name>", a trailing '*' for a
// prefix) and the directives that may change them.
struct SettingSource {
    // A name, or a prefix ending in '*', matched against a change's general name, in which the
    // entries of all remotes share one spelling: "connection.tun_mtu" covers the value of every
    // entry.
    QString setting;
    // One of these in the config is enough to explain a change of the setting.
    QStringList directives;
};

// checkDifferences() takes the first entry that matches, so all directives of a setting belong in
// one entry; a second entry for the same name would not be reached. An entry only permits a
// change, while whether the value is right is the business of valueRules(). A newly kept directive
// that moves a setting needs an entry here, or its profiles fail with "no kept directive
// explains".
const QList<SettingSource> &settingSources() {
    static const QList<SettingSource> sources{
        {"connect_retry_max", {"connect-retry-max"}},
        {"connection.proto", {"proto", "remote"}},
        {"connection.remote", {"remote"}},
        {"connection.remote_port", {"remote", "port", "rport"}},
        {"connection.remote_float", {"float"}},
        {"connection.bind_defined", {"nobind"}},
        {"connection.bind_local", {"nobind"}},
        {"connection.connect_retry_seconds", {"connect-retry"}},
        {"connection.connect_retry_seconds_max", {"connect-retry"}},
        {"connection.connect_timeout", {"connect-timeout", "server-poll-timeout"}},
        {"connection.tun_mtu", {"tun-mtu"}},
        {"connection.tun_mtu_defined", {"tun-mtu", "link-mtu"}},
        {"connection.tun_mtu_extra", {"tun-mtu-extra"}},
        {"connection.tun_mtu_extra_defined", {"tun-mtu-extra"}},
        {"connection.link_mtu", {"link-mtu"}},
        {"connection.link_mtu_defined", {"link-mtu"}},
        {"connection.tls_mtu", {"max-packet-size"}},
        {"connection.mtu_discover_type", {"mtu-disc"}},
        {"connection.fragment", {"fragment"}},
        // derived from the MTUs when unset
        {"connection.mssfix", {"mssfix", "fragment", "tun-mtu", "link-mtu", "max-packet-size"}},
        {"connection.mssfix_encap", {"mssfix"}},
        {"connection.mssfix_fixed", {"mssfix", "tun-mtu"}},
        {"connection.explicit_exit_notification", {"explicit-exit-notify"}},
        {"connection.tls_auth_file", {"tls-auth"}},
        {"connection.key_direction", {"key-direction"}},
        {"key_direction", {"key-direction"}},
        {"connection.tls_crypt_file", {"tls-crypt"}},
        {"connection.tls_crypt_v2_file", {"tls-crypt-v2"}},
        {"remote_random", {"remote-random"}},
        {"keepalive_ping", {"keepalive"}},
        {"keepalive_timeout", {"keepalive"}},
        {"inactivity_timeout", {"inactive"}},
        {"inactivity_minimum_bytes", {"inactive"}},
        {"ping_send_timeout", {"ping", "keepalive"}},
        {"ping_rec_timeout", {"ping-restart", "ping-exit", "keepalive"}},
        {"ping_rec_timeout_action", {"ping-restart", "ping-exit", "keepalive"}},
        {"persist_key", {"persist-key"}},
        {"resolve_retry_seconds", {"resolv-retry"}},
        {"rcvbuf", {"rcvbuf"}},
        {"sndbuf", {"sndbuf"}},
        {"fast_io", {"fast-io"}},
        {"sockflags", {"remote-random-hostname", "socket-flags"}},
        {"comp.alg", {"compress", "comp-lzo"}},
        {"comp.flags", {"compress", "comp-lzo", "compat-mode"}},
        {"ping_timer_remote", {"ping-timer-rem"}},
        {"persist_local_ip", {"persist-local-ip"}},
        {"persist_remote_ip", {"persist-remote-ip"}},
        {"passtos", {"passtos"}},
        {"resolve_in_advance", {"preresolve"}},
        {"occ", {"disable-occ"}},
        {"shaper", {"shaper"}},
        {"session_timeout", {"session-timeout"}},
        {"single_session", {"single-session"}},
        {"tls_exit", {"tls-exit"}},
        {"replay_window", {"replay-window"}},
        {"replay_time", {"replay-window"}},
        {"allow_pull_fqdn", {"allow-pull-fqdn"}},
        {"route_default_gateway", {"route-gateway"}},
        {"route_default_metric", {"route-metric"}},
        {"route_delay", {"route-delay"}},
        {"route_delay_window", {"route-delay"}},
        {"route_delay_defined", {"route-delay"}},
        {"route_nopull", {"route-nopull"}},
        {"pull_filter", {"pull-filter"}},
        {"route", {"route"}},
        {"redirect_default_gateway", {"redirect-gateway", "redirect-private"}},
        {"dns_server[*", {"dns"}},
        {"dns_search_domains", {"dns"}},
        {"ciphername", {"cipher", "data-ciphers-fallback"}},
        {"ncp_ciphers", {"data-ciphers", "cipher"}},
        {"authname", {"auth"}},
        {"mute_replay_warnings", {"mute-replay-warnings"}},
        {"tls_client", {"tls-client", "client"}},
        {"client", {"client"}},
        {"pull", {"pull", "client"}},
        {"ca_file", {"ca"}},
        {"cert_file", {"cert"}},
        {"extra_certs_file", {"extra-certs"}},
        {"priv_key_file", {"key"}},
        {"pkcs12_file", {"pkcs12"}},
        {"crl_file", {"crl-verify"}},
        {"cipher_list", {"tls-cipher"}},
        {"cipher_list_tls13", {"tls-ciphersuites"}},
        {"tls_cert_profile", {"tls-cert-profile"}},
        {"verify_x509_type", {"verify-x509-name"}},
        {"verify_x509_name", {"verify-x509-name"}},
        {"remote_cert_ku[i]", {"remote-cert-ku", "remote-cert-tls"}},
        {"remote_cert_eku", {"remote-cert-eku", "remote-cert-tls"}},
        {"verify_hash*", {"verify-hash", "peer-fingerprint"}},
        {"ssl_flags", {"tls-version-min", "tls-version-max"}},
        {"connection.http_proxy.*", {"http-proxy", "http-proxy-option"}},
        {"connection.socks_proxy_*", {"socks-proxy"}},
        {"tls_timeout", {"tls-timeout"}},
        {"renegotiate_bytes", {"reneg-bytes"}},
        {"renegotiate_packets", {"reneg-pkts"}},
        {"renegotiate_seconds", {"reneg-sec"}},
        {"handshake_window", {"hand-window"}},
        {"transition_window", {"tran-window"}},
    };
    return sources;
}

// Looks at the top level and the connection blocks alike, so a directive inside one block also
// explains a change in another entry.
bool hasDirective(const QList<ConfigDirective> &directives, const QString &name) {
    return std::any_of(directives.cbegin(), directives.cend(),
                       [&](const ConfigDirective &d) { return d.name == name; });
}

// A directive's value as openvpn shows it, for the simple single-valued directives: which
// argument lands in which setting.
struct ValueRule {
    QString directive;
    // Counted from 0 without the directive's name: in "keepalive 12 70" argument 0 is the 12 for
    // keepalive_ping and argument 1 the 70 for keepalive_timeout.
    int argument;
    QString setting;
};

// A directive has one rule per checked argument. Some settings are fed by two directives, such as
// ciphername by cipher and data-ciphers-fallback; checkValues() does not compare such a setting
// when a config goes from one of them to the other.
const QList<ValueRule> &valueRules() {
    static const QList<ValueRule> rules{
        {"tun-mtu", 0, "connection.tun_mtu"},
        {"fragment", 0, "connection.fragment"},
        {"explicit-exit-notify", 0, "connection.explicit_exit_notification"},
        {"connect-retry", 0, "connection.connect_retry_seconds"},
        {"connect-timeout", 0, "connection.connect_timeout"},
        {"server-poll-timeout", 0, "connection.connect_timeout"},
        {"connect-retry-max", 0, "connect_retry_max"},
        {"keepalive", 0, "keepalive_ping"},
        {"keepalive", 1, "keepalive_timeout"},
        {"inactive", 0, "inactivity_timeout"},
        {"cipher", 0, "ciphername"},
        {"data-ciphers-fallback", 0, "ciphername"},
        {"data-ciphers", 0, "ncp_ciphers"},
        {"auth", 0, "authname"},
        {"verify-x509-name", 0, "verify_x509_name"},
        {"tls-cipher", 0, "cipher_list"},
        {"tls-ciphersuites", 0, "cipher_list_tls13"},
        {"tls-cert-profile", 0, "tls_cert_profile"},
        {"tls-timeout", 0, "tls_timeout"},
        {"reneg-sec", 0, "renegotiate_seconds"},
        {"reneg-bytes", 0, "renegotiate_bytes"},
        {"reneg-pkts", 0, "renegotiate_packets"},
        {"hand-window", 0, "handshake_window"},
        {"tran-window", 0, "transition_window"},
        {"route-metric", 0, "route_default_metric"},
        {"rcvbuf", 0, "rcvbuf"},
        {"sndbuf", 0, "sndbuf"},
        {"http-proxy", 0, "connection.http_proxy.server"},
        {"http-proxy", 1, "connection.http_proxy.port"},
        {"http-proxy", 3, "connection.http_proxy.auth_method_string"},
        {"socks-proxy", 0, "connection.socks_proxy_server"},
        {"socks-proxy", 1, "connection.socks_proxy_port"},
        {"tun-mtu-extra", 0, "connection.tun_mtu_extra"},
        {"link-mtu", 0, "connection.link_mtu"},
        {"max-packet-size", 0, "connection.tls_mtu"},
        {"shaper", 0, "shaper"},
        {"session-timeout", 0, "session_timeout"},
        {"replay-window", 0, "replay_window"},
        {"replay-window", 1, "replay_time"},
        {"route-gateway", 0, "route_default_gateway"},
    };
    return rules;
}

// Inline blocks and the setting that must read "[INLINE]".
const QList<std::pair<QString, QString>> &inlineSettings() {
    // For material given inline openvpn shows this marker in place of a file name, so anything
    // else would mean that it is going to read a file.
    static const QList<std::pair<QString, QString>> settings{
        {"ca", "ca_file"},
        {"cert", "cert_file"},
        {"key", "priv_key_file"},
        {"extra-certs", "extra_certs_file"},
        {"pkcs12", "pkcs12_file"},
        {"crl-verify", "crl_file"},
        {"tls-auth", "connection.tls_auth_file"},
        {"tls-crypt", "connection.tls_crypt_file"},
        {"tls-crypt-v2", "connection.tls_crypt_v2_file"},
    };
    return settings;
}

// Every value openvpn shows for a setting, over the connection entries in order for
// "connection.*".
QStringList shownValues(const OpenvpnSettings &settings, const QString &general) {
    static const QString entry = QStringLiteral("connection.");
    // A setting outside the connection entries exists once, under its own name.
    if (!general.startsWith(entry))
        return settings.value(general);
    QStringList values;
    // The number of entries is not known beforehand; the loop ends at the first index that has no
    // key.
    for (int index = 0;; ++index) {
        const QString prefix = QStringLiteral("connection[%1].").arg(index);
        // The keys are sorted, so the first one not below "connection[1]." either belongs to entry
        // 1 or shows that there is none. The closing bracket in the prefix keeps entry 10 from
        // passing for entry 1.
        const auto first = settings.lowerBound(prefix);
        if (first == settings.cend() || !first.key().startsWith(prefix))
            return values;
        // Swaps the general prefix for the indexed one: "connection.remote" becomes
        // "connection[0].remote", then "connection[1].remote", and the values line up in the order
        // of the entries.
        values += settings.value(prefix + general.mid(entry.size()));
    }
}

// "tcp" becomes "tcp-client" and "tcp4" becomes "tcp4-client", while "tcp-client" and "udp" stay
// as they are.
QString protoAsShown(QString proto) {
    // A client's "tcp" is a tcp-client; an address family suffix stays.
    if (proto.startsWith(QLatin1String("tcp")) && !proto.endsWith(QLatin1String("-client")))
        proto += QLatin1String("-client");
    return proto;
}

// The directives a value check looks at: the top level when there are no <connection>
// blocks (with them, each entry mixes the top level and its block).
QStringList checkValues(const QList<ConfigDirective> &directives, const OpenvpnSettings &settings) {
    QStringList problems;
    // A directive's connection is the index of its block, and negative at the top level.
    const bool hasConnections = std::any_of(directives.cbegin(), directives.cend(),
                                            [](const ConfigDirective &d) { return d.connection >= 0; });
    // The two maps work together. A directive that repeats replaces its own expected value, so the
    // last one counts. When another directive set the value before, as with cipher followed by
    // data-ciphers-fallback, the expected value is emptied, which means not compared.
    QHash<QString, QString> lastDirectiveFor; // setting -> the directive that set it last
    QHash<QString, QString> expected;         // setting -> value
    for (const ConfigDirective &directive : directives) {
        for (const ValueRule &rule : valueRules()) {
            // An optional argument that was left out has nothing to compare: "replay-window 128"
            // checks the window but not the time.
            if (rule.directive != directive.name || rule.argument >= directive.arguments.size())
                continue;
            // With blocks a top-level value need not hold for each entry, so only the settings
            // outside the entries are compared: of "server-poll-timeout 9" and "cipher
            // AES-256-GCM" just the cipher.
            if (hasConnections && rule.setting.startsWith(QLatin1String("connection.")))
                continue;
            // Two directives feeding one setting: openvpn's order rules decide; not checked.
            if (lastDirectiveFor.contains(rule.setting) &&
                lastDirectiveFor.value(rule.setting) != rule.directive)
                expected.insert(rule.setting, QString());
            else
                expected.insert(rule.setting, directive.arguments.at(rule.argument));
            // Recorded after the comparison above, which needs the previous directive.
            lastDirectiveFor.insert(rule.setting, rule.directive);
        }
    }
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        // Empty stands for a setting fed by two directives, and also for an argument that was
        // written empty.
        if (it.value().isEmpty())
            continue;
        // A top-level value applies to each remote: with two remotes "tun-mtu 1420" must show up
        // as 1420 in both entries.
        for (const QString &shown : shownValues(settings, it.key())) {
            // Letter case is ignored, so a cipher or digest name that openvpn shows in another
            // case is not a difference.
            if (shown.compare(it.value(), Qt::CaseInsensitive) != 0)
                problems << QStringLiteral("%1: the host wrote \"%2\", openvpn read \"%3\"")
                                .arg(it.key(), it.value(), shown);
        }
    }
    // Only blocks the config has are looked at. For the control-channel keys each connection entry
    // has to show the marker.
    for (const auto &[block, setting] : inlineSettings()) {
        if (!hasDirective(directives, block))
            continue;
        for (const QString &shown : shownValues(settings, setting)) {
            if (shown != QLatin1String("[INLINE]"))
                problems << QStringLiteral("%1: an inline <%2> read as \"%3\"").arg(setting, block, shown);
        }
    }

    // A proxy's user name and password never come from a file: openvpn asks over the management
    // socket ("stdin"), or when the proxy wants them (no file at all, "auto").
    for (const QString &shown : shownValues(settings, QStringLiteral("connection.http_proxy.auth_file"))) {
        if (shown != QLatin1String("stdin") && shown != QLatin1String("[UNDEF]"))
            problems << QStringLiteral("the HTTP proxy's credentials read from \"%1\"").arg(shown);
    }
    for (const QString &shown : shownValues(settings, QStringLiteral("connection.http_proxy.auth_file_up"))) {
        if (shown != QLatin1String("[UNDEF]"))
            problems << QStringLiteral("the HTTP proxy's credentials read from \"%1\"").arg(shown);
    }
    // openvpn prints a switch that is off as DISABLED.
    for (const QString &shown : shownValues(settings, QStringLiteral("connection.http_proxy.inline_creds"))) {
        if (shown != QLatin1String("DISABLED"))
            problems << QStringLiteral("the HTTP proxy's credentials inline in the config");
    }

    // The remotes, in order, and their ports and protocols.
    QStringList hosts, ports, protos;
    // openvpn's own defaults, for a config that names neither a port nor a protocol.
    QString topPort = QStringLiteral("1194"), topProto = QStringLiteral("udp");
    // Lets a second remote in the same block find and replace the first one in the three lists.
    QMap<int, int> remoteOfConnection; // block -> index into hosts
    for (const ConfigDirective &directive : directives) {
        if (directive.connection < 0 &&
            (directive.name == QLatin1String("port") || directive.name == QLatin1String("rport")))
            topPort = directive.arguments.value(0);
        if (directive.connection < 0 && directive.name == QLatin1String("proto"))
            topProto = directive.arguments.value(0);
    }
    for (const ConfigDirective &directive : directives) {
        // Once there are connection blocks, openvpn takes its entries from them, so remotes at the
        // top level are not expected to show.
        if (directive.name != QLatin1String("remote") || (hasConnections && directive.connection < 0))
            continue;
        const QString host = directive.arguments.value(0);
        // Arguments after the host are optional; the top-level value stands in for one that is
        // left out.
        const QString port = directive.arguments.value(1, topPort);
        const QString proto = protoAsShown(directive.arguments.value(2, topProto));
        // One block makes one entry, so its last remote wins. At the top level each remote makes
        // an entry of its own.
        if (directive.connection >= 0 && remoteOfConnection.contains(directive.connection)) {
            const int index = remoteOfConnection.value(directive.connection);
            hosts[index] = host;
            ports[index] = port;
            protos[index] = proto;
            continue;
        }
        // Top-level remotes all share the one negative key and overwrite each other here. That
        // does no harm, since the lookup above asks only for blocks.
        remoteOfConnection.insert(directive.connection, int(hosts.size()));
        hosts << host;
        ports << port;
        protos << proto;
    }
    // The lists are compared as a whole, so a missing, extra or reordered remote is a problem as
    // well as a wrong address.
    if (shownValues(settings, QStringLiteral("connection.remote")) != hosts)
        problems << QStringLiteral("remotes: the host wrote %1, openvpn read %2")
                        .arg(hosts.join(u','),
                             shownValues(settings, QStringLiteral("connection.remote")).join(u','));
    if (shownValues(settings, QStringLiteral("connection.remote_port")) != ports)
        problems << QStringLiteral("remote ports: the host wrote %1, openvpn read %2")
                        .arg(ports.join(u','),
                             shownValues(settings, QStringLiteral("connection.remote_port")).join(u','));
    // Within a block a protocol may also come from its own "proto" line.
    if (!hasConnections && shownValues(settings, QStringLiteral("connection.proto")) != protos)
        problems << QStringLiteral("protocols: the host wrote %1, openvpn read %2")
                        .arg(protos.join(u','),
                             shownValues(settings, QStringLiteral("connection.proto")).join(u','));
    return problems;
}

// openvpn holds the server's certificate to the floor's cert profile, and checks that it is a
// server's (remote-cert-tls server, as written by the profile or added by the host) unless the
// profile checks the server in a way of its own.
QStringList checkServerTrust(const QList<ConfigDirective> &directives, const OpenvpnSettings &settings) {
    QStringList problems;
    const QStringList certProfile = settings.value(QStringLiteral("tls_cert_profile"));
    // Exactly one value is expected, so a setting that openvpn did not print at all fails too. The
    // stricter "suiteb" is as good as the floor.
    if (certProfile != QStringList{"preferred"} && certProfile != QStringList{"suiteb"})
        problems << QStringLiteral("tls_cert_profile: openvpn read %1").arg(certProfile.join(u','));
    // Any one of these three ties the connection to a certain server or certificate, which then
    // takes the place of the general check for a server's certificate.
    const bool ownCheck = std::any_of(directives.cbegin(), directives.cend(), [](const ConfigDirective &d) {
        return d.name == QLatin1String("verify-x509-name") || d.name == QLatin1String("peer-fingerprint") ||
               d.name == QLatin1String("verify-hash");
    });
    // This is the usage that "remote-cert-tls server" makes openvpn demand. Without a check of the
    // profile's own, a missing value counts as a problem.
    const QStringList eku = settings.value(QStringLiteral("remote_cert_eku"));
    if (!ownCheck && eku != QStringList{"TLS Web Server Authentication"})
        problems << QStringLiteral("remote_cert_eku: openvpn read %1, not a server's").arg(eku.join(u','));
    return problems;
}

// Every difference from the baseline explained by a directive present in the config (or in
// the frame the test adds), and nothing on the never-changed list moved.
QStringList checkDifferences(const OpenvpnSettings &settings, const OpenvpnSettings &baseline,
                             const QList<ConfigDirective> &directives) {
    // Looks only for the cause of each change and not for its value, which checkValues() compares.
    // A change passes when its setting may move at all, the table knows it, and one of the table's
    // directives is in the config.
    QStringList problems;
    for (const SettingChange &change : settingChanges(settings, baseline)) {
        // Asked before the table, so no directive can excuse a move of these settings.
        if (isNeverChanged(change.general)) {
            problems << QStringLiteral("never-changed setting moved: ") + change.describe();
            continue;
        }
        const auto source =
            std::find_if(settingSources().cbegin(), settingSources().cend(), [&](const SettingSource &s) {
                return matchesSettingPattern(s.setting, change.general);
            });
        // A setting that nobody has assigned to a directive is reported rather than passed over,
        // so a new effect of a directive cannot slip by unnoticed.
        if (source == settingSources().cend()) {
            problems << QStringLiteral("no kept directive explains: ") + change.describe();
            continue;
        }
        // One directive is enough: a changed connection.remote_port is explained by remote, port
        // or rport. The problem lists them all.
        if (!std::any_of(source->directives.cbegin(), source->directives.cend(),
                         [&](const QString &d) { return hasDirective(directives, d); }))
            problems << QStringLiteral("changed without any of %1 in the config: %2")
                            .arg(source->directives.join(u','), change.describe());
    }
    return problems;
}

// Profiles that between them use every kept directive, and the ones read as another, with values
// openvpn takes.
QList<std::pair<const char *, QString>> keptDirectiveTours(const QString &tlsCrypt) {
    // The key goes straight before its closing tag, so it has to end in a newline. Some tours name
    // no remote and get the fallback one. The rows run as Source::Lab, so openvpn itself has to
    // accept each tour as a whole, and a new directive must fit in with those around it.
    return {
        {"tour: connection, timers, crypto, MTU, routes",
         "client\ntls-client\npull\ndev tun\ndev-type tun\nproto udp\nremote 192.0.2.10 1195 udp\n"
         "remote 192.0.2.11\nport 1196\nremote-random\nremote-random-hostname\nresolv-retry "
         "30\nnobind\nfloat\n"
         "connect-retry 3 30\nconnect-retry-max 7\nconnect-timeout 11\nexplicit-exit-notify 2\n"
         "keepalive 12 70\nhand-window 61\ntran-window 3601\nreneg-sec 3599\nreneg-bytes 1000000\n"
         "reneg-pkts 100000\ntls-timeout 3\npersist-key\npersist-tun\ninactive 600 1000\n"
         "remote-cert-tls server\nverify-x509-name \"vpn.example.test\" name\n"
         "data-ciphers AES-128-GCM:CHACHA20-POLY1305\ndata-ciphers-fallback AES-256-GCM\nauth SHA512\n"
         "tls-version-min 1.2 or-highest\ntls-version-max 1.3\n"
         "tls-cipher TLS-ECDHE-ECDSA-WITH-AES-256-GCM-SHA384\ntls-ciphersuites TLS_AES_256_GCM_SHA384\n"
         "tls-groups X25519:prime256v1\necdh-curve prime256v1\ntls-cert-profile preferred\ntun-mtu 1420\n"
         "mssfix 1380\nmtu-disc maybe\nsndbuf 393216\nrcvbuf 393216\ntxqueuelen "
         "500\nfast-io\nauth-user-pass\n"
         "static-challenge \"PIN\" 1\nroute 10.10.0.0 255.255.0.0\nroute-ipv6 2001:db8:10::/48\n"
         "redirect-gateway def1 bypass-dhcp\nroute-metric 5\nroute-delay 2 10\n"
         "pull-filter ignore \"dhcp-option DOMAIN\"\nblock-ipv6\ndhcp-option DNS 10.10.0.53\n"
         "dns search-domains corp.example.test\ndns server 1 address 10.10.0.53\nverb 4\nmute 5\n"
         "mute-replay-warnings\necho \"hello\"\nallow-compression no\n<tls-crypt>\n" +
             tlsCrypt + "</tls-crypt>\n"},
        {"tour: ping timers, certificate checks, fragment, connection blocks",
         "client\ndev tun\nproto udp\nrport 1197\nping 10\nping-restart 60\nping-exit 300\n"
         "remote-cert-ku a0 88\nremote-cert-eku \"TLS Web Server Authentication\"\nfragment 1300\n"
         "server-poll-timeout 9\nroute-nopull\ncipher AES-256-GCM\nauth-user-pass\n"
         "<connection>\nremote 192.0.2.20 1194 udp\n</connection>\n<connection>\nremote 192.0.2.21 1198 udp\n"
         "</connection>\n<peer-fingerprint>\n"
         "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF\n"
         "</peer-fingerprint>\n"},
        {"tour: an HTTP proxy and its options",
         "client\ndev tun\nproto tcp-client\nauth-user-pass\nhttp-proxy proxy.example.test 3128 stdin basic\n"
         "http-proxy-option VERSION 1.1\nhttp-proxy-option AGENT \"Corp Browser/7\"\n"
         "http-proxy-option CUSTOM-HEADER X-Corp-Client laptop-12\n"},
        {"tour: a SOCKS proxy, and an HTTP one in a block",
         "client\ndev tun\nproto tcp-client\nauth-user-pass\n<connection>\nremote 192.0.2.30 443\n"
         "socks-proxy 192.0.2.40 1085 stdin\n</connection>\n<connection>\nremote 192.0.2.31 443\n"
         "http-proxy 192.0.2.41 8080 auto-nct\n</connection>\n"},
        {"tour: MTU extras, timers, replay, routes, what is read as another",
         "client\ndev tun\nproto udp\nremote 192.0.2.30 1194\ntun-mtu-extra 32\nlink-mtu 1560\n"
         "max-packet-size 1400\ntun-mtu-max 1600\nshaper 100000\nping-timer-rem\ndisable-occ\n"
         "replay-window 128 30\ntcp-nodelay\nsocket-flags TCP_NODELAY\npasstos\npersist-local-ip\n"
         "persist-remote-ip\npreresolve\nsession-timeout 3600\nproto-force udp\ntls-exit\nsingle-session\n"
         "compat-mode 2.5.0\ndisable-dco\nallow-pull-fqdn\nallow-recursive-routing\n"
         "route-gateway 10.8.0.1\nroute-ipv6-gateway 2001:db8::1\nredirect-private def1\n"
         "ncp-ciphers AES-256-GCM:AES-128-GCM\nns-cert-type server\nsetenv opt hand-window 70\n"
         "comp-lzo adaptive\nverb 9\nauth-user-pass\n"},
        {"tour: an old name read as the new one", "client\ndev tun\nudp-mtu 1480\nauth-user-pass\n"},
    };
}

// The source directory is compiled in, so the corpus is found whatever directory the test is run
// from.
QString fromRepository(const char *relative) {
    return QStringLiteral(ORBISGATE_SOURCE_DIR "/") + QLatin1String(relative);
}

} // namespace

// Stands outside the unnamed namespace, since the macro needs global scope, and before the first
// table with a Source column.
Q_DECLARE_METATYPE(Source)

void TestOpenvpnDifferential::initTestCase() {
    ORBISGATE_REQUIRE_COMPONENT(OpenvpnLab::unavailableReason());
    // The lab comes first because frame() reads its CA for the baseline.
    m_lab = std::make_unique<OpenvpnLab>();
    QString error;
    QVERIFY2(m_lab->setUp(&error), qPrintable(error));
    QVERIFY2(m_reader.setUp(&error), qPrintable(error));
    // The remote is the same one that is later added to profiles without any, so for those the
    // address does not show up as a change.
    const std::optional<OpenvpnSettings> baseline =
        m_reader.readSettings(frame() + QStringLiteral("remote %1\n").arg(kFallbackRemote), &error);
    QVERIFY2(baseline, qPrintable(error));
    m_baseline = *baseline;
    // The baseline itself shows the host's own options as openvpn took them.
    QCOMPARE(m_baseline.value("dev"), QStringList{"orbisgate0"});
    // The user's name and password are asked for over the management socket and not read from a
    // file.
    QCOMPARE(m_baseline.value("auth_user_pass_file"), QStringList{"stdin"});
    QCOMPARE(m_baseline.value("management_addr"), QStringList{m_reader.directory() + "/mgmt.sock"});
    // The device and its routes outlast openvpn's own restarts, whatever the profile says.
    QCOMPARE(m_baseline.value("persist_tun"), QStringList{"ENABLED"});
    // No plugin key at all in the baseline, so a config that loads one shows up as a change.
    QVERIFY(!m_baseline.contains("plugin"));
}

// What openvpn needs before it gets as far as printing its settings: with the host's options
// an empty config stops at "--auth-user-pass requires --pull", then at the missing CA. Put
// first, so that anything the config says wins over it; the baseline is this and a remote.
QString TestOpenvpnDifferential::frame() const {
    QFile ca(QDir(m_lab->directory()).filePath(QStringLiteral("ca.crt")));
    // With an unreadable CA the frame is empty, and openvpn then stops before it prints its
    // settings, so the reading of the baseline fails.
    if (!ca.open(QIODevice::ReadOnly))
        return {};
    // The certificate's own last newline puts the closing tag on a line of its own.
    return QStringLiteral("client\n<ca>\n%1</ca>\n").arg(QString::fromLatin1(ca.readAll()));
}

void TestOpenvpnDifferential::settingsParserIsStrict_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("problem"); // empty: parses
    // Opens the block of settings. The version banner below closes it, and the rows leave out,
    // repeat or disturb one of the two.
    const QString head = QStringLiteral("2026-12-14 10:00:00 us=000001 Current Parameter Settings:\n");
    const QString banner =
        QStringLiteral("2026-12-14 10:00:00 us=000002 OpenVPN 2.6.14 x86_64-pc-linux-gnu\n");
    // Has one of each shape the parser must know: a plain setting, a numbered connection profile
    // and an indented list.
    QTest::newRow("well formed") << head +
                                        "  config = 'a'\nConnection profiles [0]:\n  remote = 'h'\n"
                                        "Connection profiles END\n  Pull filters:\n    ignore \"x\"\n" +
                                        banner
                                 << QString();
    QTest::newRow("no block") << "Options error: bad\n"
                              << "printed no settings";
    // Without the banner the output may have been cut short, and settings lost that way would look
    // unchanged.
    QTest::newRow("no banner") << head + "  config = 'a'\n"
                               << "did not end";
    // A line the parser does not know is an error and is not skipped, since a skipped line could
    // hide a setting that moved.
    QTest::newRow("unknown shape") << head + "  config = 'a'\nsomething else\n" + banner << "unknown shape";
    // The deeper indent marks an item of a list, but no heading such as "Pull filters:" came
    // before it.
    QTest::newRow("stray indented line") << head + "    orphan\n" + banner << "outside any list";
    QTest::newRow("twice") << head + banner + head + banner << "twice";
}

void TestOpenvpnDifferential::settingsParserIsStrict() {
    QFETCH(QString, output);
    QFETCH(QString, problem);
    QString error;
    const std::optional<OpenvpnSettings> settings = parseOpenvpnSettings(output, &error);
    QCOMPARE(settings.has_value(), problem.isEmpty());
    if (settings) {
        // The profile's index becomes part of the key and the quotes are dropped: "remote = 'h'"
        // under "[0]" reads as connection[0].remote with the value h.
        QCOMPARE(settings->value("connection[0].remote"), QStringList{"h"});
        QCOMPARE(settings->value("pull_filter"), QStringList{"ignore \"x\""});
    } else {
        // The column holds just a part of the message, enough to tell that the output was refused
        // for the intended reason.
        QVERIFY2(error.contains(problem), qPrintable(error));
    }
}

// The check itself on configs the host never writes: each must be caught.
void TestOpenvpnDifferential::checkCatchesWhatTheHostMustNotWrite_data() {
    // Each row is one or more config lines and a part of the problem they must raise. Together the
    // rows reach all three kinds of problem in checkDifferences() and the rules of checkValues()
    // for a proxy's credentials.
    QTest::addColumn<QString>("lines");
    QTest::addColumn<QString>("caught");
    const QString marker = m_reader.directory() + QStringLiteral("/never");
    QTest::newRow("writepid") << "writepid " + marker << "never-changed setting moved: writepid";
    QTest::newRow("status") << "status " + marker << "never-changed setting moved: status_file";
    QTest::newRow("plugin")
        << "plugin /usr/lib/x86_64-linux-gnu/openvpn/plugins/openvpn-plugin-down-root.so true"
        << "never-changed setting moved: plugin";
    QTest::newRow("tmp-dir") << "tmp-dir /var/tmp"
                             << "never-changed setting moved: tmp_dir";
    QTest::newRow("tls-verify") << "tls-verify /bin/true"
                                << "never-changed setting moved: tls_verify";
    // The setting is neither on the never-changed list nor in settingSources(), so it ends in the
    // branch for unexplained changes.
    QTest::newRow("setting no directive explains") << "ifconfig-nowarn"
                                                   << "no kept directive explains: ifconfig_nowarn";
    // The table does explain this setting, by tran-window, so the row can fail only because the
    // test takes that directive out of the parsed list.
    QTest::newRow("kept setting, its directive absent") << "tran-window 77"
                                                        << "changed without any of tran-window";
    // openvpn would read the proxy's pair from these; proto tcp so that openvpn takes a proxy.
    QTest::newRow("http-proxy auth file")
        << "proto tcp-client\nhttp-proxy 192.0.2.5 3128 " + marker + " basic"
        << "the HTTP proxy's credentials read from";
    // The http-proxy line itself is as the host may write it, with "stdin"; it is the second line
    // that brings in a file.
    QTest::newRow("http-proxy-user-pass") << "proto tcp-client\nhttp-proxy 192.0.2.5 3128 stdin basic\n"
                                             "http-proxy-user-pass " +
                                                 marker
                                          << "the HTTP proxy's credentials read from";
}

void TestOpenvpnDifferential::checkCatchesWhatTheHostMustNotWrite() {
    QFETCH(QString, lines);
    QFETCH(QString, caught);
    // The rows' lines have no newline at their end, so the one before "remote" closes the last of
    // them.
    const QString config = frame() + lines + QStringLiteral("\nremote %1\n").arg(kFallbackRemote);
    QString error;
    const std::optional<OpenvpnSettings> settings = m_reader.readSettings(config, &error);
    // openvpn has to accept the config, or there would be no settings for the check to judge.
    QVERIFY2(settings, qPrintable(error));
    // The last row hides its directive from the check, as a parser that missed it would.
    QList<ConfigDirective> directives = *configDirectives(config);
    // Changes nothing for the other rows, as none of them has this directive.
    directives.removeIf([](const ConfigDirective &d) { return d.name == QLatin1String("tran-window"); });
    const QStringList problems =
        checkDifferences(*settings, m_baseline, directives) + checkValues(directives, *settings);
    // The expected problem must be among those found; others may stand beside it.
    QVERIFY2(!problems.filter(caught).isEmpty(), qPrintable(problems.join(u'\n')));
}

// The rows come from the lab, the allowed examples, the tours and three corpora. The source
// decides in the test whether openvpn itself may still refuse the config: for examples and fuzz
// inputs it may, for the others it may not.
void TestOpenvpnDifferential::acceptedProfilesReadAsWritten_data() {
    QTest::addColumn<QString>("profile");
    QTest::addColumn<Source>("source");
    QTest::newRow("lab") << m_lab->clientProfile() << Source::Lab;
    for (const AllowedProfileExample &example : allowedProfileExamples())
        QTest::newRow(qPrintable(QStringLiteral("example: %1").arg(example.name)))
            << example.profile << Source::Example;
    const QString lab = m_lab->clientProfile();
    // "<tls-crypt>\n" has 12 characters, so the index points at the first line of the key. The
    // piece taken up to the closing tag keeps its last newline, which the tour needs.
    const qsizetype key = lab.indexOf(QLatin1String("<tls-crypt>\n")) + 12;
    for (const auto &[name, profile] :
         keptDirectiveTours(lab.mid(key, lab.indexOf(QLatin1String("</tls-crypt>")) - key)))
        QTest::newRow(name) << profile << Source::Lab;

    const QDir fuzz(fromRepository("fuzz/corpus/fuzz_openvpn_profile"));
    // A missing directory would list as empty and silently drop all its rows.
    QVERIFY2(fuzz.exists(), qPrintable(fuzz.path()));
    // Sorted by name, so the rows keep the same order from run to run.
    for (const QString &name : fuzz.entryList(QDir::Files, QDir::Name)) {
        QFile file(fuzz.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A fuzz input may hold bytes that are not UTF-8, and these become replacement characters.
        // The filter below and the test see the same converted text.
        const QString profile = QString::fromUtf8(file.readAll());
        // A refused input yields no config that openvpn could read, so it gets no row.
        if (rebuildOpenvpnProfile(profile).refusal.isEmpty())
            QTest::newRow(qPrintable(QStringLiteral("fuzz: %1").arg(name))) << profile << Source::FuzzCorpus;
    }

    const QStringList corpus = compatibilityProfiles();
    QVERIFY2(!corpus.isEmpty(), "the compatibility corpus is missing");
    // Not filtered, unlike the fuzz inputs and the families: a profile of this corpus that the
    // host refuses fails its row.
    for (const QString &path : corpus) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QTest::newRow(qPrintable(QStringLiteral("compat: %1").arg(QFileInfo(path).fileName())))
            << QString::fromUtf8(file.readAll()) << Source::CompatCorpus;
    }
    const QStringList families = familyProfiles();
    QVERIFY2(!families.isEmpty(), "the family corpus is missing");
    for (const QString &path : families) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString profile = QString::fromUtf8(file.readAll());
        // The refused ones are checked word for word by tst_openvpnProfile and tst_openvpnCompat.
        if (rebuildOpenvpnProfile(profile).refusal.isEmpty())
            QTest::newRow(qPrintable(QStringLiteral("family: %1").arg(QFileInfo(path).fileName())))
                << profile << Source::CompatCorpus;
    }
}

void TestOpenvpnDifferential::acceptedProfilesReadAsWritten() {
    QFETCH(QString, profile);
    QFETCH(Source, source);
    // What the driver writes: the rebuilt profile and the host's defaults after it.
    RebuiltProfile rebuilt = rebuildOpenvpnProfile(profile);
    // Appends the host's own lines to the rebuilt config. checkServerTrust() counts on them for a
    // profile that says nothing about the server's certificate.
    addTrustDefaults(rebuilt);
    // The examples, the lab's and the compatibility corpus's are all meant to be accepted.
    QVERIFY2(rebuilt.refusal.isEmpty(), qPrintable(rebuilt.refusal));
    // The remote is added to a copy and before the config is split, so that it counts among the
    // directives and explains the address openvpn shows.
    QString config = rebuilt.config;
    if (!rebuilt.hasRemote)
        config += QStringLiteral("remote %1\n").arg(kFallbackRemote);
    // The frame is split as well, because its client and ca lines also account for settings.
    // openvpn gets exactly the same text below.
    const std::optional<QList<ConfigDirective>> directives = configDirectives(frame() + config);
    QVERIFY2(directives, "the host wrote a line its own splitter cannot read");

    QString error;
    const std::optional<OpenvpnSettings> settings = m_reader.readSettings(frame() + config, &error);
    if (!settings) {
        // openvpn may refuse a combination (compression against the host's
        // allow-compression no, fragment over TCP): it then stops before doing anything.
        // The profiles meant to connect must not be refused.
        QVERIFY2(source != Source::Lab && source != Source::CompatCorpus, qPrintable(error));
        // A refusal has to be openvpn's verdict on the options; a reader that failed for another
        // reason must not pass as one.
        QVERIFY2(error.contains(QLatin1String("Options error")), qPrintable(error));
        qInfo("openvpn refuses what the host wrote: %s", qPrintable(error));
        return;
    }
    // All three checks run before anything is judged, so one failure shows every problem of the
    // config at once.
    const QStringList problems = checkDifferences(*settings, m_baseline, *directives) +
                                 checkValues(*directives, *settings) +
                                 checkServerTrust(*directives, *settings);
    // The config is printed with the problems, without the frame that was put before it.
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n') + "\n--- config:\n" + config));
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestOpenvpnDifferential)
#include "tst_openvpnDifferential.moc"
