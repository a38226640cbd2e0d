// The process as a whole: command line, built-in demo seed, restart with the same data, clean
// stop on SIGTERM and SIGINT, and 200 requests at once.
#include "backendFixture.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <csignal>

using namespace testSeed;

namespace {

const QString &connectCountPath = apiPath::connectCount;
const QString &changePasswordPath = apiPath::changePassword;
const QString &uploadPath = apiPath::upload;

// One request over its own TLS connection, sent as soon as the handshake is done.
class ConcurrentExchange : public QObject {
    Q_OBJECT
public:
    // Only prepares the exchange; nothing goes out before start(). The handlers are connected
    // here, so no event of the connection can be missed.
    ConcurrentExchange(QByteArray request, QList<QSslCertificate> trusted, QObject *parent)
        : QObject(parent), m_request(std::move(request)) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(trusted);
        m_socket.setSslConfiguration(tls);
        connect(&m_socket, &QSslSocket::encrypted, this, [this] { m_socket.write(m_request); });
        connect(&m_socket, &QSslSocket::readyRead, this, [this] { response += m_socket.readAll(); });
        // A close by the server can raise both an error and a disconnect, and a failed connection
        // may raise the error alone. Both therefore lead to finish(), which lets the first one
        // count.
        connect(&m_socket, &QSslSocket::disconnected, this, &ConcurrentExchange::finish);
        connect(&m_socket, &QSslSocket::errorOccurred, this, &ConcurrentExchange::finish);
    }
    void start(quint16 port) { m_socket.connectToHostEncrypted(QStringLiteral("localhost"), port); }

    QByteArray response;
    bool finished = false;

signals:
    void done();

private:
    // Emits done() at most once per exchange. The test counts these signals up to a total, so a
    // second one would end its wait while other exchanges are still open.
    void finish() {
        if (!finished) {
            finished = true;
            // Takes what is still buffered before done() goes out, so that the response is
            // complete when the test reads it.
            response += m_socket.readAll();
            emit done();
        }
    }

    QSslSocket m_socket;
    QByteArray m_request;
};

} // namespace

// The tests share no state: each one that needs a backend makes its own temporary folder and
// process, so they can run alone or in any order.
class LifecycleTest : public QObject {
    Q_OBJECT
private slots:
    void refusesBadCommandLines_data();
    void refusesBadCommandLines();
    void printsHelp();
    void stopsCleanlyOnSignals_data();
    void stopsCleanlyOnSignals();
    void servesTheBuiltInDemoSeed();
    void restartKeepsUsersSessionsAndUploads();
    void answers200RequestsAtOnce();
};

// Each row holds the arguments, the expected exit code and a piece of the expected error text.
// Code 2 stands for a command line refused as such, code 1 for a failure that shows only when a
// file, the seed or the socket is used.
void LifecycleTest::refusesBadCommandLines_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    // DATA, CERT, KEY, CA, SEED and BUSY are filled in by the test.
    const QStringList tls{QStringLiteral("--tls-cert"), QStringLiteral("CERT"), QStringLiteral("--tls-key"),
                          QStringLiteral("KEY")};
    const QStringList data{QStringLiteral("--data"), QStringLiteral("DATA")};
    const auto listen = [](const QString &where) { return QStringList{QStringLiteral("--listen"), where}; };
    // Several required options are absent here; the expected text pins down that the one about
    // --listen is reported.
    QTest::newRow("nothing") << QStringList() << 2 << "--listen is required";
    QTest::newRow("no data folder") << listen(QStringLiteral("127.0.0.1:0")) + tls << 2
                                    << "--data is required";
    QTest::newRow("no key") << listen(QStringLiteral("127.0.0.1:0")) + data +
                                   QStringList{QStringLiteral("--tls-cert"), QStringLiteral("CERT")}
                            << 2 << "--tls-key is required";
    // The name would resolve to loopback, yet --listen takes only a numeric address.
    QTest::newRow("host name") << listen(QStringLiteral("localhost:0")) + data + tls << 2 << "--listen needs";
    // The largest TCP port is 65535, so 70000 must be refused and not cut down to 16 bits, which
    // would give 4464.
    QTest::newRow("port too big") << listen(QStringLiteral("127.0.0.1:70000")) + data + tls << 2
                                  << "--listen needs";
    QTest::newRow("no port") << listen(QStringLiteral("127.0.0.1")) + data + tls << 2 << "--listen needs";
    // The HTTPS address is a valid one, so the refusal can only come from the scenario address.
    QTest::newRow("scenario not on loopback")
        << listen(QStringLiteral("127.0.0.1:0")) + data + tls +
               QStringList{QStringLiteral("--scenario-listen"), QStringLiteral("0.0.0.0:0")}
        << 2 << "loopback";
    QTest::newRow("any address") << listen(QStringLiteral("0.0.0.0:0")) + data + tls << 2
                                 << "refusing to listen on 0.0.0.0:0";
    // The expected text is the name of the option that lifts the refusal, so the message has to
    // tell the user about it.
    QTest::newRow("a LAN address") << listen(QStringLiteral("192.168.1.7:8443")) + data + tls << 2
                                   << "--allow-remote";
    QTest::newRow("any IPv6 address")
        << listen(QStringLiteral("[::]:0")) + data + tls << 2 << "refusing to listen on [::]:0";
    // Allowed, the address passes the check and reaches the socket (nothing on this host has it).
    QTest::newRow("remote allowed") << listen(QStringLiteral("192.0.2.1:0")) + data + tls +
                                           QStringList{QStringLiteral("--allow-remote")}
                                    << 1 << "cannot listen";
    // Both values are the same and valid, so it is the repetition itself that is refused.
    QTest::newRow("listen twice") << listen(QStringLiteral("127.0.0.1:0")) +
                                         listen(QStringLiteral("127.0.0.1:0")) + data + tls
                                  << 2 << "more than once";
    QTest::newRow("unknown option") << listen(QStringLiteral("127.0.0.1:0")) + data + tls +
                                           QStringList{QStringLiteral("--insecure")}
                                    << 2 << "insecure";
    QTest::newRow("stray argument") << listen(QStringLiteral("127.0.0.1:0")) + data + tls +
                                           QStringList{QStringLiteral("extra")}
                                    << 2 << "unexpected argument";
    // The path holds none of the placeholder words and reaches the process unchanged.
    QTest::newRow("missing certificate")
        << listen(QStringLiteral("127.0.0.1:0")) + data +
               QStringList{QStringLiteral("--tls-cert"), QStringLiteral("/nonexistent/server.crt"),
                           QStringLiteral("--tls-key"), QStringLiteral("KEY")}
        << 1 << "cannot read /nonexistent/server.crt";
    // The CA file exists and can be read, but holds a certificate where the private key is
    // expected, so this gets past the check for a missing file.
    QTest::newRow("certificate as key")
        << listen(QStringLiteral("127.0.0.1:0")) + data +
               QStringList{QStringLiteral("--tls-cert"), QStringLiteral("CERT"), QStringLiteral("--tls-key"),
                           QStringLiteral("CA")}
        << 1 << "cannot read the TLS certificate";
    // The seed written by the test gives its user a server called "nowhere" and defines no
    // servers. The message must also say which user is at fault, by its index.
    QTest::newRow("bad seed") << listen(QStringLiteral("127.0.0.1:0")) + data + tls +
                                     QStringList{QStringLiteral("--seed"), QStringLiteral("SEED")}
                              << 1 << "the seed is not valid: users[0]: unknown server";
    // BUSY becomes an address on which the test itself is already listening.
    QTest::newRow("port in use") << listen(QStringLiteral("BUSY")) + data + tls << 1 << "cannot listen";
}

void LifecycleTest::refusesBadCommandLines() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QString error;
    const std::optional<TestPki> pki = TestPki::make(dir.path(), &error);
    QVERIFY2(pki, qPrintable(error));
    QFile seed(dir.filePath(QStringLiteral("seed.json")));
    QVERIFY(seed.open(QIODevice::WriteOnly));
    seed.write(
        R"({"users": [{"tenantCode": "t", "username": "u", "password": "p", "servers": ["nowhere"]}]})");
    seed.close();
    // Has to live until the process has ended, because its destructor would free the port.
    // Listening without a port number lets the system choose a free one.
    QTcpServer busy;
    QVERIFY(busy.listen(QHostAddress::LocalHost));
    // The replacement works inside an argument as well as on a whole one, and it is
    // case-sensitive: "DATA" is filled in while the option "--data" stays as it is.
    for (QString &argument : arguments) {
        argument.replace(QStringLiteral("DATA"), dir.filePath(QStringLiteral("data")))
            .replace(QStringLiteral("CERT"), pki->serverCert)
            .replace(QStringLiteral("KEY"), pki->serverKey)
            .replace(QStringLiteral("CA"), pki->caCert)
            .replace(QStringLiteral("SEED"), seed.fileName())
            .replace(QStringLiteral("BUSY"), QStringLiteral("127.0.0.1:%1").arg(busy.serverPort()));
    }
    QProcess process;
    process.start(DevBackendProcess::executable(), arguments);
    // A backend that wrongly accepted the arguments would go on serving, so the wait would run out
    // and the test fail here.
    QVERIFY(process.waitForFinished(30'000));
    // Comes before the exit code, which means nothing after a crash.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    const QString stderrText = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(stderrText.contains(message), qPrintable(stderrText));
    // A refused start must not announce its HTTPS port, since whoever starts the process may take
    // that text as the sign that it is ready.
    QVERIFY(!process.readAllStandardOutput().contains("listening https"));
}

// Asking for help must work without the options that are otherwise required, and the text belongs
// on standard output with exit code 0.
void LifecycleTest::printsHelp() {
    QProcess process;
    process.start(DevBackendProcess::executable(), {QStringLiteral("--help")});
    QVERIFY(process.waitForFinished(10'000));
    QCOMPARE(process.exitCode(), 0);
    const QByteArray help = process.readAllStandardOutput();
    for (const char *option : {"--listen", "--data", "--seed", "--scenario-listen", "--tls-cert", "--tls-key",
                               "--allow-remote", "--journal-secrets"}) {
        // The option's name serves as the failure message, which shows which one the help text
        // lacks.
        QVERIFY2(help.contains(option), option);
    }
}

void LifecycleTest::stopsCleanlyOnSignals_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
}

void LifecycleTest::stopsCleanlyOnSignals() {
    QFETCH(int, signalNumber);
    BackendFixture f;
    QString error;
    QVERIFY2(f.setUp(&error), qPrintable(error));
    QVERIFY(f.backend.httpsPort() != 0 && f.backend.scenarioPort() != 0);
    // Makes the backend serve a request and open a session first, so the signal reaches a process
    // that has been at work.
    QCOMPARE(f.login(tenant, alice, alicePassword).code(), 0);
    f.backend.sendSignal(signalNumber);
    // By default either signal kills a process without an exit code. A 0 therefore shows that the
    // backend caught the signal and ended by itself.
    QCOMPARE(f.backend.waitForExit(10'000), 0);
    // The text carries the number of the signal, for example "stopping on signal 15" for SIGTERM,
    // so the two rows cannot pass on each other's message.
    QVERIFY(f.backend.errorOutput().contains(QStringLiteral("stopping on signal %1").arg(signalNumber)));
}

void LifecycleTest::servesTheBuiltInDemoSeed() {
    BackendFixture f;
    QString error;
    // The null string takes the place of the default argument, which would be the test seed, and
    // selects the built-in one.
    QVERIFY2(f.setUp(&error, QString()), qPrintable(error));
    // The wrong password is the right one with a letter added, so a comparison of only the first
    // characters would show up here.
    QCOMPARE(f.login(QStringLiteral("demo"), QStringLiteral("demo"), QStringLiteral("demo1234x")).code(),
             10022008);
    const QByteArray token =
        f.token(QStringLiteral("demo"), QStringLiteral("demo"), QStringLiteral("demo1234"));
    QVERIFY(!token.isEmpty());
    QCOMPARE(f.https.get(f.api(connectCountPath), tokenHeader(token))
                 .data()
                 .toObject()
                 .value(QStringLiteral("connectLimit"))
                 .toInt(),
             2);

    const QJsonArray servers =
        f.https
            .get(f.api(QStringLiteral("/api/vpn-users/client/auth/getEnableVpnConfig?osType=macos")),
                 tokenHeader(token))
            .data()
            .toObject()
            .value(QStringLiteral("serverList"))
            .toArray();
    QCOMPARE(servers.size(), 3);
    for (const QJsonValue &value : servers) {
        const QJsonObject server = value.toObject();
        const QString area = server.value(QStringLiteral("area")).toString();
        // The area has to contain at least one Chinese character and one Latin letter, so a name
        // in only one of the scripts fails.
        QVERIFY2(area.contains(QRegularExpression(QStringLiteral("\\p{Han}"))) &&
                     area.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))),
                 qPrintable(area));
        QVERIFY(!server.value(QStringLiteral("server")).toString().isEmpty());
        // Ties the two texts of an entry together: the "remote" line must name the server of the
        // same entry, which catches a text copied from another one.
        QVERIFY(server.value(QStringLiteral("security"))
                    .toString()
                    .contains(QStringLiteral("remote ") + server.value(QStringLiteral("server")).toString()));
        QVERIFY(server.value(QStringLiteral("caCertificate"))
                    .toString()
                    .startsWith(QStringLiteral("-----BEGIN CERTIFICATE-----")));
    }

    const QJsonArray records =
        f.https
            .get(f.api(QStringLiteral("/api/vpn-point-stats/client/getAccountRecord?size=20")),
                 tokenHeader(token))
            .data()
            .toArray();
    // A lower bound, which leaves room for records beyond those of the seed.
    QVERIFY(records.size() >= 4);
    for (const QJsonValue &record : records) {
        // The three words mean login, connect and disconnect; any other description fails.
        QVERIFY(QStringList({QStringLiteral("登录"), QStringLiteral("连接"), QStringLiteral("断开")})
                    .contains(record.toObject().value(QStringLiteral("describe")).toString()));
    }
    for (const QString &osType : {QStringLiteral("macos"), QStringLiteral("linux")}) {
        const QJsonObject answer =
            f.https
                .get(f.api(QStringLiteral("/api/app-ver-settings/public/check/v1?osType=%1&version=24.1.1")
                               .arg(osType)))
                .data()
                .toObject();
        // Asked without a token, as the check is public. Unless the policy sets these two values
        // itself, they say that 24.1.1 is not below the minimum version and not older than the
        // last one.
        QCOMPARE(answer.value(QStringLiteral("enable")), QJsonValue(true));
        // Compared as a JSON value because toBool() would turn a missing member into false and let
        // it pass.
        QCOMPARE(answer.value(QStringLiteral("notify")), QJsonValue(false));
    }
}

// Changes data in several ways, stops the process and starts it again on the same folder. What was
// changed must still hold, and what was ended must not come back to life.
void LifecycleTest::restartKeepsUsersSessionsAndUploads() {
    BackendFixture f;
    QString error;
    QVERIFY2(f.setUp(&error), qPrintable(error));
    // Alice's session is left alone and must outlive the restart; Dave's is ended by his password
    // change and must stay ended.
    const QByteArray kept = f.token(tenant, alice, alicePassword);
    const QByteArray daves = f.token(tenant, QStringLiteral("dave"), QStringLiteral("dave-pass1"));
    QCOMPARE(
        f.https
            .send("PUT", f.api(changePasswordPath),
                  QJsonDocument(QJsonObject{{QStringLiteral("newPassword"), QStringLiteral("dave-new1")},
                                            {QStringLiteral("oldPassword"), QStringLiteral("dave-pass1")}})
                      .toJson(),
                  tokenHeader(daves))
            .code(),
        0);
    // Covers data written through the scenario API next to data written through the HTTPS port.
    QCOMPARE(f.scenarioCall("POST", QStringLiteral("/scenario/users/acme/gina"),
                            {{QStringLiteral("password"), QStringLiteral("gina-pass1")}})
                 .code(),
             0);
    QCOMPARE(f.https
                 .send("POST", f.api(uploadPath),
                       QJsonDocument(BackendFixture::uploadBody(QStringLiteral("before restart"))).toJson())
                 .code(),
             0);
    // The first process must be gone before the second one opens the same data folder, and its
    // exit code shows that it stopped in good order.
    QCOMPARE(f.backend.stop(), 0);

    // The same seed file is passed again, but the existing data must win. Were the seed written
    // anew, Dave's old password would work again and the upload would be gone.
    QVERIFY2(f.startBackend(&error), qPrintable(error));
    QVERIFY(f.backend.errorOutput().contains(QStringLiteral("using the existing data")));
    QCOMPARE(f.https.get(f.api(connectCountPath), tokenHeader(kept)).code(), 0);
    // The session ended before the restart is still refused after it, so the revocation was stored
    // and not just held in memory.
    QCOMPARE(f.https.get(f.api(connectCountPath), tokenHeader(daves)).code(), 500117);
    // The old password must fail and the new one succeed; either check alone would miss a backend
    // that takes both.
    QCOMPARE(f.login(tenant, QStringLiteral("dave"), QStringLiteral("dave-pass1")).code(), 10022008);
    QCOMPARE(f.login(tenant, QStringLiteral("dave"), QStringLiteral("dave-new1")).code(), 0);
    QCOMPARE(f.login(tenant, QStringLiteral("gina"), QStringLiteral("gina-pass1")).code(), 0);
    const QJsonArray uploads = f.scenarioCall("GET", QStringLiteral("/scenario/uploads")).data().toArray();
    QCOMPARE(uploads.size(), 1);
    QCOMPARE(uploads[0].toObject().value(QStringLiteral("logStr")).toString(),
             QStringLiteral("before restart"));
}

// Opens 200 connections together with five kinds of request and checks each answer against its
// kind, so mixed-up or lost answers show as well as failed ones.
void LifecycleTest::answers200RequestsAtOnce() {
    BackendFixture f;
    QString error;
    QVERIFY2(f.setUp(&error), qPrintable(error));
    const QByteArray token = f.token(tenant, alice, alicePassword);
    const QByteArray upload = QJsonDocument(BackendFixture::uploadBody(QStringLiteral("concurrent")))
                                  .toJson(QJsonDocument::Compact);
    // Starts with the space that follows the path and stops before the blank line, so that each
    // request can add its own headers. "Connection: close" is needed because an exchange counts as
    // finished only when its connection ends.
    const QByteArray head = " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n";
    const QByteArray withToken = "token: " + token + "\r\n";
    const QByteArray login = QJsonDocument(BackendFixture::loginBody(tenant, alice, QStringLiteral("wrong")))
                                 .toJson(QJsonDocument::Compact);
    // The order matters: request i is of kind i % 5, and the switch below expects the kinds in
    // this order. Request 7, for example, is kind 2, the version check.
    const QList<QByteArray> requests{
        "GET /proxy/quillora" + connectCountPath.toLatin1() + head + withToken + "\r\n",
        "GET /proxy/quillora/api/vpn-users/client/auth/getEnableVpnConfig?osType=linux" + head + withToken +
            "\r\n",
        "GET /proxy/quillora/api/app-ver-settings/public/check/v1?osType=linux&version=24.2.0" + head +
            "\r\n",
        "POST /proxy/quillora/api/vpn-users/public/auth/login" + head +
            "Content-Length: " + QByteArray::number(login.size()) + "\r\n\r\n" + login,
        "POST /proxy/quillora" + uploadPath.toLatin1() + head +
            "Content-Length: " + QByteArray::number(upload.size()) + "\r\n\r\n" + upload,
    };
    constexpr int total = 200;
    QList<ConcurrentExchange *> exchanges;
    int finished = 0;
    QEventLoop loop;
    for (int i = 0; i < total; ++i) {
        // The loop owns the exchanges, so they are deleted with it at the end of the test and
        // their responses can still be read after the loop has stopped.
        auto *exchange = new ConcurrentExchange(requests[i % requests.size()], f.pki.caCertificates(), &loop);
        connect(exchange, &ConcurrentExchange::done, &loop, [&] {
            if (++finished == total) {
                loop.quit();
            }
        });
        exchanges.append(exchange);
    }
    // Started only once every exchange is set up. The calls return at once and no events are
    // handled in between, so the connections go ahead side by side when the loop runs.
    for (ConcurrentExchange *exchange : std::as_const(exchanges)) {
        exchange->start(f.backend.httpsPort());
    }
    // Ends the wait after two minutes if an exchange never finishes; the count is then below the
    // total and the next check fails instead of the test hanging.
    QTimer::singleShot(120'000, &loop, &QEventLoop::quit);
    loop.exec();
    QCOMPARE(finished, total);

    for (int i = 0; i < total; ++i) {
        const QByteArray &response = exchanges[i]->response;
        // This holds for the refused login too: its refusal is in the envelope code, not in the
        // HTTP status.
        QCOMPARE(statusOf(response), 200);
        const QJsonObject body = QJsonDocument::fromJson(bodyOf(response)).object();
        const QJsonValue data = body.value(QStringLiteral("data"));
        switch (i % requests.size()) {
        case 0:
            // The default of -1 keeps a missing or non-numeric code from passing as 0.
            QCOMPARE(body.value(QStringLiteral("code")).toInt(-1), 0);
            QCOMPARE(data.toObject().value(QStringLiteral("connectLimit")).toInt(), 3);
            break;
        case 1:
            QCOMPARE(data.toObject().value(QStringLiteral("serverList")).toArray().size(), 3);
            break;
        case 2:
            QCOMPARE(data.toObject().value(QStringLiteral("lastVersion")).toString(),
                     QStringLiteral("24.2.0"));
            break;
        case 3:
            // Kind 3 sends a wrong password, so here the refusal is the right answer, even while
            // valid requests of the same account are being served.
            QCOMPARE(body.value(QStringLiteral("code")).toInt(), 10022008);
            break;
        default:
            QCOMPARE(body.value(QStringLiteral("code")).toInt(-1), 0);
            break;
        }
    }
    // One request in five is an upload, so 200 / 5 = 40 entries must have been stored, none lost
    // and none doubled.
    QCOMPARE(f.scenarioCall("GET", QStringLiteral("/scenario/uploads")).data().toArray().size(),
             total / requests.size());
    // The one extra entry is the login that fetched the token. Scenario calls are not in the
    // journal, or the uploads query just above would have raised the count.
    QCOMPARE(f.scenarioCall("GET", QStringLiteral("/scenario/requests")).data().toArray().size(), total + 1);
}

// Runs the tests without a GUI, so no display is needed. The moc include follows because classes
// with Q_OBJECT are defined in a .cpp.
QTEST_GUILESS_MAIN(LifecycleTest)
#include "tst_devbackendLifecycle.moc"
