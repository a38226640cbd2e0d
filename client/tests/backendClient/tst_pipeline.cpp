/*
 * Runs calls of the client's API layer against a dev backend started for the run, and judges each
 * case from up to four sides: the result the caller gets, the backend's journal of received
 * requests, the overlay text the user sees, and the client's last log entry. A case usually sets
 * the session token and language, plants a fault on a path, makes one call and then compares
 * these. The backend is shared by the whole run, so faults and journal are wiped and a fresh
 * client is started before each row. Log entries are polled for rather than read at once, since
 * they may be written after the call has ended.
 */
#include "components/api.h"
#include "components/loadingOverlay.h"
#include "components/logManager.h"
#include "components/navigatorKey.h"
#include "devBackend.h"
#include "model/Info.h"
#include "model/Language.h"
#include "myApp.h"
#include "testSupport.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

using namespace TestSupport;

// The request pipeline and the endpoint catalogue against the real dev backend over HTTPS.
const QString kConnectCountPath = QStringLiteral("/api/vpn-users/client/auth/getConnectCount");
// Unlike kConnectCountPath, this one already holds the /proxy/quillora prefix, because it is used
// as a redirect location and as a journal filter. Passing it to fault() would put the prefix in
// twice.
const QString kRedirectTarget = QStringLiteral("/proxy/quillora/api/app-ver-settings/public/check/v1");

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for its
// namesake. The functions above the slots are plain helpers. A QVERIFY or QCOMPARE that fails
// inside a helper returns from that helper alone, so the calling test goes on to its next line
// although it is already marked failed.
class TestPipeline : public QObject {
    Q_OBJECT

    std::unique_ptr<TestPki> pki;
    // Built from *pki and declared after it: members are destroyed in reverse order, so the
    // backend goes before the PKI it was given.
    std::unique_ptr<DevBackend> backend;
    QString scope;

    // Cases that need another backend call this a second time, after init() has already started a
    // client. The new client gets its own scope but still trusts the same test CA, so the host is
    // the only setting that differs.
    void startClient(const QString &host) {
        scope = uniqueScope(QStringLiteral("pipeline"));
        ClientSettings settings = freshSettings(scope);
        settings.backendHost = host;
        settings.extraCaPath = pki->trustedCa();
        startProcess(settings);
        // The overlay is one shared instance. Without this, text left by an earlier case could be
        // read by toast() and pass for this case's message.
        LoadingOverlay::dismiss();
    }

    // The test itself puts the token from the answer into InfoModel. The login also leaves a
    // request in the backend's journal, so a case that counts all requests must clear the journal
    // after calling this.
    void signIn() {
        const ApiResult answer = run(Api::userLogin(loginBody()));
        QVERIFY(answer);
        // The -1 default matters: a missing or non-numeric code would otherwise read as 0, which
        // is the success value.
        QCOMPARE(answer->code().toInt(-1), 0);
        InfoModel::token = answer->data().toObject().value("token").toString();
        QVERIFY(!InfoModel::token.isEmpty());
    }

    static QJsonObject loginBody() {
        return {{"username", "demo"},      {"password", "demo1234"},      {"tenantCode", "demo"},
                {"clientId", "test-guid"}, {"osType", InfoModel::osType}, {"version", "24.1.1"}};
    }

    // Takes the path without the proxy prefix and adds it here. The members of what describe the
    // fault: a status, a raw body, a code with a message, a delay, a reset or a redirect location.
    // If the backend refuses the fault, its answer becomes the failure message.
    void fault(const QString &path, const QJsonObject &what) {
        QJsonObject body = what;
        body.insert("path", "/proxy/quillora" + path);
        const QJsonObject answer = backend->scenario("POST", "/scenario/faults", body);
        QVERIFY2(answer.value("code").toInt(-1) == 0, QJsonDocument(answer).toJson().constData());
    }

    // Cuts the newest entry at the first Content marker and returns all that follows. An empty log
    // or an entry without the marker gives an empty string, so a caller inside waitUntil simply
    // keeps polling.
    QString lastLogContent() {
        const QStringList list = run(LogManager::getLogList());
        return list.isEmpty() ? QString() : list.constLast().section(QStringLiteral("\nContent-->\n"), 1);
    }

    // Reads whatever text the overlay holds, which may also be the loading text and not just an
    // error message.
    static QString toast() { return LoadingOverlay::instance()->text(); }
    static LoadingOverlay::Kind overlay() { return LoadingOverlay::instance()->kind(); }

private slots:
    // Certificates and backend are made once for all cases. If a check fails here, Qt Test skips
    // the test functions.
    void initTestCase() {
        pki = std::make_unique<TestPki>();
        QVERIFY(pki->ok());
        backend = std::make_unique<DevBackend>(*pki);
        QVERIFY(backend->start());
    }
    // Runs before each data row too. Faults and journal live in the shared backend, so without the
    // two DELETE calls a fault left by one row would hit the next, and the checks on the number of
    // requests would count old ones.
    void init() {
        startClient(backend->host());
        backend->scenario("DELETE", "/scenario/faults");
        backend->scenario("DELETE", "/scenario/requests");
        Language::lang = QStringLiteral("zh");
    }

    // The column which selects the call in the switch of the test function, so its numbers must
    // match the case labels there. The body is given twice because QJsonObject sorts its keys:
    // loginBody() by itself would begin with clientId, while the text expected on the wire begins
    // with username.
    void everyEndpointSendsExactlyItsRequest_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("token");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QString>("sentBody"); // as it goes out, members in their order
        const QJsonObject pwd{{"newPassword", "abc12345"}, {"oldPassword", "wrong-old"}};
        const QJsonObject log{{"logStr", "a | b"},  {"version", "24.1.1"},     {"osType", "linux"},
                              {"clientId", "guid"}, {"osDetail", "Debian 12"}, {"username", "demodemo"}};
        // The expected text spells osType as linux while loginBody() takes it from
        // InfoModel::osType, so the row matches only where that value is linux.
        QTest::newRow("userLogin") << 0 << "POST"
                                   << "/api/vpn-users/public/auth/login"
                                   << "" << false << loginBody()
                                   << R"({"username":"demo","password":"demo1234","tenantCode":"demo",)"
                                      R"("clientId":"test-guid","osType":"linux","version":"24.1.1"})";
        QTest::newRow("getServerList") << 1 << "GET"
                                       << "/api/vpn-users/client/auth/getEnableVpnConfig"
                                       << "osType=" + InfoModel::osType << true << QJsonObject() << "";
        QTest::newRow("getAccountRecord") << 2 << "GET"
                                          << "/api/vpn-point-stats/client/getAccountRecord"
                                          << "size=20" << true << QJsonObject() << "";
        QTest::newRow("getConnectCount") << 3 << "GET"
                                         << "/api/vpn-users/client/auth/getConnectCount"
                                         << "" << true << QJsonObject() << "";
        QTest::newRow("versionCheck")
            << 4 << "GET"
            << "/api/app-ver-settings/public/check/v1"
            << "osType=" + InfoModel::osType + "&version=24.1.1" << false << QJsonObject() << "";
        QTest::newRow("changePwd") << 5 << "PUT"
                                   << "/api/vpn-users/client/changePassword"
                                   << "" << true << pwd
                                   << R"({"newPassword":"abc12345","oldPassword":"wrong-old"})";
        // The path contains public, as those of userLogin and versionCheck do, yet this request
        // must carry the token. Whether a token is sent therefore cannot be read off the path.
        QTest::newRow("sendLogEmail") << 6 << "POST"
                                      << "/api/vpn-client-logs/public/upClientLog"
                                      << "" << true << log
                                      << R"({"logStr":"a | b","version":"24.1.1","osType":"linux",)"
                                         R"("clientId":"guid","osDetail":"Debian 12","username":"demodemo"})";
    }
    void everyEndpointSendsExactlyItsRequest() {
        QFETCH(int, which);
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QString, query);
        QFETCH(bool, token);
        QFETCH(QJsonObject, body);
        QFETCH(QString, sentBody);
        InfoModel::token = QStringLiteral("the-session-token");
        // The lambda only picks the call and is not itself a coroutine, so the task it returns
        // does not depend on the lambda's captures. The body belongs to the test function and
        // outlives the run() below.
        QCoro::Task<ApiResult> call = [&]() {
            switch (which) {
            case 0:
                return Api::userLogin(body);
            case 1:
                return Api::getServerList();
            case 2:
                return Api::getAccountRecord();
            case 3:
                return Api::getConnectCount();
            case 4:
                return Api::versionCheck();
            case 5:
                return Api::changePwd(body);
            default:
                return Api::sendLogEmail(body);
            }
        }();
        // The result is dropped on purpose: the token is made up, and this test looks at what was
        // sent, not at what came back.
        run(std::move(call));
        const QJsonArray received = backend->requests();
        // Exactly one entry also rules out a repeated request or an extra one made on the side.
        QCOMPARE(received.size(), 1);
        const QJsonObject request = received.first().toObject();
        QCOMPARE(request.value("method").toString(), method);
        QCOMPARE(request.value("path").toString(), "/proxy/quillora" + path);
        QCOMPARE(request.value("rawQuery").toString(), query);
        // InfoModel::token is set for all rows, so for userLogin and versionCheck this shows that
        // the header is left out even though a token is at hand.
        QCOMPARE(request.value("token").toObject().value("present").toBool(), token);
        if (token) {
            QCOMPARE(request.value("token").toObject().value("value").toString(),
                     QStringLiteral("the-session-token"));
        }
        if (body.isEmpty()) {
            QVERIFY(request.value("body").toString().isEmpty());
        } else {
            // Compared as text, not as parsed JSON, so a changed member order or added white space
            // fails the row.
            QCOMPARE(request.value("body").toString(), sentBody);
            QVERIFY(request.value("contentType").toString().startsWith("application/json; charset=utf-8"));
        }
        // One log entry names the request with its description.
        QVERIFY(
            waitUntil([&] { return lastLogContent().contains("\npath：" + path + "\nmethod：" + method); }));
    }

    // The tails show where the logged code comes from. A 404 logs 404 for both code and status, a
    // 200 whose body cannot be used logs code null with status 200, and a reset connection logs
    // null for both. The toast carries a "Code:" line for 404 and 500, but not for 201 or 204.
    void failuresAreToldOnceAndGiveNothing_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("toastText");
        QTest::addColumn<QString>("logTail"); // the code and status pieces of the request entry
        for (const QString lang : {"zh", "en"}) {
            const bool zh = lang == "zh";
            const QString unknown = zh ? "未知错误" : "Unknown mistake";
            QTest::addRow("404 %s", qPrintable(lang))
                << lang << QJsonObject{{"status", 404}} << unknown + "\nCode:404"
                << "\ncode：404\nstatusCode：404";
            QTest::addRow("500 %s", qPrintable(lang))
                << lang << QJsonObject{{"status", 500}} << unknown + "\nCode:500"
                << "\ncode：500\nstatusCode：500";
            // 204 and 201 are successes in HTTP terms, yet the client must treat them as failures
            // with the unknown-mistake toast.
            QTest::addRow("204 %s", qPrintable(lang)) << lang << QJsonObject{{"status", 204}, {"body", ""}}
                                                      << unknown << "\ncode：204\nstatusCode：204";
            QTest::addRow("201 %s", qPrintable(lang))
                << lang << QJsonObject{{"status", 201}} << unknown << "\ncode：201\nstatusCode：201";
            QTest::addRow("reset %s", qPrintable(lang))
                << lang << QJsonObject{{"reset", true}, {"count", 10}}
                << (zh ? "网络竟然崩溃了" : "The network crashed") << "\ncode：null\nstatusCode：null";
            // Valid JSON, but an array at the top level: it must fail just as the cut-off JSON in
            // the next row does.
            QTest::addRow("200 body not an object %s", qPrintable(lang))
                << lang << QJsonObject{{"status", 200}, {"body", "[1,2,3]"}} << unknown
                << "\ncode：null\nstatusCode：200";
            QTest::addRow("200 malformed json %s", qPrintable(lang))
                << lang << QJsonObject{{"status", 200}, {"body", "{\"code\": 0,"}} << unknown
                << "\ncode：null\nstatusCode：200";
        }
    }
    void failuresAreToldOnceAndGiveNothing() {
        QFETCH(QString, lang);
        QFETCH(QJsonObject, fault);
        QFETCH(QString, toastText);
        QFETCH(QString, logTail);
        Language::lang = lang;
        // The fetched variable fault hides the member function of the same name, hence the
        // explicit this.
        this->fault("/api/vpn-users/client/auth/getConnectCount", fault);
        // Created just before the call so that it gathers the messages of this request. Comparing
        // with a list of one text checks the wording and also that the user is told once, not
        // twice.
        ErrorToasts toasts;
        const ApiResult answer = run(Api::getConnectCount());
        QVERIFY(!answer);
        QCOMPARE(toasts.texts, QStringList{toastText});
        QVERIFY(waitUntil([&] { return lastLogContent().endsWith(logTail); }));
        QVERIFY(lastLogContent().startsWith(QStringLiteral("description：获取连接数接口\n")));
    }

    // Starts a second client in place of the one from init(). The whole entry is compared here:
    // with no connection at all, even baseUrl, path and method are logged as null, and only the
    // description still tells which call it was.
    void networkDownGivesNetworkToastAndNullEntry() {
        startClient(QStringLiteral("127.0.0.1:1")); // nothing listens there
        Language::lang = QStringLiteral("en");
        QVERIFY(!run(Api::getConnectCount()));
        QCOMPARE(toast(), QStringLiteral("The network crashed"));
        QVERIFY(waitUntil([&] {
            return lastLogContent() ==
                   QStringLiteral("description：获取连接数接口\nbaseUrl：null\npath：null\nmethod："
                                  "null\ntraceId：null\ncode：null\nstatusCode：null");
        }));
    }

    // A code other than 0 under status 200 is still an answer. The caller gets code and message to
    // act on, and the pipeline itself shows nothing, which the check for Kind::None confirms.
    void answerWithAnyOtherCodeReachesTheCaller() {
        fault("/api/vpn-users/public/auth/login", {{"code", 10022008}, {"msg", "bad"}});
        const ApiResult answer = run(Api::userLogin(loginBody()));
        QVERIFY(answer);
        QCOMPARE(answer->statusCode, 200);
        QCOMPARE(answer->code().toInt(), 10022008);
        QCOMPARE(answer->msg().toString(), QStringLiteral("bad"));
        QCOMPARE(overlay(), LoadingOverlay::Kind::None);
        QVERIFY(waitUntil([&] { return lastLogContent().endsWith("\ncode：10022008\nstatusCode：200"); }));
        // Asks for at least one character between the square brackets, so neither an empty pair
        // nor the null of a failed connection matches.
        QVERIFY(lastLogContent().contains(QRegularExpression("\ntraceId：\\[[^\\]]+\\]\n")));
        // Code 500117 as a text is not a lost login.
        InfoModel::token = QStringLiteral("kept");
        fault("/api/vpn-users/client/auth/getConnectCount",
              {{"status", 200}, {"body", R"({"code":"500117"})"}});
        QVERIFY(run(Api::getConnectCount()));
        QCOMPARE(InfoModel::token, QStringLiteral("kept"));
    }

    // The fault holds nothing but a delay, so after 1.5 seconds the backend's own answer is
    // expected. That is why a real sign-in is needed first and why connectLimit must be a number.
    void slowAnswerIsWaitedFor() {
        signIn();
        fault("/api/vpn-users/client/auth/getConnectCount", {{"delayMs", 1500}});
        const ApiResult answer = run(Api::getConnectCount());
        QVERIFY(answer);
        QCOMPARE(answer->code().toInt(-1), 0);
        QVERIFY(answer->data().toObject().value("connectLimit").isDouble());
    }

    void lostLoginClearsSessionAndLeavesOnlyTheLoginScreen_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("withNavigator");
        QTest::newRow("zh, screens open") << "zh" << true;
        QTest::newRow("en, screens open") << "en" << true;
        QTest::newRow("zh, no navigator yet") << "zh" << false;
    }
    // The client keeps a token that the backend has just revoked, so the next call is answered
    // with status 200 and the number 500117. From that one answer must follow a failed result, an
    // emptied token, one message in the chosen language and, if a navigator exists, a return to
    // the login screen.
    void lostLoginClearsSessionAndLeavesOnlyTheLoginScreen() {
        QFETCH(QString, lang);
        QFETCH(bool, withNavigator);
        std::unique_ptr<RootView> view;
        if (withNavigator) {
            InfoModel::initialRoute = QStringLiteral("/connect");
            view = loadRootView();
            QVERIFY(waitUntil([&] { return view->currentPage() != nullptr; }));
            // Puts a second screen on the stack. Starting from depth 2, the final depth of 1
            // proves that the stack was cleared and that the login screen was not just pushed on
            // top.
            QVERIFY(NavigatorKey::pushNamed("/log"));
            QVERIFY(waitUntil([&] { return view->depth() == 2; }));
        }
        Language::lang = lang;
        signIn();
        backend->scenario("POST", "/scenario/users/demo/demo/revoke-sessions");
        QVERIFY(!run(Api::getServerList()));
        QVERIFY(InfoModel::token.isEmpty());
        QCOMPARE(toast(), lang == "zh" ? QStringLiteral("登录失效") : QStringLiteral("Login invalid"));
        QVERIFY(waitUntil([&] { return lastLogContent().endsWith("\ncode：500117\nstatusCode：200"); }));
        if (withNavigator) {
            QVERIFY(waitUntil(
                [&] { return view->depth() == 1 && view->currentPage()->objectName() == "/login"; }));
        }
    }

    // The token goes only to the backend's origin: a redirect to another scheme, host or port
    // fails the request as a network failure, and the other origin (a second backend that
    // journals everything it receives) sees nothing. Within the origin the redirect is followed.
    // The redirect points at the version check, which nothing else in this test asks for, so
    // a request still under way from an earlier case cannot be mistaken for the redirected one.
    void redirectsStayWithinTheBackendsOrigin_data() {
        // Placeholders are used because the second backend does not exist yet when the rows are
        // built; its port is known only once the test function has started it.
        QTest::addColumn<QString>("location"); // OTHER: the second backend's host:port, SELF: this one's port
        QTest::addColumn<bool>("followed");
        const QString target =
            kRedirectTarget + QStringLiteral("?osType=") + InfoModel::osType + "&version=24.1.1";
        QTest::newRow("another port") << "https://OTHER" + target << false;
        QTest::newRow("another host name, same port") << "https://127.0.0.1:SELF" + target << false;
        QTest::newRow("plain http, same host and port") << "http://localhost:SELF" + target << false;
        QTest::newRow("same origin") << "https://localhost:SELF" + target << true;
        QTest::newRow("same origin, relative") << target << true;
    }
    void redirectsStayWithinTheBackendsOrigin() {
        QFETCH(QString, location);
        QFETCH(bool, followed);
        DevBackend other(*pki);
        QVERIFY(other.start());
        // OTHER becomes a full host and port, SELF only a port: from localhost:8443, section(':',
        // 1) takes 8443. The rows write the host for SELF themselves, since that is the part some
        // of them vary.
        location.replace("OTHER", other.host()).replace("SELF", backend->host().section(':', 1));
        signIn();
        backend->scenario("DELETE", "/scenario/requests");
        Language::lang = QStringLiteral("en");
        fault(kConnectCountPath, {{"status", 302}, {"location", location}});

        ErrorToasts toasts;
        const ApiResult answer = run(Api::getConnectCount());
        QCOMPARE(other.requests().size(), 0);
        const QJsonArray redirected = backend->requests(kRedirectTarget);
        if (followed) {
            QVERIFY(answer);
            QCOMPARE(answer->code().toInt(-1), 0);
            QCOMPARE(redirected.size(), 1);
            // The version check sends no token when called directly, so a token here can only have
            // travelled along with the redirected request.
            QCOMPARE(redirected[0].toObject().value("token").toObject().value("value").toString(),
                     InfoModel::token);
            return;
        }
        QVERIFY(!answer);
        // In the rows with another host name or plain http the target is this backend's own port,
        // so the second backend would see nothing either way. This journal is the one that would
        // show a followed redirect.
        QCOMPARE(redirected.size(), 0);
        QCOMPARE(toasts.texts, QStringList{QStringLiteral("The network crashed")});
        QVERIFY(waitUntil([&] { return lastLogContent().endsWith("\ncode：null\nstatusCode：null"); }));
    }

    // Separates an empty token from an absent header. The count request must send the header even
    // with an empty value, while the version check must not send it at all. Since a missing value
    // also reads as an empty string, presence is checked on its own.
    void tokenHeaderFollowsTheOption() {
        InfoModel::token.clear();
        run(Api::getConnectCount()); // the backend refuses it, but the header goes out
        run(Api::versionCheck());
        const QJsonArray received = backend->requests();
        QCOMPARE(received.size(), 2);
        QCOMPARE(received[0].toObject().value("token").toObject().value("present").toBool(), true);
        QCOMPARE(received[0].toObject().value("token").toObject().value("value").toString(), QString());
        QCOMPARE(received[1].toObject().value("token").toObject().value("present").toBool(), false);
    }

    void onlyTheLogUploadShowsTheLoadingOverlay() {
        signIn();
        fault("/api/vpn-client-logs/public/upClientLog", {{"delayMs", 600}});
        // A QCoro task starts running when it is created, so the upload is already under way while
        // the overlay is watched below. The 600 ms delay keeps it there long enough to be seen,
        // and run() then waits for the end.
        QCoro::Task<ApiResult> upload = Api::sendLogEmail({{"logStr", "x"},
                                                           {"version", "24.1.1"},
                                                           {"osType", InfoModel::osType},
                                                           {"clientId", "guid"},
                                                           {"osDetail", "Debian 12"},
                                                           {"username", "demodemo"}});
        QVERIFY(waitUntil([] { return overlay() == LoadingOverlay::Kind::Loading; }));
        QCOMPARE(toast(), QStringLiteral("loading..."));
        QVERIFY(run(std::move(upload)));
        QCOMPARE(overlay(), LoadingOverlay::Kind::None);

        // Every change of the overlay while the count request is under way, from its start to its answer.
        QList<LoadingOverlay::Kind> shown;
        const QMetaObject::Connection watching = QObject::connect(
            LoadingOverlay::instance(), &LoadingOverlay::changed, [&shown] { shown << overlay(); });
        // A failed check returns from the function early. The guard still disconnects the lambda,
        // which holds a reference to the local list while the overlay lives on. Being declared
        // after the list, it runs before the list is destroyed.
        const auto stopWatching = qScopeGuard([&] { QObject::disconnect(watching); });
        fault("/api/vpn-users/client/auth/getConnectCount", {{"delayMs", 600}});
        // Emptied before the call, so that the first matching entry in the journal can only be
        // this request.
        backend->scenario("DELETE", "/scenario/requests");
        QCoro::Task<ApiResult> count = Api::getConnectCount();
        // The backend has the request and holds its answer back: the client is waiting for it now.
        QVERIFY(
            waitUntil([&] { return !backend->requests("/proxy/quillora" + kConnectCountPath).isEmpty(); }));
        QCOMPARE(overlay(), LoadingOverlay::Kind::None);
        QVERIFY(run(std::move(count)));
        // The check before the answer looks at a single moment; the recorded changes also catch a
        // loading overlay that came and went in between.
        QVERIFY(!shown.contains(LoadingOverlay::Kind::Loading));
    }

    void rejectedCertificatesSendNothing_data() {
        QTest::addColumn<QString>("certificate");
        QTest::newRow("CA not trusted") << "untrusted";
        QTest::newRow("another host name") << "otherHost";
        QTest::newRow("expired") << "expired";
    }
    // The impostor is a working backend whose certificate is wrong in one way, and the client
    // tries to log in to it. The user is told the same as for a dead network, and the empty
    // journal shows that the login body never reached the other side.
    void rejectedCertificatesSendNothing() {
        QFETCH(QString, certificate);
        DevBackend impostor(*pki, certificate);
        QVERIFY(impostor.start());
        startClient(impostor.host());
        Language::lang = QStringLiteral("zh");
        QVERIFY(!run(Api::userLogin(loginBody())));
        QCOMPARE(toast(), QStringLiteral("网络竟然崩溃了"));
        QCOMPARE(impostor.requests().size(), 0);
    }
};

// Supplies main() with an application object and runs the slots. The moc file has to be included
// below because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestPipeline)
#include "tst_pipeline.moc"
