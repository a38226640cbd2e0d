// The scenario API: planned faults, the request journal and the setters of the backend's state,
// each checked through what the HTTPS port then answers.
#include "backendFixture.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QTest>
#include <QTimer>

using namespace testSeed;

namespace {

// The full request path with the API base in front, because a planned fault and a journal entry
// name a request by that path. The same constants therefore serve to plan a fault, send the
// request through f.site() and look the request up in the journal.
const QString loginPath = apiPath::base + apiPath::login;
const QString versionPath = apiPath::base + apiPath::versionCheck;
const QString connectCountPath = apiPath::base + apiPath::connectCount;

} // namespace

// Qt Test runs the private slots as tests and feeds a slot from its namesake ending in _data, once
// per row. The tests share one running backend, so state left by one would reach the next if
// init() did not reset it. They follow one pattern: change something through the scenario API,
// send client requests over HTTPS, then compare the answers.
class ScenarioTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void failsTheNextAnswersWithAStatus();
    void givesACodeAndMessage();
    void givesARawBody_data();
    void givesARawBody();
    void faultsMatchPathAndMethod();
    void delaysOneAnswerWithoutHoldingOthers();
    void resetsTheConnection();
    void listsAndClearsFaults();
    void refusesInconsistentFaults_data();
    void refusesInconsistentFaults();
    void redirectsWithALocation();
    void journalHoldsWhatClientsSent();
    void journalMasksSecrets_data();
    void journalMasksSecrets();
    void journalKeepsSecretsWhenAskedTo();
    void setsAUsersState();
    void addsAndRemovesServers();
    void setsTheVersionPolicy();
    void resetRestoresTheSeed();

private:
    // Returns the whole result rather than a bool, so that callers can check code 0 for an
    // accepted fault and status 400 for a refused one. A fault without a count applies to one
    // answer.
    HttpResult addFault(const QJsonObject &fault) {
        return f.scenarioCall("POST", QStringLiteral("/scenario/faults"), fault);
    }
    // Counts as client traffic: a login that succeeds adds one record to alice and one entry to
    // the journal, which the numbers expected by the callers include.
    HttpResult loginAlice() { return f.login(tenant, alice, alicePassword); }
    qint64 aliceRecords();
    // Started once in initTestCase() and kept for the whole run. Its HTTPS client is shared too,
    // so a setting changed on its network manager outlives the test that changed it.
    BackendFixture f;
};

// When this check fails, Qt Test skips the test functions, so a backend that does not start gives
// one clear error instead of a failure per test.
void ScenarioTest::initTestCase() {
    QString error;
    QVERIFY2(f.setUp(&error), qPrintable(error));
}

// Runs before each test and before each data row. Checks on exact totals, such as one journal
// entry per row or three records for alice, rely on starting from the seed with an empty journal
// and no pending fault.
void ScenarioTest::init() {
    QVERIFY(f.reset());
}

// Reads the count through the scenario API, which adds nothing to the journal and needs no
// session. A missing member reads as 0, which differs from the 3 and 4 expected by the caller, so
// a failed call cannot pass as a count.
qint64 ScenarioTest::aliceRecords() {
    return f.scenarioCall("GET", QStringLiteral("/scenario/users/acme/alice"))
        .data()
        .toObject()
        .value(QStringLiteral("records"))
        .toInteger();
}

// With a count of 2, logins one and two get the fault and login three is processed. The record
// count tells the two cases apart: it stays at the seeded 3 during the faults and becomes 4 after
// the real login.
void ScenarioTest::failsTheNextAnswersWithAStatus() {
    QCOMPARE(addFault({{QStringLiteral("path"), loginPath},
                       {QStringLiteral("status"), 503},
                       {QStringLiteral("count"), 2}})
                 .code(),
             0);
    for (int i = 0; i < 2; ++i) {
        const HttpResult failed = loginAlice();
        QCOMPARE(failed.status, 503);
        // A fault that names a status and no code still gets a JSON body, whose code repeats the
        // status.
        QCOMPARE(failed.code(), 503);
    }
    // A faulted request is not processed: no login record was written.
    QCOMPARE(aliceRecords(), 3);
    // The fault is used up after two answers and goes away by itself, with no call to clear it.
    QCOMPARE(loginAlice().code(), 0);
    QCOMPARE(aliceRecords(), 4);
}

// A fault with a code and no status models a refusal by the application: HTTP stays at 200 and the
// body carries the error.
void ScenarioTest::givesACodeAndMessage() {
    const QByteArray token = f.token(tenant, alice, alicePassword);
    QCOMPARE(addFault({{QStringLiteral("path"), connectCountPath},
                       {QStringLiteral("code"), 500117},
                       {QStringLiteral("msg"), QStringLiteral("会话已失效")}})
                 .code(),
             0);
    const HttpResult result = f.https.get(f.site(connectCountPath), tokenHeader(token));
    QCOMPARE(result.status, 200);
    // Comparing the whole object also catches an extra or missing member. The data member has to
    // be there with the value null, since QJsonObject tells a null member from an absent one.
    QCOMPARE(result.json(), QJsonObject({{QStringLiteral("code"), 500117},
                                         {QStringLiteral("msg"), QStringLiteral("会话已失效")},
                                         {QStringLiteral("data"), QJsonValue()}}));
    // The same token works on the next request, so the planned code 500117 changed one answer and
    // did not end the session.
    QCOMPARE(f.https.get(f.site(connectCountPath), tokenHeader(token)).code(), 0);
}

// Each row holds a fault and the exact status, content type and body the client must then see. The
// bodies are what a client's parser has to survive: cut off JSON, JSON of the wrong shape, a code
// of the wrong type, and HTML.
void ScenarioTest::givesARawBody_data() {
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    const QJsonValue path(versionPath);
    // Without a status or contentType in the fault, the raw body goes out as 200 and
    // application/json, so the client has no hint from the headers that the text does not parse.
    QTest::newRow("malformed JSON") << QJsonObject{{QStringLiteral("path"), path},
                                                   {QStringLiteral("body"), QStringLiteral("{\"code\":0,")}}
                                    << 200 << QByteArray("application/json") << QByteArray("{\"code\":0,");
    QTest::newRow("not an object") << QJsonObject{{QStringLiteral("path"), path},
                                                  {QStringLiteral("body"), QStringLiteral("[1,2]")}}
                                   << 200 << QByteArray("application/json") << QByteArray("[1,2]");
    QTest::newRow("code as text") << QJsonObject{{QStringLiteral("path"), path},
                                                 {QStringLiteral("body"),
                                                  QStringLiteral(
                                                      "{\"code\":\"500117\",\"msg\":\"\",\"data\":null}")}}
                                  << 200 << QByteArray("application/json")
                                  << QByteArray("{\"code\":\"500117\",\"msg\":\"\",\"data\":null}");
    QTest::newRow("HTML with a status")
        << QJsonObject{{QStringLiteral("path"), path},
                       {QStringLiteral("status"), 502},
                       {QStringLiteral("body"), QStringLiteral("<h1>bad gateway</h1>")},
                       {QStringLiteral("contentType"), QStringLiteral("text/html")}}
        << 502 << QByteArray("text/html") << QByteArray("<h1>bad gateway</h1>");
    // A 204 answer has no content, so both the body and the Content-Type header are expected to be
    // empty, although the fault gives a status just like the 503 case.
    QTest::newRow("204") << QJsonObject{{QStringLiteral("path"), path}, {QStringLiteral("status"), 204}}
                         << 204 << QByteArray() << QByteArray();
}

void ScenarioTest::givesARawBody() {
    QFETCH(QJsonObject, fault);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QCOMPARE(addFault(fault).code(), 0);
    const HttpResult result =
        f.https.get(f.site(versionPath + QStringLiteral("?osType=linux&version=24.1.1")));
    QCOMPARE(result.status, status);
    QCOMPARE(result.header("Content-Type"), contentType);
    QCOMPARE(result.body, body);
    // The trace id header is set on planned answers too, so a client that logs it can do so for a
    // faulted request.
    QVERIFY(!result.header("traceid").isEmpty());
}

// Plans two faults that a POST to the login path must pass by: one differs in method, the other in
// a trailing slash. Paths are compared exactly; if the slash were ignored, the second fault, which
// names no method, would catch the login.
void ScenarioTest::faultsMatchPathAndMethod() {
    QCOMPARE(addFault({{QStringLiteral("path"), loginPath},
                       {QStringLiteral("method"), QStringLiteral("GET")},
                       {QStringLiteral("status"), 500}})
                 .code(),
             0);
    QCOMPARE(
        addFault({{QStringLiteral("path"), loginPath + QStringLiteral("/")}, {QStringLiteral("status"), 500}})
            .code(),
        0);
    QCOMPARE(loginAlice().code(), 0);
    // The first GET uses up the one answer of the GET fault. The second reaches the real endpoint,
    // which takes POST and so answers 405.
    QCOMPARE(f.https.get(f.site(loginPath)).status, 500);
    QCOMPARE(f.https.get(f.site(loginPath)).status, 405);
}

// Sends a request that is held back for 1500 ms and, while it is pending, a second one that must
// be answered right away. This shows that a delay holds one answer and does not block the backend.
void ScenarioTest::delaysOneAnswerWithoutHoldingOthers() {
    const QByteArray token = f.token(tenant, alice, alicePassword);
    QCOMPARE(addFault({{QStringLiteral("path"), versionPath}, {QStringLiteral("delayMs"), 1500}}).code(), 0);
    QNetworkRequest slowRequest(f.site(versionPath + QStringLiteral("?osType=linux&version=24.1.1")));
    // The slow request goes straight to the network manager, because f.https.get() returns a
    // finished result and could not leave it pending. It therefore needs its own TLS configuration
    // that accepts the fixture's certificate authority.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(f.pki.caCertificates());
    slowRequest.setSslConfiguration(tls);
    QElapsedTimer clock;
    // Started before the request is sent, so the time measured at the end includes the whole delay
    // and can be checked against 1500 as a lower bound.
    clock.start();
    QNetworkReply *slow = f.https.manager().get(slowRequest);
    // Meanwhile other requests are answered at once.
    const HttpResult quick = f.https.get(f.site(connectCountPath), tokenHeader(token));
    QCOMPARE(quick.code(), 0);
    // The bound lies 300 ms below the delay. An answer that had waited for the slow one would take
    // at least 1500 ms and fail here.
    QVERIFY2(clock.elapsed() < 1200, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!slow->isFinished());
    QEventLoop loop;
    // No event loop runs between the isFinished() check above and this connection, so the finished
    // signal cannot slip through in between. The timer ends the wait after 10 seconds if the reply
    // does not come.
    connect(slow, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
    loop.exec();
    // The loop also ends on the timer, so this check tells a finished reply from a timeout.
    QVERIFY(slow->isFinished());
    QVERIFY(clock.elapsed() >= 1500);
    QCOMPARE(slow->error(), QNetworkReply::NoError);
    // A delay on its own leaves the answer as it would have been. The default of -1 keeps a
    // missing or non-numeric code from reading as the expected 0.
    QCOMPARE(QJsonDocument::fromJson(slow->readAll()).object().value(QStringLiteral("code")).toInt(-1), 0);
    slow->deleteLater();
}

// A reset fault drops the connection without sending a byte of an answer. The exchange is done on
// a raw connection to see exactly that: what was received and how the connection ended.
void ScenarioTest::resetsTheConnection() {
    QCOMPARE(addFault({{QStringLiteral("path"), versionPath}, {QStringLiteral("reset"), true}}).code(), 0);
    const QByteArray request =
        "GET " + versionPath.toLatin1() +
        "?osType=linux&version=1 HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
    const RawExchange reset = rawExchange(f.backend.httpsPort(), request, f.pki.caCertificates());
    QVERIFY(reset.response.isEmpty());
    // Either ending is accepted, since a dropped connection can show up at the client as a reset
    // or as a plain close.
    QVERIFY(reset.resetByServer || reset.closedByServer);
    // The same bytes sent again get a normal answer, so the reset hit one connection and the
    // listener still accepts others.
    const RawExchange normal = rawExchange(f.backend.httpsPort(), request, f.pki.caCertificates());
    QCOMPARE(statusOf(normal.response), 200);
}

// A fault stays one list entry however many answers it has left: planned with 3 and used once, it
// shows 2 remaining. Deleting the list then drops those 2, and the next login is processed.
void ScenarioTest::listsAndClearsFaults() {
    const QJsonObject fault{
        {QStringLiteral("path"), loginPath}, {QStringLiteral("status"), 500}, {QStringLiteral("count"), 3}};
    QCOMPARE(addFault(fault).code(), 0);
    QCOMPARE(loginAlice().status, 500);
    const QJsonArray pending = f.scenarioCall("GET", QStringLiteral("/scenario/faults")).data().toArray();
    QCOMPARE(pending.size(), 1);
    QCOMPARE(pending[0].toObject().value(QStringLiteral("remaining")).toInt(), 2);
    QCOMPARE(pending[0].toObject().value(QStringLiteral("path")).toString(), loginPath);
    QCOMPARE(f.scenarioCall("DELETE", QStringLiteral("/scenario/faults")).code(), 0);
    QCOMPARE(loginAlice().code(), 0);
}

// Each row is one fault to refuse, because it has no effect, contradicts itself or holds a value
// out of range. Rows that test a value are otherwise complete, so that the named defect is the
// reason for the refusal.
void ScenarioTest::refusesInconsistentFaults_data() {
    QTest::addColumn<QJsonObject>("fault");
    const QJsonValue path(loginPath);
    QTest::newRow("nothing to do") << QJsonObject{{QStringLiteral("path"), path}};
    QTest::newRow("no path") << QJsonObject{{QStringLiteral("status"), 500}};
    QTest::newRow("relative path") << QJsonObject{{QStringLiteral("path"), QStringLiteral("api/x")},
                                                  {QStringLiteral("status"), 500}};
    // A reset sends no answer, so there is nothing a body could go into.
    QTest::newRow("reset with a body") << QJsonObject{{QStringLiteral("path"), path},
                                                      {QStringLiteral("reset"), true},
                                                      {QStringLiteral("body"), QStringLiteral("x")}};
    // A raw body replaces the JSON envelope that would carry the code, so the two cannot both be
    // honoured.
    QTest::newRow("body and code") << QJsonObject{{QStringLiteral("path"), path},
                                                  {QStringLiteral("body"), QStringLiteral("x")},
                                                  {QStringLiteral("code"), 1}};
    QTest::newRow("msg without code")
        << QJsonObject{{QStringLiteral("path"), path}, {QStringLiteral("msg"), QStringLiteral("x")}};
    // A 1xx status is interim in HTTP and would leave the client waiting for the final answer.
    QTest::newRow("status 100") << QJsonObject{{QStringLiteral("path"), path},
                                               {QStringLiteral("status"), 100}};
    QTest::newRow("count 0") << QJsonObject{
        {QStringLiteral("path"), path}, {QStringLiteral("status"), 500}, {QStringLiteral("count"), 0}};
    QTest::newRow("delay too long") << QJsonObject{{QStringLiteral("path"), path},
                                                   {QStringLiteral("delayMs"), 3600000}};
    // Without a status the answer would be 200, where a location has no meaning; the next row
    // gives that 200 explicitly and is refused as well.
    QTest::newRow("location without a status")
        << QJsonObject{{QStringLiteral("path"), path}, {QStringLiteral("location"), QStringLiteral("/x")}};
    QTest::newRow("location with 200") << QJsonObject{{QStringLiteral("path"), path},
                                                      {QStringLiteral("status"), 200},
                                                      {QStringLiteral("location"), QStringLiteral("/x")}};
    // The line break would end the Location header and turn the rest of the value into a
    // Set-Cookie header of its own.
    QTest::newRow("location of two lines")
        << QJsonObject{{QStringLiteral("path"), path},
                       {QStringLiteral("status"), 302},
                       {QStringLiteral("location"), QStringLiteral("/x\r\nSet-Cookie: a=b")}};
    // An unknown name is refused rather than ignored. Otherwise a test that wrote times instead of
    // count would run with one faulted answer and not the two it asked for.
    QTest::newRow("unknown member") << QJsonObject{
        {QStringLiteral("path"), path}, {QStringLiteral("status"), 500}, {QStringLiteral("times"), 2}};
}

// Checks the pending list as well as the 400, so that a fault is not stored in spite of being
// refused.
void ScenarioTest::refusesInconsistentFaults() {
    QFETCH(QJsonObject, fault);
    const HttpResult result = addFault(fault);
    QCOMPARE(result.status, 400);
    QCOMPARE(result.code(), 400);
    QCOMPARE(f.scenarioCall("GET", QStringLiteral("/scenario/faults")).data().toArray().size(), 0);
}

void ScenarioTest::redirectsWithALocation() {
    const QString elsewhere = QStringLiteral("https://127.0.0.1:9/proxy/quillora/api/x");
    QCOMPARE(addFault({{QStringLiteral("path"), versionPath},
                       {QStringLiteral("status"), 302},
                       {QStringLiteral("location"), elsewhere}})
                 .code(),
             0);
    // Under its usual policy the network manager could follow the 302 and report the outcome of
    // the target instead. The manual policy hands the redirect answer itself to the test.
    f.https.manager().setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    const HttpResult result = f.https.get(f.site(versionPath));
    // Restored before the comparisons, because a failing QCOMPARE returns from the function at
    // once and would leave the shared manager on the manual policy for later tests.
    f.https.manager().setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    QCOMPARE(result.status, 302);
    QCOMPARE(result.header("Location"), elsewhere.toUtf8());
    QCOMPARE(result.code(), 302);
}

// Sends four client requests and checks their entries by position, so the journal must keep the
// order of arrival: the login made by f.token(), the version check, then two connect counts.
void ScenarioTest::journalHoldsWhatClientsSent() {
    const QByteArray token = f.token(tenant, alice, alicePassword);
    f.https.get(f.site(versionPath + QStringLiteral("?osType=linux&version=24.1.1")));
    f.https.get(f.site(connectCountPath), tokenHeader(token));
    // QNetworkRequest drops a header whose value is a null QByteArray; an empty one is sent.
    f.https.get(f.site(connectCountPath), tokenHeader(QByteArray("", 0)));
    const QJsonArray all = f.scenarioCall("GET", QStringLiteral("/scenario/requests")).data().toArray();
    // Four and not more: the call that reads the journal goes to the scenario API and is not
    // recorded.
    QCOMPARE(all.size(), 4);

    const QJsonObject login = all[0].toObject();
    QCOMPARE(login.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
    QCOMPARE(login.value(QStringLiteral("path")).toString(), loginPath);
    // No token header gives present false and a null value. Together with the two entries checked
    // further down, this lets a test tell a header that was not sent from an empty one and from
    // one with a value.
    QCOMPARE(login.value(QStringLiteral("token")).toObject(),
             QJsonObject({{QStringLiteral("present"), false}, {QStringLiteral("value"), QJsonValue()}}));
    // The expected body is the one the fixture sends, with the password replaced. Both sides are
    // compared as JSON objects, so the order of members does not matter.
    QJsonObject maskedLogin = BackendFixture::loginBody(tenant, alice, alicePassword);
    maskedLogin.insert(QStringLiteral("password"), QStringLiteral("***"));
    QCOMPARE(QJsonDocument::fromJson(login.value(QStringLiteral("body")).toString().toUtf8()).object(),
             maskedLogin);
    QCOMPARE(login.value(QStringLiteral("contentType")).toString(),
             QStringLiteral("application/json; charset=utf-8"));

    const QJsonObject version = all[1].toObject();
    QCOMPARE(version.value(QStringLiteral("query")).toObject(),
             QJsonObject({{QStringLiteral("osType"), QStringLiteral("linux")},
                          {QStringLiteral("version"), QStringLiteral("24.1.1")}}));
    QCOMPARE(version.value(QStringLiteral("body")).toString(), QString());

    QCOMPARE(
        all[2].toObject().value(QStringLiteral("token")).toObject(),
        QJsonObject({{QStringLiteral("present"), true}, {QStringLiteral("value"), QStringLiteral("***")}}));
    // An empty token is kept as an empty string, not masked: three asterisks would hide that the
    // client sent nothing in it.
    QCOMPARE(all[3].toObject().value(QStringLiteral("token")).toObject(),
             QJsonObject({{QStringLiteral("present"), true}, {QStringLiteral("value"), QString()}}));

    // The path parameter narrows the list to the two connect count requests out of the four.
    const QJsonArray filtered =
        f.scenarioCall("GET", QStringLiteral("/scenario/requests?path=") + connectCountPath).data().toArray();
    QCOMPARE(filtered.size(), 2);
    QCOMPARE(f.scenarioCall("DELETE", QStringLiteral("/scenario/requests")).code(), 0);
    QCOMPARE(f.scenarioCall("GET", QStringLiteral("/scenario/requests")).data().toArray().size(), 0);
}

// Each row is a request and what the journal must show of it. A null token means that no header is
// sent, while QByteArray("", 0) sends an empty one.
void ScenarioTest::journalMasksSecrets_data() {
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("journalRawQuery");
    QTest::addColumn<QJsonValue>("journalToken");
    QTest::addColumn<QString>("journalBody");
    const QJsonValue noToken;
    // The members come back sorted by name, with tenantCode before username, because a masked body
    // is parsed and written again as compact JSON.
    QTest::newRow("login") << QByteArray() << QByteArray()
                           << QByteArray(
                                  R"({"username":"alice","password":"alice-pass1","tenantCode":"acme"})")
                           << QString() << noToken
                           << R"({"password":"***","tenantCode":"acme","username":"alice"})";
    QTest::newRow("password change with a token")
        << QByteArray() << QByteArray("a-session-token")
        << QByteArray(R"({"newPassword":"new-pass-2","oldPassword":"old-pass-1"})") << QString()
        << QJsonValue(QStringLiteral("***")) << R"({"newPassword":"***","oldPassword":"***"})";
    // Names are matched at any depth, inside arrays too, and without regard to case. A masked
    // value becomes a string whatever it was: the number 7 turns into three asterisks.
    QTest::newRow("nested members, any case")
        << QByteArray() << QByteArray()
        << QByteArray(R"({"a":{"Token":"t1"},"list":[{"clientSecret":7}],"keep":"k"})") << QString()
        << noToken << R"({"a":{"Token":"***"},"keep":"k","list":[{"clientSecret":"***"}]})";
    QTest::newRow("empty password and empty token stay empty")
        << QByteArray() << QByteArray("", 0) << QByteArray(R"({"password":""})") << QString()
        << QJsonValue(QString()) << R"({"password":""})";
    // A body with nothing to mask keeps its spacing and member order, so it must not go through
    // the JSON rewrite that the rows above show.
    QTest::newRow("no secret: body as sent")
        << QByteArray() << QByteArray() << QByteArray("{ \"b\": 1,  \"a\": [2] }") << QString() << noToken
        << "{ \"b\": 1,  \"a\": [2] }";
    // Text that is not JSON has no members to mask one by one, so the mention of a password hides
    // the whole body.
    QTest::newRow("not JSON, naming a password")
        << QByteArray() << QByteArray() << QByteArray("user=alice&password=alice-pass1") << QString()
        << noToken << "***";
    QTest::newRow("not JSON, no secret") << QByteArray() << QByteArray() << QByteArray("hello <b>x</b>")
                                         << QString() << noToken << "hello <b>x</b>";
    // The value of the token parameter is replaced, its percent escape included, and the rest of
    // the query stays as sent.
    QTest::newRow("token in the query") << QByteArray("osType=linux&token=abc%20def") << QByteArray()
                                        << QByteArray() << "osType=linux&token=***" << noToken << QString();
}

void ScenarioTest::journalMasksSecrets() {
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, token);
    QFETCH(QByteArray, body);
    QFETCH(QString, journalRawQuery);
    QFETCH(QJsonValue, journalToken);
    QFETCH(QString, journalBody);
    // The question mark is added only with a query, so that rows without one send the bare path.
    const QString path =
        versionPath + (query.isEmpty() ? QString() : QLatin1Char('?') + QString::fromLatin1(query));
    // Tests isNull() and not isEmpty(), since an empty token must still go out as a header. The
    // answer is not checked: a POST to this path is there to be recorded, whatever the endpoint
    // says to it.
    f.https.send(body.isEmpty() ? "GET" : "POST", f.site(path), body,
                 token.isNull() ? QList<std::pair<QByteArray, QByteArray>>() : tokenHeader(token));
    const QJsonArray all = f.scenarioCall("GET", QStringLiteral("/scenario/requests")).data().toArray();
    QCOMPARE(all.size(), 1);
    const QJsonObject entry = all[0].toObject();
    QCOMPARE(entry.value(QStringLiteral("rawQuery")).toString(), journalRawQuery);
    QCOMPARE(entry.value(QStringLiteral("token")).toObject().value(QStringLiteral("value")), journalToken);
    QCOMPARE(entry.value(QStringLiteral("body")).toString(), journalBody);
    // Nothing of the secrets is left anywhere in the entry.
    const QByteArray text = QJsonDocument(entry).toJson(QJsonDocument::Compact);
    // Searches the entry as text for the secrets of all rows, which also covers members not
    // compared above. Short ones such as t1 match as plain substrings, so new test data must not
    // contain them for another reason.
    for (const QByteArray secret :
         {"alice-pass1", "a-session-token", "new-pass-2", "old-pass-1", "t1", "abc"}) {
        QVERIFY2(!text.contains(secret), text.constData());
    }
}

// Tests that look for leaked secrets need the journal to hold them as the client sent them.
void ScenarioTest::journalKeepsSecretsWhenAskedTo() {
    // A second backend of its own, because the option is given at start and the shared one has to
    // go on masking for the other tests.
    BackendFixture unmasked;
    QString error;
    QVERIFY2(unmasked.setUp(&error, BackendFixture::testSeed(), {QStringLiteral("--journal-secrets")}),
             qPrintable(error));
    const QByteArray token = unmasked.token(tenant, alice, alicePassword);
    unmasked.https.get(unmasked.site(connectCountPath), tokenHeader(token));
    const QJsonArray all =
        unmasked.scenarioCall("GET", QStringLiteral("/scenario/requests")).data().toArray();
    // The login made by token() and the connect count request; their entries hold the password and
    // the token in clear.
    QCOMPARE(all.size(), 2);
    QCOMPARE(QJsonDocument::fromJson(all[0].toObject().value(QStringLiteral("body")).toString().toUtf8())
                 .object()
                 .value(QStringLiteral("password")),
             QJsonValue(alicePassword));
    QCOMPARE(all[1].toObject().value(QStringLiteral("token")).toObject().value(QStringLiteral("value")),
             QJsonValue(QString::fromLatin1(token)));
}

// Walks one user through a chain of states, so the order of steps matters: members left out of a
// call keep their value from the steps before. After each change a login or a request with a token
// shows the effect.
void ScenarioTest::setsAUsersState() {
    const QString frank = QStringLiteral("/scenario/users/acme/frank");
    QCOMPARE(f.scenarioCall("POST", frank, {{QStringLiteral("connectLimit"), 2}}).status,
             400); // a new user needs a password
    // POST creates the user when the name is new and changes the existing one otherwise. The
    // answer holds the user as stored, here with the one server assigned.
    const HttpResult created =
        f.scenarioCall("POST", frank,
                       {{QStringLiteral("password"), QStringLiteral("frank-pass1")},
                        {QStringLiteral("servers"), QJsonArray{QStringLiteral("vpn-b.acme.test")}}});
    QCOMPARE(created.code(), 0);
    QCOMPARE(created.data().toObject().value(QStringLiteral("servers")).toArray(),
             QJsonArray{QStringLiteral("vpn-b.acme.test")});
    // Uses the first password throughout, which is why the same call fails once the password is
    // changed further down.
    const auto login = [&] {
        return f.login(tenant, QStringLiteral("frank"), QStringLiteral("frank-pass1")).code();
    };
    QCOMPARE(login(), 0);

    QCOMPARE(f.scenarioCall("POST", frank, {{QStringLiteral("vpnEnabled"), false}}).code(), 0);
    QCOMPARE(login(), 10022014);
    // Enables the user in the same call that expires it. Were it still disabled, the login could
    // fail with 10022014 and say nothing about expiry.
    QCOMPARE(f.scenarioCall("POST", frank,
                            {{QStringLiteral("vpnEnabled"), true}, {QStringLiteral("expired"), true}})
                 .code(),
             0);
    QCOMPARE(login(), 10022022);
    // An expiry date in the future is enough to lift the expired state; the call does not mention
    // expired.
    QCOMPARE(
        f.scenarioCall("POST", frank, {{QStringLiteral("expiresAt"), QStringLiteral("2999-01-01T00:00:00Z")}})
            .code(),
        0);
    QCOMPARE(login(), 0);
    QCOMPARE(f.scenarioCall("POST", frank,
                            {{QStringLiteral("expired"), false},
                             {QStringLiteral("connectCount"), 5},
                             {QStringLiteral("connectLimit"), 5}})
                 .code(),
             0);
    // The count equals the limit, 5 of 5, and the login still yields a token with which both
    // numbers can be read.
    const QByteArray token = f.token(tenant, QStringLiteral("frank"), QStringLiteral("frank-pass1"));
    QCOMPARE(f.https.get(f.site(connectCountPath), tokenHeader(token)).data().toObject(),
             QJsonObject({{QStringLiteral("connectCount"), 5}, {QStringLiteral("connectLimit"), 5}}));
    QCOMPARE(
        f.scenarioCall("POST", frank, {{QStringLiteral("password"), QStringLiteral("frank-pass2")}}).code(),
        0);
    QCOMPARE(login(), 10022008);

    // A user can be assigned just servers the backend knows; this address was not added, so the
    // call is refused.
    QCOMPARE(f.scenarioCall("POST", frank,
                            {{QStringLiteral("servers"), QJsonArray{QStringLiteral("vpn-x.acme.test")}}})
                 .status,
             400);
    // Both members set the same expiry, so giving them together is refused, even though expiresAt
    // is null here.
    QCOMPARE(f.scenarioCall("POST", frank,
                            {{QStringLiteral("expired"), true}, {QStringLiteral("expiresAt"), QJsonValue()}})
                 .status,
             400);
    QCOMPARE(f.scenarioCall("POST", frank, {{QStringLiteral("connectLimit"), -1}}).status, 400);
    QCOMPARE(f.scenarioCall("GET", QStringLiteral("/scenario/users/acme/nobody")).status, 404);
}

// The tokens are fetched before the servers are added. The lists follow the change without a new
// login, so they are worked out per request and not fixed with the session.
void ScenarioTest::addsAndRemovesServers() {
    const QByteArray alices = f.token(tenant, alice, alicePassword);
    const QByteArray daves = f.token(tenant, QStringLiteral("dave"), QStringLiteral("dave-pass1"));
    // Returns the addresses in the order of the answer, which the list comparisons below depend
    // on.
    const auto servers = [&](const QByteArray &token) {
        QStringList addresses;
        const HttpResult result =
            f.https.get(f.site(QStringLiteral(
                            "/proxy/quillora/api/vpn-users/client/auth/getEnableVpnConfig?osType=linux")),
                        tokenHeader(token));
        for (const QJsonValue &server :
             result.data().toObject().value(QStringLiteral("serverList")).toArray()) {
            addresses << server.toObject().value(QStringLiteral("server")).toString();
        }
        return addresses;
    };
    // No users are named, so the server goes to everybody: it turns up in the lists of both alice
    // and dave. The next one names dave alone.
    QCOMPARE(f.scenarioCall("POST", QStringLiteral("/scenario/servers"),
                            {{QStringLiteral("area"), QStringLiteral("東京 Tokyo")},
                             {QStringLiteral("server"), QStringLiteral("vpn-t.acme.test")},
                             {QStringLiteral("security"), QStringLiteral("client\n")}})
                 .code(),
             0);
    QCOMPARE(f.scenarioCall("POST", QStringLiteral("/scenario/servers"),
                            {{QStringLiteral("area"), QStringLiteral("Paris")},
                             {QStringLiteral("server"), QStringLiteral("vpn-p.acme.test")},
                             {QStringLiteral("users"),
                              QJsonArray{QJsonObject{{QStringLiteral("tenantCode"), tenant},
                                                     {QStringLiteral("username"), QStringLiteral("dave")}}}}})
                 .code(),
             0);
    // The last server added was vpn-p, so finding vpn-t at the end of the list shows that alice
    // does not get the one meant for dave.
    QCOMPARE(servers(alices).last(), QStringLiteral("vpn-t.acme.test"));
    QCOMPARE(servers(daves),
             QStringList({QStringLiteral("vpn-c.acme.test"), QStringLiteral("vpn-t.acme.test"),
                          QStringLiteral("vpn-p.acme.test")}));

    QCOMPARE(f.scenarioCall("DELETE", QStringLiteral("/scenario/servers/vpn-t.acme.test")).code(), 0);
    QCOMPARE(servers(alices),
             QStringList({QStringLiteral("vpn-a.acme.test"), QStringLiteral("vpn-b.acme.test"),
                          QStringLiteral("vpn-c.acme.test")}));
    // Deleting an address that is already gone gives 404, not a silent success.
    QCOMPARE(f.scenarioCall("DELETE", QStringLiteral("/scenario/servers/vpn-t.acme.test")).status, 404);
    QCOMPARE(
        f.scenarioCall("POST", QStringLiteral("/scenario/servers"),
                       {{QStringLiteral("area"), QString()}, {QStringLiteral("server"), QStringLiteral("x")}})
            .status,
        400);
}

// The flags are normally worked out from the version numbers and can be pinned by the scenario.
// The steps build on each other: set versions, pin the flags, release them, then try bad input.
void ScenarioTest::setsTheVersionPolicy() {
    const auto check = [&](const QString &version) {
        return f.https.get(f.site(versionPath + QStringLiteral("?osType=macos&version=") + version))
            .data()
            .toObject();
    };
    QCOMPARE(f.scenarioCall("POST", QStringLiteral("/scenario/version-policy/macos"),
                            {{QStringLiteral("lastVersion"), QStringLiteral("25.0.0")},
                             {QStringLiteral("minimumVersion"), QStringLiteral("24.1.1")},
                             {QStringLiteral("contentEn"), QStringLiteral("Big update")}})
                 .code(),
             0);
    // The minimum itself is still allowed: 24.1.1 against a minimum of 24.1.1 gives enable true,
    // and being below 25.0.0 gives notify true. One step lower, 24.1.0 is disabled.
    QJsonObject answer = check(QStringLiteral("24.1.1"));
    QCOMPARE(answer.value(QStringLiteral("enable")), QJsonValue(true));
    QCOMPARE(answer.value(QStringLiteral("notify")), QJsonValue(true));
    QCOMPARE(answer.value(QStringLiteral("lastVersion")).toString(), QStringLiteral("25.0.0"));
    QCOMPARE(answer.value(QStringLiteral("contentEn")).toString(), QStringLiteral("Big update"));
    QCOMPARE(answer.value(QStringLiteral("content")).toString(),
             QStringLiteral("当前版本")); // kept from the seed
    QCOMPARE(check(QStringLiteral("24.1.0")).value(QStringLiteral("enable")), QJsonValue(false));

    // Fixed flags give combinations the version numbers cannot, such as disabled without an update.
    QCOMPARE(f.scenarioCall("POST", QStringLiteral("/scenario/version-policy/macos"),
                            {{QStringLiteral("enable"), false}, {QStringLiteral("notify"), false}})
                 .code(),
             0);
    // The same version gave true for both flags before, so the pinned values win over the
    // comparison.
    answer = check(QStringLiteral("24.1.1"));
    QCOMPARE(answer.value(QStringLiteral("enable")), QJsonValue(false));
    QCOMPARE(answer.value(QStringLiteral("notify")), QJsonValue(false));
    // Null removes a pinned flag, which false could not do. The versions set earlier apply again,
    // so 24.1.1 is once more told of 25.0.0.
    QCOMPARE(
        f.scenarioCall("POST", QStringLiteral("/scenario/version-policy/macos"),
                       {{QStringLiteral("enable"), QJsonValue()}, {QStringLiteral("notify"), QJsonValue()}})
            .code(),
        0);
    QCOMPARE(check(QStringLiteral("24.1.1")).value(QStringLiteral("notify")), QJsonValue(true));

    QCOMPARE(f.scenarioCall("POST", QStringLiteral("/scenario/version-policy/macos"),
                            {{QStringLiteral("lastVersion"), QStringLiteral("v25")}})
                 .status,
             400);
    // The version is well formed here, so the 404 is about the platform: there is no windows
    // policy to change, and the call does not create one.
    QCOMPARE(f.scenarioCall("POST", QStringLiteral("/scenario/version-policy/windows"),
                            {{QStringLiteral("lastVersion"), QStringLiteral("1")}})
                 .status,
             404);
    // The other platform is untouched.
    QCOMPARE(f.https.get(f.site(versionPath + QStringLiteral("?osType=linux&version=24.2.0")))
                 .data()
                 .toObject()
                 .value(QStringLiteral("notify")),
             QJsonValue(false));
}

// Changes a password, adds a user, plans five login faults and opens a session, then checks after
// the reset that none of them is left.
void ScenarioTest::resetRestoresTheSeed() {
    const QByteArray token = f.token(tenant, alice, alicePassword);
    QCOMPARE(f.scenarioCall("POST", QStringLiteral("/scenario/users/acme/alice"),
                            {{QStringLiteral("password"), QStringLiteral("changed1")}})
                 .code(),
             0);
    QCOMPARE(f.scenarioCall("POST", QStringLiteral("/scenario/users/acme/zed"),
                            {{QStringLiteral("password"), QStringLiteral("zed-pass1")}})
                 .code(),
             0);
    QCOMPARE(addFault({{QStringLiteral("path"), loginPath},
                       {QStringLiteral("status"), 500},
                       {QStringLiteral("count"), 5}})
                 .code(),
             0);
    QVERIFY(f.reset());
    // Proves two things at once: the seeded password is back, and the faults, of which five were
    // pending, are gone.
    QCOMPARE(loginAlice().code(), 0);
    // The login of a removed user gives the same code as a wrong password.
    QCOMPARE(f.login(tenant, QStringLiteral("zed"), QStringLiteral("zed-pass1")).code(), 10022008);
    // The token was issued before the reset, so 500117 shows that sessions end with it.
    QCOMPARE(f.https.get(f.site(connectCountPath), tokenHeader(token)).code(), 500117);
    // Exactly the three client requests sent since the reset. The login that fetched the token
    // came earlier and is no longer listed; another client request added above this line would
    // change the number.
    QCOMPARE(f.scenarioCall("GET", QStringLiteral("/scenario/requests")).data().toArray().size(), 3);
}

// Runs the tests on a QCoreApplication, which gives the network classes their event loop without
// needing a display.
QTEST_GUILESS_MAIN(ScenarioTest)
#include "tst_devbackendScenario.moc"
