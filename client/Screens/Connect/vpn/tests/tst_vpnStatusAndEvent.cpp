// The tunnel states with their text form and mapping, and the event record.

#include "eventMessage.h"
#include "status.h"

#include <QTest>

using channel::OrderedMap;

Q_DECLARE_METATYPE(FlutterVpnStatus)

class TestVpnStatusAndEvent : public QObject {
    Q_OBJECT
private slots:
    void statusTexts_data();
    void statusTexts();
    void textForm();
    void eventRoundTrip_data();
    void eventRoundTrip();
    void unreadableEvents_data();
    void unreadableEvents();
};

void TestVpnStatusAndEvent::statusTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<FlutterVpnStatus>("status");
    QTest::newRow("disconnecting") << "disconnecting" << FlutterVpnStatus::disconnecting;
    QTest::newRow("reasserting") << "reasserting" << FlutterVpnStatus::connecting;
    QTest::newRow("connected") << "connected" << FlutterVpnStatus::connected;
    QTest::newRow("connecting") << "connecting" << FlutterVpnStatus::connecting;
    QTest::newRow("disconnected") << "disconnected" << FlutterVpnStatus::disconnected;
    QTest::newRow("invalid") << "invalid" << FlutterVpnStatus::disconnected;
    QTest::newRow("capital C") << "Connected" << FlutterVpnStatus::disconnected;
    QTest::newRow("padded") << " connected" << FlutterVpnStatus::disconnected;
    QTest::newRow("empty") << "" << FlutterVpnStatus::disconnected;
}

void TestVpnStatusAndEvent::statusTexts()
{
    QFETCH(QString, text);
    QFETCH(FlutterVpnStatus, status);
    QCOMPARE(StrStuToEnumStu(text), status);
}

void TestVpnStatusAndEvent::textForm()
{
    QCOMPARE(flutterVpnStatusText(FlutterVpnStatus::connecting), QStringLiteral("FlutterVpnStatus.connecting"));
    QCOMPARE(flutterVpnStatusText(FlutterVpnStatus::connected), QStringLiteral("FlutterVpnStatus.connected"));
    QCOMPARE(flutterVpnStatusText(FlutterVpnStatus::disconnecting), QStringLiteral("FlutterVpnStatus.disconnecting"));
    QCOMPARE(flutterVpnStatusText(FlutterVpnStatus::disconnected), QStringLiteral("FlutterVpnStatus.disconnected"));
}

void TestVpnStatusAndEvent::eventRoundTrip_data()
{
    QTest::addColumn<QVariant>("input");
    QTest::addColumn<QVariantList>("json"); // the values of toJson, in key order

    QTest::newRow("status") << QVariant::fromValue(OrderedMap{{"type", "status"}, {"status", "connected"}})
                            << QVariantList{"status", "connected", {}, {}, {}, {}, {}, {}, {}, {}};
    QTest::newRow("flow, keys in another order")
        << QVariant::fromValue(OrderedMap{{"received", "20"}, {"sent", "10"}, {"type", "flow"}})
        << QVariantList{"flow", {}, "10", "20", {}, {}, {}, {}, {}, {}};
    QTest::newRow("duration as a QVariantMap")
        << QVariant(QVariantMap{{"type", "duration"}, {"hour", "1"}, {"minute", "2"}, {"second", "3"}})
        << QVariantList{"duration", {}, {}, {}, "1", "2", "3", {}, {}, {}};
    QTest::newRow("log with null fields and an unknown key")
        << QVariant::fromValue(OrderedMap{{"type", "log"}, {"log", "hello"}, {"status", QVariant()}, {"extra", 5}})
        << QVariantList{"log", {}, {}, {}, {}, {}, {}, "hello", {}, {}};
    QTest::newRow("failure")
        << QVariant::fromValue(OrderedMap{{"type", "failure"}, {"code", "AUTH_FAILED"}, {"message", "refused"}})
        << QVariantList{"failure", {}, {}, {}, {}, {}, {}, {}, "AUTH_FAILED", "refused"};
    QTest::newRow("unknown type") << QVariant::fromValue(OrderedMap{{"type", "weather"}})
                                  << QVariantList{"weather", {}, {}, {}, {}, {}, {}, {}, {}, {}};
}

void TestVpnStatusAndEvent::eventRoundTrip()
{
    QFETCH(QVariant, input);
    QFETCH(QVariantList, json);

    const EventMessage message = EventMessage::fromJson(input);
    const OrderedMap out = message.toJson();
    const QStringList keys{"type", "status", "sent", "received", "hour", "minute", "second", "log", "code", "message"};
    QCOMPARE(out.size(), keys.size());
    for (int i = 0; i < keys.size(); ++i) {
        QCOMPARE(out.entries()[i].first.toString(), keys[i]);
        QCOMPARE(out.entries()[i].second, json[i]);
    }
    QCOMPARE(EventMessage::fromJson(QVariant::fromValue(out)), message);
}

void TestVpnStatusAndEvent::unreadableEvents_data()
{
    QTest::addColumn<QVariant>("input");
    QTest::newRow("null") << QVariant();
    QTest::newRow("text") << QVariant("status");
    QTest::newRow("list") << QVariant(QVariantList{"type", "status"});
    QTest::newRow("no type") << QVariant::fromValue(OrderedMap{{"status", "connected"}});
    QTest::newRow("null type") << QVariant::fromValue(OrderedMap{{"type", QVariant()}});
    QTest::newRow("type a number") << QVariant::fromValue(OrderedMap{{"type", 1}});
    QTest::newRow("sent a number") << QVariant::fromValue(OrderedMap{{"type", "flow"}, {"sent", 10}, {"received", "2"}});
    QTest::newRow("log a byte list") << QVariant::fromValue(OrderedMap{{"type", "log"}, {"log", QByteArray("x")}});
    QTest::newRow("hour a real") << QVariant(QVariantMap{{"type", "duration"}, {"hour", 1.5}});
    QTest::newRow("status a bool") << QVariant::fromValue(OrderedMap{{"type", "status"}, {"status", true}});
}

void TestVpnStatusAndEvent::unreadableEvents()
{
    QFETCH(QVariant, input);
    QVERIFY_THROWS_EXCEPTION(EventFormatError, EventMessage::fromJson(input));
}

QTEST_GUILESS_MAIN(TestVpnStatusAndEvent)
#include "tst_vpnStatusAndEvent.moc"
