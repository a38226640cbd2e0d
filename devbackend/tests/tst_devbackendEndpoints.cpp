// Each endpoint of the running backend over HTTPS: its answers, its codes and the token rules.
#include "backendFixture.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>

using namespace testSeed;

namespace {

// The query string is part of these two constants, so a test hands them on as they stand and must
// not append a second "?". The three names after them are references to shared strings and carry
// no query.
const QString serverListPath = apiPath::serverList + QStringLiteral("?osType=linux");
const QString recordsPath = apiPath::records + QStringLiteral("?size=20");
const QString &connectCountPath = apiPath::connectCount;
const QString &changePasswordPath = apiPath::changePassword;
const QString &uploadPath = apiPath::upload;

// Returns raw bytes because the PUT requests go through send(), which takes the body as it goes
// out. QJsonObject sorts its keys, so the order of the two fields here has no effect on the JSON.
QByteArray changePasswordBody(const QString &oldPassword, const QString &newPassword) {
    return QJsonDocument(QJsonObject{{QStringLiteral("newPassword"), newPassword},
                                     {QStringLiteral("oldPassword"), oldPassword}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

// Qt Test calls initTestCase() once, then init() before each test and again before each data row,
// so one running backend serves the whole class while each row starts from the seed. That is what
// lets the tests compare exact counts of records and uploads. A new test may change passwords,
// sessions or users freely, but must log in again for its own token.
class EndpointsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void answersInTheEnvelope();
    // Qt Test pairs a slot with the one of the same name plus "_data" and runs the test once for
    // each row, so both names have to change together.
    void loginCodes_data();
    void loginCodes();
    void loginGivesAFreshTokenAndARecord();
    void keepsNoPasswordOrTokenInTheClear();
    void tokenRules_data();
    void tokenRules();
    void publicEndpointsNeedNoToken();
    void serverListHoldsTheAccountsServers();
    void recordsAreTheNewestFirst();
    void connectCountIsTheAccounts();
    void versionCheck_data();
    void versionCheck();
    void wrongOldPasswordChangesNothing();
    void passwordChangeEndsEverySession();
    void logUploadIsStored();
    void privacyPages_data();
    void privacyPages();
    void logsNeitherPasswordsNorTokens();

private:
    QByteArray aliceToken();
    BackendFixture f;
};

// A failed check here makes Qt Test skip the tests of the class, so a backend that does not start
// gives one error with its reason instead of a long list of failures.
void EndpointsTest::initTestCase() {
    QString error;
    QVERIFY2(f.setUp(&error), qPrintable(error));
}

// Runs for data rows too: the 32 rows of tokenRules() each begin after a reset, so sessions
// expired or revoked in one row do not reach the next.
void EndpointsTest::init() {
    QVERIFY(f.reset());
}

// Each call is a real login: it opens one more session and adds one more "登录" record. Tests that
// count records have to keep the token in a variable instead of calling this again.
QByteArray EndpointsTest::aliceToken() {
    return f.token(tenant, alice, alicePassword);
}

// The two requests cover both kinds of answer: a login that succeeds and a call without a token
// that is refused. The refusal has to come in the same shape, with HTTP status 200 and its outcome
// in "code".
void EndpointsTest::answersInTheEnvelope() {
    const HttpResult first = f.login(tenant, alice, alicePassword);
    const HttpResult second = f.https.get(f.api(connectCountPath));
    for (const HttpResult &result : {first, second}) {
        QCOMPARE(result.status, 200);
        QCOMPARE(result.header("Content-Type"), QByteArray("application/json"));
        const QJsonObject body = result.json();
        // keys() returns the names sorted, so the order on the wire does not matter, but a missing
        // or additional field fails the comparison.
        QCOMPARE(body.keys(),
                 QStringList({QStringLiteral("code"), QStringLiteral("data"), QStringLiteral("msg")}));
        QVERIFY(body.value(QStringLiteral("code")).isDouble());
        QVERIFY(body.value(QStringLiteral("msg")).isString());
        // The pattern is anchored at both ends: exactly 32 hex digits, and no upper-case ones.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$"))
                    .match(QString::fromLatin1(result.header("traceid")))
                    .hasMatch());
    }
    // The id belongs to the single request, so two calls in a row must not share one.
    QVERIFY(first.header("traceid") != second.header("traceid"));
}

// The rows fix the order of the checks: the password is judged before the state of the account.
// bob with the right password gets 10022014 and carol 10022022, but either of them with "x" gets
// the plain 10022008, so the state is told only to someone who knows the password.
void EndpointsTest::loginCodes_data() {
    QTest::addColumn<QString>("tenantCode");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<qint64>("code");
    QTest::newRow("right") << tenant << alice << alicePassword << qint64(0);
    // A user name is unique only inside its enterprise: both have an alice, and each accepts its
    // own password alone. The row "other enterprise's password" checks the opposite direction.
    QTest::newRow("same name, other enterprise")
        << QStringLiteral("other") << alice << QStringLiteral("other-pass1") << qint64(0);
    QTest::newRow("wrong password") << tenant << alice << QStringLiteral("alice-pass2") << qint64(10022008);
    QTest::newRow("other enterprise's password")
        << tenant << alice << QStringLiteral("other-pass1") << qint64(10022008);
    // An unknown user and an unknown enterprise get the same code as a wrong password, so the
    // answer does not tell which names exist.
    QTest::newRow("unknown user") << tenant << QStringLiteral("mallory") << alicePassword << qint64(10022008);
    QTest::newRow("unknown enterprise")
        << QStringLiteral("nope") << alice << alicePassword << qint64(10022008);
    // User names are compared with their case, so "Alice" counts as an unknown user.
    QTest::newRow("name differs in case")
        << tenant << QStringLiteral("Alice") << alicePassword << qint64(10022008);
    QTest::newRow("empty password") << tenant << alice << QString() << qint64(10022008);
    QTest::newRow("VPN not enabled") << tenant << QStringLiteral("bob") << QStringLiteral("bob-pass1")
                                     << qint64(10022014);
    QTest::newRow("VPN not enabled, wrong password")
        << tenant << QStringLiteral("bob") << QStringLiteral("x") << qint64(10022008);
    QTest::newRow("expired") << tenant << QStringLiteral("carol") << QStringLiteral("carol-pass1")
                             << qint64(10022022);
    QTest::newRow("expired, wrong password")
        << tenant << QStringLiteral("carol") << QStringLiteral("x") << qint64(10022008);
}

// A refused login is still HTTP 200; callers have to look at "code", not at the status.
void EndpointsTest::loginCodes() {
    QFETCH(QString, tenantCode);
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(qint64, code);
    const HttpResult result = f.login(tenantCode, username, password);
    QCOMPARE(result.status, 200);
    QCOMPARE(result.code(), code);
    QVERIFY(!result.json().value(QStringLiteral("msg")).toString().isEmpty());
    // Looks for the key itself, so a refusal that carried an empty or null token would fail as
    // well.
    const bool hasToken = result.data().toObject().contains(QStringLiteral("token"));
    QCOMPARE(hasToken, code == 0);
}

void EndpointsTest::loginGivesAFreshTokenAndARecord() {
    const QByteArray first = aliceToken();
    const QByteArray second = aliceToken();
    // Fixes the token's form at 64 lower-case hex digits. tokenRules() relies on it for its
    // "unknown" and "upper-case" cases.
    QVERIFY(
        QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(QString::fromLatin1(first)).hasMatch());
    QVERIFY(first != second);
    // Both sessions are usable at once.
    QCOMPARE(f.https.get(f.api(connectCountPath), tokenHeader(first)).code(), 0);
    QCOMPARE(f.https.get(f.api(connectCountPath), tokenHeader(second)).code(), 0);

    // Asked with the first token after the second login: records belong to the account, not to the
    // session, so the first session sees both logins.
    const QJsonArray records = f.https.get(f.api(recordsPath), tokenHeader(first)).data().toArray();
    const QJsonObject newest = records.first().toObject();
    QCOMPARE(newest.value(QStringLiteral("describe")).toString(), QStringLiteral("登录"));
    QCOMPARE(newest.value(QStringLiteral("osType")).toString(), QStringLiteral("linux"));
    QCOMPARE(newest.value(QStringLiteral("srcIp")).toString(), QStringLiteral("127.0.0.1"));
    const QDateTime time =
        QDateTime::fromString(newest.value(QStringLiteral("time")).toString(), Qt::ISODate);
    // The record carries the backend's own clock reading, so the check allows a minute either way
    // instead of an exact time.
    QVERIFY(qAbs(time.secsTo(QDateTime::currentDateTimeUtc())) < 60);
    // Three records come from the seed and two from the logins above; the request allows 20, so
    // none is cut off.
    QCOMPARE(records.size(), 3 + 2);
}

// The check goes over the raw bytes of the database, so it covers every table and column without
// knowing the schema.
void EndpointsTest::keepsNoPasswordOrTokenInTheClear() {
    const QByteArray token = aliceToken();
    QVERIFY(!token.isEmpty());
    QByteArray stored;
    // In write-ahead mode SQLite keeps recent commits in the "-wal" file until a checkpoint moves
    // them. The session just created may be found only there, so both files are searched together.
    for (const QString &name :
         {QStringLiteral("devbackend.sqlite"), QStringLiteral("devbackend.sqlite-wal")}) {
        QFile file(QDir(f.dataDir()).filePath(name));
        // A file that cannot be opened is passed over, as the "-wal" file need not exist at a
        // given moment.
        if (file.open(QIODevice::ReadOnly)) {
            stored += file.readAll();
        }
    }
    // Shows that the bytes read really hold the stored passwords. Without it the two negative
    // checks below would also pass on empty input.
    QVERIFY(stored.contains("pbkdf2-sha256$1000$"));
    QVERIFY(!stored.contains(alicePassword.toUtf8()));
    QVERIFY(!stored.contains(token));
}

// Crosses four endpoints with eight token states, which gives 32 rows. An endpoint added to the
// list gets all the states at once; a new state also needs a branch in tokenRules().
void EndpointsTest::tokenRules_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("tokenState");
    QTest::addColumn<qint64>("code");
    struct Endpoint {
        const char *name;
        QByteArray method;
        QString path;
        QByteArray body;
        // The answer once the token is accepted. It is not 0 for the password change, which lets
        // that endpoint be tested without changing the password.
        qint64 validCode;
    };
    const QList<Endpoint> endpoints{
        {"server list", "GET", serverListPath, {}, 0},
        {"records", "GET", recordsPath, {}, 0},
        {"connect count", "GET", connectCountPath, {}, 0},
        // With a valid session the wrong old password shows that the request got past the token.
        {"change password", "PUT", changePasswordPath,
         changePasswordBody(QStringLiteral("wrong"), QStringLiteral("abc123")), 1600012},
    };
    for (const Endpoint &endpoint : endpoints) {
        for (const char *state :
             {"missing", "empty", "malformed", "unknown", "expired", "revoked", "upper-case", "valid"}) {
            // Wrapped in QByteArray because comparing two char pointers would compare addresses,
            // not text. For "change password" the valid row expects 1600012 and the other seven
            // expect 500117.
            const qint64 code = QByteArray(state) == "valid" ? endpoint.validCode : 500117;
            QTest::addRow("%s, %s token", endpoint.name, state)
                << endpoint.method << endpoint.path << endpoint.body << QString::fromLatin1(state) << code;
        }
    }
}

// Turns the name of a state into request headers. "missing" matches no branch and leaves the list
// empty, so no token header is sent.
void EndpointsTest::tokenRules() {
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(QString, tokenState);
    QFETCH(qint64, code);
    QList<std::pair<QByteArray, QByteArray>> headers;
    const QString userPath = QStringLiteral("/scenario/users/acme/alice/");
    if (tokenState == QLatin1String("empty")) {
        // The explicit length gives a value that is empty but not null, which keeps this case
        // apart from "missing".
        headers = tokenHeader(QByteArray("", 0));
    } else if (tokenState == QLatin1String("malformed")) {
        headers = tokenHeader("not-a-token");
    } else if (tokenState == QLatin1String("unknown")) {
        // Has the length and the digits of a real token, so it cannot be refused for its form;
        // only a lookup among the sessions can tell that it is unknown.
        headers = tokenHeader(QByteArray(64, 'a'));
    } else if (tokenState != QLatin1String("missing")) {
        // The remaining states start from a real login. It has to come before the scenario calls,
        // which need a session of alice to expire or revoke.
        QByteArray token = aliceToken();
        if (tokenState == QLatin1String("expired")) {
            QCOMPARE(f.scenarioCall("POST", userPath + QStringLiteral("expire-sessions")).code(), 0);
        } else if (tokenState == QLatin1String("revoked")) {
            QCOMPARE(f.scenarioCall("POST", userPath + QStringLiteral("revoke-sessions")).code(), 0);
        } else if (tokenState == QLatin1String("upper-case")) {
            // Only the letters a to f change, so the row shows that tokens are compared with their
            // case.
            token = token.toUpper();
        }
        headers = tokenHeader(token);
    }
    const HttpResult result = f.https.send(method, f.api(path), body, headers);
    QCOMPARE(result.status, 200);
    QCOMPARE(result.code(), code);
    // A refused token has to come with "data" as an explicit null, so nothing about the account
    // goes out with the refusal.
    if (code == 500117) {
        QVERIFY(result.data().isNull());
    }
}

// Sends a token that no session has. These endpoints have to ignore it instead of answering
// 500117, so a client with a stale token can still log in, check its version and upload a log.
void EndpointsTest::publicEndpointsNeedNoToken() {
    const auto garbage = tokenHeader("garbage");
    QCOMPARE(
        f.https
            .get(f.api(QStringLiteral("/api/app-ver-settings/public/check/v1?osType=linux&version=24.1.1")),
                 garbage)
            .code(),
        0);
    QCOMPARE(
        f.https.postJson(f.api(uploadPath), BackendFixture::uploadBody(QStringLiteral("x")), garbage).code(),
        0);
    // The same upload with no token header at all, which completes the pair with the garbage one
    // above.
    QCOMPARE(f.https.postJson(f.api(uploadPath), BackendFixture::uploadBody(QStringLiteral("y"))).code(), 0);
    QCOMPARE(f.https
                 .postJson(f.api(QStringLiteral("/api/vpn-users/public/auth/login")),
                           BackendFixture::loginBody(tenant, alice, alicePassword), garbage)
                 .code(),
             0);
}

// Checks the whole list for alice and then another account's, which shows that the servers are
// chosen by the token and not just returned in full.
void EndpointsTest::serverListHoldsTheAccountsServers() {
    const HttpResult all = f.https.get(f.api(serverListPath), tokenHeader(aliceToken()));
    const QJsonArray servers = all.data().toObject().value(QStringLiteral("serverList")).toArray();
    QCOMPARE(servers.size(), 3);
    // Written in alphabetical order, because keys() returns them sorted and is compared as a list.
    const QStringList keys{
        QStringLiteral("area"),   QStringLiteral("bandwidth"), QStringLiteral("caCertificate"),
        QStringLiteral("remark"), QStringLiteral("security"),  QStringLiteral("server"),
        QStringLiteral("sn")};
    QStringList order;
    for (const QJsonValue &server : servers) {
        QCOMPARE(server.toObject().keys(), keys);
        for (const QString &key : keys) {
            // A field without a value has to arrive as an empty string, neither null nor left out.
            // The later comparisons with QString() could not tell these apart, since toString()
            // gives an empty string for all of them.
            QVERIFY(server.toObject().value(key).isString());
        }
        order << server.toObject().value(QStringLiteral("server")).toString();
    }
    // The order is part of the contract, so the names are compared as a list in the order
    // received.
    QCOMPARE(order, QStringList({QStringLiteral("vpn-a.acme.test"), QStringLiteral("vpn-b.acme.test"),
                                 QStringLiteral("vpn-c.acme.test")}));
    const QJsonObject first = servers[0].toObject();
    QCOMPARE(first.value(QStringLiteral("area")).toString(), QStringLiteral("上海 Shanghai"));
    QCOMPARE(first.value(QStringLiteral("caCertificate")).toString(), QStringLiteral("CA-A"));
    QCOMPARE(servers[1].toObject().value(QStringLiteral("caCertificate")).toString(), QString());
    QCOMPARE(servers[2].toObject().value(QStringLiteral("security")).toString(), QString());

    const QByteArray dave = f.token(tenant, QStringLiteral("dave"), QStringLiteral("dave-pass1"));
    const QJsonArray daves =
        f.https
            .get(f.api(QStringLiteral("/api/vpn-users/client/auth/getEnableVpnConfig?osType=macos")),
                 tokenHeader(dave))
            .data()
            .toObject()
            .value(QStringLiteral("serverList"))
            .toArray();
    // dave has only vpn-c, which is also alice's third server: one server can belong to several
    // accounts.
    QCOMPARE(daves.size(), 1);
    QCOMPARE(daves[0].toObject().value(QStringLiteral("server")).toString(),
             QStringLiteral("vpn-c.acme.test"));
}

void EndpointsTest::recordsAreTheNewestFirst() {
    // dave's token, so that the login's own record is the newest and alice's seed records stay apart.
    const QByteArray token = f.token(tenant, QStringLiteral("dave"), QStringLiteral("dave-pass1"));
    // Added after the login but dated earlier than everything else dave has, so it must come last.
    // A list in order of insertion would put it first.
    QCOMPARE(f.scenarioCall("POST", QStringLiteral("/scenario/users/acme/dave/records"),
                            QJsonObject{{QStringLiteral("time"), QStringLiteral("2024-01-16T00:00:00+08:00")},
                                        {QStringLiteral("osType"), QStringLiteral("macos")},
                                        {QStringLiteral("srcIp"), QStringLiteral("192.0.2.1")},
                                        {QStringLiteral("describe"), QStringLiteral("断开")}})
                 .code(),
             0);
    const QJsonArray records =
        f.https
            .get(f.api(QStringLiteral("/api/vpn-point-stats/client/getAccountRecord?size=20")),
                 tokenHeader(token))
            .data()
            .toArray();
    QCOMPARE(records.size(), 3);
    QCOMPARE(records[0].toObject().value(QStringLiteral("describe")).toString(), QStringLiteral("登录"));
    // Compares the whole object, so an additional or renamed field in a record fails too.
    QCOMPARE(records[1].toObject(),
             QJsonObject({{QStringLiteral("time"), QStringLiteral("2024-02-01T00:00:00Z")},
                          {QStringLiteral("osType"), QStringLiteral("linux")},
                          {QStringLiteral("srcIp"), QStringLiteral("198.51.100.9")},
                          {QStringLiteral("describe"), QStringLiteral("登录")}}));
    // The offset is turned into UTC.
    QCOMPARE(records[2].toObject().value(QStringLiteral("time")).toString(),
             QStringLiteral("2024-01-15T16:00:00Z"));

    const QByteArray aliceSession = aliceToken();
    const QJsonArray two =
        f.https
            .get(f.api(QStringLiteral("/api/vpn-point-stats/client/getAccountRecord?size=2")),
                 tokenHeader(aliceSession))
            .data()
            .toArray();
    // alice has three seed records and this login; with size=2 the limit has to keep the two
    // newest and drop the older ones.
    QCOMPARE(two.size(), 2);
    QCOMPARE(two[0].toObject().value(QStringLiteral("describe")).toString(),
             QStringLiteral("登录")); // this login
    QCOMPARE(two[1].toObject().value(QStringLiteral("time")).toString(),
             QStringLiteral("2024-01-15T18:30:00Z"));
    // Uses the same session again, since a new login would add a fifth record.
    const QJsonArray all = f.https.get(f.api(recordsPath), tokenHeader(aliceSession)).data().toArray();
    QCOMPARE(all.size(), 4);
    QCOMPARE(all[3].toObject().value(QStringLiteral("time")).toString(),
             QStringLiteral("2024-01-14T23:59:59Z"));
}

// One token is used before and after the change, so the second answer shows that the numbers are
// read at each request and not fixed at login.
void EndpointsTest::connectCountIsTheAccounts() {
    const QByteArray token = aliceToken();
    QCOMPARE(f.https.get(f.api(connectCountPath), tokenHeader(token)).data().toObject(),
             QJsonObject({{QStringLiteral("connectCount"), 1}, {QStringLiteral("connectLimit"), 3}}));
    QCOMPARE(
        f.scenarioCall("POST", QStringLiteral("/scenario/users/acme/alice"),
                       QJsonObject{{QStringLiteral("connectCount"), 2}, {QStringLiteral("connectLimit"), 2}})
            .code(),
        0);
    QCOMPARE(f.https.get(f.api(connectCountPath), tokenHeader(token)).data().toObject(),
             QJsonObject({{QStringLiteral("connectCount"), 2}, {QStringLiteral("connectLimit"), 2}}));
}

// "enable" means at least the oldest enabled version, "notify" means below the newest. For linux,
// 24.0.9 gives false and true, 24.1.1 gives true and true, 24.2.0 gives true and false. The text
// belongs to the system's newest version, so it is the same in each row of one system.
void EndpointsTest::versionCheck_data() {
    QTest::addColumn<QString>("osType");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("enable");
    QTest::addColumn<bool>("notify");
    QTest::addColumn<QString>("content");
    // linux: newest 24.2.0, oldest enabled 24.1.0; macos: newest 24.1.1, oldest enabled 24.0.0.
    QTest::newRow("linux, older but enabled") << "linux"
                                              << "24.1.1" << true << true << "新版本";
    // A missing part counts as zero: 24.1 equals 24.1.0 and is just new enough.
    QTest::newRow("linux, oldest enabled") << "linux"
                                           << "24.1" << true << true << "新版本";
    QTest::newRow("linux, too old") << "linux"
                                    << "24.0.9" << false << true << "新版本";
    QTest::newRow("linux, newest") << "linux"
                                   << "24.2.0" << true << false << "新版本";
    // Parts are compared as numbers: 10 is greater than 2, so 24.10 is newer than 24.2.0. Compared
    // as text it would be older and "notify" would be true.
    QTest::newRow("linux, newer than newest") << "linux"
                                              << "24.10" << true << false << "新版本";
    QTest::newRow("macos, current") << "macos"
                                    << "24.1.1" << true << false << "当前版本";
    QTest::newRow("macos, older") << "macos"
                                  << "24.0.3" << true << true << "当前版本";
}

void EndpointsTest::versionCheck() {
    QFETCH(QString, osType);
    QFETCH(QString, version);
    QFETCH(bool, enable);
    QFETCH(bool, notify);
    QFETCH(QString, content);
    const HttpResult result = f.https.get(f.api(
        QStringLiteral("/api/app-ver-settings/public/check/v1?osType=%1&version=%2").arg(osType, version)));
    QCOMPARE(result.code(), 0);
    const QJsonObject data = result.data().toObject();
    QCOMPARE(data.keys(), QStringList({QStringLiteral("content"), QStringLiteral("contentEn"),
                                       QStringLiteral("enable"), QStringLiteral("fileUrl"),
                                       QStringLiteral("lastVersion"), QStringLiteral("notify")}));
    // Compared as QJsonValue, so the field has to be a real boolean; toBool() would turn a missing
    // field or a string into false and hide the error.
    QCOMPARE(data.value(QStringLiteral("enable")), QJsonValue(enable));
    QCOMPARE(data.value(QStringLiteral("notify")), QJsonValue(notify));
    QCOMPARE(data.value(QStringLiteral("content")).toString(), content);
    QVERIFY(data.value(QStringLiteral("fileUrl"))
                .toString()
                .startsWith(QStringLiteral("https://downloads.acme.test/%1/").arg(osType)));
}

// After the refusal it checks the three things a password change touches: the session still works,
// the old password still logs in and the new one does not.
void EndpointsTest::wrongOldPasswordChangesNothing() {
    const QByteArray token = aliceToken();
    const HttpResult result = f.https.send(
        "PUT", f.api(changePasswordPath),
        changePasswordBody(QStringLiteral("alice-pass2"), QStringLiteral("newpw1")), tokenHeader(token));
    QCOMPARE(result.code(), 1600012);
    QCOMPARE(f.https.get(f.api(connectCountPath), tokenHeader(token)).code(), 0);
    QCOMPARE(f.login(tenant, alice, alicePassword).code(), 0);
    QCOMPARE(f.login(tenant, alice, QStringLiteral("newpw1")).code(), 10022008);
}

// All three tokens are taken before the change. The two of alice must stop working, including the
// one that asked for the change, while dave's session in the same enterprise goes on.
void EndpointsTest::passwordChangeEndsEverySession() {
    const QByteArray mine = aliceToken();
    const QByteArray otherDevice = aliceToken();
    const QByteArray otherAccount = f.token(tenant, QStringLiteral("dave"), QStringLiteral("dave-pass1"));
    const HttpResult result =
        f.https.send("PUT", f.api(changePasswordPath),
                     changePasswordBody(alicePassword, QStringLiteral("newpw1")), tokenHeader(mine));
    QCOMPARE(result.code(), 0);
    QVERIFY(!result.json().value(QStringLiteral("msg")).toString().isEmpty());
    QCOMPARE(f.https.get(f.api(connectCountPath), tokenHeader(mine)).code(), 500117);
    QCOMPARE(f.https.get(f.api(connectCountPath), tokenHeader(otherDevice)).code(), 500117);
    QCOMPARE(f.https.get(f.api(connectCountPath), tokenHeader(otherAccount)).code(), 0);
    QCOMPARE(f.login(tenant, alice, alicePassword).code(), 10022008);
    QCOMPARE(f.login(tenant, alice, QStringLiteral("newpw1")).code(), 0);
}

void EndpointsTest::logUploadIsStored() {
    // Full-width colons, Chinese text and line breaks must come back unchanged, so the text passes
    // through JSON and storage without loss.
    const QString log =
        QStringLiteral("Count：2 | 2024-01-15 10:30:00 连接\n--------------\nCount：1 | 登录");
    QCOMPARE(f.https.postJson(f.api(uploadPath), BackendFixture::uploadBody(log), tokenHeader(aliceToken()))
                 .code(),
             0);
    // Covers two edge cases in one upload: an empty log is accepted, and so is a request without a
    // token.
    QCOMPARE(f.https.postJson(f.api(uploadPath), BackendFixture::uploadBody(QString())).code(), 0);
    const QJsonArray uploads = f.scenarioCall("GET", QStringLiteral("/scenario/uploads")).data().toArray();
    QCOMPARE(uploads.size(), 2);
    const QJsonObject first = uploads[0].toObject();
    QCOMPARE(first.value(QStringLiteral("logStr")).toString(), log);
    QCOMPARE(first.value(QStringLiteral("version")).toString(), QStringLiteral("24.1.1"));
    QCOMPARE(first.value(QStringLiteral("osType")).toString(), QStringLiteral("linux"));
    QCOMPARE(first.value(QStringLiteral("clientId")).toString(), QStringLiteral("client-7"));
    QCOMPARE(first.value(QStringLiteral("osDetail")).toString(), QStringLiteral("Debian 12"));
    QCOMPARE(first.value(QStringLiteral("username")).toString(), QStringLiteral("acmealice"));
    // The backend keeps the fact that a token came along and the account it belongs to, apart from
    // the user name in the upload. Without a token the flag is false and the account is an
    // explicit null.
    QCOMPARE(first.value(QStringLiteral("tokenSent")), QJsonValue(true));
    QCOMPARE(first.value(QStringLiteral("account")).toObject().value(QStringLiteral("username")).toString(),
             alice);
    const QJsonObject second = uploads[1].toObject();
    QCOMPARE(second.value(QStringLiteral("logStr")).toString(), QString());
    QCOMPARE(second.value(QStringLiteral("tokenSent")), QJsonValue(false));
    QVERIFY(second.value(QStringLiteral("account")).isNull());
}

void EndpointsTest::privacyPages_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("title");
    QTest::newRow("Chinese") << "/private/"
                             << "zh-CN"
                             << "隐私政策与权限详情说明";
    QTest::newRow("English") << "/private/en"
                             << "en"
                             << "Privacy Policy And Permission Details Statement";
}

// These pages are plain HTML at the site's root, outside the API path and without the JSON
// envelope, and need no token.
void EndpointsTest::privacyPages() {
    QFETCH(QString, path);
    QFETCH(QString, lang);
    QFETCH(QString, title);
    const HttpResult result = f.https.get(f.site(path));
    QCOMPARE(result.status, 200);
    QCOMPARE(result.header("Content-Type"), QByteArray("text/html; charset=utf-8"));
    const QString page = QString::fromUtf8(result.body);
    QVERIFY(page.contains(QStringLiteral("<html lang=\"%1\">").arg(lang)));
    QVERIFY(page.contains(QStringLiteral("<h1>%1</h1>").arg(title)));
}

// Sends secrets by every route used here: login body, failed login, token header, query string and
// password change. Then it searches everything the backend wrote to its error output. The password
// is an unusual one so that a match cannot be chance.
void EndpointsTest::logsNeitherPasswordsNorTokens() {
    const QString password = QStringLiteral("Pw-9f3c1e77");
    QCOMPARE(f.scenarioCall("POST", QStringLiteral("/scenario/users/acme/erin"),
                            QJsonObject{{QStringLiteral("password"), password}})
                 .code(),
             0);
    const QByteArray token = f.token(tenant, QStringLiteral("erin"), password);
    QVERIFY(!token.isEmpty());
    // The wrong password contains the right one, so a log line that quoted the failed attempt
    // would be found by the same search.
    QCOMPARE(f.login(tenant, QStringLiteral("erin"), password + QStringLiteral("x")).code(), 10022008);
    QCOMPARE(f.https.get(f.api(connectCountPath), tokenHeader(token)).code(), 0);
    // A token in the query is refused with HTTP status 400, one of the few answers that are not
    // 200, and the refused address must not bring the token into the log either.
    QCOMPARE(
        f.https
            .get(f.api(QStringLiteral("/api/app-ver-settings/public/check/v1?osType=linux&version=1&token=") +
                       QString::fromLatin1(token)))
            .status,
        400);
    QCOMPARE(f.https
                 .send("PUT", f.api(changePasswordPath),
                       changePasswordBody(password, QStringLiteral("Pw-next1")), tokenHeader(token))
                 .code(),
             0);
    const QString log = f.backend.errorOutput();
    // Proves that requests are logged and that the output was captured; on an empty log the checks
    // below would pass without meaning anything.
    QVERIFY(log.contains(QStringLiteral("/api/vpn-users/public/auth/login")));
    QVERIFY(!log.contains(password));
    QVERIFY(!log.contains(QStringLiteral("Pw-next1")));
    QVERIFY(!log.contains(QString::fromLatin1(token)));
}

// Runs with a QCoreApplication, which gives the network classes their event loop without needing a
// display.
QTEST_GUILESS_MAIN(EndpointsTest)
#include "tst_devbackendEndpoints.moc"
