// VpnChannel against a scripted peer on a real socket: what goes on the wire, what each
// kind of reply turns into, calls cut off by a vanishing host, where callers resume, and the
// event subscription.

#include "VpnChannel.h"
#include "channelNames.h"
#include "eventRecorder.h"
#include "hostLink.h"
#include "scriptedHost.h"
#include "taskFailure.h"

#include <QElapsedTimer>
#include <QPointF>
#include <QTemporaryDir>
#include <QTest>

using channel::OrderedMap;
using Kind = VpnChannelError::Kind;

Q_DECLARE_METATYPE(VpnChannelError::Kind)
Q_DECLARE_METATYPE(LinkCause)

namespace {

using namespace std::chrono_literals;

// The reply time-out of the links made here, and the earliest a call may fail by it after it went
// out (a coarse timer may fire up to 5 % early).
constexpr std::chrono::milliseconds kShortReplyTimeout = 300ms;
constexpr qint64 kEarliestExpiryMs = 280;
// A bound on waiting for a time-out that is due in a fraction of a second: generous for a sanitized
// build sharing the machine. Only a call that never ends runs into it.
constexpr int kNoReplyLimitMs = 20000;

// How a call ended, with the moment on the test's clock when it did.
struct CallEnd {
    std::optional<qint64> atMs;
    std::optional<channel::Envelope> reply;
    std::optional<HostLinkError> failure;
};

QCoro::Task<> recordEnd(QCoro::Task<channel::Envelope> reply, const QElapsedTimer &clock,
                        std::shared_ptr<CallEnd> end) {
    try {
        end->reply = co_await reply;
    } catch (const HostLinkError &error) {
        end->failure = error;
    }
    end->atMs = clock.elapsed();
}

} // namespace

class TestVpnChannelReplies : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void prepareSendsNothing();
    void connectArgumentOnTheWire();
    void statusReplies_data();
    void statusReplies();
    void failedReplies_data();
    void failedReplies();
    void disconnectReplies();
    void callUnderWayFailsWhenTheHostGoes();
    void callerMayDropTheLinkWhenItsReplyArrives();
    void unansweredCallsTimeOutOneByOne();
    void callAfterAnsweredCallsGetsItsOwnTimeOut();
    void noHostFailsAtOnce();
    void endsFoundAtOnceResumeTheCallerFromTheEventLoop_data();
    void endsFoundAtOnceResumeTheCallerFromTheEventLoop();
    void refusalOfThisUserKeepsItsCause();
    void eventsReachTheCallbackInOrder();
    void subscriptionLifecycle();

private:
    QString socketPath() const { return m_dir->filePath("host.sock"); }
    // The host answers "fine" to every method but "silent", which gets no reply at all.
    void answerAllButSilent() {
        m_host->answer = [](const QString &, const channel::MethodCall &call) -> std::optional<QByteArray> {
            if (call.method == QLatin1String("silent"))
                return std::nullopt;
            return successPayload("fine");
        };
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScriptedHost> m_host;
};

void TestVpnChannelReplies::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_host = std::make_unique<ScriptedHost>(socketPath());
    VpnChannel::configure(socketPath());
}

void TestVpnChannelReplies::cleanup() {
    VpnChannel::configure(QString()); // drops the connection and the subscription
    m_host.reset();
    m_dir.reset();
}

void TestVpnChannelReplies::prepareSendsNothing() {
    QCOMPARE(QCoro::waitFor(VpnChannel::prepare()), true);
    // A link of our own, opened after it, gets its answer once the host accepted it and read what
    // came before it: a connection opened by prepare would have been accepted first.
    HostLink probe(socketPath());
    QCOMPARE(QCoro::waitFor(probe.call(QString(channel::names::kMethodChannel), "getVpnStatus", {})).kind,
             channel::Envelope::Kind::Success);
    QCOMPARE(m_host->acceptedCount(), 1);
    QCOMPARE(m_host->methods(), QStringList{"getVpnStatus"});
}

void TestVpnChannelReplies::connectArgumentOnTheWire() {
    QCoro::waitFor(VpnChannel::connect("vpn1.example", "acmebob", "pw", ""));

    QCOMPARE(m_host->received.size(), 1);
    const channel::Frame &frame = m_host->received.first();
    QCOMPARE(frame.channel, QStringLiteral("flutter_vpn"));
    // The kill switch's keys follow the four texts, off unless asked for.
    const OrderedMap expected{{"Server", "vpn1.example"}, {"Username", "acmebob"},
                              {"Password", "pw"},         {"Security", ""},
                              {"KillSwitch", "false"},    {"AllowLocalNetwork", "false"}};
    QCOMPARE(frame.payload.toHex(' '),
             channel::encodeMethodCall("connect", QVariant::fromValue(expected)).value().toHex(' '));
}

void TestVpnChannelReplies::statusReplies_data() {
    QTest::addColumn<QVariant>("reply");
    QTest::addColumn<FlutterVpnStatus>("status");
    QTest::newRow("null") << QVariant() << FlutterVpnStatus::disconnected;
    QTest::newRow("reasserting") << QVariant("reasserting") << FlutterVpnStatus::connecting;
    QTest::newRow("connected") << QVariant("connected") << FlutterVpnStatus::connected;
    QTest::newRow("Connected") << QVariant("Connected") << FlutterVpnStatus::disconnected;
    QTest::newRow("invalid") << QVariant("invalid") << FlutterVpnStatus::disconnected;
}

void TestVpnChannelReplies::statusReplies() {
    QFETCH(QVariant, reply);
    QFETCH(FlutterVpnStatus, status);
    m_host->answer = [&](const QString &, const channel::MethodCall &) { return successPayload(reply); };
    QCOMPARE(QCoro::waitFor(VpnChannel::getVpnStatus()), status);
    QCOMPARE(m_host->methods(), QStringList{"getVpnStatus"});
}

void TestVpnChannelReplies::failedReplies_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<Kind>("kind");
    QTest::newRow("error envelope") << errorPayload("UNAVAILABLE", "down") << Kind::HostError;
    QTest::newRow("not implemented") << QByteArray() << Kind::NotImplemented;
    QTest::newRow("a number") << successPayload(3) << Kind::WrongReplyType;
    QTest::newRow("a map") << successPayload(QVariant::fromValue(OrderedMap{{"a", "b"}}))
                           << Kind::WrongReplyType;
    QTest::newRow("malformed envelope") << QByteArray::fromHex("02") << Kind::Channel;
}

// Every operation fails the same way for the same reply.
void TestVpnChannelReplies::failedReplies() {
    QFETCH(QByteArray, reply);
    QFETCH(Kind, kind);
    m_host->answer = [&](const QString &, const channel::MethodCall &) { return reply; };

    for (int operation = 0; operation < 3; ++operation) {
        std::optional<VpnChannelError> failure;
        if (operation == 0)
            failure = failureOf(VpnChannel::getVpnStatus());
        else if (operation == 1)
            failure = failureOf(VpnChannel::disconnect());
        else
            failure = failureOf(VpnChannel::connect("s", "u", "p", ""));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), kind);
        if (kind == Kind::HostError) {
            QCOMPARE(failure->code(), QStringLiteral("UNAVAILABLE"));
            QCOMPARE(failure->message(), QVariant("down"));
        }
    }
}

void TestVpnChannelReplies::disconnectReplies() {
    QVariant reply;
    m_host->answer = [&](const QString &, const channel::MethodCall &) { return successPayload(reply); };
    QCOMPARE(QCoro::waitFor(VpnChannel::disconnect()), std::nullopt);
    reply = QStringLiteral("bye");
    QCOMPARE(QCoro::waitFor(VpnChannel::disconnect()), std::optional<QString>("bye"));
}

void TestVpnChannelReplies::callUnderWayFailsWhenTheHostGoes() {
    bool answering = false;
    m_host->answer = [&](const QString &, const channel::MethodCall &) -> std::optional<QByteArray> {
        if (!answering)
            return std::nullopt;
        return successPayload("connected");
    };
    QCoro::Task<FlutterVpnStatus> underWay = VpnChannel::getVpnStatus();
    QTRY_COMPARE(m_host->received.size(), 1);
    m_host->dropConnections();
    const auto failure = failureOf(std::move(underWay));
    QVERIFY(failure);
    QCOMPARE(failure->kind(), Kind::Channel);
    QCOMPARE(failure->linkCause(), LinkCause::Closed);

    // The next call opens a new connection.
    answering = true;
    QCOMPARE(QCoro::waitFor(VpnChannel::getVpnStatus()), FlutterVpnStatus::connected);
}

// A caller that replaces the link (deleting the old one) when its reply arrives does not cost a
// second call whose reply was read in the same go: that call still gets its reply, and the new
// link works.
void TestVpnChannelReplies::callerMayDropTheLinkWhenItsReplyArrives() {
    std::optional<quint32> firstId;
    m_host->answer = [&](const QString &, const channel::MethodCall &) -> std::optional<QByteArray> {
        if (!firstId) {
            firstId = m_host->received.last().id;
            return std::nullopt;
        }
        // Both replies leave back to back, so the client reads them together.
        m_host->sendReply(*firstId, successPayload("connected"));
        return successPayload("connected");
    };
    bool firstResumed = false;
    QCoro::Task<> first = [](bool &resumed, QString path) -> QCoro::Task<> {
        co_await VpnChannel::getVpnStatus();
        VpnChannel::configure(path);
        resumed = true;
    }(firstResumed, socketPath());
    QTRY_VERIFY(firstId.has_value());
    QCoro::Task<FlutterVpnStatus> second = VpnChannel::getVpnStatus();

    QCOMPARE(QCoro::waitFor(std::move(second)), FlutterVpnStatus::connected);
    QVERIFY(firstResumed);
    m_host->answer = {};
    QCOMPARE(QCoro::waitFor(VpnChannel::getVpnStatus()), FlutterVpnStatus::disconnected);
}

// Calls share one reply timer: a silent call fails at its own deadline, answered calls beside it
// are not touched, and a call made after an expiry still gets its time-out.
void TestVpnChannelReplies::unansweredCallsTimeOutOneByOne() {
    answerAllButSilent();
    HostLink link(socketPath(), nullptr, kShortReplyTimeout);
    const QString methods = QString(channel::names::kMethodChannel);
    QElapsedTimer clock;
    clock.start();
    auto first = std::make_shared<CallEnd>();
    auto second = std::make_shared<CallEnd>();
    const qint64 firstSentMs = clock.elapsed();
    QCoro::Task<> firstCall = recordEnd(link.call(methods, "silent", {}), clock, first);
    // The second call goes out half a time-out later, so that the two deadlines differ. This is a
    // spacing, not a sync point: each failure is compared with its own call's sending below.
    QTest::qWait(int(kShortReplyTimeout.count() / 2));
    const qint64 secondSentMs = clock.elapsed();
    QCoro::Task<> secondCall = recordEnd(link.call(methods, "silent", {}), clock, second);
    QCOMPARE(QCoro::waitFor(link.call(methods, "answered", {})).result.toString(), QStringLiteral("fine"));

    QTRY_VERIFY_WITH_TIMEOUT(first->atMs && second->atMs, kNoReplyLimitMs);
    QVERIFY(first->failure && second->failure);
    QCOMPARE(first->failure->cause(), LinkCause::NoReply);
    QCOMPARE(second->failure->cause(), LinkCause::NoReply);
    QVERIFY2(*first->atMs - firstSentMs >= kEarliestExpiryMs,
             qPrintable(QString::number(*first->atMs - firstSentMs)));
    QVERIFY2(*second->atMs - secondSentMs >= kEarliestExpiryMs,
             qPrintable(QString::number(*second->atMs - secondSentMs))); // not at the first one's deadline
    QVERIFY(*first->atMs <= *second->atMs);

    auto third = std::make_shared<CallEnd>();
    const qint64 thirdSentMs = clock.elapsed();
    QCoro::Task<> thirdCall = recordEnd(link.call(methods, "silent", {}), clock, third);
    QTRY_VERIFY_WITH_TIMEOUT(third->atMs.has_value(), kNoReplyLimitMs);
    QVERIFY(third->failure);
    QVERIFY2(*third->atMs - thirdSentMs >= kEarliestExpiryMs,
             qPrintable(QString::number(*third->atMs - thirdSentMs)));
}

// The reply timer stays armed from the first of a run of answered calls; a silent call made late
// in the run still gets its whole time-out, and it does end.
void TestVpnChannelReplies::callAfterAnsweredCallsGetsItsOwnTimeOut() {
    answerAllButSilent();
    HostLink link(socketPath(), nullptr, kShortReplyTimeout);
    const QString methods = QString(channel::names::kMethodChannel);
    QElapsedTimer clock;
    clock.start();
    // A run of answered calls two thirds of a time-out long: the timer armed by the first of them
    // comes due while the silent call below still has most of its time.
    while (clock.elapsed() < kShortReplyTimeout.count() * 2 / 3)
        QCOMPARE(QCoro::waitFor(link.call(methods, "answered", {})).result.toString(),
                 QStringLiteral("fine"));

    auto silent = std::make_shared<CallEnd>();
    const qint64 sentMs = clock.elapsed();
    QCoro::Task<> silentCall = recordEnd(link.call(methods, "silent", {}), clock, silent);
    QTRY_VERIFY_WITH_TIMEOUT(silent->atMs.has_value(), kNoReplyLimitMs);
    QVERIFY(silent->failure);
    QCOMPARE(silent->failure->cause(), LinkCause::NoReply);
    QVERIFY2(*silent->atMs - sentMs >= kEarliestExpiryMs,
             qPrintable(QString::number(*silent->atMs - sentMs)));
    QCOMPARE(QCoro::waitFor(link.call(methods, "answered", {})).result.toString(), QStringLiteral("fine"));
}

void TestVpnChannelReplies::noHostFailsAtOnce() {
    m_host.reset();
    VpnChannel::configure(m_dir->filePath("nobody-listens.sock"));
    const auto failure = failureOf(VpnChannel::getVpnStatus());
    QVERIFY(failure);
    QCOMPARE(failure->kind(), Kind::Channel);
    QCOMPARE(failure->linkCause(), LinkCause::NoHost);
    // Failed by the refused connect itself, not by a connect or reply time-out running out.
    const QString why = QString::fromUtf8(failure->what());
    QVERIFY2(why.contains("cannot reach the VPN host") && !why.contains("timed out") &&
                 !why.contains("no reply"),
             qPrintable(why));
    QVERIFY(failureOf(VpnChannel::connect("s", "u", "p", "")));
}

void TestVpnChannelReplies::endsFoundAtOnceResumeTheCallerFromTheEventLoop_data() {
    QTest::addColumn<QString>("socketName");
    QTest::addColumn<QVariant>("argument");
    QTest::addColumn<bool>("destroyLink");
    QTest::addColumn<QString>("why");
    QTest::addColumn<LinkCause>("cause");
    QTest::newRow("refused connect") << "nobody-listens.sock" << QVariant() << false
                                     << "cannot reach the VPN host" << LinkCause::NoHost;
    QTest::newRow("argument the codec cannot carry")
        << "host.sock" << QVariant(QPointF(1, 2)) << false << "QPointF" << LinkCause::NotSent;
    QTest::newRow("link destroyed") << "host.sock" << QVariant() << true << "the channel was closed"
                                    << LinkCause::NotSent;
}

// A call whose end is known before call() returns still ends through the event loop, so no
// caller's code ever runs under call() or under the link's own work.
void TestVpnChannelReplies::endsFoundAtOnceResumeTheCallerFromTheEventLoop() {
    QFETCH(QString, socketName);
    QFETCH(QVariant, argument);
    QFETCH(bool, destroyLink);
    QFETCH(QString, why);
    QFETCH(LinkCause, cause);
    answerAllButSilent();
    auto link = std::make_unique<HostLink>(m_dir->filePath(socketName));
    QCoro::Task<channel::Envelope> call =
        link->call(QString(channel::names::kMethodChannel), "silent", argument);
    if (destroyLink)
        link.reset();
    QVERIFY(!call.isReady());

    const auto failure = failureOf(std::move(call));
    QVERIFY(failure);
    QCOMPARE(failure->kind(), Kind::Channel);
    QCOMPARE(failure->linkCause(), cause);
    QVERIFY2(QString::fromUtf8(failure->what()).contains(why), failure->what());
}

// A host that refuses this user says so before it closes: the call under way, and the link's
// presence, carry that cause rather than a host that went away.
void TestVpnChannelReplies::refusalOfThisUserKeepsItsCause() {
    answerAllButSilent();
    HostLink link(m_dir->filePath("host.sock"));
    QList<std::pair<bool, LinkCause>> presence;
    connect(&link, &HostLink::presenceChanged, this, [&](bool present, LinkCause absence) {
        presence.append({present, absence});
    });
    QCoro::Task<channel::Envelope> call = link.call(QString(channel::names::kMethodChannel), "silent", {});
    QTRY_COMPARE(m_host->received.size(), 1);
    m_host->sendEvent(
        errorPayload(channel::names::kAccessDenied.toString(), QStringLiteral("not in the group")));
    m_host->dropConnections();
    const auto failure = failureOf(std::move(call));
    QVERIFY(failure);
    QCOMPARE(failure->linkCause(), LinkCause::AccessRefused);
    QTRY_COMPARE(presence.size(), 2);
    QCOMPARE(presence.at(0).first, true);
    QCOMPARE(presence.at(1), std::pair(false, LinkCause::AccessRefused));
}

// A value that cannot be read and a failing callback cost one event, not the stream; an
// error on the stream is reported and the stream stays open. Events that came before a reply
// have all been handed on when the reply's caller resumes.
void TestVpnChannelReplies::eventsReachTheCallbackInOrder() {
    auto recorder = std::make_shared<EventRecorder>();
    VpnChannel::eventChannelListener(EventRecorder::into(recorder));
    QTRY_COMPARE(m_host->methods(), QStringList{"listen"});

    m_host->sendEvent(
        successPayload(QVariant::fromValue(OrderedMap{{"type", "status"}, {"status", "connecting"}})));
    m_host->sendEvent(successPayload(QVariantList{"not", "a", "map"}));
    m_host->sendEvent(successPayload(QVariant::fromValue(OrderedMap{{"type", "flow"}, {"sent", 5}})));
    m_host->sendEvent(errorPayload("TUNNEL_DOWN", "lost"));
    m_host->sendEvent(QByteArray::fromHex("0f"));
    m_host->sendEvent(
        successPayload(QVariant::fromValue(OrderedMap{{"type", "status"}, {"status", "connected"}})));

    QCOMPARE(QCoro::waitFor(VpnChannel::getVpnStatus()), FlutterVpnStatus::disconnected);
    QCOMPARE(recorder->statuses(), (QStringList{"connecting", "connected"}));
    QCOMPARE(recorder->unreadable, 2);
}

void TestVpnChannelReplies::subscriptionLifecycle() {
    // Cancelling with nothing to cancel does nothing, twice: the listens below are the first
    // frames the host gets.
    VpnChannel::eventChannelCancel();
    VpnChannel::eventChannelCancel();
    QVERIFY(!VpnChannel::eventSubscription());

    auto first = std::make_shared<EventRecorder>();
    auto second = std::make_shared<EventRecorder>();
    VpnChannel::eventChannelListener(EventRecorder::into(first));
    QVERIFY(VpnChannel::eventSubscription());
    const quint64 firstNumber = VpnChannel::eventSubscription()->number;
    VpnChannel::eventChannelListener(EventRecorder::into(second));
    QVERIFY(VpnChannel::eventSubscription()->number != firstNumber);
    QTRY_COMPARE(m_host->methods(), (QStringList{"listen", "listen"}));

    // The stored handler is the second one.
    m_host->sendEvent(
        successPayload(QVariant::fromValue(OrderedMap{{"type", "status"}, {"status", "connected"}})));
    QTRY_COMPARE(second->statuses(), QStringList{"connected"});
    QVERIFY(first->events.isEmpty());

    VpnChannel::eventChannelCancel();
    QVERIFY(!VpnChannel::eventSubscription());
    QTRY_COMPARE(m_host->methods(), (QStringList{"listen", "listen", "cancel"}));
    m_host->sendEvent(
        successPayload(QVariant::fromValue(OrderedMap{{"type", "status"}, {"status", "disconnected"}})));
    // The reply to a call made now comes after that event on the same connection, and an event
    // is handed on before the caller of a reply read after it resumes.
    QCOMPARE(QCoro::waitFor(VpnChannel::getVpnStatus()), FlutterVpnStatus::disconnected);
    QCOMPARE(second->statuses(), QStringList{"connected"});
    QVERIFY(first->events.isEmpty());

    // A second cancel sends nothing: the next frame the host gets is the call after it.
    VpnChannel::eventChannelCancel();
    QCOMPARE(QCoro::waitFor(VpnChannel::getVpnStatus()), FlutterVpnStatus::disconnected);
    QCOMPARE(m_host->methods(), (QStringList{"listen", "listen", "cancel", "getVpnStatus", "getVpnStatus"}));
}

QTEST_GUILESS_MAIN(TestVpnChannelReplies)
#include "tst_vpnChannelReplies.moc"
