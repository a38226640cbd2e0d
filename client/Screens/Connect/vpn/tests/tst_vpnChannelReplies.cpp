// VpnChannel against a scripted peer on a real socket: what goes on the wire, what each
// kind of reply turns into, calls cut off by a vanishing host, and the event subscription.

#include "VpnChannel.h"
#include "channelNames.h"
#include "hostLink.h"
#include "eventRecorder.h"
#include "scriptedHost.h"
#include "taskFailure.h"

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

// A call's reply as a task, to keep it while other calls go out.
QCoro::Task<channel::Envelope> replyTask(HostLink::Reply reply)
{
    co_return co_await reply;
}

// A peer that answers from a thread of its own, the moment a call comes, the way the host process
// does. Every answer to the method channel follows an event, so both arrive together.
class AnsweringThread {
public:
    explicit AnsweringThread(const QString &path)
    {
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::copy(name.begin(), name.end(), address.sun_path);
        if (::bind(m_listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
            || ::listen(m_listener, 1) != 0)
            qFatal("cannot listen on %s", name.constData());
        m_thread = std::thread([this] { serve(); });
    }
    ~AnsweringThread()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        ::shutdown(m_connection.load(), SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }

private:
    void serve()
    {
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
                    out += channel::encodeFrame(channel::Frame::message(0, QString(channel::names::kEventChannel),
                                                                        successPayload(QVariant::fromValue(
                                                                            OrderedMap{{"type", "status"}, {"status", "connected"}}))))
                               .value();
                out += channel::encodeFrame(channel::Frame::reply(frame.value()->id, successPayload("connected"))).value();
                if (::write(connection, out.constData(), size_t(out.size())) != out.size())
                    break;
            }
        }
        ::close(connection);
    }

    int m_listener = -1;
    std::atomic<int> m_connection = -1;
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
    void answerAllButSilent()
    {
        m_host->answer = [](const QString &, const channel::MethodCall &call) -> std::optional<QByteArray> {
            if (call.method == QLatin1String("silent"))
                return std::nullopt;
            return successPayload("fine");
        };
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScriptedHost> m_host;
};

void TestVpnChannelReplies::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_host = std::make_unique<ScriptedHost>(socketPath());
    VpnChannel::configure(socketPath());
}

void TestVpnChannelReplies::cleanup()
{
    VpnChannel::configure(QString()); // drops the connection and the subscription
    m_host.reset();
    m_dir.reset();
}

void TestVpnChannelReplies::prepareSendsNothing()
{
    QCOMPARE(QCoro::waitFor(VpnChannel::prepare()), true);
    QTest::qWait(50);
    QCOMPARE(m_host->connectionCount(), 0);
    QVERIFY(m_host->received.isEmpty());
}

void TestVpnChannelReplies::connectArgumentOnTheWire()
{
    QCoro::waitFor(VpnChannel::connect("vpn1.example", "acmebob", "pw", ""));

    QCOMPARE(m_host->received.size(), 1);
    const channel::Frame &frame = m_host->received.first();
    QCOMPARE(frame.channel, QStringLiteral("flutter_vpn"));
    const OrderedMap expected{{"Server", "vpn1.example"}, {"Username", "acmebob"}, {"Password", "pw"}, {"Security", ""}};
    QCOMPARE(frame.payload.toHex(' '), channel::encodeMethodCall("connect", QVariant::fromValue(expected)).value().toHex(' '));
}

void TestVpnChannelReplies::statusReplies_data()
{
    QTest::addColumn<QVariant>("reply");
    QTest::addColumn<FlutterVpnStatus>("status");
    QTest::newRow("null") << QVariant() << FlutterVpnStatus::disconnected;
    QTest::newRow("reasserting") << QVariant("reasserting") << FlutterVpnStatus::connecting;
    QTest::newRow("connected") << QVariant("connected") << FlutterVpnStatus::connected;
    QTest::newRow("Connected") << QVariant("Connected") << FlutterVpnStatus::disconnected;
    QTest::newRow("invalid") << QVariant("invalid") << FlutterVpnStatus::disconnected;
}

void TestVpnChannelReplies::statusReplies()
{
    QFETCH(QVariant, reply);
    QFETCH(FlutterVpnStatus, status);
    m_host->answer = [&](const QString &, const channel::MethodCall &) { return successPayload(reply); };
    QCOMPARE(QCoro::waitFor(VpnChannel::getVpnStatus()), status);
    QCOMPARE(m_host->methods(), QStringList{"getVpnStatus"});
}

void TestVpnChannelReplies::failedReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<Kind>("kind");
    QTest::newRow("error envelope") << errorPayload("UNAVAILABLE", "down") << Kind::HostError;
    QTest::newRow("not implemented") << QByteArray() << Kind::NotImplemented;
    QTest::newRow("a number") << successPayload(3) << Kind::WrongReplyType;
    QTest::newRow("a map") << successPayload(QVariant::fromValue(OrderedMap{{"a", "b"}})) << Kind::WrongReplyType;
    QTest::newRow("malformed envelope") << QByteArray::fromHex("02") << Kind::Channel;
}

// Every operation fails the same way for the same reply.
void TestVpnChannelReplies::failedReplies()
{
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

void TestVpnChannelReplies::disconnectReplies()
{
    QVariant reply;
    m_host->answer = [&](const QString &, const channel::MethodCall &) { return successPayload(reply); };
    QCOMPARE(QCoro::waitFor(VpnChannel::disconnect()), std::nullopt);
    reply = QStringLiteral("bye");
    QCOMPARE(QCoro::waitFor(VpnChannel::disconnect()), std::optional<QString>("bye"));
}

void TestVpnChannelReplies::callUnderWayFailsWhenTheHostGoes()
{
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
void TestVpnChannelReplies::callerMayDropTheLinkWhenItsReplyArrives()
{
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
void TestVpnChannelReplies::unansweredCallsTimeOutOneByOne()
{
    using namespace std::chrono_literals;
    answerAllButSilent();
    HostLink link(socketPath(), nullptr, 300ms);
    const QString methods = QString(channel::names::kMethodChannel);
    QElapsedTimer clock;
    clock.start();
    QCoro::Task<channel::Envelope> first = replyTask(link.call(methods, "silent", {}));
    QTest::qWait(150);
    QCoro::Task<channel::Envelope> second = replyTask(link.call(methods, "silent", {}));
    QCOMPARE(QCoro::waitFor(replyTask(link.call(methods, "answered", {}))).result.toString(), QStringLiteral("fine"));

    const auto firstFailure = failureOf(std::move(first));
    QVERIFY(firstFailure);
    QCOMPARE(firstFailure->kind(), Kind::Channel);
    const qint64 firstAt = clock.elapsed();
    QVERIFY2(firstAt >= 280 && firstAt < 1500, qPrintable(QString::number(firstAt)));

    const auto secondFailure = failureOf(std::move(second));
    QVERIFY(secondFailure);
    QVERIFY2(clock.elapsed() >= 430, qPrintable(QString::number(clock.elapsed())));

    clock.restart();
    QVERIFY(failureOf(replyTask(link.call(methods, "silent", {}))));
    QVERIFY2(clock.elapsed() >= 280, qPrintable(QString::number(clock.elapsed())));
}

// The reply timer stays armed from the first of a run of answered calls; a silent call made late
// in the run still gets its whole time-out, and no more than about that.
void TestVpnChannelReplies::callAfterAnsweredCallsGetsItsOwnTimeOut()
{
    using namespace std::chrono_literals;
    answerAllButSilent();
    HostLink link(socketPath(), nullptr, 300ms);
    const QString methods = QString(channel::names::kMethodChannel);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 200)
        QCOMPARE(QCoro::waitFor(replyTask(link.call(methods, "answered", {}))).result.toString(), QStringLiteral("fine"));

    clock.restart();
    const auto failure = failureOf(replyTask(link.call(methods, "silent", {})));
    const qint64 failedAt = clock.elapsed();
    QVERIFY(failure);
    QCOMPARE(failure->kind(), Kind::Channel);
    QVERIFY2(failedAt >= 280 && failedAt < 1500, qPrintable(QString::number(failedAt)));
    QCOMPARE(QCoro::waitFor(replyTask(link.call(methods, "answered", {}))).result.toString(), QStringLiteral("fine"));
}

void TestVpnChannelReplies::noHostFailsAtOnce()
{
    m_host.reset();
    VpnChannel::configure(m_dir->filePath("nobody-listens.sock"));
    QElapsedTimer clock;
    clock.start();
    const auto failure = failureOf(VpnChannel::getVpnStatus());
    QVERIFY(failure);
    QCOMPARE(failure->kind(), Kind::Channel);
    QVERIFY(clock.elapsed() < 2000);
    QVERIFY(failureOf(VpnChannel::connect("s", "u", "p", "")));
}

// A value that cannot be read and a failing callback cost one event, not the stream; an
// error on the stream is reported and the stream stays open.
void TestVpnChannelReplies::eventsReachTheCallbackInOrder()
{
    auto recorder = std::make_shared<EventRecorder>();
    VpnChannel::eventChannelListener(EventRecorder::into(recorder));
    QTRY_COMPARE(m_host->methods(), QStringList{"listen"});

    m_host->sendEvent(successPayload(QVariant::fromValue(OrderedMap{{"type", "status"}, {"status", "connecting"}})));
    m_host->sendEvent(successPayload(QVariantList{"not", "a", "map"}));
    m_host->sendEvent(successPayload(QVariant::fromValue(OrderedMap{{"type", "flow"}, {"sent", 5}})));
    m_host->sendEvent(errorPayload("TUNNEL_DOWN", "lost"));
    m_host->sendEvent(QByteArray::fromHex("0f"));
    m_host->sendEvent(successPayload(QVariant::fromValue(OrderedMap{{"type", "status"}, {"status", "connected"}})));

    QTRY_COMPARE(recorder->statuses(), (QStringList{"connecting", "connected"}));
    QCOMPARE(recorder->unreadable, 2);
}

void TestVpnChannelReplies::subscriptionLifecycle()
{
    // Cancelling with nothing to cancel does nothing, twice.
    VpnChannel::eventChannelCancel();
    VpnChannel::eventChannelCancel();
    QVERIFY(!VpnChannel::eventSubscription());
    QTest::qWait(50);
    QVERIFY(m_host->received.isEmpty());

    auto first = std::make_shared<EventRecorder>();
    auto second = std::make_shared<EventRecorder>();
    VpnChannel::eventChannelListener(EventRecorder::into(first));
    QVERIFY(VpnChannel::eventSubscription());
    const quint64 firstNumber = VpnChannel::eventSubscription()->number;
    VpnChannel::eventChannelListener(EventRecorder::into(second));
    QVERIFY(VpnChannel::eventSubscription()->number != firstNumber);
    QTRY_COMPARE(m_host->methods(), (QStringList{"listen", "listen"}));

    // The stored handler is the second one.
    m_host->sendEvent(successPayload(QVariant::fromValue(OrderedMap{{"type", "status"}, {"status", "connected"}})));
    QTRY_COMPARE(second->statuses(), QStringList{"connected"});
    QVERIFY(first->events.isEmpty());

    VpnChannel::eventChannelCancel();
    QVERIFY(!VpnChannel::eventSubscription());
    QTRY_COMPARE(m_host->methods(), (QStringList{"listen", "listen", "cancel"}));
    m_host->sendEvent(successPayload(QVariant::fromValue(OrderedMap{{"type", "status"}, {"status", "disconnected"}})));
    QTest::qWait(100);
    QCOMPARE(second->statuses(), QStringList{"connected"});

    VpnChannel::eventChannelCancel();
    QTest::qWait(50);
    QCOMPARE(m_host->methods().size(), 3);
}

// A reply that comes while the call still waits on the socket finishes it before call() returns.
// The event that came ahead of it is not handed to the subscriber under the caller: it follows
// with the event loop.
void TestVpnChannelReplies::quickReplyFinishesTheCallBeforeItReturns()
{
    using namespace std::chrono_literals;
    m_host.reset(); // the scripted host answers from this thread's event loop: too late for this
    AnsweringThread peer(socketPath());
    HostLink link(socketPath(), nullptr, HostLink::kReplyTimeout, 10s); // long enough for any machine
    const QString methods = QString(channel::names::kMethodChannel);
    QStringList statuses;
    link.listen([&](const QVariant &event) { statuses << channel::asOrderedMap(event)->value("status").toString(); });
    QTRY_VERIFY(link.isConnected());
    QTest::qWait(20);
    QVERIFY(statuses.isEmpty());

    HostLink::Reply reply = link.call(methods, "getVpnStatus", {});
    QVERIFY(reply.await_ready());
    QVERIFY(statuses.isEmpty());
    QCOMPARE(QCoro::waitFor(replyTask(std::move(reply))).result.toString(), QStringLiteral("connected"));
    QTRY_COMPARE(statuses, QStringList{"connected"});
}

QTEST_GUILESS_MAIN(TestVpnChannelReplies)
#include "tst_vpnChannelReplies.moc"
