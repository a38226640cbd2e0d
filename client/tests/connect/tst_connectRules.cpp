#include "Screens/Connect/index.h"
#include "model/Info.h"
#include "testSupport.h"

#include <QTest>

using namespace TestSupport;

// The connect screen's pure rules: rates, time text, width scaling, record rows, and the events
// that are dropped outside the connected state.
class TestConnectRules : public QObject {
    Q_OBJECT

private slots:
    void byteProcess_data()
    {
        QTest::addColumn<double>("counter");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("unit");
        QTest::newRow("0") << 0.0 << "0.0" << "b/s";
        QTest::newRow("negative") << -5.0 << "0.0" << "b/s";
        QTest::newRow("100") << 100.0 << "300.0" << "b/s";
        QTest::newRow("341 stays below 1024") << 341.0 << "1023.0" << "b/s";
        QTest::newRow("512") << 512.0 << "1.5" << "Kb/s";
        QTest::newRow("exactly 1024 stays") << 1024.0 / 3 << "1024.0" << "b/s";
        QTest::newRow("mega") << 2.0 * 1024 * 1024 / 3 << "2.0" << "Mb/s";
        QTest::newRow("giga") << 1024.0 * 1024 * 1024 << "3.0" << "Gb/s";
        QTest::newRow("past giga grows") << 1024.0 * 1024 * 1024 * 1024 << "3072.0" << "Gb/s";
    }
    void byteProcess()
    {
        QFETCH(double, counter);
        QFETCH(QString, value);
        QFETCH(QString, unit);
        const Rate rate = ConnectScreenState::byteProcess(counter * 3.0);
        QCOMPARE(rate.value, value);
        QCOMPARE(rate.unit, unit);
        QCOMPARE(rate.toString(), "{value:" + value + ",unit:" + unit + "}");
    }

    void timeToString_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "00";
        QTest::newRow("7") << 7 << "07";
        QTest::newRow("10") << 10 << "10";
        QTest::newRow("125") << 125 << "125";
    }
    void timeToString()
    {
        QFETCH(int, n);
        QFETCH(QString, text);
        QCOMPARE(ConnectScreenState::timeToString(n), text);
    }

    void setRpx_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("scaled");
        QTest::newRow("300 wide, 90") << 300.0 << 90.0 << 67.5;
        QTest::newRow("300 wide, 130") << 300.0 << 130.0 << 97.5;
        QTest::newRow("500 wide, 90") << 500.0 << 90.0 << 90.0;
        QTest::newRow("500 wide, 130") << 500.0 << 130.0 << 130.0;
        QTest::newRow("333 wide, 11 truncated") << 333.0 << 11.0 << 9.15;
    }
    void setRpx()
    {
        QFETCH(double, width);
        QFETCH(double, size);
        QFETCH(double, scaled);
        QCOMPARE(ConnectScreenState::setRpx(size, width), scaled);
    }

    void recordRowCount_data()
    {
        QTest::addColumn<double>("height");
        QTest::addColumn<int>("rows");
        QTest::newRow("650") << 650.0 << 2;
        QTest::newRow("600") << 600.0 << 1;
        QTest::newRow("500") << 500.0 << 0;
    }
    void recordRowCount()
    {
        QFETCH(double, height);
        QFETCH(int, rows);
        QCOMPARE(std::max(0, ConnectScreenState::recordRowCount(height, 56, 0)), rows);
    }

    void flowAndDurationOnlyWhileConnected()
    {
        startProcess(freshSettings(uniqueScope(QStringLiteral("rules"))));
        ConnectScreenState state;
        const EventMessage flow{"flow", {}, QString("100"), QString("200"), {}, {}, {}, {}};
        const EventMessage duration{"duration", {}, {}, {}, QString("1.5"), QString("0.4"), QString("59.5"), {}};
        for (const FlutterVpnStatus status :
             {FlutterVpnStatus::connecting, FlutterVpnStatus::disconnecting, FlutterVpnStatus::disconnected}) {
            state.vpnStatus = status;
            state.flowChange(flow);
            state.timeChange(duration);
            QCOMPARE(state.flowSent, 0);
            QCOMPARE(state.timeHour, 0);
        }
        state.vpnStatus = FlutterVpnStatus::connected;
        state.flowChange(flow);
        state.timeChange(duration);
        QCOMPARE(state.flowSent, 100);
        QCOMPARE(state.flowReceived, 200);
        QCOMPARE(state.timeHour, 2);
        QCOMPARE(state.timeMinute, 0);
        QCOMPARE(state.timeSecond, 60);
        QCOMPARE(state.timeText(), QStringLiteral("02 : 00 : 60"));

        // A bad number fails that event only; the values stay.
        QVERIFY_THROWS_EXCEPTION(EventFormatError,
                                 state.flowChange(EventMessage{"flow", {}, QString("x"), {}, {}, {}, {}, {}}));
        QCOMPARE(state.flowSent, 100);
        // Disconnected clears time and counters.
        state.statusChange(EventMessage{"status", QString("disconnected"), {}, {}, {}, {}, {}, {}});
        QCOMPARE(state.flowSent, 0);
        QCOMPARE(state.timeSecond, 0);
        QCOMPARE(state.vpnStatus, FlutterVpnStatus::disconnected);
    }
};

QTEST_GUILESS_MAIN(TestConnectRules)
#include "tst_connectRules.moc"
