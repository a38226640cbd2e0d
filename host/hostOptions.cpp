/*
 * Turns the host's command line into a HostOptions, or into one error message for the first thing
 * found wrong. Each option is declared, registered with Qt's parser and, after parsing, copied
 * over the default that the options structs already hold. Numbers take a path of their own: a
 * table gives each its upper bound and the place it is stored, and one loop checks and stores
 * them. An option that is not given leaves its default alone.
 */
#include "hostOptions.h"

#include "dns/resolvConf.h"

#include <QCommandLineParser>

namespace {

// A whole number in [0, max]; nothing else (no signs, spaces or units).
std::optional<qint64> boundedNumber(const QString &text, qint64 max) {
    // Twelve digits fit easily into 64 bits, so toLongLong() cannot overflow. The length counts
    // leading zeros, too.
    if (text.isEmpty() || text.size() > 12)
        return std::nullopt;
    for (QChar c : text) {
        // Compared with the ASCII digits on purpose: QChar::isDigit() would also take the digits
        // of other scripts.
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    const qint64 value = text.toLongLong();
    if (value > max)
        return std::nullopt;
    return value;
}

} // namespace

// On failure the result is empty and *error is set, so error must not be null. Help, version and
// unknown options do not come back to the caller at all, because the parser ends the process
// itself.
std::optional<HostOptions> parseHostOptions(const QStringList &arguments, QString *error) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The Orbisgate VPN host: owns the tunnel and serves the client's channels."));
    parser.addHelpOption();
    parser.addVersionOption();
    // The third argument, the name of the value, is what makes an option expect a value.
    const QCommandLineOption socket(QStringLiteral("socket"), QStringLiteral("Path of the channel socket."),
                                    QStringLiteral("PATH"));
    const QCommandLineOption driver(QStringLiteral("driver"),
                                    QStringLiteral("Tunnel driver: simulated or openvpn."),
                                    QStringLiteral("NAME"));
    const QCommandLineOption allowGroup(
        QStringLiteral("allow-group"),
        QStringLiteral("Group whose members may connect, besides root and the host's user."),
        QStringLiteral("GROUP"));
    // The defaults named in this help text and in those of the rates, the log rate and the event
    // speed are written out by hand. They do not follow SimulatedOptions, so change both together.
    const QCommandLineOption connectDelay(
        QStringLiteral("sim-connect-delay"),
        QStringLiteral("Simulated driver: milliseconds from connecting to connected (default 1500)."),
        QStringLiteral("MS"));
    const QCommandLineOption disconnectDelay(
        QStringLiteral("sim-disconnect-delay"),
        QStringLiteral("Simulated driver: milliseconds from disconnecting to disconnected (default 500)."),
        QStringLiteral("MS"));
    // May be given several times; all its values are collected with values() further down.
    const QCommandLineOption refuseServer(
        QStringLiteral("sim-refuse-server"),
        QStringLiteral("Simulated driver: this server refuses connections (repeatable)."),
        QStringLiteral("HOST"));
    const QCommandLineOption dropAfter(
        QStringLiteral("sim-drop-after"),
        QStringLiteral("Simulated driver: a connected tunnel is lost after this many seconds."),
        QStringLiteral("SECONDS"));
    // Has no value name and so is a plain flag: only its presence counts.
    const QCommandLineOption failAuth(QStringLiteral("sim-fail-auth"),
                                      QStringLiteral("Simulated driver: every authentication fails."));
    const QCommandLineOption uploadRate(
        QStringLiteral("sim-upload-rate"),
        QStringLiteral("Simulated driver: bytes sent per second while connected (default 24000)."),
        QStringLiteral("BYTES"));
    const QCommandLineOption downloadRate(
        QStringLiteral("sim-download-rate"),
        QStringLiteral("Simulated driver: bytes received per second while connected (default 180000)."),
        QStringLiteral("BYTES"));
    const QCommandLineOption logRate(
        QStringLiteral("sim-log-rate"),
        QStringLiteral(
            "Simulated driver: numbered log lines written per second while connected (default 0)."),
        QStringLiteral("LINES"));
    const QCommandLineOption eventSpeed(
        QStringLiteral("sim-event-speed"),
        QStringLiteral("Simulated driver: flow and duration events come this many times faster (default 1)."),
        QStringLiteral("FACTOR"));
    // The default shown comes from a freshly built SimulatedOptions, so the help follows the
    // struct. The options below that name a default with arg() work the same way.
    const QCommandLineOption challengeCode(
        QStringLiteral("sim-challenge-code"),
        QStringLiteral("Simulated driver: the one-time code accepted for a profile with static-challenge "
                       "(default %1; a dev fixture, not a secret).")
            .arg(SimulatedOptions().challengeCode),
        QStringLiteral("CODE"));
    const QCommandLineOption challengeTimeout(
        QStringLiteral("sim-challenge-timeout"),
        QStringLiteral("Simulated driver: milliseconds a challenge waits for its answer (default %1).")
            .arg(SimulatedOptions().challengeTimeoutMs),
        QStringLiteral("MS"));
    const QCommandLineOption proxyUsername(
        QStringLiteral("sim-proxy-username"),
        QStringLiteral("Simulated driver: the user name its proxy accepts (default %1; a dev fixture).")
            .arg(SimulatedOptions().proxyUsername),
        QStringLiteral("NAME"));
    const QCommandLineOption proxyPassword(
        QStringLiteral("sim-proxy-password"),
        QStringLiteral("Simulated driver: the password its proxy accepts (default %1; a dev fixture, "
                       "not a secret).")
            .arg(SimulatedOptions().proxyPassword),
        QStringLiteral("PASSWORD"));
    // The limit of 90 stands here and again in the table of numbers below; keep the two the same.
    const QCommandLineOption rateSwing(
        QStringLiteral("sim-rate-swing"),
        QStringLiteral("Simulated driver: the rates swing this many per cent around their mean, over seconds "
                       "(default 0, at most 90)."),
        QStringLiteral("PERCENT"));
    const QCommandLineOption runtimeDir(
        QStringLiteral("runtime-dir"),
        QStringLiteral("Openvpn driver: private directory for its config and socket (default %1).")
            .arg(OpenvpnOptions().runtimeDirectory),
        QStringLiteral("DIR"));
    // Given and shown in seconds but held in milliseconds, hence the division here and the
    // multiplication where it is stored.
    const QCommandLineOption connectTimeout(
        QStringLiteral("openvpn-connect-timeout"),
        QStringLiteral("Openvpn driver: seconds a connect may take (default %1).")
            .arg(OpenvpnOptions().connectTimeoutMs / 1000),
        QStringLiteral("SECONDS"));
    const QCommandLineOption resolvconf(QStringLiteral("resolvconf"),
                                        QStringLiteral("Openvpn driver: the resolvconf program, for DNS "
                                                       "where systemd-resolved does not run (default %1).")
                                            .arg(OpenvpnOptions().resolvconf),
                                        QStringLiteral("PATH"));
    const QCommandLineOption dnsmasq(QStringLiteral("dnsmasq"),
                                     QStringLiteral("Openvpn driver: the dnsmasq program, the DNS forwarder "
                                                    "where systemd-resolved does not run (default %1).")
                                         .arg(OpenvpnOptions().dnsmasq),
                                     QStringLiteral("PATH"));
    const QCommandLineOption dnsStubAddress(
        QStringLiteral("dns-stub-address"),
        QStringLiteral(
            "Openvpn driver: the loopback address the DNS forwarder listens on, port 53 (default %1).")
            .arg(OpenvpnOptions().dnsForwarderAddress.toString()),
        QStringLiteral("ADDRESS"));
    const QCommandLineOption resolvConf(
        QStringLiteral("resolv-conf"),
        QStringLiteral(
            "Openvpn driver: the resolv.conf the local network's resolvers are read from (default %1).")
            .arg(OpenvpnOptions().resolvConf),
        QStringLiteral("PATH"));
    const QCommandLineOption maxConnections(
        QStringLiteral("max-connections"),
        QStringLiteral("Connections served at once (default %1).").arg(PeerLimits().maxConnections),
        QStringLiteral("COUNT"));
    const QCommandLineOption maxPerUser(
        QStringLiteral("max-connections-per-user"),
        QStringLiteral("Connections served at once for one user (default %1).")
            .arg(PeerLimits().maxConnectionsPerUid),
        QStringLiteral("COUNT"));
    const QCommandLineOption partialFrameTimeout(
        QStringLiteral("partial-frame-timeout"),
        QStringLiteral(
            "Milliseconds a connection may hold a partial frame that gets no further (default %1).")
            .arg(PeerLimits().partialFrameTimeoutMs),
        QStringLiteral("MS"));
    // An option missing from both lists is unknown to the parser, and using it would end the
    // process. A new option needs its place here as well as its declaration.
    parser.addOptions(
        {socket,          driver,         allowGroup,     runtimeDir, connectTimeout,      connectDelay,
         disconnectDelay, refuseServer,   dropAfter,      failAuth,   uploadRate,          downloadRate,
         logRate,         eventSpeed,     maxConnections, maxPerUser, partialFrameTimeout, resolvconf,
         dnsmasq,         dnsStubAddress, resolvConf});
    parser.addOptions({challengeCode, challengeTimeout, rateSwing, proxyUsername, proxyPassword});
    // The first argument is taken for the program's name and skipped, so the list has to begin
    // with it. isSet() and value() can be used only after this call.
    parser.process(arguments); // exits on --help, --version and unknown options

    // The host takes options only; a stray word is an error rather than being ignored.
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().constFirst());
        return std::nullopt;
    }
    HostOptions options;
    // These three are empty when not given. The first two are checked further down; the driver's
    // name is not compared with the known drivers here.
    options.socketPath = parser.value(socket);
    options.driver = parser.value(driver);
    options.allowGroup = parser.value(allowGroup);
    // No default was registered with the parser, so value() is empty for an option that was not
    // given. Without this check, and the ones like it below, that empty text would replace the
    // struct's default.
    if (parser.isSet(runtimeDir))
        options.openvpn.runtimeDirectory = parser.value(runtimeDir);
    if (parser.isSet(resolvconf))
        options.openvpn.resolvconf = parser.value(resolvconf);
    if (parser.isSet(dnsmasq))
        options.openvpn.dnsmasq = parser.value(dnsmasq);
    if (parser.isSet(resolvConf))
        options.openvpn.resolvConf = parser.value(resolvConf);
    if (parser.isSet(dnsStubAddress)) {
        const std::optional<QHostAddress> address = localResolverAddress(parser.value(dnsStubAddress));
        // An address that does not parse and one that is not loopback are refused alike. The
        // message quotes at most 64 characters of what was given.
        if (!address || !address->isLoopback()) {
            *error = QStringLiteral("--dns-stub-address needs a loopback address, not \"%1\"")
                         .arg(parser.value(dnsStubAddress).left(64));
            return std::nullopt;
        }
        options.openvpn.dnsForwarderAddress = *address;
    }
    // An option given with an empty value fails here just like one that is missing.
    if (options.socketPath.isEmpty() || options.driver.isEmpty()) {
        *error = QStringLiteral("--socket and --driver are required");
        return std::nullopt;
    }

    // Ties a number option to its largest accepted value, itself included, and to the code that
    // stores it. It refers to the option objects above instead of copying them, so it must not
    // outlive this function.
    struct NumberOption {
        const QCommandLineOption &option;
        qint64 max;
        std::function<void(qint64)> store;
    };
    // A reference into options, as is peers: what the table stores through them lands in the
    // struct that is returned.
    SimulatedOptions &sim = options.simulated;
    PeerLimits &peers = options.peers;
    // In seconds. Options counted in milliseconds use kHour * 1000, which is 3600000.
    constexpr qint64 kHour = 3600;
    // store runs only after the bound was checked, so the casts to int lose nothing. Where zero
    // would make no sense it is raised to one: a connect timeout of 0 becomes 1 second, stored as
    // 1000, and an event speed of 0 becomes 1. The other entries store zero as it is. To add a
    // number option, give it a row here with its bound in the option's own unit.
    const NumberOption numbers[] = {
        {connectTimeout, kHour,
         [&](qint64 v) { options.openvpn.connectTimeoutMs = int(std::max<qint64>(v, 1) * 1000); }},
        {connectDelay, kHour * 1000, [&](qint64 v) { sim.connectDelayMs = int(v); }},
        {disconnectDelay, kHour * 1000, [&](qint64 v) { sim.disconnectDelayMs = int(v); }},
        {dropAfter, 24 * kHour, [&](qint64 v) { sim.dropAfterSeconds = int(v); }},
        {uploadRate, qint64(1) << 40, [&](qint64 v) { sim.uploadBytesPerSecond = quint64(v); }},
        {downloadRate, qint64(1) << 40, [&](qint64 v) { sim.downloadBytesPerSecond = quint64(v); }},
        {logRate, 1000, [&](qint64 v) { sim.logLinesPerSecond = int(v); }},
        {rateSwing, 90, [&](qint64 v) { sim.rateSwingPercent = int(v); }},
        {eventSpeed, 1000, [&](qint64 v) { sim.eventSpeed = int(std::max<qint64>(v, 1)); }},
        {challengeTimeout, kHour * 1000, [&](qint64 v) { sim.challengeTimeoutMs = int(v); }},
        {maxConnections, 100000, [&](qint64 v) { peers.maxConnections = int(v); }},
        {maxPerUser, 100000, [&](qint64 v) { peers.maxConnectionsPerUid = int(v); }},
        {partialFrameTimeout, kHour * 1000,
         [&](qint64 v) { peers.partialFrameTimeoutMs = int(std::max<qint64>(v, 1)); }},
    };
    for (const NumberOption &number : numbers) {
        // Skipping keeps the default from the struct, which is not checked against the bound.
        if (!parser.isSet(number.option))
            continue;
        // When an option is repeated, value() gives the last one.
        const QString text = parser.value(number.option);
        const std::optional<qint64> value = boundedNumber(text, number.max);
        // A swing of 95 gives: --sim-rate-swing needs a whole number from 0 to 90, not "95". The
        // user's text is filled in last, so a "%1" inside it is not taken for a placeholder.
        if (!value) {
            *error = QStringLiteral("--%1 needs a whole number from 0 to %2, not \"%3\"")
                         .arg(number.option.names().constFirst())
                         .arg(number.max)
                         .arg(text);
            return std::nullopt;
        }
        number.store(*value);
    }
    // Needs no isSet(): without the option the list is empty, and no server is refused.
    sim.refusedServers = parser.values(refuseServer);
    sim.failAuthentication = parser.isSet(failAuth);
    // The texts of the simulated driver have defaults of their own, which an option that is absent
    // must not blank out.
    if (parser.isSet(challengeCode))
        sim.challengeCode = parser.value(challengeCode);
    if (parser.isSet(proxyUsername))
        sim.proxyUsername = parser.value(proxyUsername);
    if (parser.isSet(proxyPassword))
        sim.proxyPassword = parser.value(proxyPassword);
    return options;
}
