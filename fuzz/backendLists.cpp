// The backend's list answers: any JSON the network delivers, read the way the client reads its
// server and record lists. ServerItem and RecordItem either throw MalformedRecord or give a record.

#include "fuzzCheck.h"
#include "interface/interface.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// The entries the client would look at: data.serverList, data itself, or a bare array.
QJsonArray entriesOf(const QJsonDocument &document) {
    if (document.isArray())
        return document.array();
    const QJsonValue answerData = document.object().value(QLatin1String("data"));
    const QJsonValue serverList = answerData.toObject().value(QLatin1String("serverList"));
    return serverList.isArray() ? serverList.toArray() : answerData.toArray();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QJsonDocument document = QJsonDocument::fromJson(fuzz::copy(data, size));
    for (const QJsonValue &entry : entriesOf(document)) {
        try {
            ServerItem::fromJson(entry);
        } catch (const MalformedRecord &) {
        }
        try {
            RecordItem::fromJson(entry);
        } catch (const MalformedRecord &) {
        }
    }
    return 0;
}
