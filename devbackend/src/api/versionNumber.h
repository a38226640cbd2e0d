#pragma once

#include <QList>
#include <QString>
#include <optional>

// Dotted version numbers such as "24.1.1": one to four parts of at most six digits each.
// Missing parts count as zero, so "24.1" equals "24.1.0".
namespace versionNumber {

std::optional<QList<int>> parse(const QString &text);
// Negative, zero or positive as a is older than, equal to or newer than b.
int compare(const QList<int> &a, const QList<int> &b);

} // namespace versionNumber
