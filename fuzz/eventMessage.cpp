// EventMessage::fromJson on whatever value the codec decodes from arbitrary bytes: it either
// throws EventFormatError or gives a message whose toJson reads back to the same message. A message
// read as a challenge either throws EventFormatError or gives a bounded prompt and the echo it says.

#include "eventMessage.h"
#include "hostChallenge.h"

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
        const HostChallenge challenge = HostChallenge::fromEvent(message);
        fuzz::check(challenge.text == message.text && challenge.text.size() <= HostChallenge::kMaxTextLength,
                    "a challenge's prompt is the event's text, within the bound");
        fuzz::check(challenge.echo == (message.echo == QLatin1String("true")),
                    "a challenge's echo is the event's");
    } catch (const EventFormatError &) {
    }
    return 0;
}
