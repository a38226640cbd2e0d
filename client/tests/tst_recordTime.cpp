/*
 * Checks toLocalRecordTime against a table of accepted date-time texts and a table of refused
 * ones. Qt Test runs each test function once for every row that its _data partner adds, so a new
 * case is one more row and needs no new test code. Accepted rows pair an input with the exact
 * local text expected, always "yyyy-MM-dd hh:mm:ss" without a fraction or zone. Refused rows hold
 * only the input, since for them the one right outcome is a MalformedRecord exception.
 */
#include "interface/interface.h"
#include "model/recordTime.h"

#include <QTest>

// Runs with TZ=Asia/Shanghai (UTC+8, no daylight saving), so every expected text is a literal.
class TestRecordTime : public QObject {
    Q_OBJECT

private slots:
    // The column names and types here must match the QFETCH lines of readsEveryDateTimeForm, as Qt
    // Test looks the values up by name at run time.
    void readsEveryDateTimeForm_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("local");
        // Extended forms, to the second, the minute and the hour.
        QTest::newRow("seconds, Z") << "2024-01-15T02:30:00Z"
                                    << "2024-01-15 10:30:00";
        QTest::newRow("minutes, Z") << "2024-01-15T02:30Z"
                                    << "2024-01-15 10:30:00";
        QTest::newRow("hour only, Z") << "2024-01-15T02Z"
                                      << "2024-01-15 10:00:00";
        QTest::newRow("lower-case t and z") << "2024-01-15t02:30:00z"
                                            << "2024-01-15 10:30:00";
        QTest::newRow("blank for T") << "2024-01-15 02:30:00Z"
                                     << "2024-01-15 10:30:00";
        // Fractions, with a point or a comma, on whichever part comes last.
        QTest::newRow("fraction of a second") << "2024-01-15T02:30:59.999999999Z"
                                              << "2024-01-15 10:30:59";
        // The half second is dropped, not rounded up, just as 59.999999999 above stays at 59.
        QTest::newRow("comma fraction") << "2024-01-15T02:30:00,5Z"
                                        << "2024-01-15 10:30:00";
        // The fraction belongs to the minute here: 0.5 of 60 seconds gives 02:30:30Z, which is
        // 10:30:30 local.
        QTest::newRow("fraction of a minute") << "2024-01-15T02:30.5Z"
                                              << "2024-01-15 10:30:30";
        // 0.25 of an hour is 15 minutes, so this is 02:15Z and 10:15 local.
        QTest::newRow("fraction of an hour") << "2024-01-15T02,25Z"
                                             << "2024-01-15 10:15:00";
        // Offsets in every form; none at all is local time.
        QTest::newRow("offset +hh:mm") << "2024-01-15T10:30:00+08:00"
                                       << "2024-01-15 10:30:00";
        QTest::newRow("offset +hhmm") << "2024-01-15T10:30:00+0800"
                                      << "2024-01-15 10:30:00";
        QTest::newRow("offset +hh") << "2024-01-15T10:30:00+08"
                                    << "2024-01-15 10:30:00";
        // A negative offset is added to reach UTC: 00:00 at -05:30 is 05:30Z, and eight hours more
        // give 13:30.
        QTest::newRow("negative offset") << "2024-01-15T00:00:00-05:30"
                                         << "2024-01-15 13:30:00";
        QTest::newRow("no zone is local") << "2024-01-15T10:30:00"
                                          << "2024-01-15 10:30:00";
        QTest::newRow("no zone, fraction") << "2024-01-15 10:30:00.123"
                                           << "2024-01-15 10:30:00";
        // Basic forms, and a basic time with an extended offset.
        QTest::newRow("basic") << "20240115T023000Z"
                               << "2024-01-15 10:30:00";
        QTest::newRow("basic, minutes") << "20240115T0230Z"
                                        << "2024-01-15 10:30:00";
        // 02:30:00.25 at +01:00 is 01:30:00.25Z, so local time is 09:30:00 once the fraction is
        // dropped.
        QTest::newRow("basic, fraction") << "20240115T023000,25+0100"
                                         << "2024-01-15 09:30:00";
        QTest::newRow("basic time, extended offset") << "20240115T0230+08:00"
                                                     << "2024-01-15 02:30:00";
        // The edges of the day and the calendar.
        QTest::newRow("24:00 ends the day") << "2024-01-15T24:00Z"
                                            << "2024-01-16 08:00:00";
        // Hour 24 is midnight of the next day, here 2025-01-01T00:00Z, so the carry has to pass
        // through day, month and year. A fraction of zero is still accepted with it.
        QTest::newRow("24:00:00.0") << "2024-12-31T24:00:00.0Z"
                                    << "2025-01-01 08:00:00";
        // Second 60 is shown as second 59 and does not roll over into 08:00:00.
        QTest::newRow("leap second") << "2016-12-31T23:59:60Z"
                                     << "2017-01-01 07:59:59";
        QTest::newRow("leap day") << "2024-02-29T12:00:00Z"
                                  << "2024-02-29 20:00:00";
        // The eight hours to local time alone move 20:00Z to 04:00 of the next day, and so into
        // the next year.
        QTest::newRow("across the year") << "2023-12-31T20:00:00Z"
                                         << "2024-01-01 04:00:00";
    }
    void readsEveryDateTimeForm() {
        QFETCH(QString, text);
        QFETCH(QString, local);
        QCOMPARE(toLocalRecordTime(text), local);
    }

    // Many rows sit just past a limit that the accepted rows reach: 24:00 passes but 24:30 and
    // 24:00:00.5 do not, second 60 passes but 61 does not, and nine fraction digits pass but ten
    // do not. Others mix basic and extended dates, leave out a digit or add blanks around the
    // text.
    void refusesWhatIsNotADateAndTime_data() {
        QTest::addColumn<QString>("text");
        for (const char *text : {"",
                                 "abc",
                                 "2024-01-15",
                                 "20240115",
                                 "2024-01-15T",
                                 "2024-01-15T2:30Z",
                                 "2024-01-15T02:3Z",
                                 "2024-01-15T02:30:0Z",
                                 "2024-1-15T02:30Z",
                                 "24-01-15T02:30Z",
                                 "2024-0115T02:30Z",
                                 "202401-15T02:30Z",
                                 "2024-015T02:30Z",
                                 "2024-W03-1T02:30Z",
                                 "2024-02-30T00:00:00Z",
                                 "2023-02-29T00:00:00Z",
                                 "2024-13-01T00:00:00Z",
                                 "2024-01-15T25:00Z",
                                 "2024-01-15T24:30Z",
                                 "2024-01-15T24:00:00.5Z",
                                 "2024-01-15T10:60Z",
                                 "2024-01-15T10:30:61Z",
                                 "2024-01-15T10:30:00.Z",
                                 "2024-01-15T10:30:00.1234567890Z",
                                 "2024-01-15T10:30:00+24:00",
                                 "2024-01-15T10:30:00+08:60",
                                 "2024-01-15T10:30:00+8",
                                 "2024-01-15T10:30:00+08:0",
                                 "2024-01-15T10:30:00+08:00:00",
                                 "2024-01-15T10:30:00ZZ",
                                 "2024-01-15T10:30:00 Z",
                                 "2024-01-15T10:30:00UTC",
                                 " 2024-01-15T10:30Z",
                                 "2024-01-15T10:30Z ",
                                 "2024-01-15_10:30Z",
                                 "0000-01-01T00:00:00Z",
                                 "+2024-01-15T10:30Z",
                                 "２０２４-01-15T10:30Z",
                                 "2024-01-15T10:30:00\u2212"
                                 "08:00"}) {
            // The input doubles as the row name, so a failure report shows which text was at
            // fault. Decoding as UTF-8 turns the full-width digits and the U+2212 minus into
            // single characters, which must not pass for ASCII digits or a hyphen.
            QTest::newRow(text) << QString::fromUtf8(text);
        }
    }
    void refusesWhatIsNotADateAndTime() {
        QFETCH(QString, text);
        // Returning any text fails the row, and so does throwing an exception of an unrelated
        // type.
        QVERIFY_THROWS_EXCEPTION(MalformedRecord, toLocalRecordTime(text));
    }
};

// The guiless main creates a QCoreApplication, so this test runs without a display.
QTEST_GUILESS_MAIN(TestRecordTime)
#include "tst_recordTime.moc"
