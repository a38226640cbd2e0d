#pragma once

// One row of the `./dev bench` table: every benchmark program prints its rows as tab-separated
// lines "ROW  figure  floor  measured  ratio  target  verdict  spread", and the script collects them.

#include <QList>
#include <QString>

#include <algorithm>
#include <cstdio>

namespace benchRow {

inline double median(QList<double> values) {
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 ? values.at(middle) : (values.at(middle - 1) + values.at(middle)) / 2;
}

// The spread of repeated measurements: their range as a share of their median.
inline QString spread(const QList<double> &values) {
    if (values.size() < 2)
        return QStringLiteral("n=%1").arg(values.size());
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    const double middle = median(values);
    const double percent = middle != 0 ? 100.0 * (*high - *low) / middle : 0.0;
    return QStringLiteral("±%1% n=%2").arg(percent / 2, 0, 'f', 1).arg(values.size());
}

inline void print(const QString &figure, const QString &floor, const QString &measured, const QString &ratio,
                  const QString &target, bool pass, const QString &spreadText) {
    const QString line = QStringList{QStringLiteral("ROW"),
                                     figure,
                                     floor,
                                     measured,
                                     ratio,
                                     target,
                                     pass ? QStringLiteral("pass") : QStringLiteral("FAIL"),
                                     spreadText}
                             .join(QLatin1Char('\t'));
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

inline void skipped(const QString &figure, const QString &target, const QString &why) {
    const QString line = QStringList{QStringLiteral("ROW"),
                                     figure,
                                     QStringLiteral("-"),
                                     QStringLiteral("-"),
                                     QStringLiteral("-"),
                                     target,
                                     QStringLiteral("skipped (%1)").arg(why),
                                     QStringLiteral("-")}
                             .join(QLatin1Char('\t'));
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Times as Google Benchmark reports them (ns), divided into the row's unit.
inline QList<double> dividedBy(const QList<double> &values, double divisor) {
    QList<double> divided;
    divided.reserve(values.size());
    for (double value : values)
        divided << value / divisor;
    return divided;
}

inline QString number(double value, const char *unit, int decimals = 2) {
    return QStringLiteral("%1 %2").arg(value, 0, 'f', decimals).arg(QLatin1String(unit));
}

// A figure that may be at most `limit` times its floor.
inline void ratioRow(const QString &figure, const QList<double> &floors, const QList<double> &measured,
                     const char *unit, double limit) {
    const double floor = median(floors);
    const double value = median(measured);
    const double ratio = floor > 0 ? value / floor : 0;
    print(figure, number(floor, unit) + QLatin1Char(' ') + spread(floors), number(value, unit),
          QStringLiteral("%1x").arg(ratio, 0, 'f', 2), QStringLiteral("<= %1x").arg(limit), ratio <= limit,
          spread(measured));
}

} // namespace benchRow
