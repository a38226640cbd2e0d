/*
 * Table-driven tests call the screen state's static helpers with plain numbers, and the event
 * tests drive the tunnel controller with host events built in the test. An event test starts a
 * process with fresh settings, takes the controller from ClientRoot, then feeds it through the
 * test access class. Results are read back from a ConnectScreenState, from the controller's failed
 * signal or from the shared loading overlay. The order of events matters, because the status
 * reached so far decides what a flow, duration or final "disconnected" event does.
 */
#include "Screens/Connect/index.h"
#include "components/clientRoot.h"
#include "components/loadingOverlay.h"
#include "model/Info.h"
#include "model/Language.h"
#include "testSupport.h"
#include "tunnelControllerTestAccess.h"

#include <QTest>

using namespace TestSupport;

// The connect screen's pure rules: rates, time text, width scaling, record rows; the tunnel
// controller's handling of host events: those dropped outside the connected state, and the ends of
// a tunnel it reports as failures.
class TestConnectRules : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs byteProcess once per row. The counter is tripled before the call, so the
    // expected text belongs to three times the number in the row: 100 gives 300.0 b/s.
    void byteProcess_data() {
        QTest::addColumn<double>("counter");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("unit");
        QTest::newRow("0") << 0.0 << "0.0"
                           << "b/s";
        // A rate below zero is shown as zero, not with a minus sign.
        QTest::newRow("negative") << -5.0 << "0.0"
                                  << "b/s";
        QTest::newRow("100") << 100.0 << "300.0"
                             << "b/s";
        QTest::newRow("341 stays below 1024") << 341.0 << "1023.0"
                                              << "b/s";
        QTest::newRow("512") << 512.0 << "1.5"
                             << "Kb/s";
        // The unit changes above 1024, not at it: 1024 / 3 tripled is exactly 1024 and keeps b/s,
        // while the row before has 1536, which becomes 1536 / 1024 = 1.5 Kb/s.
        QTest::newRow("exactly 1024 stays") << 1024.0 / 3 << "1024.0"
                                            << "b/s";
        QTest::newRow("mega") << 2.0 * 1024 * 1024 / 3 << "2.0"
                              << "Mb/s";
        QTest::newRow("giga") << 1024.0 * 1024 * 1024 << "3.0"
                              << "Gb/s";
        // Gb/s is the last unit, so the number grows instead: 3 * 1024^4 divided by 1024^3 is
        // 3072.
        QTest::newRow("past giga grows") << 1024.0 * 1024 * 1024 * 1024 << "3072.0"
                                         << "Gb/s";
    }
    void byteProcess() {
        QFETCH(double, counter);
        QFETCH(QString, value);
        QFETCH(QString, unit);
        const Rate rate = ConnectScreenState::byteProcess(counter * 3.0);
        QCOMPARE(rate.value, value);
        QCOMPARE(rate.unit, unit);
        QCOMPARE(rate.toString(), "{value:" + value + ",unit:" + unit + "}");
    }

    // Two digits are a minimum width, not a limit: 7 gets a leading zero and 125 keeps its three
    // digits.
    void timeToString_data() {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "00";
        QTest::newRow("7") << 7 << "07";
        QTest::newRow("10") << 10 << "10";
        QTest::newRow("125") << 125 << "125";
    }
    void timeToString() {
        QFETCH(int, n);
        QFETCH(QString, text);
        QCOMPARE(ConnectScreenState::timeToString(n), text);
    }

    void setRpx_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("scaled");
        // The narrow rows fit size * width / 400: 90 * 300 / 400 = 67.5. At 500 wide the size
        // comes back unchanged.
        QTest::newRow("300 wide, 90") << 300.0 << 90.0 << 67.5;
        QTest::newRow("300 wide, 130") << 300.0 << 130.0 << 97.5;
        QTest::newRow("500 wide, 90") << 500.0 << 90.0 << 90.0;
        QTest::newRow("500 wide, 130") << 500.0 << 130.0 << 130.0;
        // Pins truncation to two decimals: 11 * 333 / 400 = 9.1575 gives 9.15, where rounding
        // would give 9.16.
        QTest::newRow("333 wide, 11 truncated") << 333.0 << 11.0 << 9.15;
    }
    void setRpx() {
        QFETCH(double, width);
        QFETCH(double, size);
        QFETCH(double, scaled);
        // The size goes first and the width second, the reverse of the column order. Both are
        // doubles, so the compiler would not notice a swap.
        QCOMPARE(ConnectScreenState::setRpx(size, width), scaled);
    }

    void recordRowCount_data() {
        QTest::addColumn<double>("height");
        QTest::addColumn<int>("rows");
        QTest::newRow("650") << 650.0 << 2;
        QTest::newRow("600") << 600.0 << 1;
        QTest::newRow("500") << 500.0 << 0;
    }
    void recordRowCount() {
        QFETCH(double, height);
        QFETCH(int, rows);
        // The clamp to zero belongs to the test, so the 500 row accepts any raw result of zero or
        // below. A caller that needs a row count must not rely on it being non-negative.
        QCOMPARE(std::max(0, ConnectScreenState::recordRowCount(height, 56, 0)), rows);
    }

    // Stands among the private slots but takes an argument, so Qt Test does not run it as a test.
    static EventMessage status(const char *text) {
        return TunnelControllerTestAccess::statusEvent(QLatin1String(text));
    }

    void flowAndDurationOnlyWhileConnected() {
        startProcess(freshSettings(uniqueScope(QStringLiteral("rules"))));
        TunnelController &tunnel = ClientRoot::tunnel();
        ConnectScreenState state; // presents the controller
        EventMessage flow;
        flow.type = "flow";
        flow.sent = "100";
        flow.received = "200";
        EventMessage duration;
        duration.type = "duration";
        duration.hour = "1.5";
        duration.minute = "0.4";
        duration.second = "59.5";
        // Both events carry values that would show as non-zero (100 sent, 1.5 hours), so one that
        // got through in any of these states would fail the zero checks.
        for (const char *before : {"connecting", "disconnecting", "disconnected"}) {
            TunnelControllerTestAccess::statusChange(tunnel, status(before));
            TunnelControllerTestAccess::flowChange(tunnel, flow);
            TunnelControllerTestAccess::timeChange(tunnel, duration);
            QCOMPARE(state.flowSent, 0);
            QCOMPARE(state.timeHour, 0);
        }
        TunnelControllerTestAccess::statusChange(tunnel, status("connected"));
        TunnelControllerTestAccess::flowChange(tunnel, flow);
        TunnelControllerTestAccess::timeChange(tunnel, duration);
        QCOMPARE(state.vpnStatus, FlutterVpnStatus::connected);
        QCOMPARE(state.flowSent, 100);
        QCOMPARE(state.flowReceived, 200);
        // The parts are rounded separately, with halves going up and no carry: 1.5 hours gives 2,
        // 0.4 minutes gives 0, and 59.5 seconds gives 60 rather than another minute.
        QCOMPARE(state.timeHour, 2);
        QCOMPARE(state.timeMinute, 0);
        QCOMPARE(state.timeSecond, 60);
        QCOMPARE(state.timeText(), QStringLiteral("02 : 00 : 60"));

        // A bad number fails that event only; the values stay.
        EventMessage badFlow = flow;
        // Joins two kinds of bad input in one event: text that is no number, and a field that is
        // absent altogether.
        badFlow.sent = "x";
        badFlow.received.reset();
        QVERIFY_THROWS_EXCEPTION(EventFormatError, TunnelControllerTestAccess::flowChange(tunnel, badFlow));
        QCOMPARE(state.flowSent, 100);
        // Disconnected clears time and counters.
        TunnelControllerTestAccess::statusChange(tunnel, status("disconnecting"));
        TunnelControllerTestAccess::statusChange(tunnel, status("disconnected"));
        QCOMPARE(state.flowSent, 0);
        QCOMPARE(state.timeSecond, 0);
        QCOMPARE(state.vpnStatus, FlutterVpnStatus::disconnected);
    }

    // Which ends of a tunnel the controller reports as failures, with which reason: the host's
    // failure event names it; without one (an older host) the step before the end decides.
    void unaskedEndsAreFailures_data() {
        QTest::addColumn<QStringList>("statuses"); // before the final "disconnected"
        QTest::addColumn<QString>("failureCode");  // the failure event just before it; empty for none
        QTest::addColumn<QString>("reported");     // the English reason; empty for no failure
        QTest::newRow("auth failed") << QStringList{"connecting"} << "AUTH_FAILED"
                                     << "VPN authentication failed";
        QTest::newRow("server unreachable") << QStringList{"connecting"} << "SERVER_UNREACHABLE"
                                            << "The server cannot be reached";
        // The host's message is appended for this code. The other rows with a code send the same
        // message, yet expect the client's text alone.
        QTest::newRow("server not trusted") << QStringList{"connecting"} << "SERVER_NOT_TRUSTED"
                                            << "The server's certificate was refused: reason from the host";
        QTest::newRow("timed out") << QStringList{"connecting"} << "TIMED_OUT"
                                   << "The server did not answer in time";
        QTest::newRow("dropped") << QStringList{"connecting", "connected"} << "DROPPED"
                                 << "The VPN connection dropped";
        // A code the client does not know still reports a failure, with the general text.
        QTest::newRow("unknown code") << QStringList{"connecting"} << "SOMETHING_NEW"
                                      << "The VPN connection failed";
        // With no failure event, the last status decides: "connecting" means the attempt failed,
        // "connected" in the next row means a drop.
        QTest::newRow("older host, failed connect") << QStringList{"connecting"} << ""
                                                    << "The VPN connection failed";
        QTest::newRow("older host, drop") << QStringList{"connecting", "connected"} << ""
                                          << "The VPN connection dropped";
        // Passing through "disconnecting" marks the end as asked for, so nothing is reported even
        // though the tunnel had been up.
        QTest::newRow("taken down through disconnecting") << QStringList{"connected", "disconnecting"} << ""
                                                          << "";
        QTest::newRow("was not up") << QStringList{} << ""
                                    << "";
    }
    void unaskedEndsAreFailures() {
        QFETCH(QStringList, statuses);
        QFETCH(QString, failureCode);
        QFETCH(QString, reported);
        startProcess(freshSettings(uniqueScope(QStringLiteral("rules"))));
        // The language is process-wide and the expected texts are English, so it is set here and
        // not left to whichever test ran before.
        Language::lang = QStringLiteral("en");
        TunnelController &tunnel = ClientRoot::tunnel();
        QStringList failures;
        // Collects the texts in a list, so that a failure reported twice is caught as well as a
        // missing one.
        connect(&tunnel, &TunnelController::failed, this,
                [&](TunnelFailure, const QString &text) { failures << text; });
        for (const QString &step : statuses)
            TunnelControllerTestAccess::statusChange(tunnel, status(step.toLatin1().constData()));
        if (!failureCode.isEmpty()) {
            EventMessage failure;
            failure.type = QStringLiteral("failure");
            failure.code = failureCode;
            failure.message = QStringLiteral("reason from the host");
            // Sent in its JSON form through dispatch, so the event's parsing is exercised too; the
            // status events are handed over as ready-made objects.
            TunnelControllerTestAccess::dispatch(tunnel, QVariant::fromValue(failure.toJson()));
        }
        QVERIFY(failures.isEmpty()); // the failure shows with the status that ends the tunnel
        TunnelControllerTestAccess::statusChange(tunnel, status("disconnected"));
        QCOMPARE(failures, reported.isEmpty() ? QStringList{} : QStringList{reported});
        // Rows without a failure rest on the empty list alone; the overlay is not looked at for
        // them.
        if (!reported.isEmpty())
            QCOMPARE(LoadingOverlay::instance()->text(), reported);
    }

    // A refused profile or server certificate shows the host's reason beside the client's own
    // text: it says what to ask the help desk for.
    void refusalShowsTheHostsReason_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        // The shown text is the client's translated sentence, a colon and a space, then the host's
        // message unchanged, quotation marks included.
        QTest::newRow("profile refused") << "PROFILE_REFUSED"
                                         << "directive \"up\" is not allowed"
                                         << "服务器配置被拒绝: directive \"up\" is not allowed";
        QTest::newRow("server not trusted")
            << "SERVER_NOT_TRUSTED"
            << "the server's certificate uses a key too weak for this app"
            << "服务器证书未通过验证: the server's certificate uses a key too weak for this app";
    }
    void refusalShowsTheHostsReason() {
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        startProcess(freshSettings(uniqueScope(QStringLiteral("rules"))));
        Language::lang = QStringLiteral("zh");
        TunnelController &tunnel = ClientRoot::tunnel();
        TunnelControllerTestAccess::statusChange(tunnel, status("connecting"));
        EventMessage failure;
        failure.type = QStringLiteral("failure");
        failure.code = code;
        failure.message = message;
        TunnelControllerTestAccess::dispatch(tunnel, QVariant::fromValue(failure.toJson()));
        // The overlay is read after this status, since a failure event by itself shows nothing
        // until the tunnel ends.
        TunnelControllerTestAccess::statusChange(tunnel, status("disconnected"));
        QCOMPARE(LoadingOverlay::instance()->text(), shown);
    }
};

// Runs with a QCoreApplication and no GUI, so tests added here cannot create windows or QML items.
QTEST_GUILESS_MAIN(TestConnectRules)
#include "tst_connectRules.moc"
