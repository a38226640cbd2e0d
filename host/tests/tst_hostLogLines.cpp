// Text from a peer reaches the host's own log (and the log and failure events) as one line: a
// Server or a channel name holding a line break, a carriage return, a Unicode separator or a
// terminal escape, sent over the real socket, leaves no line the host did not write itself.

#include "hostTestFixture.h"
#include "requiredComponent.h"

using channel::OrderedMap;

namespace {

// What follows the hostile character: were it to start a line, the line would look like the host's.
const QString kForged = QStringLiteral("orbisgate-vpnhost: FORGED connect requested by uid 0");

enum class Path { SimulatedConnect, OpenvpnRefusal, ChannelName };

// Characters that end or disguise a line wherever the log is read: a file, the journal, a terminal.
bool breaksALine(QChar c) {
    return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
           c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// What is wrong with this text as one line holding the hostile text only escaped.
QString lineProblem(const QString &line, const QString &escapedSeparator) {
    for (const QChar c : line) {
        if (breaksALine(c))
            return QStringLiteral("U+%1 in: %2").arg(c.unicode(), 4, 16, QLatin1Char('0')).arg(line);
    }
    if (line.count(kForged) != line.count(escapedSeparator + kForged))
        return QStringLiteral("the forged text without its escape in: ") + line;
    return {};
}

} // namespace

Q_DECLARE_METATYPE(Path)

class TestHostLogLines : public QObject {
    Q_OBJECT
private slots:
    void init() { m_fixture = std::make_unique<HostFixture>(); }
    void cleanup() { m_fixture.reset(); }

    void peerTextIsOneLine_data();
    void peerTextIsOneLine();

private:
    QList<OrderedMap> connectWithServer(RawChannelClient &client, const QString &server);
    std::unique_ptr<HostFixture> m_fixture;
};

void TestHostLogLines::peerTextIsOneLine_data() {
    QTest::addColumn<Path>("path");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("escaped"); // how the host's log shows it
    QTest::newRow("Server with a line feed") << Path::SimulatedConnect << "\n"
                                             << "\\n";
    QTest::newRow("Server with CR LF") << Path::SimulatedConnect << "\r\n"
                                       << "\\r\\n";
    QTest::newRow("Server with a line separator")
        << Path::SimulatedConnect << QString(QChar::LineSeparator) << "\\u2028";
    QTest::newRow("Server with a terminal escape that erases the line")
        << Path::SimulatedConnect << "\x1b[2K\r"
        << "\\x1b[2K\\r";
    QTest::newRow("Server named in the openvpn driver's refusal") << Path::OpenvpnRefusal << "\n"
                                                                  << "\\n";
    QTest::newRow("channel name with a line feed") << Path::ChannelName << "\n"
                                                   << "\\n";
    QTest::newRow("channel name with a paragraph separator")
        << Path::ChannelName << QString(QChar::ParagraphSeparator) << "\\u2029";
}

// The tunnel's events from a connect to this server until it is down again.
QList<OrderedMap> TestHostLogLines::connectWithServer(RawChannelClient &client, const QString &server) {
    QList<OrderedMap> events;
    if (!succeeded(client.callMethod("connect", connectArgument(server, "pw", "client\n")))) {
        qWarning("the connect call failed");
        return events;
    }
    const AwaitedEvents up = eventsUntil(
        client,
        [](const OrderedMap &event) {
            return isStatusEvent(event, "connected") || isStatusEvent(event, "disconnected");
        },
        "connected or disconnected", kSimulatedStatusLimitMs);
    if (!up.arrived()) {
        qWarning("%s", up.failure());
        return events;
    }
    events = up.events;
    if (!isStatusEvent(events.constLast(), "connected"))
        return events;
    if (!succeeded(client.callMethod("disconnect")))
        qWarning("the disconnect call failed");
    const AwaitedEvents down = eventsUntilStatus(client, "disconnected", kSimulatedStatusLimitMs);
    if (!down.arrived())
        qWarning("%s", down.failure());
    return events + down.events;
}

void TestHostLogLines::peerTextIsOneLine() {
    QFETCH(Path, path);
    QFETCH(QString, separator);
    QFETCH(QString, escaped);
    const QString hostile = QStringLiteral("vpn.example") + separator + kForged;
    QStringList arguments;
    if (path == Path::OpenvpnRefusal) {
        ORBISGATE_REQUIRE_COMPONENT(::geteuid() == 0 ? QString()
                                                     : QStringLiteral("the openvpn driver needs root"));
        arguments << "--driver"
                  << "openvpn"
                  << "--runtime-dir" << m_fixture->directory() + "/openvpn";
    }
    VpnHostProcess &host = m_fixture->startHost(arguments);
    QVERIFY2(host.isRunning(), "the host did not start");
    std::unique_ptr<RawChannelClient> client = m_fixture->listeningClient();
    QVERIFY(client);

    QStringList eventTexts;
    if (path == Path::ChannelName) {
        // Not a call the host can decode: it says so in its log, naming the channel.
        const quint32 id = client->sendPayload(hostile, QByteArray("\xff\xff", 2));
        QVERIFY(client->waitForReply(id));
    } else {
        const QList<OrderedMap> events = connectWithServer(*client, hostile);
        QVERIFY(!events.isEmpty());
        QVERIFY2(statusesOf(events).contains("disconnected"), qPrintable(host.log()));
        eventTexts = logsOf(events);
        for (const OrderedMap &failure : failuresOf(events))
            eventTexts << failure.value(QStringLiteral("message")).toString();
        if (path == Path::OpenvpnRefusal)
            QVERIFY2(failureProblem(events, channel::names::kProfileRefused.toString()).isEmpty(),
                     qPrintable(failureProblem(events, channel::names::kProfileRefused.toString())));
    }
    client.reset();
    QCOMPARE(host.stop(), 0); // everything it wrote is read
    const QString log = QString::fromUtf8(host.output());

    const QStringList lines = log.split(u'\n');
    const QStringList naming = lines.filter(kForged);
    QVERIFY2(!naming.isEmpty(), qPrintable("the hostile text never reached the log:\n" + log));
    for (const QString &line : lines) {
        const QString problem = lineProblem(line, escaped);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    if (path == Path::ChannelName)
        QCOMPARE(naming.size(), 1);
    if (path != Path::ChannelName) {
        QVERIFY2(!eventTexts.filter(kForged).isEmpty(), qPrintable(eventTexts.join(u'\n')));
        for (const QString &text : std::as_const(eventTexts)) {
            const QString problem = lineProblem(text, escaped);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        }
    }
}

QTEST_GUILESS_MAIN(TestHostLogLines)
#include "tst_hostLogLines.moc"
