/*
 * Checks how InfoModel's two refresh calls turn backend answers into the shared serverList and
 * recordList. One backend is started for the whole run, while the client is started anew and the
 * backend's faults are deleted before each test function or data row. A test then registers an
 * answer for one request path, runs a refresh to its end and compares both the returned bool and
 * the list. A rejected answer has to return false and leave the earlier entries in place.
 */
#include "components/api.h"
#include "devBackend.h"
#include "model/Info.h"
#include "testSupport.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QTest>

using namespace TestSupport;

// The server and record list refreshers against the real dev backend, whose scenario API serves
// the exact answers each case needs. Runs with TZ=Asia/Shanghai (UTC+8).
class TestListRefresh : public QObject {
    Q_OBJECT

    std::unique_ptr<TestPki> pki;
    // Built from *pki and declared after it, so reverse destruction order takes the backend down
    // first.
    std::unique_ptr<DevBackend> backend;

    // Registers body as the status 200 answer for path. The body travels as a string inside the
    // fault's JSON, so a test can give it whatever shape it needs. QCOMPARE returns from this
    // helper on a mismatch, not from the calling test.
    void answerWith(const QString &path, const QByteArray &body) {
        const QJsonObject fault{
            {"path", "/proxy/quillora" + path}, {"status", 200}, {"body", QString::fromUtf8(body)}};
        // The -1 default keeps a reply without a numeric code from passing as 0.
        QCOMPARE(backend->scenario("POST", "/scenario/faults", fault).value("code").toInt(-1), 0);
    }
    void serversAnswer(const QByteArray &body) {
        answerWith("/api/vpn-users/client/auth/getEnableVpnConfig", body);
    }
    void recordsAnswer(const QByteArray &body) {
        answerWith("/api/vpn-point-stats/client/getAccountRecord", body);
    }

private slots:
    // Runs once, and a failure here makes Qt Test skip the test functions.
    void initTestCase() {
        pki = std::make_unique<TestPki>();
        QVERIFY(pki->ok());
        backend = std::make_unique<DevBackend>(*pki);
        QVERIFY(backend->start());
    }
    void init() {
        startProcess(backend->clientSettings(uniqueScope(QStringLiteral("lists"))));
        // Keeps an answer registered by one test from reaching the next;
        // recordsFromTheBackendItself relies on having no fault set.
        backend->scenario("DELETE", "/scenario/faults");
    }

    // An entry is kept when area and server are filled and at least one of security and
    // caCertificate is too. Of the six, 广州 drops out for having neither, the next two for an empty
    // area and an empty server, which leaves 上海, 北京 and Frankfurt in answer order.
    void serverListKeepsUsableServersInOrder() {
        serversAnswer(R"({"code":0,"msg":"","data":{"serverList":[
            {"area":"上海","server":"sh.example","bandwidth":"100M","remark":"r","sn":"1","security":"client\n","caCertificate":""},
            {"area":"北京","server":"bj.example","caCertificate":"-----BEGIN CERTIFICATE-----"},
            {"area":"广州","server":"gz.example","security":"","caCertificate":null},
            {"area":"","server":"x.example","security":"s"},
            {"area":"深圳","server":"","security":"s"},
            {"area":"Frankfurt","server":"fra.example","security":"s","remark":null}]}})");
        QVERIFY(run(InfoModel::getAndUpdateServerList()));
        QCOMPARE(InfoModel::serverList.size(), 3);
        QCOMPARE(InfoModel::serverList[0],
                 (ServerItem{"上海", "sh.example", "100M", "r", "1", "client\n", ""}));
        // Members absent from the JSON come out as empty strings, just like the null remark of the
        // last entry.
        QCOMPARE(InfoModel::serverList[1],
                 (ServerItem{"北京", "bj.example", "", "", "", "", "-----BEGIN CERTIFICATE-----"}));
        QCOMPARE(InfoModel::serverList[2].server, QStringLiteral("fra.example"));
        QCOMPARE(InfoModel::serverList[2].remark, QString());

        // An empty list is a valid answer: it returns true and clears the three entries, unlike
        // the malformed answers of the next test.
        serversAnswer(R"({"code":0,"msg":"","data":{"serverList":[]}})");
        QVERIFY(run(InfoModel::getAndUpdateServerList()));
        QVERIFY(InfoModel::serverList.isEmpty());
    }

    // An unusable entry is dropped alone, but a wrong type at any of these levels rejects the
    // whole answer, even when just one member is a number.
    void serverListOfTheWrongShapeKeepsTheList_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no data") << QByteArray(R"({"code":0,"msg":""})");
        QTest::newRow("serverList not a list") << QByteArray(R"({"code":0,"data":{"serverList":"x"}})");
        QTest::newRow("entry not a map") << QByteArray(R"({"code":0,"data":{"serverList":[1]}})");
        QTest::newRow("member a number")
            << QByteArray(R"({"code":0,"data":{"serverList":[{"area":"a","server":7,"security":"s"}]}})");
    }
    void serverListOfTheWrongShapeKeepsTheList() {
        QFETCH(QByteArray, body);
        // Seeds one entry, so a size of 1 after the bad answer shows that the list was not
        // cleared.
        serversAnswer(R"({"code":0,"data":{"serverList":[{"area":"a","server":"s","security":"x"}]}})");
        QVERIFY(run(InfoModel::getAndUpdateServerList()));
        serversAnswer(body);
        QCOMPARE(run(InfoModel::getAndUpdateServerList()), false);
        QCOMPARE(InfoModel::serverList.size(), 1);
    }

    void failedRequestKeepsTheLists() {
        serversAnswer(R"({"code":0,"data":{"serverList":[{"area":"a","server":"s","security":"x"}]}})");
        QVERIFY(run(InfoModel::getAndUpdateServerList()));
        backend->scenario(
            "POST", "/scenario/faults",
            {{"path", "/proxy/quillora/api/vpn-users/client/auth/getEnableVpnConfig"}, {"status", 500}});
        QCOMPARE(run(InfoModel::getAndUpdateServerList()), false);
        QCOMPARE(InfoModel::serverList.size(), 1);
    }

    // Four of the eight records survive. 02:30Z becomes 10:30 at UTC+8, a time without a zone is
    // taken as local, and 00:00 at -05:30 is 05:30Z, hence 13:30. Fractions of a second are cut
    // off. The unparsable time, 30 February, the numeric osType and the bare string are each
    // skipped without failing the refresh, which is more lenient than the server list.
    void recordTimesBecomeLocalAndBadRecordsAreSkipped() {
        recordsAnswer(R"({"code":0,"msg":"","data":[
            {"time":"2024-01-15T02:30:00Z","osType":"linux","srcIp":null,"describe":"登录"},
            {"time":"abc","osType":"macos","srcIp":"10.0.0.1","describe":"连接"},
            {"time":"2024-01-15 10:30:00.123","osType":"macos","srcIp":"10.0.0.2","describe":"断开"},
            {"time":"2024-01-15T10:30:00.5+08:00","osType":"linux","srcIp":"10.0.0.3","describe":"x"},
            {"time":"2024-01-15T00:00:00-05:30","osType":"linux","srcIp":"10.0.0.4","describe":"y"},
            {"time":"2024-02-30T00:00:00Z","osType":"linux","srcIp":"bad date","describe":"z"},
            {"time":"2024-01-15T00:00:00Z","osType":7,"srcIp":"bad member","describe":"z"},
            "not a map"]})");
        QVERIFY(run(InfoModel::getAndUpdateRecordList()));
        QCOMPARE(InfoModel::recordList.size(), 4);
        QCOMPARE(InfoModel::recordList[0], (RecordItem{"2024-01-15 10:30:00", "linux", "", "登录"}));
        QCOMPARE(InfoModel::recordList[1], (RecordItem{"2024-01-15 10:30:00", "macos", "10.0.0.2", "断开"}));
        QCOMPARE(InfoModel::recordList[2].time, QStringLiteral("2024-01-15 10:30:00"));
        QCOMPARE(InfoModel::recordList[3].time, QStringLiteral("2024-01-15 13:30:00"));

        // Data that is no list at all does fail, and the four records stay.
        recordsAnswer(R"({"code":0,"data":"nope"})");
        QCOMPARE(run(InfoModel::getAndUpdateRecordList()), false);
        QCOMPARE(InfoModel::recordList.size(), 4);
    }

    void recordsFromTheBackendItself() {
        startProcess(backend->clientSettings(uniqueScope(QStringLiteral("lists"))));
        // A real sign-in, then the demo account's own records and servers.
        const QJsonObject login{{"username", "demo"}, {"password", "demo1234"},      {"tenantCode", "demo"},
                                {"clientId", "g"},    {"osType", InfoModel::osType}, {"version", "24.1.1"}};
        const ApiResult answer = run(Api::userLogin(login));
        // The answer is tested first because it may be empty, and code() is reached through it.
        QVERIFY(answer && answer->code().toInt(-1) == 0);
        InfoModel::token = answer->data().toObject().value("token").toString();
        QVERIFY(run(InfoModel::getAndUpdateRecordList()));
        // Without this check an empty list would let the loop below pass without testing anything.
        QVERIFY(!InfoModel::recordList.isEmpty());
        for (const RecordItem &record : InfoModel::recordList) {
            QVERIFY2(QDateTime::fromString(record.time, "yyyy-MM-dd HH:mm:ss").isValid(),
                     qPrintable(record.time));
        }
        QVERIFY(run(InfoModel::getAndUpdateServerList()));
        QVERIFY(!InfoModel::serverList.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestListRefresh)
#include "tst_listRefresh.moc"
