#pragma once
#include "automationRequest.h"

#include <QJsonObject>

// Carries out one command on the application's window, as a user would: mouse presses at an
// item's centre, key presses into the focused item. Answers {"ok": true, ...} or
// {"ok": false, "error": "..."}.
QJsonObject runAutomationRequest(const AutomationRequest &request);
