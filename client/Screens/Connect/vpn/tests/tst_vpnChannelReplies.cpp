// VpnChannel against a scripted peer on a real socket: what goes on the wire, what each
// kind of reply turns into, calls cut off by a vanishing host, and the event subscription.

#include "VpnChannel.h"
#include "channelNames.h"
#include "eventRecorder.h"
#include "hostLink.h"
#include "scriptedHost.h"
#include "taskFailure.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using channel::OrderedMap;
using Kind = VpnChannelError::Kind;

Q_DECLARE_METATYPE(VpnChannelError::Kind)

namespace {

using namespace std::chrono_literals;

// The reply time-out of the links made here, and the earliest a call may fail by it after it went
// out (a coarse timer may fire up to 5 % early).
constexpr std::chrono::milliseconds kShortReplyTimeout = 300ms;
constexpr qint64 kEarliestExpiryMs = 280;
// A bound on waiting for a time-out that is due in a fraction of a second: generous for a sanitized
// build sharing the machine. Only a call that never ends runs into it.
constexpr int kNoReplyLimitMs = 20000;

// A call's reply as a task, to keep it while other calls go out.
QCoro::Task<channel::Envelope> replyTask(HostLink::Reply reply) {
    co_return co_await reply;
}

// How a call ended, with the moment on the test's clock when it did.
struct CallEnd {
    std::optional<qint64> atMs;
    std::optional<channel::Envelope> reply;
    std::optional<VpnChannelError> failure;
};

QCoro::Task<> recordEnd(HostLink::Reply reply, const QElapsedTimer &clock, std::shared_ptr<CallEnd> end) {
    try {
        end->reply = co_await reply;
    } catch (const VpnChannelError &error) {
        end->failure = error;
    }
    end->atMs = clock.elapsed();
}

// Lets the event loop run what was posted to it before this call; false when the marker posted
// after them never runs.
bool postedWorkDone() {
    auto ran = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [ran] { *ran = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&] { return *ran; }, kNoReplyLimitMs);
}

// A peer that answers from a thread of its own, the moment a call comes, the way the host process
// does. Every answer to the method channel follows an event, so both arrive together.
class AnsweringThread {
public:
    // The frames answered so far.
    int answered() const { return m_answered.load(); }

    explicit AnsweringThread(const QString &path) {
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::copy(name.begin(), name.end(), address.sun_path);
        if (::bind(m_listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 1) != 0)
            qFatal("cannot listen on %s", name.constData());
        m_thread = std::thread([this] { serve(); });
    }
    ~AnsweringThread() {
        ::shutdown(m_listener, SHUT_RDWR);
        ::shutdown(m_connection.load(), SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }

private:
    void serve() {
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            return;
        m_connection = connection;
        channel::FrameReader reader;
        char chunk[4096];
        for (ssize_t got; (got = ::read(connection, chunk, sizeof chunk)) > 0;) {
            reader.feed(QByteArrayView(chunk, got));
            while (true) {
                auto frame = reader.next();
                if (!frame || !frame.value())
                    break;
                QByteArray out;
                if (frame.value()->channel == channel::names::kMethodChannel)
                    out += channel::encodeFrame(
                               channel::Frame::message(0, QString(channel::names::kEventChannel),
                                                       successPayload(QVariant::fromValue(OrderedMap{
                                                           {"type", "status"}, {"status", "connected"}}))))
                               .value();
                out += channel::encodeFrame(
                           channel::Frame::reply(frame.value()->id, successPayload("connected")))
                           .value();
                if (::write(connection, out.constData(), size_t(out.size())) != out.size())
                    break;
                ++m_answered;
            }
        }
        ::close(connection);
    }

    int m_listener = -1;
    std::atomic<int> m_connection = -1;
    std::atomic<int> m_answered = 0;
    std::thread m_thread;
};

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
    void eventsReachTheCallbackInOrder();
    void subscriptionLifecycle();
    void quickReplyFinishesTheCallBeforeItReturns();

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
    QCOMPARE(
        QCoro::waitFor(replyTask(probe.call(QString(channel::names::kMethodChannel), "getVpnStatus", {})))
            .kind,
        channel::Envelope::Kind::Success);
    QCOMPARE(m_host->acceptedCount(), 1);
    QCOMPARE(m_host->methods(), QStringList{"getVpnStatus"});
}

void TestVpnChannelReplies::connectArgumentOnTheWire() {
    QCoro::waitFor(VpnChannel::connect("vpn1.example", "acmebob", "pw", ""));

    QCOMPARE(m_host->received.size(), 1);
    const channel::Frame &frame = m_host->received.first();
    QCOMPARE(frame.channel, QStringLiteral("flutter_vpn"));
    const OrderedMap expected{
        {"Server", "vpn1.example"}, {"Username", "acmebob"}, {"Password", "pw"}, {"Security", ""}};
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

    // The next call opens a new connection.
    answering = true;
    QCOMPARE(QCoro::waitFor(VpnChannel::getVpnStatus()), FlutterVpnStatus::connected);
}

// A reply resumes its caller at once, from inside the link's socket handling. A caller that
// then replaces the link (deleting the old one) must not pull the ground from under a second
// reply read in the same go: that call fails as closed, and the new link works.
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

    const auto secondFailure = failureOf(std::move(second));
    QVERIFY(firstResumed);
    QVERIFY(secondFailure);
    QCOMPARE(secondFailure->kind(), Kind::Channel);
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
    QCOMPARE(QCoro::waitFor(replyTask(link.call(methods, "answered", {}))).result.toString(),
             QStringLiteral("fine"));

    QTRY_VERIFY_WITH_TIMEOUT(first->atMs && second->atMs, kNoReplyLimitMs);
    QVERIFY(first->failure && second->failure);
    QCOMPARE(first->failure->kind(), Kind::Channel);
    QCOMPARE(second->failure->kind(), Kind::Channel);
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
        QCOMPARE(QCoro::waitFor(replyTask(link.call(methods, "answered", {}))).result.toString(),
                 QStringLiteral("fine"));

    auto silent = std::make_shared<CallEnd>();
    const qint64 sentMs = clock.elapsed();
    QCoro::Task<> silentCall = recordEnd(link.call(methods, "silent", {}), clock, silent);
    QTRY_VERIFY_WITH_TIMEOUT(silent->atMs.has_value(), kNoReplyLimitMs);
    QVERIFY(silent->failure);
    QCOMPARE(silent->failure->kind(), Kind::Channel);
    QVERIFY2(*silent->atMs - sentMs >= kEarliestExpiryMs,
             qPrintable(QString::number(*silent->atMs - sentMs)));
    QCOMPARE(QCoro::waitFor(replyTask(link.call(methods, "answered", {}))).result.toString(),
             QStringLiteral("fine"));
}

void TestVpnChannelReplies::noHostFailsAtOnce() {
    m_host.reset();
    VpnChannel::configure(m_dir->filePath("nobody-listens.sock"));
    const auto failure = failureOf(VpnChannel::getVpnStatus());
    QVERIFY(failure);
    QCOMPARE(failure->kind(), Kind::Channel);
    // Failed by the refused connect itself, not by a connect or reply time-out running out.
    const QString why = QString::fromUtf8(failure->what());
    QVERIFY2(why.contains("cannot reach the VPN host") && !why.contains("timed out") &&
                 !why.contains("no reply"),
             qPrintable(why));
    QVERIFY(failureOf(VpnChannel::connect("s", "u", "p", "")));
}

// A value that cannot be read and a failing callback cost one event, not the stream; an
// error on the stream is reported and the stream stays open.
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

    QTRY_COMPARE(recorder->statuses(), (QStringList{"connecting", "connected"}));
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
    // The reply to a call made now comes after that event on the same connection; an event read
    // along with a reply is handed on by what the event loop had posted before the call ended.
    QCOMPARE(QCoro::waitFor(VpnChannel::getVpnStatus()), FlutterVpnStatus::disconnected);
    QVERIFY(postedWorkDone());
    QCOMPARE(second->statuses(), QStringList{"connected"});
    QVERIFY(first->events.isEmpty());

    // A second cancel sends nothing: the next frame the host gets is the call after it.
    VpnChannel::eventChannelCancel();
    QCOMPARE(QCoro::waitFor(VpnChannel::getVpnStatus()), FlutterVpnStatus::disconnected);
    QCOMPARE(m_host->methods(), (QStringList{"listen", "listen", "cancel", "getVpnStatus", "getVpnStatus"}));
}

// A reply that comes while the call still waits on the socket finishes it before call() returns.
// The event that came ahead of it is not handed to the subscriber under the caller: it follows
// with the event loop.
void TestVpnChannelReplies::quickReplyFinishesTheCallBeforeItReturns() {
    using namespace std::chrono_literals;
    m_host.reset(); // the scripted host answers from this thread's event loop: too late for this
    AnsweringThread peer(socketPath());
    HostLink link(socketPath(), nullptr, HostLink::kReplyTimeout, 10s); // long enough for any machine
    const QString methods = QString(channel::names::kMethodChannel);
    QStringList statuses;
    link.listen(
        [&](const QVariant &event) { statuses << channel::asOrderedMap(event)->value("status").toString(); });
    QTRY_VERIFY(link.isConnected());
    QTRY_COMPARE(peer.answered(), 1); // the listen, which brings no event
    QVERIFY(statuses.isEmpty());

    HostLink::Reply reply = link.call(methods, "getVpnStatus", {});
    QVERIFY(reply.await_ready());
    QVERIFY(statuses.isEmpty());
    QCOMPARE(QCoro::waitFor(replyTask(std::move(reply))).result.toString(), QStringLiteral("connected"));
    QTRY_COMPARE(statuses, QStringList{"connected"});
}

QTEST_GUILESS_MAIN(TestVpnChannelReplies)
#include "tst_vpnChannelReplies.moc"
