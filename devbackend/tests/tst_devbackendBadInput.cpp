// Bad input on the HTTPS port: malformed or wrong bodies, bad queries, oversized bodies, unknown
// paths and methods, malformed HTTP. Each gets a clear answer, nothing is half written, and the
// backend keeps serving.
#include "backendFixture.h"

#include <QJsonArray>
#include <QTest>

using namespace testSeed;

namespace {

const QString &loginPath = apiPath::login;
const QString &changePasswordPath = apiPath::changePassword;
const QString &uploadPath = apiPath::upload;

// The compact form adds no whitespace and is the one postJson() sends, so sizes measured with this
// helper equal the bytes on the wire.
QByteArray json(const QJsonObject &object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The object is taken by value, so the caller's valid body stays intact for further rows. An
// existing key gets the new value; an unknown key becomes an extra member.
QJsonObject with(QJsonObject object, const QString &key, const QJsonValue &value) {
    object.insert(key, value);
    return object;
}

QJsonObject without(QJsonObject object, const QString &key) {
    object.remove(key);
    return object;
}

} // namespace

// One backend, started in initTestCase(), serves all the tests. Qt Test calls init() before each
// test function and each data row, so a row starts from the seed whatever the row before it did.
class BadInputTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void refusesBadBodies_data();
    void refusesBadBodies();
    void refusesBadQueries_data();
    void refusesBadQueries();
    void refusesBodiesOverOneMebibyte();
    void refusesAnOversizedBodyBeforeItIsSent();
    void unknownPaths_data();
    void unknownPaths();
    void wrongMethods_data();
    void wrongMethods();
    void malformedHttp_data();
    void malformedHttp();
    void speaksOnlyTls();

private:
    // This logs in on each call, so a test that counts sessions calls it once and keeps the token.
    // A failed login gives an empty token.
    QByteArray aliceToken() { return f.token(tenant, alice, alicePassword); }
    BackendFixture f;
};

void BadInputTest::initTestCase() {
    QString error;
    // A failure here makes Qt Test skip the other test functions, so they do not run against a
    // backend that never started.
    QVERIFY2(f.setUp(&error), qPrintable(error));
}

void BadInputTest::init() {
    QVERIFY(f.reset());
}

// Rows made with with() or without() start from a valid body and change a single member, so a
// refusal can only be due to that member.
void BadInputTest::refusesBadBodies_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    const QJsonObject login = BackendFixture::loginBody(tenant, alice, alicePassword);
    const QJsonObject change{{QStringLiteral("newPassword"), QStringLiteral("newpw1")},
                             {QStringLiteral("oldPassword"), alicePassword}};
    QTest::newRow("login, no body") << QByteArray("POST") << loginPath << QByteArray();
    QTest::newRow("login, malformed JSON") << QByteArray("POST") << loginPath << QByteArray("{\"username\":");
    QTest::newRow("login, a list") << QByteArray("POST") << loginPath << QByteArray("[]");
    QTest::newRow("login, a text") << QByteArray("POST") << loginPath << QByteArray("\"demo\"");
    // The object itself is complete and correct. A parser that stopped at the closing brace would
    // let this login through.
    QTest::newRow("login, trailing bytes") << QByteArray("POST") << loginPath << json(login) + "x";
    QTest::newRow("login, missing password")
        << QByteArray("POST") << loginPath << json(without(login, QStringLiteral("password")));
    QTest::newRow("login, missing version")
        << QByteArray("POST") << loginPath << json(without(login, QStringLiteral("version")));
    QTest::newRow("login, extra member")
        << QByteArray("POST") << loginPath << json(with(login, QStringLiteral("admin"), true));
    QTest::newRow("login, password a number")
        << QByteArray("POST") << loginPath << json(with(login, QStringLiteral("password"), 1234));
    QTest::newRow("login, user null")
        << QByteArray("POST") << loginPath << json(with(login, QStringLiteral("username"), QJsonValue()));
    QTest::newRow("login, tenant an object")
        << QByteArray("POST") << loginPath << json(with(login, QStringLiteral("tenantCode"), QJsonObject()));
    // Type and member are right here; only the length of 300 characters is wrong.
    QTest::newRow("login, endless name")
        << QByteArray("POST") << loginPath
        << json(with(login, QStringLiteral("username"), QString(300, QLatin1Char('a'))));
    QTest::newRow("change, missing old")
        << QByteArray("PUT") << changePasswordPath << json(without(change, QStringLiteral("oldPassword")));
    QTest::newRow("change, new a list") << QByteArray("PUT") << changePasswordPath
                                        << json(with(change, QStringLiteral("newPassword"), QJsonArray{1}));
    // The member is present but empty, which a check for missing members alone would not catch.
    QTest::newRow("change, empty new") << QByteArray("PUT") << changePasswordPath
                                       << json(with(change, QStringLiteral("newPassword"), QString()));
    QTest::newRow("change, extra member")
        << QByteArray("PUT") << changePasswordPath << json(with(change, QStringLiteral("user"), alice));
    QTest::newRow("upload, missing logStr")
        << QByteArray("POST") << uploadPath
        << json(without(BackendFixture::uploadBody(QStringLiteral("l")), QStringLiteral("logStr")));
    QTest::newRow("upload, logStr a list") << QByteArray("POST") << uploadPath
                                           << json(with(BackendFixture::uploadBody(QStringLiteral("l")),
                                                        QStringLiteral("logStr"), QJsonArray{}));
    QTest::newRow("upload, extra member")
        << QByteArray("POST") << uploadPath
        << json(with(BackendFixture::uploadBody(QStringLiteral("l")), QStringLiteral("level"), 1));
    // The bytes 0xff and 0xfe cannot occur in UTF-8, while the JSON around them is well formed, so
    // the encoding is all there is to refuse.
    QTest::newRow("upload, not UTF-8")
        << QByteArray("POST") << uploadPath << QByteArray("{\"logStr\":\"\xff\xfe\"}");
}

void BadInputTest::refusesBadBodies() {
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    // The login comes before the bad request, so its session is the one expected below. A refused
    // login that still opened a session would be noticed as a second one.
    const QByteArray token = aliceToken();
    const HttpResult result = f.https.send(method, f.api(path), body, tokenHeader(token));
    QCOMPARE(result.status, 400);
    QCOMPARE(result.code(), 400);
    QVERIFY(!result.json().value(QStringLiteral("msg")).toString().isEmpty());
    // Nothing was written: no new record or session, the password is unchanged, no upload.
    const QJsonObject state =
        f.scenarioCall("GET", QStringLiteral("/scenario/users/acme/alice")).data().toObject();
    // The count is taken after the login above and includes whatever that login recorded. A
    // refused request that still wrote a record would raise it.
    QCOMPARE(state.value(QStringLiteral("records")).toInteger(), 4);
    QCOMPARE(state.value(QStringLiteral("activeSessions")).toInteger(), 1);
    QCOMPARE(f.scenarioCall("GET", QStringLiteral("/scenario/uploads")).data().toArray().size(), 0);
    // The token from before the bad request must still be accepted, so a refusal may not end the
    // session either.
    QCOMPARE(
        f.https.get(f.api(QStringLiteral("/api/vpn-users/client/auth/getConnectCount")), tokenHeader(token))
            .code(),
        0);
}

void BadInputTest::refusesBadQueries_data() {
    QTest::addColumn<QString>("pathAndQuery");
    const QString servers = QStringLiteral("/api/vpn-users/client/auth/getEnableVpnConfig");
    const QString records = QStringLiteral("/api/vpn-point-stats/client/getAccountRecord");
    const QString version = QStringLiteral("/api/app-ver-settings/public/check/v1");
    QTest::newRow("servers, no osType") << servers;
    QTest::newRow("servers, unknown osType") << servers + QStringLiteral("?osType=windows");
    // A repeated parameter is refused outright; neither the first nor the last value wins.
    QTest::newRow("servers, osType twice") << servers + QStringLiteral("?osType=linux&osType=macos");
    QTest::newRow("servers, unknown parameter") << servers + QStringLiteral("?osType=linux&debug=1");
    QTest::newRow("records, no size") << records;
    QTest::newRow("records, size 0") << records + QStringLiteral("?size=0");
    QTest::newRow("records, size negative") << records + QStringLiteral("?size=-1");
    QTest::newRow("records, size a word") << records + QStringLiteral("?size=twenty");
    QTest::newRow("records, size too big") << records + QStringLiteral("?size=1001");
    // "%2020" decodes to a blank followed by 20. Number parsers that skip leading blanks would
    // read it as 20, so the row demands a stricter check.
    QTest::newRow("records, size with blank") << records + QStringLiteral("?size=%2020");
    QTest::newRow("connect count, any parameter")
        << QStringLiteral("/api/vpn-users/client/auth/getConnectCount?x=1");
    QTest::newRow("version, no version") << version + QStringLiteral("?osType=linux");
    QTest::newRow("version, not a number") << version + QStringLiteral("?osType=linux&version=latest");
    QTest::newRow("version, five parts") << version + QStringLiteral("?osType=linux&version=1.2.3.4.5");
    QTest::newRow("version, unknown osType") << version + QStringLiteral("?osType=win&version=24.1.1");
    // "%FF" is a correct escape, but the byte it stands for is not valid UTF-8.
    QTest::newRow("version, bad escape") << version + QStringLiteral("?osType=linux&version=%FF");
}

void BadInputTest::refusesBadQueries() {
    QFETCH(QString, pathAndQuery);
    // The base URL and the row's text are joined and parsed in strict mode, because the tolerant
    // mode would repair faulty escapes before sending. The valid token makes sure that the 400 is
    // about the query and not about a missing login.
    const HttpResult result =
        f.https.send("GET", QUrl(f.api(QString()).toString() + pathAndQuery, QUrl::StrictMode), {},
                     tokenHeader(aliceToken()));
    QCOMPARE(result.status, 400);
    QCOMPARE(result.code(), 400);
}

void BadInputTest::refusesBodiesOverOneMebibyte() {
    constexpr qsizetype limit = 1024 * 1024;
    // Exactly at the bound the body is read (and refused only for what it says).
    const HttpResult atLimit = f.https.send("POST", f.api(uploadPath), QByteArray(limit, ' '));
    QCOMPARE(atLimit.status, 400);
    // One byte more, 1,048,577 in all, has to fail on size alone: the same blanks got a 400 at the
    // bound, so a 413 shows that the length was judged first.
    const HttpResult over = f.https.send("POST", f.api(uploadPath), QByteArray(limit + 1, ' '));
    QCOMPARE(over.status, 413);
    QCOMPARE(over.code(), 413);
    // A log that fills the bound with real JSON is stored whole.
    QJsonObject body = BackendFixture::uploadBody(QStringLiteral("l"));
    // The body already holds the one-character text "l", which the new text replaces, hence the +
    // 1. If the body had 200 bytes, room would be 1,048,576 - 200 + 1 = 1,048,377, and the new
    // body 199 + 1,048,377 = 1,048,576 bytes. This works because "x" takes one byte in UTF-8 and
    // needs no JSON escape.
    const qsizetype room = limit - json(body).size() + 1;
    body.insert(QStringLiteral("logStr"), QString(room, QLatin1Char('x')));
    // Checks the sum above before sending, so a slip in it is not mistaken for a fault of the
    // backend.
    QCOMPARE(json(body).size(), limit);
    QCOMPARE(f.https.postJson(f.api(uploadPath), body).code(), 0);
    // The two earlier bodies were refused and left no upload, so the first entry is this log.
    QCOMPARE(f.scenarioCall("GET", QStringLiteral("/scenario/uploads"))
                 .data()
                 .toArray()[0]
                 .toObject()
                 .value(QStringLiteral("logStr"))
                 .toString()
                 .size(),
             room);
}

void BadInputTest::refusesAnOversizedBodyBeforeItIsSent() {
    // Only the headers are sent: they announce 50,000,000 bytes, and "Expect: 100-continue" says
    // that the client waits for permission to send them. The 413 must therefore come from
    // Content-Length alone. A server that waited for the body would leave the response empty until
    // rawExchange() gives up, and the status would be 0.
    const QByteArray request = "POST /proxy/quillora" + uploadPath.toLatin1() +
                               " HTTP/1.1\r\nHost: localhost\r\n"
                               "Content-Length: 50000000\r\nExpect: 100-continue\r\n\r\n";
    const RawExchange exchange = rawExchange(f.backend.httpsPort(), request, f.pki.caCertificates());
    QCOMPARE(statusOf(exchange.response), 413);
    // With the announced body unread, the server could not tell where a next request begins, so
    // the connection must not be reused.
    QVERIFY(exchange.response.contains("Connection: close"));
    QCOMPARE(
        QJsonDocument::fromJson(bodyOf(exchange.response)).object().value(QStringLiteral("code")).toInt(),
        413);
    QVERIFY(exchange.closedByServer);
}

// These are full paths from the server's root and not paths below the base path, since some rows
// test the base path itself or leave it out.
void BadInputTest::unknownPaths_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("root") << "/";
    QTest::newRow("base path") << "/proxy/quillora";
    QTest::newRow("unknown endpoint") << "/proxy/quillora/api/vpn-users/public/auth/logout";
    QTest::newRow("trailing slash") << "/proxy/quillora/api/vpn-users/public/auth/login/";
    QTest::newRow("other case") << "/proxy/quillora/api/vpn-users/public/auth/Login";
    QTest::newRow("without base path") << "/api/vpn-users/public/auth/login";
    // Resolved, the dots would lead to the login endpoint. The row expects the path to be compared
    // as it was sent, and so not to be found.
    QTest::newRow("dot segments") << "/proxy/quillora/api/../api/vpn-users/public/auth/login";
    QTest::newRow("privacy without slash") << "/private";
    // The scenario API has a port of its own and must not be reachable through this one.
    QTest::newRow("scenario on the HTTPS port") << "/scenario/requests";
}

void BadInputTest::unknownPaths() {
    QFETCH(QString, path);
    // Written by hand so that the path reaches the server exactly as given, with no client tidying
    // up the dots. "Connection: close" lets rawExchange() return once the answer is complete
    // instead of waiting for its timeout.
    const QByteArray request =
        "POST " + path.toLatin1() +
        " HTTP/1.1\r\nHost: localhost\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
    const RawExchange exchange = rawExchange(f.backend.httpsPort(), request, f.pki.caCertificates());
    QCOMPARE(statusOf(exchange.response), 404);
    QCOMPARE(
        QJsonDocument::fromJson(bodyOf(exchange.response)).object().value(QStringLiteral("code")).toInt(),
        404);
}

// The third column is the Allow header that has to come with a 405 and names the method the path
// does accept.
void BadInputTest::wrongMethods_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("allow");
    QTest::newRow("GET login") << QByteArray("GET") << "/proxy/quillora/api/vpn-users/public/auth/login"
                               << QByteArray("POST");
    QTest::newRow("POST change password")
        << QByteArray("POST") << "/proxy/quillora/api/vpn-users/client/changePassword" << QByteArray("PUT");
    QTest::newRow("DELETE server list")
        << QByteArray("DELETE") << "/proxy/quillora/api/vpn-users/client/auth/getEnableVpnConfig"
        << QByteArray("GET");
    QTest::newRow("PUT upload") << QByteArray("PUT")
                                << "/proxy/quillora/api/vpn-client-logs/public/upClientLog"
                                << QByteArray("POST");
    // HEAD is not served as a variant of GET here: it is refused like other wrong methods, and
    // Allow names GET alone.
    QTest::newRow("HEAD privacy") << QByteArray("HEAD") << "/private/en" << QByteArray("GET");
    QTest::newRow("OPTIONS version") << QByteArray("OPTIONS")
                                     << "/proxy/quillora/api/app-ver-settings/public/check/v1"
                                     << QByteArray("GET");
}

void BadInputTest::wrongMethods() {
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, allow);
    // No token is sent, so the wrong method must be reported before any question of login, also on
    // the paths below /client/.
    const HttpResult result = f.https.send(method, f.site(path));
    QCOMPARE(result.status, 405);
    QCOMPARE(result.header("Allow"), allow);
    // An answer to HEAD has no body, so code() would be -1 and only status and header can be
    // compared.
    if (method != "HEAD") {
        QCOMPARE(result.code(), 405);
    }
}

void BadInputTest::malformedHttp_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    // The blank line at the end completes the header block, so the server has something to refuse
    // and does not wait for more.
    QTest::newRow("garbage") << QByteArray("\x16\x03\x01hello\r\n\r\n") << 400;
    QTest::newRow("lower-case method") << QByteArray("get /private/ HTTP/1.1\r\nHost: x\r\n\r\n") << 400;
    QTest::newRow("no Host") << QByteArray("GET /private/ HTTP/1.1\r\n\r\n") << 400;
    QTest::newRow("HTTP/2") << QByteArray("GET /private/ HTTP/2.0\r\nHost: x\r\n\r\n") << 505;
    // The chunks are well formed: a length of 2, the two bytes "{}", then the closing chunk of
    // length 0. The 501 is thus about the encoding itself and not about a mistake in it.
    QTest::newRow("chunked body")
        << QByteArray("POST /proxy/quillora/api/vpn-users/public/auth/login HTTP/1.1\r\nHost: x\r\n"
                      "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n")
        << 501;
    // A parser for floating-point numbers would read "1e3" as 1000, but a length may consist of
    // digits only.
    QTest::newRow("bad length") << QByteArray("POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 1e3\r\n\r\n")
                                << 400;
    QTest::newRow("huge header") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\nX: " + QByteArray(40'000, 'a') +
                                               "\r\n\r\n")
                                 << 431;
    // This request is sound HTTP apart from its path, so it asks for the close that
    // malformedHttp() checks in each row.
    QTest::newRow("path not UTF-8")
        << QByteArray("GET /private/%FF HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n") << 400;
}

void BadInputTest::malformedHttp() {
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    const RawExchange exchange = rawExchange(f.backend.httpsPort(), request, f.pki.caCertificates());
    QCOMPARE(statusOf(exchange.response), status);
    QVERIFY(exchange.closedByServer);
    // Even a request that could not be parsed gets a JSON body with a message, like the errors of
    // the endpoints.
    QVERIFY(!QJsonDocument::fromJson(bodyOf(exchange.response))
                 .object()
                 .value(QStringLiteral("msg"))
                 .toString()
                 .isEmpty());
    // A normal request after each bad one shows that the backend survived it and still answers.
    QCOMPARE(f.https.get(f.site(QStringLiteral("/private/en"))).status, 200);
}

void BadInputTest::speaksOnlyTls() {
    // The empty CA list makes rawExchange() use plain TCP, so the request arrives unencrypted on
    // the TLS port.
    const RawExchange plain =
        rawExchange(f.backend.httpsPort(), "GET /private/en HTTP/1.1\r\nHost: x\r\n\r\n", {});
    // Status 0 means that no HTTP answer came back. Other bytes, such as a TLS alert, may have
    // arrived, and statusOf() does not count them.
    QCOMPARE(statusOf(plain.response), 0);
    // Either ending will do, since TCP may turn a close into a reset when received bytes are still
    // unread.
    QVERIFY(plain.closedByServer || plain.resetByServer);
    QCOMPARE(f.https.get(f.site(QStringLiteral("/private/en"))).status, 200);
}

// The guiless main creates a QCoreApplication, which gives the network classes and QProcess their
// event loop without needing a display.
QTEST_GUILESS_MAIN(BadInputTest)
#include "tst_devbackendBadInput.moc"
