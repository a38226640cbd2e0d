// decodeMethodCall on arbitrary bytes; a decoded call must encode again to bytes that decode to
// the same method and encode to the same bytes.

#include "fuzzCheck.h"
#include "methodCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const channel::Expected<channel::MethodCall> call = channel::decodeMethodCall(fuzz::bytes(data, size));
    if (!call)
        return 0;
    const channel::Expected<QByteArray> encoded =
        channel::encodeMethodCall(call.value().method, call.value().argument);
    fuzz::check(encoded.ok(), "a decoded call encodes");
    const channel::Expected<channel::MethodCall> again = channel::decodeMethodCall(encoded.value());
    fuzz::check(again.ok() && again.value().method == call.value().method, "an encoded call decodes");
    const channel::Expected<QByteArray> reencoded =
        channel::encodeMethodCall(again.value().method, again.value().argument);
    fuzz::check(reencoded.ok() && reencoded.value() == encoded.value(), "call encoding is stable");
    return 0;
}
