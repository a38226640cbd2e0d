// rtnetlink datagrams as the host's network watch reads them, and the view's decisions on them.
// What the parser accepts holds only well-formed fields; what it refuses, it refuses whole.

#include "fuzzCheck.h"
#include "network/netlinkMessages.h"
#include "network/networkView.h"

#include <sys/socket.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const NetlinkParse parse = parseNetlinkDatagram(fuzz::bytes(data, size));
    fuzz::check(parse.error.isEmpty() || parse.messages.isEmpty(), "a refused datagram yields no message");
    fuzz::check(!parse.error.isEmpty() || size == 0 || !parse.messages.isEmpty(),
                "an accepted datagram that is not empty yields a message");
    // Every message takes at least its 16-byte header.
    fuzz::check(parse.messages.size() <= qsizetype(size / 16), "no more messages than headers");
    NetworkView view(QStringLiteral("orbisgate0"));
    for (const NetlinkMessage &message : parse.messages) {
        if (message.kind == NetlinkMessage::Kind::Link) {
            fuzz::check(message.interfaceIndex > 0, "a link has an index");
            fuzz::check(message.interfaceName.size() < 16, "a link name fits IFNAMSIZ");
        }
        if (message.kind == NetlinkMessage::Kind::Address)
            fuzz::check(
                (message.family == AF_INET && message.address.size() == 4 && message.prefixLength <= 32) ||
                    (message.family == AF_INET6 && message.address.size() == 16 &&
                     message.prefixLength <= 128),
                "an address fits its family");
        if (message.kind == NetlinkMessage::Kind::Route)
            fuzz::check(message.destinationLength <= (message.family == AF_INET ? 32 : 128),
                        "a route's destination fits its family");
        if (const std::optional<NetworkChange> change = view.apply(message))
            fuzz::check(!change->description.isEmpty(), "a change says what changed");
    }
    return 0;
}
