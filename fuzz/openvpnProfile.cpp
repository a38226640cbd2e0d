// The OpenVPN profile rebuild on arbitrary text: never crashes, says why it refuses, and what it
// accepts rebuilds to itself.

#include "drivers/openvpnProfile.h"
#include "fuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QString profile = QString::fromUtf8(fuzz::bytes(data, size));
    const RebuiltProfile rebuilt = rebuildOpenvpnProfile(profile);
    fuzz::check(rebuilt.config.isEmpty() != rebuilt.refusal.isEmpty(), "either a config or a refusal");
    if (!rebuilt.config.isEmpty()) {
        const RebuiltProfile again = rebuildOpenvpnProfile(rebuilt.config);
        fuzz::check(again.refusal.isEmpty(), "a rebuilt config is accepted");
        fuzz::check(again.config == rebuilt.config, "a rebuilt config rebuilds to itself");
    }
    return 0;
}
