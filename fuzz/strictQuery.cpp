// StrictQuery on an arbitrary raw query string, read the way the list endpoints read theirs.

#include "api/strictJson.h"
#include "fuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray rawQuery = fuzz::copy(data, size);
    QString error;
    std::optional<StrictQuery> query = StrictQuery::parse(rawQuery, &error);
    if (!query) {
        fuzz::check(!error.isEmpty(), "a refused query says why");
        return 0;
    }
    query->text(QStringLiteral("osType"));
    // This member is read only once has() reports it, while osType above is read without asking,
    // so both ways of treating an optional parameter are run.
    if (query->has(QStringLiteral("version")))
        query->text(QStringLiteral("version"));
    query->integer(QStringLiteral("size"), 1, 500);
    QString finishError;
    const bool finished = query->finish(&finishError);
    // Success must leave the error text empty and failure must fill it; either mismatch aborts.
    fuzz::check(finished == finishError.isEmpty(), "finish agrees with its error");
    return 0;
}
