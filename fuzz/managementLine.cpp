// openvpn's management lines and the quoting of answers on arbitrary text.

#include "drivers/managementLine.h"
#include "fuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    const std::optional<ManagementLine> line = parseManagementLine(text);
    if (line && line->kind == ManagementLine::Kind::ByteCount) {
        fuzz::check(text.startsWith(QLatin1String(">BYTECOUNT:")), "byte counts come from >BYTECOUNT");
    }
    if (const std::optional<QString> quoted = quoteManagementArgument(text)) {
        fuzz::check(quoted->startsWith(QLatin1Char('"')) && quoted->endsWith(QLatin1Char('"')), "quoted");
        for (const QChar c : *quoted) {
            fuzz::check(c.unicode() >= 0x20 && c.unicode() != 0x7f, "no control character survives quoting");
        }
    }
    return 0;
}
