#pragma once

#include <QLoggingCategory>

// orbisgate.client.store: the preference store (QSettings) and the credential store (the
// keychain): reads and writes that fail. Never a stored value, only its key.
Q_DECLARE_LOGGING_CATEGORY(lcStore)
