/*
 * Turns the text of a record's time into local time by reading it strictly from left to right.
 * toLocalRecordTime() moves one Reader over the date, then hands it to readClock() and
 * readOffset(), which go on where the last read stopped. The shape is checked while reading, the
 * ranges of date and clock afterwards on the numbers. Text that fails either check ends in
 * refuse(), whose MalformedRecord leaves through toLocalRecordTime().
 */
#include "recordTime.h"

#include "interface/interface.h"

#include <QDateTime>
#include <QTimeZone>

#include <optional>

namespace {

// Quotes at most the first 64 characters, so an overlong text cannot flood the log line that shows
// the message.
[[noreturn]] void refuse(const char *why, const QString &text) {
    throw MalformedRecord(std::string("time ") + why + ": " + text.left(64).toStdString());
}

// A left-to-right reader of the time text; every read either takes what it names or nothing.
class Reader {
public:
    explicit Reader(const QString &text) : m_text(text) {}

    bool atEnd() const { return m_at == m_text.size(); }
    // A null character at the end, which equals no separator and is no digit, so callers need no
    // end check of their own.
    QChar peek() const { return atEnd() ? QChar() : m_text.at(m_at); }

    bool take(QChar c) {
        if (peek() != c)
            return false;
        ++m_at;
        return true;
    }
    bool takeAnyOf(QLatin1StringView chars) {
        if (atEnd() || !chars.contains(peek()))
            return false;
        ++m_at;
        return true;
    }
    // Reads exactly count digits, ASCII ones only, and moves on only when all are there: "2024"
    // gives 2024, while "20a4" gives nullopt and leaves the position alone.
    std::optional<int> digits(int count) {
        if (m_at + count > m_text.size())
            return std::nullopt;
        int value = 0;
        for (int i = 0; i < count; ++i) {
            const QChar c = m_text.at(m_at + i);
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
            value = value * 10 + (c.unicode() - '0');
        }
        m_at += count;
        return value;
    }
    bool nextIsDigit() const { return peek() >= QLatin1Char('0') && peek() <= QLatin1Char('9'); }
    // The digits of a decimal fraction after its "." or ",", as a share of one (at most 9 digits).
    std::optional<double> fraction() {
        // No separator means no fraction, which is 0; a separator without a digit after it is an
        // error. ".25" adds 0.1 * 2 and 0.01 * 5.
        if (!takeAnyOf(QLatin1StringView(".,")))
            return 0.0;
        double value = 0;
        double scale = 0.1;
        int count = 0;
        while (nextIsDigit()) {
            if (++count > 9)
                return std::nullopt;
            value += scale * (m_text.at(m_at++).unicode() - '0');
            scale /= 10;
        }
        if (count == 0)
            return std::nullopt;
        return value;
    }

private:
    // A reference, so the text must outlive the reader.
    const QString &m_text;
    qsizetype m_at = 0;
};

struct Clock {
    int hour = 0;
    int minute = 0;
    int second = 0;
    double fractionOfLast = 0; // of the last part given, in that part's unit
    int parts = 1;             // 1: hour only, 2: to the minute, 3: to the second
};

// hh[:mm[:ss]] or hh[mm[ss]], with a fraction on the last part given. The form follows the
// first separator: "02:30" is extended, "0230" basic.
std::optional<Clock> readClock(Reader &reader) {
    Clock clock;
    const auto hour = reader.digits(2);
    if (!hour)
        return std::nullopt;
    clock.hour = *hour;
    const QChar separator = QLatin1Char(':');
    const bool extended = reader.peek() == separator;
    for (int *part : {&clock.minute, &clock.second}) {
        // The extended form asks for a colon before each further part, the basic form just for a
        // digit; anything else, such as a zone or a fraction, ends the loop. "02:3015" therefore
        // stops after the minute, and its "15" is refused later as surplus.
        if (extended ? !reader.take(separator) : !reader.nextIsDigit())
            break;
        const auto value = reader.digits(2);
        if (!value)
            return std::nullopt;
        *part = *value;
        ++clock.parts;
    }
    const auto fraction = reader.fraction();
    if (!fraction)
        return std::nullopt;
    clock.fractionOfLast = *fraction;
    return clock;
}

// Z, z, +hh, +hh:mm or +hhmm (or with "-"), as seconds east of UTC; nullopt without a zone.
std::optional<int> readOffset(Reader &reader, const QString &text) {
    if (reader.takeAnyOf(QLatin1StringView("Zz")))
        return 0;
    const bool east = reader.take(QLatin1Char('+'));
    if (!east && !reader.take(QLatin1Char('-')))
        return std::nullopt;
    const auto hours = reader.digits(2);
    if (!hours)
        refuse("has a malformed offset", text);
    int minutes = 0;
    // Minutes are optional, but once anything follows the hours two digits must come, so "+08:" is
    // refused.
    if (!reader.atEnd()) {
        reader.take(QLatin1Char(':'));
        const auto value = reader.digits(2);
        if (!value)
            refuse("has a malformed offset", text);
        minutes = *value;
    }
    if (*hours > 23 || minutes > 59)
        refuse("has an impossible offset", text);
    // "-0330" gives -(3 * 3600 + 30 * 60) = -12600.
    return (east ? 1 : -1) * (*hours * 3600 + minutes * 60);
}

} // namespace

QString toLocalRecordTime(const QString &text) {
    Reader reader(text);
    const auto year = reader.digits(4);
    if (!year)
        refuse("does not start with a four-digit year", text);
    const bool extended = reader.take(QLatin1Char('-'));
    const auto month = reader.digits(2);
    if (!month || (extended && !reader.take(QLatin1Char('-'))))
        refuse("has no calendar date", text);
    const auto day = reader.digits(2);
    if (!day)
        refuse("has no calendar date", text);
    if (!reader.takeAnyOf(QLatin1StringView("Tt ")))
        refuse("has no time of day", text);
    const std::optional<Clock> clock = readClock(reader);
    if (!clock)
        refuse("has a malformed time of day", text);
    const std::optional<int> offset = readOffset(reader, text);
    if (!reader.atEnd())
        refuse("has more after the time", text);

    QDate date(*year, *month, *day);
    if (!date.isValid() || clock->minute > 59 || clock->second > 60)
        refuse("is not a valid date and time", text);
    // 24:00 closes the day, so nothing may follow it; a leap second shows as the second before.
    const bool endOfDay = clock->hour == 24;
    if (endOfDay && (clock->minute != 0 || clock->second != 0 || clock->fractionOfLast != 0))
        refuse("is not a valid date and time", text);
    if (clock->hour > 24)
        refuse("is not a valid date and time", text);
    const int unit = clock->parts == 1 ? 3600 : clock->parts == 2 ? 60 : 1;
    // The fraction counts in the unit of the last part given: "02.5" is half of 3600 seconds, so
    // 02:30:00, and "02:30.5" adds 30 seconds. A fraction of a second is cut to 0.
    const int seconds = int(clock->fractionOfLast * unit);
    // QTime takes neither hour 24 nor second 60, so both are replaced; the day lost by 24 becoming
    // 0 is added to the date below.
    QTime time(endOfDay ? 0 : clock->hour, clock->minute, std::min(clock->second, 59));
    time = time.addSecs(seconds);
    if (endOfDay)
        date = date.addDays(1);

    QDateTime moment;
    if (!offset)
        moment = QDateTime(date, time, Qt::LocalTime);
    else if (*offset == 0)
        moment = QDateTime(date, time, Qt::UTC);
    else
        moment = QDateTime(date, time, QTimeZone(*offset));
    return moment.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
