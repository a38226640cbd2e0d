#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

// What openvpn itself made of a config: the "Current Parameter Settings" it prints at verb 4,
// as setting name -> the values in printed order. Names are openvpn's own: "ca_file",
// "connection[0].remote", "dns_server[1].address"; lists it prints without a name are keyed
// "pull_filter", "route", "plugin", "redirect_default_gateway", "dns_search_domains" and
// "dns_server[N].resolve_domains". Values lose their surrounding single quotes.
using OpenvpnSettings = QMap<QString, QStringList>;

// Parses openvpn's output (timestamps allowed) from "Current Parameter Settings:" to the
// version banner that follows it. std::nullopt with the reason when the block is missing,
// unterminated, or holds a line of a shape this parser does not know.
std::optional<OpenvpnSettings> parseOpenvpnSettings(const QString &output, QString *error);

// Runs the real openvpn on config texts, one at a time, with the host's own options (the list
// the driver uses), inside a network namespace of its own that has no way out, so nothing is
// ever dialled. Needs root. Every openvpn is stopped by its PID; the namespace goes away with
// this object.
class OpenvpnReader {
public:
    OpenvpnReader();
    ~OpenvpnReader();
    OpenvpnReader(const OpenvpnReader &) = delete;
    OpenvpnReader &operator=(const OpenvpnReader &) = delete;

    // Makes the namespace; false with the reason in error.
    bool setUp(QString *error);

    // How a run ended.
    struct Run {
        QString output;                // everything openvpn printed (bounded)
        bool held = false;             // it reached the management hold
        bool askedCredentials = false; // (runPastHold) it asked for the user name and password
        QStringList filesSeen;         // (runPastHold) the watched files seen at any point of the run
        QString error;                 // why the run itself failed (timeout, cannot start)
    };

    // Starts openvpn on the config and stops it once it waits at the management hold or
    // exits, whichever comes first.
    Run runToHold(const QString &config);

    // As far as the host would take it: releases the hold, answers the credential prompt
    // with throw-away values and waits for the first connection attempt (or the end), noting
    // which of the watched files exist at every step (a pid file goes away with openvpn).
    Run runPastHold(const QString &config, const QStringList &watchedFiles);

    // runToHold, then the settings block of its output; std::nullopt with the reason (and
    // openvpn's last words) when openvpn printed no well-formed block.
    std::optional<OpenvpnSettings> readSettings(const QString &config, QString *error);

    // The command line the runs use, after "openvpn": --config, the host's options, and
    // --verb 4 --mute 0 last so that the settings are printed whatever the config says.
    QStringList arguments() const;
    QString configPath() const;
    QString directory() const { return m_dir.path(); }
    QString networkNamespace() const { return m_namespace; }

private:
    bool startOpenvpn(const QString &config, class QProcess &process, Run &run);
    void stopOpenvpn(class QProcess &process, Run &run);

    QTemporaryDir m_dir;
    QString m_namespace;
    bool m_namespaceMade = false;
};
