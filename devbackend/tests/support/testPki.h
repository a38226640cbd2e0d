#pragma once

#include <QSslCertificate>
#include <QString>

// A throw-away CA and a server certificate for localhost and 127.0.0.1, made with the openssl
// command line in a folder of the caller's.
struct TestPki {
    QString caCert;
    QString serverCert;
    QString serverKey;

    static std::optional<TestPki> make(const QString &dir, QString *error);
    QList<QSslCertificate> caCertificates() const;
};
