/*
 * Brings the backend up in a fixed order: seed and database, then the TLS files, then the HTTPS
 * port, and last the scenario port if one was asked for. start() stops at the first step that
 * fails and returns false with the reason in *error. ScenarioApi is given the same stores, fault
 * plan and journal that the HTTPS side uses. Ports opened before a failure stay open until the
 * destructor drops the listeners.
 */
#include "devBackend.h"

#include "api/envelope.h"
#include "appLogging.h"
#include "seed/seedImport.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSslKey>
#include <cstdio>

Q_LOGGING_CATEGORY(lcApp, "orbisgate.devbackend.app")

namespace {

constexpr qint64 maxSeedBytes = 16 * 1024 * 1024;
constexpr qint64 maxPemBytes = 1024 * 1024;

// A file of exactly maxBytes is accepted. The read is capped as well, so a file that grows after
// the size check still cannot bring in more than the limit.
std::optional<QByteArray> readFile(const QString &path, qint64 maxBytes, QString *error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    if (file.size() > maxBytes) {
        *error = QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maxBytes);
        return std::nullopt;
    }
    return file.read(maxBytes);
}

// IPv6 text has colons of its own, so it is bracketed to keep the port apart: ::1 with port 8443
// prints as [::1]:8443.
QString hostText(const QHostAddress &address) {
    return address.protocol() == QAbstractSocket::IPv6Protocol
               ? QStringLiteral("[%1]").arg(address.toString())
               : address.toString();
}

} // namespace

// The other members are built by their initialisers in the header, in declaration order. m_options
// must stay declared before m_journal, which reads journalSecrets from it, and the routers before
// the handlers that refer to them.
DevBackend::DevBackend(Options options)
    : m_options(std::move(options)), m_apiRouter(envelope::error), m_scenarioRouter(envelope::error) {}

DevBackend::~DevBackend() {
    // Connections refer to the handlers and the stores: they go first.
    m_scenarioListener.reset();
    m_apiListener.reset();
}

bool DevBackend::start(QString *error) {
    Seed seed;
    if (!openData(&seed, error)) {
        return false;
    }
    const std::optional<QSslConfiguration> tls = loadTls(error);
    if (!tls) {
        return false;
    }
    m_api.install(m_apiRouter);
    m_apiListener = std::make_unique<HttpListener>(m_apiHandler, tls, QStringLiteral("https"));
    if (!listen(*m_apiListener, m_options.listen, "https", error)) {
        return false;
    }
    if (m_options.scenarioListen) {
        // The scenario API needs the parsed seed even when the data folder was seeded on an
        // earlier run, which is why openData() hands it back in both cases.
        m_scenarioApi = std::make_unique<ScenarioApi>(m_stores, m_faults, m_journal, seed);
        m_scenarioApi->install(m_scenarioRouter);
        m_scenarioListener =
            std::make_unique<HttpListener>(m_scenarioHandler, std::nullopt, QStringLiteral("scenario"));
        // If this fails, the HTTPS port is already open and its line already printed, so a reader
        // of stdout must not take that line as proof that the start succeeded.
        if (!listen(*m_scenarioListener, *m_options.scenarioListen, "scenario", error)) {
            return false;
        }
    }
    return true;
}

bool DevBackend::openData(Seed *seed, QString *error) {
    // The seed is read and parsed before the database is looked at, so a missing or invalid seed
    // file stops the start even when existing data would make the import unnecessary.
    const std::optional<QByteArray> seedJson =
        m_options.seedFile.isEmpty()
            ? readFile(QStringLiteral(":/devbackend/demo-seed.json"), maxSeedBytes, error)
            : readFile(m_options.seedFile, maxSeedBytes, error);
    if (!seedJson) {
        return false;
    }
    std::optional<Seed> parsed = parseSeed(*seedJson, error);
    if (!parsed) {
        *error = QStringLiteral("the seed is not valid: %1").arg(*error);
        return false;
    }
    *seed = std::move(*parsed);

    if (!QDir(m_options.dataDir).exists()) {
        // Only a folder made here is narrowed to its owner; an existing one keeps its mode.
        if (!QDir().mkpath(m_options.dataDir) ||
            !QFile::setPermissions(m_options.dataDir,
                                   QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
            *error = QStringLiteral("cannot create the data folder %1").arg(m_options.dataDir);
            return false;
        }
    }
    if (!m_database.open(QDir(m_options.dataDir).filePath(QStringLiteral("devbackend.sqlite")), error)) {
        return false;
    }
    // The stores report trouble by throwing StoreError; it is turned into the false and *error
    // form here so that start() has one way to fail.
    try {
        if (seedImport::isSeeded(m_stores)) {
            qCInfo(lcApp).noquote() << "using the existing data in" << m_options.dataDir
                                    << "(the seed is not applied again)";
        } else {
            seedImport::importSeed(*seed, m_stores);
            qCInfo(lcApp).noquote() << "seeded" << m_options.dataDir << "with" << seed->users.size()
                                    << "users and" << seed->servers.size() << "servers";
        }
        // Runs for old and new data alike, and after the import, so that a StoreError in loading
        // the settings ends the start before a port opens.
        BackendSettings::load(m_stores);
    } catch (const StoreError &failure) {
        *error = QString::fromUtf8(failure.what());
        return false;
    }
    return true;
}

std::optional<QSslConfiguration> DevBackend::loadTls(QString *error) const {
    const std::optional<QByteArray> certPem = readFile(m_options.tlsCert, maxPemBytes, error);
    // The key is read only once the certificate was, so *error keeps the message about the file
    // that failed first.
    const std::optional<QByteArray> keyPem =
        certPem ? readFile(m_options.tlsKey, maxPemBytes, error) : std::nullopt;
    if (!certPem || !keyPem) {
        return std::nullopt;
    }
    const QList<QSslCertificate> chain = QSslCertificate::fromData(*certPem, QSsl::Pem);
    // A QSslKey is null when the PEM text does not hold a key of the named algorithm, so EC is
    // tried first and RSA second.
    QSslKey key(*keyPem, QSsl::Ec, QSsl::Pem);
    if (key.isNull()) {
        key = QSslKey(*keyPem, QSsl::Rsa, QSsl::Pem);
    }
    if (chain.isEmpty() || key.isNull()) {
        *error = QStringLiteral("cannot read the TLS certificate %1 or its key %2 (PEM, EC or RSA)")
                     .arg(m_options.tlsCert, m_options.tlsKey);
        return std::nullopt;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    // On the server side this means that clients are not asked for a certificate.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

bool DevBackend::listen(HttpListener &listener, const Endpoint &endpoint, const char *kind, QString *error) {
    if (!listener.listen(endpoint.address, endpoint.port)) {
        *error = QStringLiteral("cannot listen on %1:%2 (%3)")
                     .arg(hostText(endpoint.address))
                     .arg(endpoint.port)
                     .arg(listener.errorString());
        return false;
    }
    // The port is taken from the listener, not from the endpoint: with port 0 the system picks a
    // free one, and this line is how a caller learns it.
    const QByteArray line = QStringLiteral("listening %1 %2:%3\n")
                                .arg(QLatin1StringView(kind), hostText(endpoint.address))
                                .arg(listener.serverPort())
                                .toUtf8();
    std::fputs(line.constData(), stdout);
    // Stdout is usually block-buffered when it is a pipe, so without the flush a waiting parent
    // process would not see the line.
    std::fflush(stdout);
    return true;
}
