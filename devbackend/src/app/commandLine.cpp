/*
 * Turns the argument list into an Options value, or into a text that says why it cannot. The
 * checks go from syntax to presence to repetition, and only then are the values read, so the first
 * problem found is the one reported. Both listen options pass through parseEndpoint(), which takes
 * literal IP addresses and looks up no names. Files and folders are carried as plain text; nothing
 * is opened here.
 */
#include "commandLine.h"

#include <QCommandLineParser>
#include <QRegularExpression>

std::optional<Endpoint> parseEndpoint(const QString &text) {
    // The match fills either group 1 (the bracketed form) or group 2 (digits and dots), then group
    // 3 with one to five port digits. "[::1]:8443" gives "::1" and "8443"; "localhost:8443" and an
    // unbracketed "::1:8443" do not match.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(?:\[([0-9A-Fa-f:.]+)\]|([0-9.]+)):(\d{1,5})$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    // The alternative that took no part captures an empty string, so an empty group 1 means the
    // form without brackets.
    const QString host = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
    const QHostAddress address(host);
    const int port = match.captured(3).toInt();
    if (address.isNull() || port > 65535) {
        return std::nullopt;
    }
    return Endpoint{address, static_cast<quint16>(port)};
}

std::optional<Options> parseCommandLine(const QStringList &arguments, QString *error, bool *helpAsked) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The Orbisgate development backend: HTTPS API, privacy pages and a test scenario API."));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption listen(
        QStringLiteral("listen"),
        QStringLiteral("Address and port of the HTTPS API (port 0: any free port)."),
        QStringLiteral("host:port"));
    const QCommandLineOption data(QStringLiteral("data"),
                                  QStringLiteral("Folder of the SQLite data (made if missing)."),
                                  QStringLiteral("dir"));
    const QCommandLineOption seed(
        QStringLiteral("seed"),
        QStringLiteral("JSON seed written into a new data folder (default: the built-in demo seed)."),
        QStringLiteral("file"));
    const QCommandLineOption scenario(
        QStringLiteral("scenario-listen"),
        QStringLiteral("Loopback address and port of the scenario API for tests (plain HTTP)."),
        QStringLiteral("host:port"));
    const QCommandLineOption cert(QStringLiteral("tls-cert"),
                                  QStringLiteral("PEM server certificate (chain) for the HTTPS API."),
                                  QStringLiteral("file"));
    const QCommandLineOption key(QStringLiteral("tls-key"),
                                 QStringLiteral("PEM private key of the certificate."),
                                 QStringLiteral("file"));
    const QCommandLineOption allowRemote(
        QStringLiteral("allow-remote"),
        QStringLiteral("Let --listen take an address other than loopback (the demo seed's passwords are "
                       "public: only on a network you trust)."));
    const QCommandLineOption journalSecrets(
        QStringLiteral("journal-secrets"),
        QStringLiteral("Keep passwords and tokens unmasked in the scenario API's request journal (for tests "
                       "that look for leaked secrets)."));
    // The same option objects serve as lookup keys below, so they must stay alive as long as the
    // parser is asked.
    parser.addOptions({help, listen, data, seed, scenario, cert, key, allowRemote, journalSecrets});

    *helpAsked = false;
    // Unlike process(), parse() does not print or exit; that is left to the caller.
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return std::nullopt;
    }
    // Help comes before the required options, so that "--help" works alone. The empty result is
    // then no failure, which *helpAsked tells the caller.
    if (parser.isSet(help)) {
        *helpAsked = true;
        *error = parser.helpText();
        return std::nullopt;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first());
        return std::nullopt;
    }
    for (const QCommandLineOption *option : {&listen, &data, &cert, &key}) {
        if (!parser.isSet(*option)) {
            *error = QStringLiteral("--%1 is required").arg(option->names().first());
            return std::nullopt;
        }
    }
    // value() would quietly return the last of several values, so a repeated option is refused.
    // The two flags without a value are not in this list and may be repeated.
    for (const QCommandLineOption *option : {&listen, &data, &seed, &scenario, &cert, &key}) {
        if (parser.values(*option).size() > 1) {
            *error = QStringLiteral("--%1 is given more than once").arg(option->names().first());
            return std::nullopt;
        }
    }

    Options options;
    const std::optional<Endpoint> api = parseEndpoint(parser.value(listen));
    if (!api) {
        *error = QStringLiteral("--listen needs HOST:PORT with an IP address, for example 127.0.0.1:8443");
        return std::nullopt;
    }
    // The data holds accounts with well-known passwords (the demo seed's above all).
    if (!api->address.isLoopback() && !parser.isSet(allowRemote)) {
        *error = QStringLiteral("refusing to listen on %1: the dev backend holds demo accounts with known "
                                "passwords; use a loopback address such as 127.0.0.1, or add --allow-remote")
                     .arg(parser.value(listen));
        return std::nullopt;
    }
    // Reached only with a loopback address or with --allow-remote.
    options.listen = *api;
    options.journalSecrets = parser.isSet(journalSecrets);
    if (parser.isSet(scenario)) {
        // --allow-remote has no say over this address. Without the option scenarioListen stays
        // empty, and DevBackend::start() then opens no second port.
        options.scenarioListen = parseEndpoint(parser.value(scenario));
        // The scenario API is unauthenticated and reads back what clients sent: loopback only.
        if (!options.scenarioListen || !options.scenarioListen->address.isLoopback()) {
            *error = QStringLiteral("--scenario-listen needs a loopback HOST:PORT, for example 127.0.0.1:0");
            return std::nullopt;
        }
    }
    options.dataDir = parser.value(data);
    // --seed has no default value, so leaving it out gives an empty string.
    options.seedFile = parser.value(seed);
    options.tlsCert = parser.value(cert);
    options.tlsKey = parser.value(key);
    return options;
}
