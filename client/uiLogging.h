#pragma once

#include <QLoggingCategory>

// orbisgate.client.ui: the main window: shown, hidden to the tray, brought forward.
Q_DECLARE_LOGGING_CATEGORY(lcUi)
