// decodeValue on arbitrary bytes: it must return a value or an error, never crash; a decoded value
// must encode again, and that encoding must be stable through one more decode.

#include "codec.h"
#include "fuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const channel::Expected<QVariant> value = channel::decodeValue(fuzz::bytes(data, size));
    if (!value)
        return 0;
    const channel::Expected<QByteArray> encoded = channel::encodeValue(value.value());
    fuzz::check(encoded.ok(), "a decoded value encodes");
    const channel::Expected<QVariant> again = channel::decodeValue(encoded.value());
    fuzz::check(again.ok(), "an encoded value decodes");
    const channel::Expected<QByteArray> reencoded = channel::encodeValue(again.value());
    fuzz::check(reencoded.ok() && reencoded.value() == encoded.value(), "encoding is stable");
    return 0;
}
