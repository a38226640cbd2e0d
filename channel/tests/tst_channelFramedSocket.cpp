// The framed connection over a real socket pair: what arrives together or in pieces, a stream
// that ends or breaks right after good frames, receivers that delete the connection or run an
// event loop while frames wait, output the peer does not read, and taking over a socket object.

#include "framedSocket.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using channel::Frame;
using channel::FramedSocket;

namespace {

QByteArray wire(const Frame &frame) {
    return channel::encodeFrame(frame).value();
}

Frame numbered(quint32 id) {
    return Frame::message(id, QStringLiteral("test"), QByteArray::number(id));
}

// One end wrapped in a FramedSocket, the other a plain descriptor the test writes and reads.
struct Pair {
    int peer = -1;
    int framedDescriptor = -1; // owned by framed
    QPointer<FramedSocket> framed;
    QList<quint32> ids;
    QStringList closes;

    Pair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            qFatal("socketpair failed");
        peer = fds[1];
        framedDescriptor = fds[0];
        framed = new FramedSocket(fds[0]);
        QObject::connect(framed, &FramedSocket::frameReceived, framed,
                         [this](const Frame &frame) { ids << frame.id; });
        QObject::connect(framed, &FramedSocket::closed, framed,
                         [this](const QString &reason) { closes << reason; });
    }
    ~Pair() {
        delete framed.data();
        if (peer >= 0)
            ::close(peer);
    }
    void write(const QByteArray &bytes) const {
        QCOMPARE(::write(peer, bytes.constData(), size_t(bytes.size())), bytes.size());
    }
    QByteArray readAll() const {
        QByteArray all;
        char buffer[65536];
        for (ssize_t got; (got = ::recv(peer, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
            all.append(buffer, got);
        return all;
    }
    // True once the connection has read everything written to it so far.
    bool framedHasReadAll() const {
        int unread = -1;
        return ::ioctl(framedDescriptor, FIONREAD, &unread) == 0 && unread == 0;
    }
};

// Lets everything already posted to the event loop run: a call posted now runs after every
// delivery the connection scheduled before it. False when even that call never ran.
bool postedWorkHasRun() {
    bool ran = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&ran] { ran = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&ran] { return ran; });
}

} // namespace

class TestChannelFramedSocket : public QObject {
    Q_OBJECT
private slots:
    void framesArriveWholeFromAnySplit_data();
    void framesArriveWholeFromAnySplit();
    void framesBeforeTheEndAreDeliveredThenClosed_data();
    void framesBeforeTheEndAreDeliveredThenClosed();
    void receiverMayDeleteTheConnection();
    void nestedEventLoopKeepsTheOrder();
    void unreadOutputIsQueuedThenBounded();
    void takesOverWhatTheSocketObjectReadAhead();
};

// Three frames, cut at every kind of place: all in one write, each byte alone, and a cut inside
// the length and inside the payload.
void TestChannelFramedSocket::framesArriveWholeFromAnySplit_data() {
    QTest::addColumn<int>("pieceSize");
    QTest::newRow("one write") << 0;
    QTest::newRow("byte by byte") << 1;
    QTest::newRow("pieces of 3") << 3;
    QTest::newRow("pieces of 7") << 7;
}

void TestChannelFramedSocket::framesArriveWholeFromAnySplit() {
    QFETCH(int, pieceSize);
    Pair pair;
    const QByteArray bytes = wire(numbered(1)) + wire(numbered(2)) + wire(numbered(3));
    if (pieceSize == 0) {
        pair.write(bytes);
    } else {
        for (qsizetype at = 0; at < bytes.size(); at += pieceSize) {
            pair.write(bytes.mid(at, pieceSize));
            QVERIFY(QTest::qWaitFor([&] { return pair.framedHasReadAll(); })); // this piece alone
        }
    }
    QTRY_COMPARE(pair.ids, (QList<quint32>{1, 2, 3}));
    QVERIFY(pair.closes.isEmpty());
}

void TestChannelFramedSocket::framesBeforeTheEndAreDeliveredThenClosed_data() {
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<bool>("peerCloses");
    QTest::addColumn<QString>("reason");
    QTest::newRow("peer closes") << QByteArray() << true << "connection closed by the peer";
    QTest::newRow("peer closes mid-frame")
        << wire(numbered(3)).left(6) << true << "connection closed by the peer";
    QTest::newRow("length out of bounds")
        << QByteArray("\x01\x00\x00\x00\x02", 5) << false << "frame length out of bounds";
    QTest::newRow("unknown kind") << QByteArray("\x09\x00\x00\x00\x07", 5) << false << "unknown frame kind";
}

void TestChannelFramedSocket::framesBeforeTheEndAreDeliveredThenClosed() {
    QFETCH(QByteArray, tail);
    QFETCH(bool, peerCloses);
    QFETCH(QString, reason);
    Pair pair;
    pair.write(wire(numbered(1)) + wire(numbered(2)) + tail);
    if (peerCloses) {
        ::close(pair.peer);
        pair.peer = -1;
    }
    QTRY_COMPARE(pair.closes.size(), 1);
    QCOMPARE(pair.ids, (QList<quint32>{1, 2}));
    QVERIFY2(pair.closes.first().contains(reason), qPrintable(pair.closes.first()));
    QVERIFY(!pair.framed->isOpen());
    QVERIFY(!pair.framed->send(numbered(9)));
}

// Frames read together wait in the connection; the receiver of the first deletes it.
void TestChannelFramedSocket::receiverMayDeleteTheConnection() {
    Pair pair;
    QObject::connect(pair.framed, &FramedSocket::frameReceived, pair.framed,
                     [&pair] { delete pair.framed.data(); });
    pair.write(wire(numbered(1)) + wire(numbered(2)) + wire(numbered(3)));
    QTRY_VERIFY(pair.framed.isNull());
    QVERIFY(postedWorkHasRun()); // what the deleted connection had scheduled would have run by now
    QCOMPARE(pair.ids, (QList<quint32>{1}));
    char probe;
    QCOMPARE(::recv(pair.peer, &probe, 1, MSG_DONTWAIT), ssize_t(0)); // its end of the socket is closed
}

// A receiver running an event loop while more frames arrive: every frame is delivered once,
// in the order sent, whichever delivery hands it on.
void TestChannelFramedSocket::nestedEventLoopKeepsTheOrder() {
    Pair pair;
    bool nested = false;
    QObject::connect(pair.framed, &FramedSocket::frameReceived, pair.framed, [&](const Frame &frame) {
        if (frame.id != 1 || nested)
            return;
        nested = true;
        pair.write(wire(numbered(4)) + wire(numbered(5)));
        // The receiver runs an event loop of its own while frames 2 and 3 wait and 4 and 5
        // arrive; that loop is what is under test, not a wait for something to happen, and
        // the checks below wait for the frames themselves.
        QTest::qWait(50);
    });
    pair.write(wire(numbered(1)) + wire(numbered(2)) + wire(numbered(3)));
    QTRY_COMPARE(pair.ids, (QList<quint32>{1, 2, 3, 4, 5}));
    QVERIFY(postedWorkHasRun()); // a second delivery of any frame would have come by now
    QCOMPARE(pair.ids, (QList<quint32>{1, 2, 3, 4, 5}));
}

// What the kernel does not take waits in the connection and goes out intact once the peer reads;
// a peer that never reads gets the connection closed at the bound instead of growing it.
void TestChannelFramedSocket::unreadOutputIsQueuedThenBounded() {
    Pair pair;
    const Frame big = Frame::message(7, QStringLiteral("bulk"), QByteArray(60 * 1024, 'x'));
    const QByteArray expected = wire(big);
    int sent = 0;
    QByteArray received;
    // Fill the kernel's buffers, then read everything: the queued rest arrives whole.
    for (; sent < 8; ++sent)
        QVERIFY(pair.framed->send(big));
    QTRY_VERIFY_WITH_TIMEOUT((received += pair.readAll()).size() == sent * expected.size(), 5000);
    QCOMPARE(received, expected.repeated(sent));
    QVERIFY(pair.closes.isEmpty());

    // Now nobody reads: sending goes on until the queue would pass its bound, then the connection closes.
    int accepted = 0;
    while (pair.framed->send(big) && accepted < 1000)
        ++accepted;
    QVERIFY(accepted < 1000);
    QCOMPARE(pair.closes, QStringList{"send queue full: the peer does not read"});
}

// A socket object may have read ahead before the connection takes it over: those bytes count.
void TestChannelFramedSocket::takesOverWhatTheSocketObjectReadAhead() {
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("s.sock"));
    QLocalServer server;
    QVERIFY(server.listen(path));
    QLocalSocket client;
    client.connectToServer(path);
    QVERIFY(client.waitForConnected(2000));
    QVERIFY(server.waitForNewConnection(2000));
    QLocalSocket *accepted = server.nextPendingConnection();
    client.write(wire(numbered(1)) + wire(numbered(2)));
    QVERIFY(client.waitForBytesWritten(2000));
    QVERIFY(accepted->waitForReadyRead(2000));
    QTRY_VERIFY(accepted->bytesAvailable() > 0);

    FramedSocket framed(accepted);
    QList<quint32> ids;
    connect(&framed, &FramedSocket::frameReceived, this, [&](const Frame &frame) { ids << frame.id; });
    client.write(wire(numbered(3)));
    QTRY_COMPARE(ids, (QList<quint32>{1, 2, 3}));

    QVERIFY(framed.send(numbered(4)));
    QVERIFY(client.waitForReadyRead(2000));
    QCOMPARE(client.readAll(), wire(numbered(4)));
}

QTEST_GUILESS_MAIN(TestChannelFramedSocket)
#include "tst_channelFramedSocket.moc"
