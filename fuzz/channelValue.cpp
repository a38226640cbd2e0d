// decodeValue on arbitrary bytes: it must return a value or an error, never crash; a decoded value
// holds no more than kMaxDecodedValues values, must encode again, and that encoding must be stable
// through one more decode.

#include "codec.h"
#include "fuzzCheck.h"
#include "orderedMap.h"

namespace {

// The values in a decoded value, itself included, as the decoder counts them.
quint64 valueCount(const QVariant &value) {
    if (value.typeId() == QMetaType::QVariantList) {
        quint64 count = 1;
        for (const QVariant &item : value.toList())
            count += valueCount(item);
        return count;
    }
    if (const std::optional<channel::OrderedMap> map = channel::asOrderedMap(value)) {
        quint64 count = 1;
        for (const channel::OrderedMap::Entry &entry : map->entries())
            count += valueCount(entry.first) + valueCount(entry.second);
        return count;
    }
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const channel::Expected<QVariant> value = channel::decodeValue(fuzz::bytes(data, size));
    if (!value)
        return 0;
    fuzz::check(valueCount(value.value()) <= channel::kMaxDecodedValues,
                "a payload holds a bounded number of values");
    const channel::Expected<QByteArray> encoded = channel::encodeValue(value.value());
    fuzz::check(encoded.ok(), "a decoded value encodes");
    const channel::Expected<QVariant> again = channel::decodeValue(encoded.value());
    fuzz::check(again.ok(), "an encoded value decodes");
    const channel::Expected<QByteArray> reencoded = channel::encodeValue(again.value());
    fuzz::check(reencoded.ok() && reencoded.value() == encoded.value(), "encoding is stable");
    return 0;
}
