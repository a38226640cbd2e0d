#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <optional>

struct Endpoint {
    QHostAddress address;
    quint16 port = 0;
};

struct Options {
    Endpoint listen;
    std::optional<Endpoint> scenarioListen;
    QString dataDir;
    QString seedFile; // empty: the built-in demo seed
    QString tlsCert;
    QString tlsKey;
    bool journalSecrets = false; // the scenario journal shows passwords and tokens as sent
};

// Reads "HOST:PORT" with an IPv4 address or a bracketed IPv6 address, port 0 to 65535.
std::optional<Endpoint> parseEndpoint(const QString &text);

// On failure *error says why (or holds the help text when *helpAsked is set).
std::optional<Options> parseCommandLine(const QStringList &arguments, QString *error, bool *helpAsked);
