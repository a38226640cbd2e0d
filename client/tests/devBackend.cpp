/*
 * Makes the test certificates with openssl and starts the dev backend on one of them. The TestPki
 * constructor does all the signing and leaves the outcome in ok(); DevBackend then only looks up
 * paths in that PKI, which must outlive it.
 */
#include "devBackend.h"

#include "testSupport.h"

#include <QFile>

namespace TestSupport {

TestPki::TestPki() {
    const QString san = QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1\n");
    QFile ext(path("server.ext"));
    QFile otherExt(path("other.ext"));
    if (!ext.open(QIODevice::WriteOnly) || !otherExt.open(QIODevice::WriteOnly)) {
        return;
    }
    ext.write(san.toUtf8());
    otherExt.write("subjectAltName=DNS:other.example\n");
    // Closing flushes QFile's buffer; openssl could otherwise read incomplete files.
    ext.close();
    otherExt.close();
    auto caOf = [&](const QString &name) {
        return openssl(
                   {"ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", path(name + ".key")}) &&
               openssl({"req", "-x509", "-new", "-key", path(name + ".key"), "-days", "30", "-subj",
                        "/CN=" + name, "-out", path(name + ".crt")});
    };
    // The other-host certificate names other.example in its subject too: Qt also matches the CN.
    // The expired one is made with -1 days: it ended a day before it was made, so it is expired
    // from the start.
    auto signedBy = [&](const QString &ca, const QString &out, const QString &extFile, const QString &days) {
        // Only otherHost has its own request; the other three share server.csr. Both requests are
        // made with server.key, so key() fits each certificate.
        const QString csr = out == QLatin1String("otherHost") ? path("other.csr") : path("server.csr");
        return openssl({"x509", "-req", "-in", csr, "-CA", path(ca + ".crt"), "-CAkey", path(ca + ".key"),
                        "-CAcreateserial", "-days", days, "-extfile", path(extFile), "-out",
                        path(out + ".crt")});
    };
    // The order matters: the CAs and requests must exist before signing, and && stops at the first
    // failure, leaving ok() false.
    m_ok = caOf("ca") && caOf("rogue") &&
           openssl({"ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", path("server.key")}) &&
           openssl({"req", "-new", "-key", path("server.key"), "-subj", "/CN=localhost", "-out",
                    path("server.csr")}) &&
           openssl({"req", "-new", "-key", path("server.key"), "-subj", "/CN=other.example", "-out",
                    path("other.csr")}) &&
           signedBy("ca", "good", "server.ext", "30") && signedBy("rogue", "untrusted", "server.ext", "30") &&
           signedBy("ca", "otherHost", "other.ext", "30") && signedBy("ca", "expired", "server.ext", "-1");
}

bool TestPki::openssl(const QStringList &arguments) {
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    // waitForFinished() is also false when openssl cannot be started, so a missing program ends
    // here like a run over 20 seconds.
    if (!process.waitForFinished(20000) || process.exitCode() != 0) {
        qWarning().noquote() << "openssl" << arguments.join(' ')
                             << "failed:" << process.readAllStandardError();
        return false;
    }
    return true;
}

DevBackend::DevBackend(const TestPki &pki, const QString &certKind, const QString &dataDir)
    : m_pki(pki), m_certKind(certKind), m_dataDir(dataDir) {
    // Only a folder made here is owned and removed with this object; a given one stays, so a later
    // backend can use it again.
    if (m_dataDir.isEmpty()) {
        m_ownData = std::make_unique<QTemporaryDir>();
        m_dataDir = m_ownData->path();
    }
}

bool DevBackend::start() {
    Options options;
    options.dataDir = m_dataDir;
    options.seedFile = m_pki.path(QStringLiteral("test-seed.json"));
    options.certFile = m_pki.cert(m_certKind);
    options.keyFile = m_pki.key();
    options.journalSecrets = true;
    // A seed that cannot be written keeps the process from starting.
    return writeSeed(fastDemoSeed(), options.seedFile) && DevBackendProcess::start(options);
}

ClientSettings DevBackend::clientSettings(const QString &scope, double timeScale) const {
    ClientSettings settings = freshSettings(scope, timeScale);
    settings.backendHost = host();
    // This is ca.crt whatever the certKind, so with "untrusted" the server's certificate comes
    // from rogue, a CA these settings do not name.
    settings.extraCaPath = m_pki.trustedCa();
    return settings;
}

} // namespace TestSupport
