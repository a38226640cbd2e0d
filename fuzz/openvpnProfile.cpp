// The OpenVPN profile rebuild on arbitrary text: never crashes, says why it refuses, and what it
// accepts is short lines openvpn reads as the host meant (no line over 200 bytes, no tag but the
// blocks the host writes) that rebuild to themselves with nothing left to drop or convert.

#include "drivers/openvpnProfile.h"
#include "drivers/openvpnInlineBlock.h"
#include "fuzzCheck.h"

namespace {

bool isTagTheHostWrites(const QString &line) {
    if (!line.startsWith(u'<') || !line.endsWith(u'>'))
        return false;
    QString tag = line.mid(1, line.size() - 2);
    if (tag.startsWith(u'/'))
        tag.remove(0, 1);
    return tag == QLatin1String("connection") || isAllowedInlineBlock(tag);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QString profile = QString::fromUtf8(fuzz::bytes(data, size));
    const RebuiltProfile rebuilt = rebuildOpenvpnProfile(profile);
    fuzz::check(rebuilt.config.isEmpty() != rebuilt.refusal.isEmpty(), "either a config or a refusal");
    if (rebuilt.config.isEmpty())
        return 0;
    for (const QString &line : rebuilt.config.split(u'\n')) {
        fuzz::check(line.toUtf8().size() <= kMaxWrittenLineBytes, "no written line over 200 bytes");
        fuzz::check(!line.trimmed().startsWith(u'<') || isTagTheHostWrites(line),
                    "no tag but the known blocks");
        fuzz::check(!line.contains(u'\r'), "no carriage return written");
    }
    const RebuiltProfile again = rebuildOpenvpnProfile(rebuilt.config);
    fuzz::check(again.refusal.isEmpty(), "a rebuilt config is accepted");
    fuzz::check(again.config == rebuilt.config, "a rebuilt config rebuilds to itself");
    fuzz::check(again.notes.isEmpty(), "a rebuilt config has nothing left to drop or convert");
    return 0;
}
