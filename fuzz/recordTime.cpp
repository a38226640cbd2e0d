// A record's time text as the backend sends it: either MalformedRecord, or the local time in the
// one fixed form "yyyy-MM-dd HH:mm:ss" (an offset at either end of the calendar may carry the year
// to 10000 or before year 1, which Qt writes with a fifth digit or a sign).

#include "model/recordTime.h"
#include "fuzzCheck.h"
#include "interface/interface.h"

#include <QRegularExpression>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const QRegularExpression localForm(QStringLiteral(R"(^-?\d{4,5}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$)"));
    QString written;
    try {
        written = toLocalRecordTime(QString::fromUtf8(fuzz::bytes(data, size)));
    } catch (const MalformedRecord &) {
        return 0;
    }
    fuzz::check(localForm.match(written).hasMatch(), "a read time is written in the local form");
    return 0;
}
