// EventMessage::fromJson on whatever value the codec decodes from arbitrary bytes: it either
// throws EventFormatError or gives a message whose toJson reads back to the same message. A message
// read as a challenge either throws EventFormatError or gives a bounded prompt and the echo it says;
// read as a proxy question, it either throws or gives a bounded host, a port and the retry it says.

#include "eventMessage.h"
#include "hostChallenge.h"
#include "hostProxyQuestion.h"

#include "codec.h"
#include "fuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const channel::Expected<QVariant> value = channel::decodeValue(fuzz::bytes(data, size));
    if (!value)
        return 0;
    std::optional<EventMessage> read;
    try {
        read = EventMessage::fromJson(value.value());
    } catch (const EventFormatError &) {
        return 0;
    }
    const EventMessage &message = *read;
    fuzz::check(EventMessage::fromJson(QVariant::fromValue(message.toJson())) == message,
                "an event reads back from its own map");
    try {
        const HostProxyQuestion question = HostProxyQuestion::fromEvent(message);
        fuzz::check(question.server == message.server && !question.server.isEmpty() &&
                        question.server.size() <= HostProxyQuestion::kMaxServerLength,
                    "a proxy question's host is the event's, within the bound");
        fuzz::check(QString::number(question.port) == message.port && question.port != 0,
                    "a proxy question's port is the event's, as written");
        fuzz::check(question.kindName() == message.proxy, "a proxy question's kind is the event's");
        fuzz::check(question.retry == (message.retry == QLatin1String("true")),
                    "a proxy question's retry is the event's");
    } catch (const EventFormatError &) {
    }
    try {
        const HostChallenge challenge = HostChallenge::fromEvent(message);
        fuzz::check(challenge.text == message.text && challenge.text.size() <= HostChallenge::kMaxTextLength,
                    "a challenge's prompt is the event's text, within the bound");
        fuzz::check(challenge.echo == (message.echo == QLatin1String("true")),
                    "a challenge's echo is the event's");
    } catch (const EventFormatError &) {
    }
    return 0;
}
