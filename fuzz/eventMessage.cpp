// EventMessage::fromJson on whatever value the codec decodes from arbitrary bytes: it either
// throws EventFormatError or gives a message whose toJson reads back to the same message.

#include "eventMessage.h"

#include "codec.h"
#include "fuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const channel::Expected<QVariant> value = channel::decodeValue(fuzz::bytes(data, size));
    if (!value)
        return 0;
    try {
        const EventMessage message = EventMessage::fromJson(value.value());
        fuzz::check(EventMessage::fromJson(QVariant::fromValue(message.toJson())) == message,
                    "an event reads back from its own map");
    } catch (const EventFormatError &) {
    }
    return 0;
}
