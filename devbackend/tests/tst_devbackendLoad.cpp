// Load: 500 requests at once, each on its own TLS connection, against the real backend. The
// backend holds at most HttpListener::maxConnections connections; 500 stay under that bound, so
// every request must be answered, and answered exactly as it is when it comes alone.

#include "backendFixture.h"
#include "http/httpListener.h"

#include <QSslSocket>
#include <QTest>

#include <memory>
#include <vector>

namespace {

constexpr int kConcurrentRequests = 500;
static_assert(kConcurrentRequests < HttpListener::maxConnections);

// One request on its own connection, sent once TLS is up, read until the backend closes.
struct Exchange {
    QString path;
    QSslSocket socket;
    QByteArray response;
    bool finished = false;
    QString failure;
};

} // namespace

class TestDevbackendLoad : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void fiveHundredConcurrentRequestsAreAllAnswered();

private:
    BackendFixture f;
};

void TestDevbackendLoad::initTestCase() {
    QString error;
    QVERIFY2(f.setUp(&error), qPrintable(error));
}

void TestDevbackendLoad::fiveHundredConcurrentRequestsAreAllAnswered() {
    const QByteArray token = f.token(testSeed::tenant, testSeed::alice, testSeed::alicePassword);
    QVERIFY(!token.isEmpty());
    // What each endpoint answers to a lone request; the concurrent ones must match it.
    const QStringList paths{apiPath::serverList + QStringLiteral("?osType=linux"),
                            apiPath::records + QStringLiteral("?size=20"), apiPath::connectCount};
    QHash<QString, QByteArray> expected;
    for (const QString &path : paths) {
        const HttpResult alone = f.https.get(f.api(path), tokenHeader(token));
        QCOMPARE(alone.status, 200);
        QCOMPARE(alone.code(), 0);
        expected.insert(path, alone.body);
    }

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(f.pki.caCertificates());
    std::vector<std::unique_ptr<Exchange>> exchanges;
    int finished = 0;
    for (int i = 0; i < kConcurrentRequests; ++i) {
        auto exchange = std::make_unique<Exchange>();
        Exchange *e = exchange.get();
        e->path = paths[i % paths.size()];
        const QByteArray request = "GET " + (apiPath::base + e->path).toUtf8() +
                                   " HTTP/1.1\r\nHost: localhost\r\ntoken: " + token +
                                   "\r\nConnection: close\r\n\r\n";
        const auto finish = [e, &finished](const QString &failure) {
            if (e->finished)
                return;
            e->finished = true;
            e->failure = failure;
            ++finished;
        };
        connect(&e->socket, &QSslSocket::encrypted, this, [e, request] { e->socket.write(request); });
        connect(&e->socket, &QSslSocket::readyRead, this, [e] { e->response += e->socket.readAll(); });
        connect(&e->socket, &QSslSocket::disconnected, this, [e, finish] {
            e->response += e->socket.readAll();
            finish(QString());
        });
        connect(&e->socket, &QSslSocket::errorOccurred, this,
                [e, finish](QAbstractSocket::SocketError error) {
                    if (error != QAbstractSocket::RemoteHostClosedError)
                        finish(e->socket.errorString());
                });
        e->socket.setSslConfiguration(tls);
        exchanges.push_back(std::move(exchange));
    }
    for (const auto &exchange : exchanges)
        exchange->socket.connectToHostEncrypted(QStringLiteral("localhost"), f.backend.httpsPort());

    QTRY_COMPARE_WITH_TIMEOUT(finished, kConcurrentRequests, 120'000);

    for (const auto &exchange : exchanges) {
        QVERIFY2(exchange->failure.isEmpty(),
                 qPrintable(exchange->path + QStringLiteral(": ") + exchange->failure));
        QCOMPARE(statusOf(exchange->response), 200);
        QCOMPARE(bodyOf(exchange->response), expected.value(exchange->path));
    }

    // The backend is still whole afterwards.
    QCOMPARE(f.https.get(f.api(apiPath::connectCount), tokenHeader(token)).code(), 0);
}

QTEST_GUILESS_MAIN(TestDevbackendLoad)
#include "tst_devbackendLoad.moc"
