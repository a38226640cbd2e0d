#include "components/api.h"
#include "components/credentialStore.h"
#include "components/loadingOverlay.h"
#include "components/preferenceStore.h"
#include "devBackend.h"
#include "model/Info.h"
#include "model/Language.h"
#include "tcpRelay.h"
#include "testSupport.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTest>

using namespace TestSupport;

namespace {

// The client's endpoints, each as the one call that reaches it.
enum class Endpoint { Login, ServerList, Records, ConnectCount, VersionCheck, ChangePwd, SendLog };

struct EndpointRow {
    Endpoint which;
    const char *name;
    const char *path;
};

const EndpointRow kEndpoints[] = {
    {Endpoint::Login, "login", "/api/vpn-users/public/auth/login"},
    {Endpoint::ServerList, "server list", "/api/vpn-users/client/auth/getEnableVpnConfig"},
    {Endpoint::Records, "records", "/api/vpn-point-stats/client/getAccountRecord"},
    {Endpoint::ConnectCount, "connect count", "/api/vpn-users/client/auth/getConnectCount"},
    {Endpoint::VersionCheck, "version check", "/api/app-ver-settings/public/check/v1"},
    {Endpoint::ChangePwd, "change password", "/api/vpn-users/client/changePassword"},
    {Endpoint::SendLog, "log upload", "/api/vpn-client-logs/public/upClientLog"},
};

QCoro::Task<ApiResult> call(Endpoint which) {
    switch (which) {
    case Endpoint::Login:
        return Api::userLogin({{"username", "demo"},
                               {"password", "demo1234"},
                               {"tenantCode", "demo"},
                               {"clientId", "fault-guid"},
                               {"osType", InfoModel::osType},
                               {"version", "24.1.1"}});
    case Endpoint::ServerList:
        return Api::getServerList();
    case Endpoint::Records:
        return Api::getAccountRecord();
    case Endpoint::ConnectCount:
        return Api::getConnectCount();
    case Endpoint::VersionCheck:
        return Api::versionCheck();
    case Endpoint::ChangePwd:
        // A wrong old password: the backend answers without changing anything.
        return Api::changePwd({{"newPassword", "Other123"}, {"oldPassword", "not-the-password"}});
    case Endpoint::SendLog:
        return Api::sendLogEmail({{"logStr", "fault test"},
                                  {"version", "24.1.1"},
                                  {"osType", InfoModel::osType},
                                  {"clientId", "fault-guid"},
                                  {"osDetail", "test"},
                                  {"username", "demodemo"}});
    }
    Q_UNREACHABLE();
}

// Everything the client keeps between requests that a failed request must leave alone.
struct KeptState {
    QString token, username, password, tenantCode, connectServer, lang;
    bool isRemember = false;
    QList<ServerItem> servers;
    QList<RecordItem> records;
    QMap<QString, QString> preferences;
    std::optional<QString> storedToken;

    // The names of the fields that differ, for the failure message.
    QByteArray differencesFrom(const KeptState &o) const {
        QStringList names;
        const auto check = [&names](bool same, const char *name) {
            if (!same) {
                names << QLatin1String(name);
            }
        };
        check(token == o.token, "token");
        check(username == o.username && password == o.password && tenantCode == o.tenantCode, "login form");
        check(connectServer == o.connectServer, "chosen server");
        check(lang == o.lang, "language");
        check(isRemember == o.isRemember, "remember");
        check(servers == o.servers, "server list");
        check(records == o.records, "record list");
        check(storedToken == o.storedToken, "stored token");
        for (auto it = preferences.cbegin(); it != preferences.cend(); ++it) {
            check(o.preferences.value(it.key()) == it.value(), qPrintable(it.key()));
        }
        return names.join(QStringLiteral(", ")).toUtf8();
    }

    static KeptState now() {
        KeptState state{InfoModel::token,
                        InfoModel::username,
                        InfoModel::password,
                        InfoModel::tenantCode,
                        InfoModel::connectServer,
                        Language::lang,
                        InfoModel::isRemember,
                        InfoModel::serverList,
                        InfoModel::recordList,
                        {},
                        {}};
        PreferenceStore *prefs = run(PreferenceStore::handle());
        for (const char *key : {"SPKey_USERNAME", "SPKey_TENANTCODE", "SPKey_ISREMEMBER", "SPKey_LOCALE",
                                "SPKey_SERVER", "SPKey_AUTOCONNECT"}) {
            state.preferences.insert(key, prefs->string(key).value_or("<absent>"));
        }
        state.storedToken = run(CredentialStore::read("SPKey_TOKEN"));
        return state;
    }
};

#define VERIFY_KEPT(before)                                                                                  \
    do {                                                                                                     \
        const QByteArray changed = KeptState::now().differencesFrom(before);                                 \
        QVERIFY2(changed.isEmpty(), "changed: " + changed);                                                  \
    } while (false)

const QString kNetwork = QStringLiteral("网络竟然崩溃了");
// A bound on a call completing, far past any delay planned here and generous for a sanitized build
// sharing the machine: only a call that hangs runs into it.
constexpr std::chrono::seconds kCompletionLimit{30};
// The delay a slow answer is planned with, and how much earlier the backend's coarse timer may let
// it go.
constexpr int kSlowAnswerMs = 2500;
constexpr int kBackendTimerSlackMs = 250;
// Answers held back longer than the requests take to be lost with the backend.
constexpr int kHeldAnswerMs = 20000;
const QString kUnknown = QStringLiteral("未知错误");

} // namespace

// Every endpoint of the client against every kind of backend fault, through the real dev backend
// over HTTPS. A loopback relay in front of it lets the backend go away and come back on the same
// address. Each fault is told by exactly one toast, the call completes with nothing, the client's
// session, lists and preferences stay as they were, and the same call works once the fault is over.
class TestBackendFaults : public QObject {
    Q_OBJECT

    std::unique_ptr<TestPki> pki;
    std::unique_ptr<DevBackend> backend;
    std::unique_ptr<TcpRelay> relay;
    std::vector<QCoro::Task<>> hungCalls;

    void plan(const char *path, QJsonObject fault) {
        fault.insert("path", QStringLiteral("/proxy/quillora") + QLatin1String(path));
        const QJsonObject answer = backend->scenario("POST", "/scenario/faults", fault);
        QVERIFY2(answer.value("code").toInt(-1) == 0, QJsonDocument(answer).toJson().constData());
    }

    // A signed-in client with its lists loaded, a chosen server and stored preferences.
    void signedInClient() {
        ClientSettings settings = backend->clientSettings(uniqueScope(QStringLiteral("faults")));
        settings.backendHost = QStringLiteral("localhost:%1").arg(relay->port());
        startProcess(settings);
        Language::lang = QStringLiteral("zh");
        const ApiResult login = run(call(Endpoint::Login));
        QVERIFY(login && login->code().toInt(-1) == 0);
        InfoModel::token = login->data().toObject().value("token").toString();
        InfoModel::username = QStringLiteral("demo");
        InfoModel::password = QStringLiteral("demo1234");
        InfoModel::tenantCode = QStringLiteral("demo");
        InfoModel::saveLoginSuccInfoMsg();
        QVERIFY(run(InfoModel::getAndUpdateServerList()));
        QVERIFY(run(InfoModel::getAndUpdateRecordList()));
        QVERIFY(InfoModel::serverList.size() >= 2 && !InfoModel::recordList.isEmpty());
        InfoModel::connectServer = InfoModel::serverList[1].server;
        PreferenceStore *prefs = run(PreferenceStore::handle());
        prefs->setString("SPKey_SERVER", InfoModel::connectServer);
        prefs->setString("SPKey_LOCALE", "zh");
        prefs->setBool("SPKey_AUTOCONNECT", true);
        QVERIFY(waitUntil([] { return run(CredentialStore::read("SPKey_TOKEN")) == InfoModel::token; }));
        LoadingOverlay::dismiss();
    }

    // The call's result once it completes, or nothing when it hangs past a bound no fault here
    // comes near. A hung call is kept, not destroyed while it waits.
    std::optional<ApiResult> completed(QCoro::Task<ApiResult> task) {
        auto result = std::make_shared<std::optional<ApiResult>>();
        hungCalls.push_back([](QCoro::Task<ApiResult> running,
                               std::shared_ptr<std::optional<ApiResult>> into) -> QCoro::Task<> {
            into->emplace(co_await running);
        }(std::move(task), result));
        if (!waitUntil([&] { return result->has_value(); }, kCompletionLimit)) {
            return std::nullopt;
        }
        hungCalls.pop_back();
        return *result;
    }

    static void addFaultRows(const QList<std::tuple<const char *, QJsonObject, QString>> &faults) {
        QTest::addColumn<int>("endpoint");
        QTest::addColumn<QJsonObject>("fault"); // empty: the backend is down
        QTest::addColumn<QString>("toast");
        for (const EndpointRow &endpoint : kEndpoints) {
            for (const auto &[name, fault, toast] : faults) {
                QTest::addRow("%s: %s", endpoint.name, name)
                    << static_cast<int>(endpoint.which) << fault << toast;
            }
        }
    }

private slots:
    void initTestCase() {
        pki = std::make_unique<TestPki>();
        QVERIFY(pki->ok());
        backend = std::make_unique<DevBackend>(*pki);
        QVERIFY(backend->start());
        relay = std::make_unique<TcpRelay>(backend->host().section(':', -1).toUShort());
        QVERIFY(relay->up());
    }
    void init() {
        QVERIFY(relay->up());
        backend->scenario("DELETE", "/scenario/faults");
        signedInClient();
    }
    void cleanup() {
        backend->scenario("DELETE", "/scenario/faults");
        relay->up();
    }

    // Faults below the envelope: no answer, an HTTP status the pipeline refuses, a body it cannot read.
    void faultIsToldOnceKeepsStateAndPasses_data() {
        const QString notJson = QString(1024 * 1024 - 4096, QLatin1Char('x'));
        const QString deep = QString(5000, QLatin1Char('[')) + QString(5000, QLatin1Char(']'));
        // A reset hits every retry the HTTP client makes on a reused connection.
        addFaultRows({
            {"backend down", {}, kNetwork},
            {"connection reset", {{"reset", true}, {"count", 10}}, kNetwork},
            {"reset after a wait", {{"reset", true}, {"count", 10}, {"delayMs", 400}}, kNetwork},
            {"301 without a target", {{"status", 301}}, kUnknown + "\nCode:301"},
            {"400", {{"status", 400}}, kUnknown + "\nCode:400"},
            {"401", {{"status", 401}}, kUnknown + "\nCode:401"},
            {"404", {{"status", 404}}, kUnknown + "\nCode:404"},
            {"429", {{"status", 429}}, kUnknown + "\nCode:429"},
            {"500", {{"status", 500}}, kUnknown + "\nCode:500"},
            {"502 with an HTML page",
             {{"status", 502}, {"body", "<html>bad gateway</html>"}, {"contentType", "text/html"}},
             kUnknown + "\nCode:502"},
            {"503 after a wait", {{"status", 503}, {"delayMs", 400}}, kUnknown + "\nCode:503"},
            {"204", {{"status", 204}, {"body", ""}}, kUnknown},
            {"200 empty body", {{"status", 200}, {"body", ""}}, kUnknown},
            {"200 malformed JSON", {{"status", 200}, {"body", R"({"code":0,"msg":)"}}, kUnknown},
            {"200 JSON list", {{"status", 200}, {"body", R"([{"code":0}])"}}, kUnknown},
            {"200 JSON text", {{"status", 200}, {"body", R"("code")"}}, kUnknown},
            {"200 envelope as plain text",
             {{"status", 200}, {"body", R"({"code":0,"msg":"","data":null})"}, {"contentType", "text/plain"}},
             kUnknown},
            {"200 HTML page",
             {{"status", 200}, {"body", "<html><body>portal</body></html>"}, {"contentType", "text/html"}},
             kUnknown},
            {"200 deeply nested JSON", {{"status", 200}, {"body", deep}}, kUnknown},
            {"200 oversized body", {{"status", 200}, {"body", "{\"code\":0,\"msg\":\"" + notJson}}, kUnknown},
        });
    }
    void faultIsToldOnceKeepsStateAndPasses() {
        QFETCH(int, endpoint);
        QFETCH(QJsonObject, fault);
        QFETCH(QString, toast);
        const EndpointRow &row = kEndpoints[endpoint];
        const KeptState before = KeptState::now();
        if (fault.isEmpty()) {
            relay->down();
        } else {
            plan(row.path, fault);
        }

        ErrorToasts toasts;
        const std::optional<ApiResult> failed = completed(call(row.which));
        QVERIFY2(failed, "the call did not complete");
        QVERIFY(!*failed);
        QCOMPARE(toasts.texts, QStringList{toast});
        QVERIFY(LoadingOverlay::instance()->kind() != LoadingOverlay::Kind::Loading);
        // What the failed request posted for later has run by now.
        QVERIFY(postedWorkDone());
        VERIFY_KEPT(before);

        // The fault is over: the same call is answered again, with the state it had.
        backend->scenario("DELETE", "/scenario/faults");
        QVERIFY(relay->up());
        const std::optional<ApiResult> recovered = completed(call(row.which));
        QVERIFY2(recovered, "the call did not complete");
        const ApiResult &answer = *recovered;
        QVERIFY(answer);
        QVERIFY(answer->code().isDouble());
        QVERIFY(postedWorkDone());
        QCOMPARE(toasts.texts, QStringList{toast}); // nothing more came of the failed request meanwhile
        VERIFY_KEPT(before);
    }

    // A slow answer is waited for, however long, and holds nothing else up: the other endpoints
    // are answered meanwhile.
    void slowAnswerArrivesAndHoldsNothingUp_data() {
        QTest::addColumn<int>("endpoint");
        for (const EndpointRow &endpoint : kEndpoints) {
            QTest::newRow(endpoint.name) << static_cast<int>(endpoint.which);
        }
    }
    void slowAnswerArrivesAndHoldsNothingUp() {
        QFETCH(int, endpoint);
        const EndpointRow &row = kEndpoints[endpoint];
        const KeptState before = KeptState::now();
        plan(row.path, {{"delayMs", kSlowAnswerMs}});
        ErrorToasts toasts;
        QElapsedTimer clock;
        clock.start();
        bool slowDone = false;
        ApiResult slowAnswer;
        auto slow = [](Endpoint which, bool &done, ApiResult &result) -> QCoro::Task<> {
            result = co_await call(which);
            done = true;
        }(row.which, slowDone, slowAnswer);

        for (const EndpointRow &other : kEndpoints) {
            if (other.which != row.which && other.which != Endpoint::SendLog) {
                QVERIFY2(run(call(other.which)), other.name);
            }
        }
        // Answered before the slow one: none of them waited for it.
        QVERIFY2(!slowDone, "the other endpoints waited for the slow one");

        QVERIFY(waitUntil([&] { return slowDone; }, kCompletionLimit));
        QVERIFY(clock.elapsed() >= kSlowAnswerMs - kBackendTimerSlackMs); // the planned delay was kept
        QVERIFY(slowAnswer && slowAnswer->code().isDouble());
        QVERIFY(toasts.texts.isEmpty());
        QCOMPARE(LoadingOverlay::instance()->kind(), LoadingOverlay::Kind::None);
        VERIFY_KEPT(before);
    }

    // The backend goes away while requests are under way and comes back: each of them is told and
    // completes, and the client carries on without a restart.
    void backendLostMidRequestAndBack() {
        const KeptState before = KeptState::now();
        backend->scenario("DELETE", "/scenario/requests");
        for (const EndpointRow &row : kEndpoints) {
            plan(row.path, {{"delayMs", kHeldAnswerMs}});
        }
        ErrorToasts toasts;
        int done = 0;
        std::vector<QCoro::Task<>> calls;
        for (const EndpointRow &row : kEndpoints) {
            calls.push_back([](Endpoint which, int &count) -> QCoro::Task<> {
                if (!co_await call(which)) {
                    ++count;
                }
            }(row.which, done));
        }
        // The HTTP client opens six connections to a host; the seventh request waits for one.
        QVERIFY(waitUntil([&] { return backend->requests().size() >= 6; }));
        relay->down();
        QVERIFY(waitUntil([&] { return done == int(std::size(kEndpoints)); }, kCompletionLimit));
        QVERIFY(!toasts.texts.isEmpty());
        for (const QString &text : std::as_const(toasts.texts)) {
            QCOMPARE(text, kNetwork);
        }
        VERIFY_KEPT(before);

        backend->scenario("DELETE", "/scenario/faults");
        QVERIFY(relay->up());
        QVERIFY(run(InfoModel::getAndUpdateServerList()));
        QVERIFY(run(InfoModel::getAndUpdateRecordList()));
        VERIFY_KEPT(before);
    }
};

QTEST_GUILESS_MAIN(TestBackendFaults)
#include "tst_backendFaults.moc"
