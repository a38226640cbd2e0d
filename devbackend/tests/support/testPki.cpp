/*
 * Builds a short-lived PKI by running the openssl command line in the caller's folder. make()
 * writes the extension file that the last step reads, then runs the steps in list order and stops
 * at the first that fails, leaving the files made so far. The result holds paths and not contents,
 * so the folder has to outlive the TestPki.
 */
#include "testPki.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

bool openssl(const QString &dir, const QStringList &arguments, QString *error) {
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral("openssl"), arguments);
    // waitForFinished() also returns false when the program could not be started, so a machine
    // without openssl fails here too, with no error text after the colon.
    if (!process.waitForFinished(30'000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        *error =
            QStringLiteral("openssl %1 failed: %2")
                .arg(arguments.join(QLatin1Char(' ')), QString::fromUtf8(process.readAllStandardError()));
        return false;
    }
    return true;
}

} // namespace

std::optional<TestPki> TestPki::make(const QString &dir, QString *error) {
    QFile extensions(QDir(dir).filePath(QStringLiteral("server.ext")));
    if (!extensions.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write server.ext");
        return std::nullopt;
    }
    // The alternative names let a client verify the server as localhost as well as 127.0.0.1.
    extensions.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyAgreement\n"
                     "extendedKeyUsage=serverAuth\nsubjectAltName=DNS:localhost,IP:127.0.0.1\n");
    // Closing flushes the text to disk, which must happen before openssl, a separate process,
    // reads it.
    extensions.close();
    // The order matters, as later steps read the files of earlier ones: CA key, self-signed CA
    // certificate, server key, signing request, and last the server certificate signed by the CA.
    // Both certificates are valid for two days, so the files cannot be kept for later runs.
    const QList<QStringList> steps{
        {QStringLiteral("ecparam"), QStringLiteral("-name"), QStringLiteral("prime256v1"),
         QStringLiteral("-genkey"), QStringLiteral("-noout"), QStringLiteral("-out"),
         QStringLiteral("ca.key")},
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-new"), QStringLiteral("-key"),
         QStringLiteral("ca.key"), QStringLiteral("-sha256"), QStringLiteral("-days"), QStringLiteral("2"),
         QStringLiteral("-subj"), QStringLiteral("/CN=Orbisgate Test CA"), QStringLiteral("-addext"),
         QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
         QStringLiteral("keyUsage=critical,keyCertSign,cRLSign"), QStringLiteral("-out"),
         QStringLiteral("ca.crt")},
        {QStringLiteral("ecparam"), QStringLiteral("-name"), QStringLiteral("prime256v1"),
         QStringLiteral("-genkey"), QStringLiteral("-noout"), QStringLiteral("-out"),
         QStringLiteral("server.key")},
        {QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-key"), QStringLiteral("server.key"),
         QStringLiteral("-subj"), QStringLiteral("/CN=localhost"), QStringLiteral("-out"),
         QStringLiteral("server.csr")},
        {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
         QStringLiteral("-CA"), QStringLiteral("ca.crt"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
         QStringLiteral("-CAcreateserial"), QStringLiteral("-sha256"), QStringLiteral("-days"),
         QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("server.ext"),
         QStringLiteral("-out"), QStringLiteral("server.crt")},
    };
    for (const QStringList &step : steps) {
        if (!openssl(dir, step, error)) {
            return std::nullopt;
        }
    }
    const QDir folder(dir);
    return TestPki{folder.filePath(QStringLiteral("ca.crt")), folder.filePath(QStringLiteral("server.crt")),
                   folder.filePath(QStringLiteral("server.key"))};
}

QList<QSslCertificate> TestPki::caCertificates() const {
    // An unreadable file gives an empty list, which rawExchange() would take as a request for
    // plain TCP.
    return QSslCertificate::fromPath(caCert);
}
