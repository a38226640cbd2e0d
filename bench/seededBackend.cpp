/*
 * Runs the dev backend as a child process on a generated seed and then changes, while it runs,
 * which servers the demo account is offered. The constructor fixes the list of server addresses;
 * start writes them into the seed, launches the backend and picks the scenario address out of its
 * output. offerServers posts to that address, so it needs a start that returned true. Seed and
 * offers draw on the same address list, which keeps each offer to servers the seed holds.
 */
#include "seededBackend.h"

#include "devBackendProcess.h"
#include "stopByPid.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <memory>

namespace {
constexpr qsizetype kRecordsAsked = 20;
} // namespace

SeededBackend::SeededBackend(int servers) {
    // Padded to three digits: 1 gives n001, 500 gives n500.
    for (int i = 1; i <= servers; ++i)
        m_servers << QStringLiteral("n%1.demo.orbisgate.test").arg(i, 3, 10, QLatin1Char('0'));
}

SeededBackend::~SeededBackend() {
    // The backend has to end before the members go: its data and its log lie in m_data, whose
    // directory is removed with the object.
    stopByPid(m_process, 10000);
}

// The demo seed with its servers replaced by the bench's, each shaped like the demo's first one (an
// OpenVPN profile and a CA certificate), and a cheap password hash for the sign-in of every round.
QString SeededBackend::writeSeed() const {
    QFile demo(QStringLiteral(ORBISGATE_DEMO_SEED));
    if (!demo.open(QIODevice::ReadOnly))
        return {};
    QJsonObject seed = QJsonDocument::fromJson(demo.readAll()).object();
    const QJsonObject model = seed.value(QStringLiteral("servers")).toArray().at(0).toObject();
    QJsonArray servers;
    for (qsizetype i = 0; i < m_servers.size(); ++i) {
        const QString address = m_servers.at(i);
        QJsonObject server = model;
        server.insert(QStringLiteral("area"), QStringLiteral("节点 %1 Node %1").arg(i + 1));
        server.insert(QStringLiteral("server"), address);
        server.insert(QStringLiteral("sn"), QStringLiteral("BENCH-%1").arg(i + 1));
        // The model's security text names the demo server's host; each copy gets its own address
        // there. The replacement works on a temporary string, so the model stays as it was for the
        // next round of the loop.
        server.insert(QStringLiteral("security"),
                      model.value(QStringLiteral("security"))
                          .toString()
                          .replace(QStringLiteral("sh.demo.orbisgate.test"), address));
        servers.append(server);
    }
    seed.insert(QStringLiteral("servers"), servers);
    // As many records as the connect screen asks for from the start: the sign-in of every round adds
    // one, and the answer stays as long.
    QJsonArray records = seed.value(QStringLiteral("records")).toArray();
    // Counted before the loop, because records grows in it: with 3 demo records, indexes 3 to 19
    // copy records 0, 1, 2, 0 and so on.
    const qsizetype demoRecords = records.size();
    for (qsizetype i = demoRecords; i < kRecordsAsked; ++i)
        records.append(records.at(i % demoRecords));
    seed.insert(QStringLiteral("records"), records);
    seed.insert(QStringLiteral("passwordIterations"), 1000);
    const QString path = m_data.filePath(QStringLiteral("seed.json"));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(seed).toJson()) < 0)
        return {};
    return path;
}

bool SeededBackend::start(const ClientSettings &settings) {
    const QString seed = writeSeed();
    if (seed.isEmpty())
        return false;
    // The server certificate and its key are expected in the directory of the extra CA file.
    const QString pki = QFileInfo(settings.extraCaPath).absolutePath();
    const QString port = settings.backendHost.section(QLatin1Char(':'), 1);
    m_process.setProgram(DevBackendProcess::executable());
    // Port 0 leaves the choice of the scenario port to the system, so its address is known only
    // from the backend's output.
    m_process.setArguments({"--listen", "127.0.0.1:" + port, "--scenario-listen", "127.0.0.1:0", "--data",
                            m_data.filePath(QStringLiteral("backend")), "--seed", seed, "--tls-cert",
                            pki + "/server.crt", "--tls-key", pki + "/server.key"});
    m_process.setStandardErrorFile(m_data.filePath(QStringLiteral("backend.log")));
    m_process.start();
    bool https = false;
    QDeadlineTimer deadline(30000);
    while ((!https || m_scenarioAddress.isEmpty()) && !deadline.hasExpired()) {
        // Buffered lines are taken first: one read can bring several, and waiting for new data
        // would then hold them back.
        if (!m_process.canReadLine() && !m_process.waitForReadyRead(100)) {
            if (m_process.state() == QProcess::NotRunning)
                return false;
            continue;
        }
        const QList<QByteArray> words = m_process.readLine().trimmed().split(' ');
        // The two announcements may come in either order, and other output is skipped.
        if (words.size() == 3 && words.at(0) == "listening") {
            https = https || words.at(1) == "https";
            if (words.at(1) == "scenario")
                m_scenarioAddress = QString::fromUtf8(words.at(2));
        }
    }
    return https && !m_scenarioAddress.isEmpty();
}

bool SeededBackend::offerServers(int count) {
    return post(QStringLiteral("/scenario/users/demo/demo"),
                {{QStringLiteral("servers"), QJsonArray::fromStringList(m_servers.mid(0, count))}});
}

bool SeededBackend::post(const QString &path, const QJsonObject &body) {
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QStringLiteral("http://%1%2").arg(m_scenarioAddress, path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    std::unique_ptr<QNetworkReply> reply(
        network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    // Only an explicit code of 0 is a success; an empty or non-JSON answer, or one without a code,
    // falls back to -1.
    return answer.value(QStringLiteral("code")).toInt(-1) == 0;
}
