#pragma once

// The directives of a config the host wrote, in order: what the host reads back of its own config
// (its proxies), and what the differential check holds openvpn's reading against. Inline blocks
// count as a directive named by their tag.

#include "openvpnProfile.h"

#include <QList>
#include <QStringList>

struct ConfigDirective {
    QString name;
    QStringList arguments;
    int connection = -1; // the <connection> block it stands in, -1 outside any
};

// std::nullopt for a line the host's own splitter cannot read (the host never writes one).
inline std::optional<QList<ConfigDirective>> configDirectives(const QString &config) {
    QList<ConfigDirective> directives;
    QString inlineTag;
    int connection = -1;
    int connections = 0;
    for (const QString &line : config.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (!inlineTag.isEmpty()) {
            if (trimmed == QStringLiteral("</%1>").arg(inlineTag))
                inlineTag.clear();
            continue;
        }
        if (trimmed == QLatin1String("<connection>")) {
            connection = connections++;
            continue;
        }
        if (trimmed == QLatin1String("</connection>")) {
            connection = -1;
            continue;
        }
        if (trimmed.startsWith(u'<') && trimmed.endsWith(u'>')) {
            inlineTag = trimmed.mid(1, trimmed.size() - 2);
            directives.append({inlineTag, {}, connection});
            continue;
        }
        const std::optional<QStringList> words = splitProfileLine(line);
        if (!words)
            return std::nullopt;
        if (!words->isEmpty())
            directives.append({words->constFirst(), words->mid(1), connection});
    }
    return directives;
}

// Hands each directive of a config the host wrote to take(), with the section it stands in: global
// outside any <connection> block, else that block's own in blocks (made as the blocks come).
template <typename Section, typename Take>
void forEachDirectiveInSection(const QString &config, Section &global, QList<Section> &blocks, Take take) {
    // The host wrote the config itself, so every line reads.
    for (const ConfigDirective &directive : configDirectives(config).value_or(QList<ConfigDirective>{})) {
        while (directive.connection >= blocks.size())
            blocks.append(Section{});
        take(directive, directive.connection < 0 ? global : blocks[directive.connection]);
    }
}
