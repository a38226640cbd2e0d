#pragma once

#include <QList>

#include <algorithm>
#include <cmath>

namespace benchRow {

// The sample at the given share of the sorted samples (nearest rank): 0.5 is the median, 0.99 the
// value that 99 % of the samples do not exceed.
inline double percentile(QList<double> samples, double share) {
    if (samples.isEmpty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const auto rank = qsizetype(std::ceil(share * double(samples.size())));
    return samples.at(std::clamp<qsizetype>(rank - 1, 0, samples.size() - 1));
}

} // namespace benchRow
