// FrameReader on an arbitrary byte stream, fed in pieces whose size the first byte picks. Every
// frame it yields must encode back to a frame that reads the same; once broken, it stays broken.

#include "frame.h"
#include "fuzzCheck.h"

namespace {

bool sameFrame(const channel::Frame &a, const channel::Frame &b) {
    return a.kind == b.kind && a.id == b.id && a.channel == b.channel && a.payload == b.payload;
}

void checkRoundTrip(const channel::Frame &frame) {
    const channel::Expected<QByteArray> encoded = channel::encodeFrame(frame);
    fuzz::check(encoded.ok(), "a read frame encodes");
    channel::FrameReader reader;
    reader.feed(encoded.value());
    const channel::Expected<std::optional<channel::Frame>> again = reader.next();
    fuzz::check(again.ok() && again.value() && sameFrame(*again.value(), frame),
                "an encoded frame reads back");
    fuzz::check(reader.buffered() == 0, "an encoded frame is read whole");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    channel::FrameReader reader;
    fuzz::feedInPieces(data, size, [&reader](QByteArrayView piece) {
        reader.feed(piece);
        while (true) {
            const channel::Expected<std::optional<channel::Frame>> next = reader.next();
            if (!next) {
                fuzz::check(!reader.next().ok(), "a broken stream stays broken");
                return false;
            }
            if (!next.value())
                return true;
            checkRoundTrip(*next.value());
        }
    });
    return 0;
}
