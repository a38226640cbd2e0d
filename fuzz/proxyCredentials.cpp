// ProxyCredentials::fromStored on arbitrary text read back from the keychain: it either gives
// nothing or a pair the host takes, and that pair is stored as exactly the text it was read from.

#include "proxyCredentials.h"

#include "fuzzCheck.h"

#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QString stored = QString::fromUtf8(fuzz::bytes(data, size));
    const std::optional<ProxyCredentials> pair = ProxyCredentials::fromStored(stored);
    if (!pair)
        return 0;
    fuzz::check(pair->problem() == ProxyCredentials::Problem::None,
                "a remembered pair is one the host takes");
    fuzz::check(pair->toStored() == stored, "a remembered pair is stored as the text it was read from");
    return 0;
}
