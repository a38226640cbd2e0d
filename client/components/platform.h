#pragma once
#include <QString>

// The one place that knows which platform the client runs on: the backend's version policy,
// downloads and records are per platform.
namespace Platform {
#if defined(Q_OS_MACOS)
inline const QString osType = QStringLiteral("macos");
inline const QString unknownClientId = QStringLiteral("macosUnknow");
#else
inline const QString osType = QStringLiteral("linux");
inline const QString unknownClientId = QStringLiteral("linuxUnknow");
#endif
} // namespace Platform
