// The tunnel states with their text form and mapping, the event record, and the challenge read
// from a challenge event.

#include "eventMessage.h"
#include "hostChallenge.h"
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
    void challenges_data();
    void challenges();
    void refusedChallenges_data();
    void refusedChallenges();
    void answers_data();
    void answers();
};

void TestVpnStatusAndEvent::statusTexts_data() {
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

void TestVpnStatusAndEvent::statusTexts() {
    QFETCH(QString, text);
    QFETCH(FlutterVpnStatus, status);
    QCOMPARE(StrStuToEnumStu(text), status);
}

void TestVpnStatusAndEvent::textForm() {
    QCOMPARE(flutterVpnStatusText(FlutterVpnStatus::connecting),
             QStringLiteral("FlutterVpnStatus.connecting"));
    QCOMPARE(flutterVpnStatusText(FlutterVpnStatus::connected), QStringLiteral("FlutterVpnStatus.connected"));
    QCOMPARE(flutterVpnStatusText(FlutterVpnStatus::disconnecting),
             QStringLiteral("FlutterVpnStatus.disconnecting"));
    QCOMPARE(flutterVpnStatusText(FlutterVpnStatus::disconnected),
             QStringLiteral("FlutterVpnStatus.disconnected"));
}

void TestVpnStatusAndEvent::eventRoundTrip_data() {
    QTest::addColumn<QVariant>("input");
    QTest::addColumn<QVariantList>("json"); // the values of toJson, in key order

    QTest::newRow("status") << QVariant::fromValue(OrderedMap{{"type", "status"}, {"status", "connected"}})
                            << QVariantList{"status", "connected", {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
    QTest::newRow("flow, keys in another order")
        << QVariant::fromValue(OrderedMap{{"received", "20"}, {"sent", "10"}, {"type", "flow"}})
        << QVariantList{"flow", {}, "10", "20", {}, {}, {}, {}, {}, {}, {}, {}};
    QTest::newRow("duration as a QVariantMap")
        << QVariant(QVariantMap{{"type", "duration"}, {"hour", "1"}, {"minute", "2"}, {"second", "3"}})
        << QVariantList{"duration", {}, {}, {}, "1", "2", "3", {}, {}, {}, {}, {}};
    QTest::newRow("log with null fields and an unknown key")
        << QVariant::fromValue(
               OrderedMap{{"type", "log"}, {"log", "hello"}, {"status", QVariant()}, {"extra", 5}})
        << QVariantList{"log", {}, {}, {}, {}, {}, {}, "hello", {}, {}, {}, {}};
    QTest::newRow("failure") << QVariant::fromValue(OrderedMap{
                                    {"type", "failure"}, {"code", "AUTH_FAILED"}, {"message", "refused"}})
                             << QVariantList{"failure",     {},        {}, {}, {}, {}, {}, {},
                                             "AUTH_FAILED", "refused", {}, {}};
    QTest::newRow("challenge")
        << QVariant::fromValue(OrderedMap{{"type", "challenge"}, {"text", "Enter PIN"}, {"echo", "false"}})
        << QVariantList{"challenge", {}, {}, {}, {}, {}, {}, {}, {}, {}, "Enter PIN", "false"};
    QTest::newRow("unknown type") << QVariant::fromValue(OrderedMap{{"type", "weather"}})
                                  << QVariantList{"weather", {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
}

void TestVpnStatusAndEvent::eventRoundTrip() {
    QFETCH(QVariant, input);
    QFETCH(QVariantList, json);

    const EventMessage message = EventMessage::fromJson(input);
    const OrderedMap out = message.toJson();
    const QStringList keys{"type",   "status", "sent", "received", "hour", "minute",
                           "second", "log",    "code", "message",  "text", "echo"};
    QCOMPARE(out.size(), keys.size());
    for (int i = 0; i < keys.size(); ++i) {
        QCOMPARE(out.entries()[i].first.toString(), keys[i]);
        QCOMPARE(out.entries()[i].second, json[i]);
    }
    QCOMPARE(EventMessage::fromJson(QVariant::fromValue(out)), message);
}

void TestVpnStatusAndEvent::unreadableEvents_data() {
    QTest::addColumn<QVariant>("input");
    QTest::newRow("null") << QVariant();
    QTest::newRow("text") << QVariant("status");
    QTest::newRow("list") << QVariant(QVariantList{"type", "status"});
    QTest::newRow("no type") << QVariant::fromValue(OrderedMap{{"status", "connected"}});
    QTest::newRow("null type") << QVariant::fromValue(OrderedMap{{"type", QVariant()}});
    QTest::newRow("type a number") << QVariant::fromValue(OrderedMap{{"type", 1}});
    QTest::newRow("sent a number") << QVariant::fromValue(
        OrderedMap{{"type", "flow"}, {"sent", 10}, {"received", "2"}});
    QTest::newRow("log a byte list") << QVariant::fromValue(
        OrderedMap{{"type", "log"}, {"log", QByteArray("x")}});
    QTest::newRow("hour a real") << QVariant(QVariantMap{{"type", "duration"}, {"hour", 1.5}});
    QTest::newRow("status a bool") << QVariant::fromValue(OrderedMap{{"type", "status"}, {"status", true}});
    QTest::newRow("challenge echo a bool")
        << QVariant::fromValue(OrderedMap{{"type", "challenge"}, {"text", "PIN"}, {"echo", true}});
    QTest::newRow("challenge text a number")
        << QVariant::fromValue(OrderedMap{{"type", "challenge"}, {"text", 5}, {"echo", "false"}});
}

void TestVpnStatusAndEvent::unreadableEvents() {
    QFETCH(QVariant, input);
    QVERIFY_THROWS_EXCEPTION(EventFormatError, EventMessage::fromJson(input));
}

void TestVpnStatusAndEvent::challenges_data() {
    QTest::addColumn<QVariant>("input");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("echo");
    const auto event = [](const QVariant &text, const QVariant &echo) {
        return QVariant::fromValue(OrderedMap{{"type", "challenge"}, {"text", text}, {"echo", echo}});
    };
    QTest::newRow("hidden answer") << event("Enter PIN", "false") << "Enter PIN" << false;
    QTest::newRow("echoed answer") << event("Your token", "true") << "Your token" << true;
    QTest::newRow("markup and Chinese kept as given")
        << event("<b>请输入</b> 验证码 & code", "false") << "<b>请输入</b> 验证码 & code" << false;
    QTest::newRow("empty prompt") << event("", "true") << "" << true;
    const QString longest(HostChallenge::kMaxTextLength, QLatin1Char('x'));
    QTest::newRow("longest prompt") << event(longest, "false") << longest << false;
}

void TestVpnStatusAndEvent::challenges() {
    QFETCH(QVariant, input);
    QFETCH(QString, text);
    QFETCH(bool, echo);
    QCOMPARE(HostChallenge::fromEvent(EventMessage::fromJson(input)), (HostChallenge{text, echo}));
}

void TestVpnStatusAndEvent::refusedChallenges_data() {
    QTest::addColumn<QVariant>("input");
    const auto event = [](const QVariant &text, const QVariant &echo) {
        return QVariant::fromValue(OrderedMap{{"type", "challenge"}, {"text", text}, {"echo", echo}});
    };
    QTest::newRow("no text") << QVariant::fromValue(OrderedMap{{"type", "challenge"}, {"echo", "false"}});
    QTest::newRow("no echo") << QVariant::fromValue(OrderedMap{{"type", "challenge"}, {"text", "PIN"}});
    QTest::newRow("echo in capitals") << event("PIN", "TRUE");
    QTest::newRow("echo 1") << event("PIN", "1");
    QTest::newRow("echo empty") << event("PIN", "");
    QTest::newRow("prompt one too long")
        << event(QString(HostChallenge::kMaxTextLength + 1, QLatin1Char('x')), "false");
    QTest::newRow("line break") << event("PIN\nOK", "false");
    QTest::newRow("nul") << event(QString("PIN") + QChar(0) + "x", "false");
    QTest::newRow("direction override") << event(QString("PIN ") + QChar(0x202E) + "nip", "false");
}

void TestVpnStatusAndEvent::refusedChallenges() {
    QFETCH(QVariant, input);
    QVERIFY_THROWS_EXCEPTION(EventFormatError, HostChallenge::fromEvent(EventMessage::fromJson(input)));
}

void TestVpnStatusAndEvent::answers_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("fits");
    QTest::newRow("digits") << "123456" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("255 bytes") << QString(255, QLatin1Char('7')) << true;
    QTest::newRow("256 bytes") << QString(256, QLatin1Char('7')) << false;
    QTest::newRow("85 Chinese characters, 255 bytes") << QString(85, QChar(0x53E3)) << true;
    QTest::newRow("86 Chinese characters, 258 bytes") << QString(86, QChar(0x53E3)) << false;
    QTest::newRow("tab") << "12\t34" << false;
    QTest::newRow("line break") << "1234\n" << false;
}

void TestVpnStatusAndEvent::answers() {
    QFETCH(QString, answer);
    QFETCH(bool, fits);
    QCOMPARE(HostChallenge::answerFits(answer), fits);
}

QTEST_GUILESS_MAIN(TestVpnStatusAndEvent)
#include "tst_vpnStatusAndEvent.moc"
