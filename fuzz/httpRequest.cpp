// RequestParser::feed on an arbitrary byte stream, fed in pieces whose size the first byte picks,
// once with the dev backend's limits and once with tiny ones so the limit paths are reached too.
// It must end in NeedMore, or requests, or a failure with one of its documented statuses.

#include "fuzzCheck.h"
#include "http/requestParser.h"

#include <algorithm>

namespace {

bool isDocumentedFailure(int status) {
    return status == 400 || status == 413 || status == 414 || status == 431 || status == 501 || status == 505;
}

void parseStream(QByteArrayView stream, qsizetype piece, const ParseLimits &limits) {
    RequestParser parser(limits);
    QByteArray buffer;
    for (qsizetype fed = 0; fed < stream.size(); fed += piece) {
        buffer.append(stream.sliced(fed, std::min(piece, stream.size() - fed)));
        while (true) {
            const RequestParser::Status status = parser.feed(buffer);
            if (status == RequestParser::Status::Failed) {
                fuzz::check(isDocumentedFailure(parser.failureStatus()),
                            "failures carry a documented status");
                return;
            }
            if (status == RequestParser::Status::NeedMore)
                break;
            const HttpRequest request = parser.takeRequest();
            fuzz::check(request.body.size() <= limits.maxBody, "a body is never longer than the limit");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    const qsizetype piece = std::max<qsizetype>(1, data[0]);
    const QByteArrayView stream = fuzz::bytes(data + 1, size - 1);
    parseStream(stream, piece, ParseLimits{});
    parseStream(stream, piece, ParseLimits{64, 256, 4, 32});
    return 0;
}
