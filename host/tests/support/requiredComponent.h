#pragma once

#include <QStandardPaths>
#include <QString>
#include <QTest>

#include <unistd.h>

// A test that needs a real component (root, the tunnel lab, setpriv, a group) skips with the
// reason on a developer's machine that lacks it, and fails with the reason in CI (CI=true), where
// every component is there and a skip would only hide what was never tested.
// `missing` is empty when the component is there.
#define ORBISGATE_REQUIRE_COMPONENT(missing)                                                                 \
    do {                                                                                                     \
        const QString orbisgateMissing_ = (missing);                                                         \
        if (!orbisgateMissing_.isEmpty()) {                                                                  \
            if (qEnvironmentVariable("CI") == QLatin1String("true"))                                         \
                QFAIL(qPrintable(QStringLiteral("missing in CI: ") + orbisgateMissing_));                    \
            QSKIP(qPrintable(orbisgateMissing_));                                                            \
        }                                                                                                    \
    } while (false)

namespace TestSupport {

// Why running processes as another user is impossible here, or empty when it is possible.
inline QString otherUserUnavailable() {
    if (::geteuid() != 0)
        return QStringLiteral("needs root to run a process as another user with setpriv");
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        return QStringLiteral("setpriv (util-linux) is not installed");
    return {};
}

} // namespace TestSupport
