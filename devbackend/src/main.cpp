/*
 * Parses the command line, starts the backend and runs the event loop until a termination signal.
 * The exit code is 2 for bad arguments and 1 for a failed start.
 */
#include "app/appLogging.h"
#include "app/commandLine.h"
#include "app/devBackend.h"
#include "signalWatcher.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <cstdio>

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orbisgate-devbackend"));
    qSetMessagePattern(QStringLiteral("orbisgate-devbackend: %{message}"));

    QString error;
    bool helpAsked = false;
    const std::optional<Options> options =
        parseCommandLine(QCoreApplication::arguments(), &error, &helpAsked);
    if (!options) {
        // Help that was asked for is a success: it goes to stdout with code 0.
        std::fputs(qUtf8Printable(error + QLatin1Char('\n')), helpAsked ? stdout : stderr);
        return helpAsked ? 0 : 2;
    }

    SignalWatcher signalWatcher;
    if (!signalWatcher.isValid()) {
        qCCritical(lcApp, "cannot watch for SIGTERM and SIGINT");
        return 1;
    }
    // Declared after app, so it is destroyed first, while the application object still exists.
    DevBackend backend(*options);
    if (!backend.start(&error)) {
        qCCritical(lcApp).noquote() << error;
        return 1;
    }
    QObject::connect(&signalWatcher, &SignalWatcher::terminationRequested, &app, [](int signalNumber) {
        qCInfo(lcApp) << "stopping on signal" << signalNumber;
        // Only ends exec(), so main() returns normally and the destructors close the ports.
        QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}
