// A burst of 1,000 LogManager.info calls until all are stored, in order and within the cap, next
// to the floor: the same entries written as the whole list once per call through QSettings alone.

#include "components/logManager.h"
#include "components/preferenceStore.h"
#include "gbenchRows.h"
#include "testSupport.h"

#include <QGuiApplication>
#include <QSettings>

using namespace TestSupport;

namespace {

constexpr int kBurst = 1000;
const QString kLogKey = QStringLiteral("SPKey_FLUTTERLOG");

// The index at the end makes each text distinct, so the last call of a burst can be recognised by
// its ending, "#999".
QString line(int i) {
    return QStringLiteral(
               "description：connect\nbaseUrl：https://localhost/proxy\npath：/vpn/count\ncode：0 #%1")
        .arg(i);
}

// As LogManager stores one: the date, the system and the text.
QString storedEntry(int i) {
    return QStringLiteral(
               "Date：2024-01-15 10:30:00.123456\nSysVersion: Debian GNU/Linux 12 (bookworm)\nContent-->\n") +
           line(i);
}

// Each call reads the whole list, appends one entry, trims it and sets it again, so one iteration
// covers kBurst such rounds. The closing sync() keeps the write to storage inside the measured
// time.
void BM_QSettingsListPerCall(benchmark::State &state) {
    const QString scope = uniqueScope(QStringLiteral("bench-log-floor"));
    for (auto _ : state) {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, scope, scope);
        settings.remove(kLogKey);
        for (int i = 0; i < kBurst; ++i) {
            QStringList list = settings.value(kLogKey).toStringList();
            list.append(storedEntry(i));
            // The same cap and drop size as LogManager, so that both lists stay comparable in
            // length.
            if (list.size() > LogManager::cap)
                list.remove(0, LogManager::dropOnOverflow);
            settings.setValue(kLogKey, list);
        }
        settings.sync();
    }
}
BENCHMARK(BM_QSettingsListPerCall)->Unit(benchmark::kMillisecond);

// Clearing the previous burst's entries is left out of the timing. Reading the list back and
// flushing the store are timed, to match the sync() in the floor.
void BM_LogManagerBurst(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        run([]() -> QCoro::Task<> {
            PreferenceStore *prefs = co_await PreferenceStore::handle();
            prefs->remove(kLogKey);
        }());
        state.ResumeTiming();
        for (int i = 0; i < kBurst; ++i)
            LogManager::info(line(i));
        const QStringList stored = run(LogManager::getLogList());
        run([]() -> QCoro::Task<> { (co_await PreferenceStore::handle())->flush(); }());
        // A list over the cap, or one whose last entry is not call 999, ends the benchmark with an
        // error instead of a time.
        if (stored.size() > LogManager::cap || !stored.constLast().endsWith(line(kBurst - 1))) {
            state.SkipWithError("the burst was not stored in order within the cap");
            return;
        }
    }
}
// The unit also sets what the reporter collects: its times come out in milliseconds, as the row in
// main() labels them.
BENCHMARK(BM_LogManagerBurst)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    // A scope of its own keeps the burst away from other stored preferences.
    startProcess(freshSettings(uniqueScope(QStringLiteral("bench-log")), 1.0));
    benchRow::CollectingReporter reporter;
    benchRow::runInterleaved(reporter, argc, argv, 7);
    benchRow::ratioRow(QStringLiteral("1,000 LogManager.info in one burst"),
                       reporter.times("BM_QSettingsListPerCall"), reporter.times("BM_LogManagerBurst"), "ms",
                       1.5);
    stopProcess();
    return 0;
}
