/*
 * Maps the bytes of a few fixed texts to ready-made QString objects. The table is built on the
 * first call and lives until the program ends, so the pointers handed out stay usable and copies
 * merely share the text's data.
 */
#include "sharedTexts.h"

#include "channelNames.h"

#include <array>

namespace channel {

namespace {

struct SharedText {
    QLatin1StringView wire;
    QString text;
};

constexpr std::array kWireTexts{
    names::kMethodChannel,
    names::kEventChannel,
    names::kGetVpnStatus,
    names::kConnect,
    names::kDisconnect,
    names::kListen,
    names::kCancel,
    // the tunnel states a status reply or event carries
    names::kStatusTexts[0].second,
    names::kStatusTexts[1].second,
    names::kStatusTexts[2].second,
    names::kStatusTexts[3].second,
    names::kStatusTexts[4].second,
    names::kStatusEvent,
};

} // namespace

const QString *sharedText(QByteArrayView ascii) {
    static const std::array<SharedText, kWireTexts.size()> texts = [] {
        std::array<SharedText, kWireTexts.size()> made;
        for (size_t i = 0; i < kWireTexts.size(); ++i)
            made[i] = SharedText{kWireTexts[i], QString(kWireTexts[i])};
        return made;
    }();
    for (const SharedText &known : texts) {
        // The size test must come first: std::equal reads as many characters from the wire text as
        // ascii has.
        if (known.wire.size() == ascii.size() && std::equal(ascii.begin(), ascii.end(), known.wire.begin()))
            return &known.text;
    }
    return nullptr;
}

} // namespace channel
