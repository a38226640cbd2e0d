// StrictJsonObject on an arbitrary request body, read the way the endpoints read theirs: a fixed
// set of members of each type, a nested object read the same way, then finish(). Whatever the
// body, the reader either reports an error text or has read every member.

#include "api/strictJson.h"
#include "fuzzCheck.h"

#include <limits>

namespace {

constexpr int kMaxDepth = 4;

void readObject(StrictJsonObject &object, int depth) {
    using Presence = StrictJsonObject::Presence;
    object.text(QStringLiteral("name"), Presence::Required, 16);
    object.text(QStringLiteral("note"), Presence::Optional);
    object.integer(QStringLiteral("count"), -(1LL << 53), 1LL << 53, Presence::Optional);
    object.integer(QStringLiteral("port"), 1, 65535, Presence::Optional);
    object.integer(QStringLiteral("wide"), std::numeric_limits<qint64>::min(),
                   std::numeric_limits<qint64>::max(), Presence::Optional);
    object.boolean(QStringLiteral("flag"), Presence::Optional);
    object.array(QStringLiteral("items"), Presence::Optional);
    object.accept(QStringLiteral("extra"));
    const std::optional<QJsonObject> nested = object.object(QStringLiteral("nested"), Presence::Optional);
    if (nested && depth < kMaxDepth) {
        StrictJsonObject inner(*nested);
        readObject(inner, depth + 1);
        QString innerError;
        if (!inner.finish(&innerError))
            object.reject(innerError);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray body = fuzz::copy(data, size);
    QString error;
    std::optional<StrictJsonObject> object = StrictJsonObject::parse(body, &error);
    if (!object) {
        fuzz::check(!error.isEmpty(), "a refused body says why");
        return 0;
    }
    readObject(*object, 0);
    QString finishError;
    const bool finished = object->finish(&finishError);
    fuzz::check(finished == finishError.isEmpty() && finished == !object->failed(),
                "finish agrees with its error");
    return 0;
}
