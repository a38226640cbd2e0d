#pragma once
#include <QString>

// Reads an ISO 8601 calendar date with a time of day and writes it in local time as
// "yyyy-MM-dd HH:mm:ss", the fraction of the second cut off.
// Read: the extended form (2024-01-15T02:30:00) and the basic form (20240115T023000); "T", "t"
// or a blank between date and time; the time to the hour, minute or second, with a decimal
// fraction ("." or ",") on its last part; 24:00 as the end of the day and :60 as a leap second
// (shown as :59); then "Z", "z" or an offset (+08, +08:00, +0800) for a time in that zone, or
// nothing for local time. Throws MalformedRecord for anything else, a bare date included.
QString toLocalRecordTime(const QString &text);
