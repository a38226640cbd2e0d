// A backend answer as the client reads it: the first line of the input is the Content-Type
// header, the rest the body. A JSON type gives an object or an array only when the body parses;
// everything else is the body as text. The envelope's members read from whatever came out.

#include "components/answerBody.h"
#include "components/api.h"
#include "fuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray input = fuzz::copy(data, size);
    const qsizetype lineEnd = input.indexOf('\n');
    const QByteArray contentType = lineEnd < 0 ? QByteArray() : input.left(lineEnd);
    const QByteArray body = lineEnd < 0 ? input : input.mid(lineEnd + 1);

    ApiAnswer answer;
    answer.statusCode = 200;
    answer.body = decodeAnswerBody(body, contentType);
    fuzz::check(answer.body.isObject() || answer.body.isArray() || answer.body.isString(),
                "a body is an object, an array or a text");
    if (answer.body.isString())
        fuzz::check(answer.body.toString() == QString::fromUtf8(body), "a text body is the bytes as UTF-8");
    else
        fuzz::check(!body.isEmpty(), "an empty body never decodes as JSON");
    // The envelope's members of a body that is not an object are undefined.
    if (!answer.body.isObject())
        fuzz::check(answer.code().isUndefined() && answer.msg().isUndefined() && answer.data().isUndefined(),
                    "only an object has envelope members");
    return 0;
}
