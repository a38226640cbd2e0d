#pragma once

#include <QLoggingCategory>

// orbisgate.devbackend.app: the dev backend's start, seed, storage failures and stop.
Q_DECLARE_LOGGING_CATEGORY(lcApp)
