#pragma once
#include "buildSettings.h"

#include <QString>

// The client's own version: sent with the login, the version check and the log upload, and shown
// on the login screen, the connect screen and the side navigation.
inline const QString appVersion = QString::fromLatin1(BuildSettings::version);
