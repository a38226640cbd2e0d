/*
 * Turns the failures of the strict readers into thrown refusals, so a handler's code after a call
 * runs only on accepted input. A handler opens the body or query, reads what it expects, and then
 * calls finish, which reports the first error met on the way.
 */
#include "requestInput.h"

#include "envelope.h"

namespace requestInput {

void refuse(int httpStatus, const QString &message) {
    throw RouteRefusal{envelope::error(httpStatus, message)};
}

StrictJsonObject body(const RouteContext &context) {
    QString error;
    std::optional<StrictJsonObject> object = StrictJsonObject::parse(context.request.body, &error);
    if (!object) {
        refuse(400, error);
    }
    // refuse() does not return, so the optional holds a value here.
    return std::move(*object);
}

StrictJsonObject bodyOrEmpty(const RouteContext &context) {
    // Only a body of zero length counts as empty; one of blanks still goes to the JSON parser.
    return context.request.body.isEmpty() ? StrictJsonObject(QJsonObject()) : body(context);
}

StrictQuery query(const RouteContext &context) {
    QString error;
    std::optional<StrictQuery> parsed = StrictQuery::parse(context.request.query, &error);
    if (!parsed) {
        refuse(400, error);
    }
    return std::move(*parsed);
}

void finish(StrictJsonObject &object) {
    QString error;
    if (!object.finish(&error)) {
        refuse(400, error);
    }
}

void finish(StrictQuery &query) {
    QString error;
    if (!query.finish(&error)) {
        refuse(400, error);
    }
}

} // namespace requestInput
