/*
 * Collects the names a rebuilt config uses at its top level, then appends the certificate checks
 * it lacks and a note for each. The scan has to finish before anything is added, because both
 * decisions rest on what the profile itself said.
 */
#include "openvpnTrustDefaults.h"

#include <QSet>

namespace {

// The directives of the config's top level and its inline blocks by tag, as the host wrote
// them: blocks are <tag> ... </tag> on lines of their own, <connection> blocks hold only
// connection directives.
QSet<QString> topLevelNames(const QString &config, QString *certProfile) {
    QSet<QString> names;
    QString openBlock;
    for (const QString &line : config.split(u'\n')) {
        // Block contents are skipped up to the exact closing tag, so key text or a <connection>
        // block's lines are not taken for top-level directives.
        if (!openBlock.isEmpty()) {
            if (line == QStringLiteral("</%1>").arg(openBlock))
                openBlock.clear();
            continue;
        }
        if (line.startsWith(u'<') && line.endsWith(u'>') && !line.startsWith(QLatin1String("</"))) {
            openBlock = line.mid(1, line.size() - 2);
            // The tag counts as a name: a check given as an inline block, such as
            // <peer-fingerprint>, is found like one given on a line.
            names.insert(openBlock);
            continue;
        }
        const std::optional<QStringList> words = splitProfileLine(line);
        if (!words || words->isEmpty())
            continue;
        names.insert(words->constFirst());
        // A later line overwrites an earlier one: "preferred" followed by "legacy" leaves
        // "legacy", and the default is then added.
        if (words->constFirst() == QLatin1String("tls-cert-profile"))
            *certProfile = words->value(1);
    }
    return names;
}

} // namespace

void addTrustDefaults(RebuiltProfile &profile) {
    // A refused profile is left as it is, with no lines or notes added.
    if (!profile.refusal.isEmpty())
        return;
    QString certProfile;
    const QSet<QString> names = topLevelNames(profile.config, &certProfile);
    if (certProfile != QLatin1String("preferred") && certProfile != QLatin1String("suiteb")) {
        // Appended straight to the end, so the config must already end with a line break or this
        // would join its last line.
        profile.config += QStringLiteral("tls-cert-profile preferred\n");
        profile.notes << QStringLiteral(
            "added \"tls-cert-profile preferred\": the server's certificate needs "
            "SHA-2 signatures and RSA keys of 2048 bits or more");
    }
    static const QStringList serverChecks{"remote-cert-tls", "verify-x509-name", "peer-fingerprint",
                                          "verify-hash"};
    if (std::none_of(serverChecks.cbegin(), serverChecks.cend(),
                     [&names](const QString &check) { return names.contains(check); })) {
        profile.config += QStringLiteral("remote-cert-tls server\n");
        profile.notes << QStringLiteral(
            "added \"remote-cert-tls server\": the profile does not check that the "
            "server's certificate is made for a server");
    }
}
