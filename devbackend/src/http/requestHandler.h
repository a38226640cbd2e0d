#pragma once

#include "httpRequest.h"
#include "httpResponse.h"

#include <QHostAddress>
#include <QString>
#include <optional>

// How one request is to be answered. The default is "answer it now".
struct ReplyPlan {
    int delayMs = 0;
    // Drop the connection with a TCP reset instead of answering.
    bool reset = false;
    // A fixed answer in place of the real one; the request is then not processed.
    std::optional<HttpResponse> response;
};

class RequestHandler {
public:
    virtual ~RequestHandler() = default;

    virtual ReplyPlan plan(const HttpRequest &request, const QHostAddress &peer) = 0;
    // Processes the request; called after the plan's delay, unless the plan answered or reset.
    virtual HttpResponse answer(const HttpRequest &request, const QHostAddress &peer) = 0;
    // The answer to a request that could not be parsed.
    virtual HttpResponse failure(int status, const QString &reason) = 0;
};
