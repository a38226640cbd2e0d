// RequestParser::feed on an arbitrary byte stream, fed in pieces whose size the first byte picks,
// once with the dev backend's limits and once with tiny ones so the limit paths are reached too.
// It must end in NeedMore, or requests, or a failure with one of its documented statuses.

#include "fuzzCheck.h"
#include "http/requestParser.h"

namespace {

bool isDocumentedFailure(int status) {
    return status == 400 || status == 413 || status == 414 || status == 431 || status == 501 || status == 505;
}

void parseStream(const std::uint8_t *data, std::size_t size, const ParseLimits &limits) {
    RequestParser parser(limits);
    QByteArray buffer;
    fuzz::feedInPieces(data, size, [&](QByteArrayView piece) {
        buffer.append(piece);
        while (true) {
            const RequestParser::Status status = parser.feed(buffer);
            if (status == RequestParser::Status::Failed) {
                fuzz::check(isDocumentedFailure(parser.failureStatus()),
                            "failures carry a documented status");
                return false;
            }
            if (status == RequestParser::Status::NeedMore)
                return true;
            const HttpRequest request = parser.takeRequest();
            fuzz::check(request.body.size() <= limits.maxBody, "a body is never longer than the limit");
        }
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    parseStream(data, size, ParseLimits{});
    parseStream(data, size, ParseLimits{64, 256, 4, 32});
    return 0;
}
