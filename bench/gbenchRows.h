#pragma once

// Google Benchmark runs collected by name, so that a program can print its table rows from the
// repetitions it ran (interleaved with --benchmark_enable_random_interleaving).

#include "benchRow.h"

#include <benchmark/benchmark.h>

#include <QHash>

#include <iostream>

namespace benchRow {

class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                const QString name = QString::fromStdString(run.run_name.function_name);
                m_times[name] << run.GetAdjustedRealTime();
                m_cpuTimes[name] << run.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Per-iteration real times of one benchmark, in its time unit (nanoseconds unless set).
    QList<double> times(const char *benchmark) const { return m_times.value(QLatin1String(benchmark)); }
    // The same in CPU time of this process: what a rate costs when other work shares the machine.
    QList<double> cpuTimes(const char *benchmark) const { return m_cpuTimes.value(QLatin1String(benchmark)); }

private:
    QHash<QString, QList<double>> m_times;
    QHash<QString, QList<double>> m_cpuTimes;
};

// Runs the benchmarks with the given repetitions in random interleaving, reporting to the console.
inline void runInterleaved(CollectingReporter &reporter, int &argc, char **argv, int repetitions) {
    std::vector<std::string> arguments(argv, argv + argc);
    arguments.push_back("--benchmark_repetitions=" + std::to_string(repetitions));
    arguments.push_back("--benchmark_enable_random_interleaving=true");
    std::vector<char *> pointers;
    for (std::string &argument : arguments)
        pointers.push_back(argument.data());
    int count = int(pointers.size());
    benchmark::Initialize(&count, pointers.data());
    // Google Benchmark's own report goes to stderr; stdout carries the table rows only.
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}

} // namespace benchRow
