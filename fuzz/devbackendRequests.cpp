// The dev backend's request handling as a whole: arbitrary bytes parsed as HTTP requests, each one
// answered by the real endpoints over the test seed in an in-memory database, as the HTTPS port does.
// Whatever comes in, no exception escapes, every answer has a status from 200 to 599, and every
// answer under the API's base path is the JSON envelope with a numeric code. Each request also goes
// through the scenario journal, whose entry never shows a token other than masked.

#include "api/backendApi.h"
#include "api/envelope.h"
#include "app/serviceHandler.h"
#include "fuzzCheck.h"
#include "http/requestParser.h"
#include "http/router.h"
#include "scenario/requestJournal.h"
#include "seed/seedFormat.h"
#include "seed/seedImport.h"
#include "store/stores.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

struct Backend {
    Database database;
    Stores stores{database};
    BackendApi api{stores};
    Router router{envelope::error};
    RequestJournal journal;
    ServiceHandler handler{router, &journal, nullptr};

    Backend() {
        QString error;
        QFile seedFile(QStringLiteral(ORBISGATE_FUZZ_TEST_SEED));
        fuzz::check(seedFile.open(QIODevice::ReadOnly), "the test seed can be read");
        const std::optional<Seed> seed = parseSeed(seedFile.readAll(), &error);
        fuzz::check(seed.has_value(), "the test seed parses");
        fuzz::check(database.open(QStringLiteral(":memory:"), &error), "an in-memory database opens");
        seedImport::importSeed(*seed, stores);
        api.install(router);
    }
};

// Made once; the database driver needs an application object.
Backend &backend() {
    static int argc = 1;
    static char name[] = "fuzz_devbackend_requests";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *const application = new QCoreApplication(argc, argv);
    static Backend *const instance = new Backend;
    Q_UNUSED(application);
    return *instance;
}

void checkJournal(RequestJournal &journal) {
    const QJsonArray entries = journal.entries({});
    fuzz::check(entries.size() == 1, "the journal holds the request");
    const QJsonValue token =
        entries.first().toObject().value(QLatin1String("token")).toObject().value(QLatin1String("value"));
    fuzz::check(token.isNull() || token.toString().isEmpty() || token.toString() == QLatin1String("***"),
                "the journal masks the token");
    journal.clear();
}

void checkAnswer(const HttpRequest &request, const HttpResponse &response) {
    fuzz::check(response.status >= 200 && response.status <= 599, "an answer has a final status");
    if (!request.path.startsWith(BackendApi::basePath.latin1()))
        return;
    const QJsonDocument body = QJsonDocument::fromJson(response.body);
    fuzz::check(body.isObject() && body.object().value(QLatin1String("code")).isDouble(),
                "an API answer is the envelope");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Backend &b = backend();
    RequestParser parser(ParseLimits{});
    QByteArray buffer = fuzz::copy(data, size);
    while (parser.feed(buffer) == RequestParser::Status::Complete) {
        const HttpRequest request = parser.takeRequest();
        b.handler.plan(request, QHostAddress(QHostAddress::LocalHost));
        checkJournal(b.journal);
        checkAnswer(request, b.handler.answer(request, QHostAddress(QHostAddress::LocalHost)));
    }
    return 0;
}
