// decodeEnvelope on arbitrary bytes; a decoded envelope must encode again to bytes that decode to
// the same kind and encode to the same bytes.

#include "fuzzCheck.h"
#include "methodCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const channel::Expected<channel::Envelope> envelope = channel::decodeEnvelope(fuzz::bytes(data, size));
    if (!envelope)
        return 0;
    const channel::Expected<QByteArray> encoded = channel::encodeEnvelope(envelope.value());
    fuzz::check(encoded.ok(), "a decoded envelope encodes");
    const channel::Expected<channel::Envelope> again = channel::decodeEnvelope(encoded.value());
    fuzz::check(again.ok() && again.value().kind == envelope.value().kind, "an encoded envelope decodes");
    const channel::Expected<QByteArray> reencoded = channel::encodeEnvelope(again.value());
    fuzz::check(reencoded.ok() && reencoded.value() == encoded.value(), "envelope encoding is stable");
    return 0;
}
