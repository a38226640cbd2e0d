#pragma once

#include "http/router.h"
#include "strictJson.h"

// Readers of a request's body and query for handlers. What is not as expected refuses the request
// (RouteRefusal) with HTTP 400 and the reason in the envelope's message.
namespace requestInput {

[[noreturn]] void refuse(int httpStatus, const QString &message);

StrictJsonObject body(const RouteContext &context);
// The same, with an empty body read as {}.
StrictJsonObject bodyOrEmpty(const RouteContext &context);
StrictQuery query(const RouteContext &context);
// Refuses the request when a member or parameter was missing, of the wrong type, or unknown.
void finish(StrictJsonObject &object);
void finish(StrictQuery &query);

} // namespace requestInput
