#pragma once
#include <QString>

// Reads an ISO 8601 date and time (a blank may stand for the T; "Z" or an offset makes it UTC,
// none makes it local time) and writes it in local time as "yyyy-MM-dd HH:mm:ss", the fraction
// of the second cut off. Throws MalformedRecord when the text is not such a time.
QString toLocalRecordTime(const QString &text);
