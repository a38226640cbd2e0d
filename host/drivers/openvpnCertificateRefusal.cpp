/*
 * Turns one line of openvpn's log into a sentence that tells the user why the server's certificate
 * was refused and whom to ask. readCertificateRefusal recognises the line and takes the chain
 * depth and the error text out of it; reasonFor maps that text to a reason. Texts are compared
 * exactly, so an error worded differently gets the general reason instead of a specific one.
 */
#include "openvpnCertificateRefusal.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace {

const QString kAskToRenew = QStringLiteral("ask your company's help desk to renew the server's certificate");

QString notForAServer() {
    return QStringLiteral("the server's certificate is not made for a VPN server (no TLS server usage); ask "
                          "your company's help desk to give the server a certificate for TLS server use");
}

// OpenSSL's error texts (X509_verify_cert_error_string) that openvpn's VERIFY ERROR line names.
std::optional<QString> reasonFor(const QString &error, bool serverCertificate) {
    // Names the certificate at fault: the server's own, or one above it in the chain.
    const QString whose = serverCertificate
                              ? QStringLiteral("the server's certificate")
                              : QStringLiteral("the certificate authority of the server's certificate");
    if (error == QLatin1String("EE certificate key too weak") ||
        error == QLatin1String("CA certificate key too weak"))
        return QStringLiteral("%1 uses a key too weak for this app (RSA below 2048 bits); %2")
            .arg(whose, kAskToRenew);
    if (error == QLatin1String("CA signature digest algorithm too weak"))
        return QStringLiteral("%1 is signed with a digest too weak for this app (SHA-1 or MD5); %2")
            .arg(whose, kAskToRenew);
    // The same error means two things: the server's own certificate lacks the server usage, or an
    // issuer may not sign such certificates.
    if (error == QLatin1String("unsuitable certificate purpose"))
        return serverCertificate
                   ? notForAServer()
                   : QStringLiteral("%1 may not sign server certificates; %2").arg(whose, kAskToRenew);
    if (error == QLatin1String("certificate has expired"))
        return QStringLiteral("%1 has expired; %2").arg(whose, kAskToRenew);
    if (error == QLatin1String("certificate is not yet valid"))
        return QStringLiteral("%1 is not valid yet; check this computer's date and time, or %2")
            .arg(whose, kAskToRenew);
    // Both spellings are listed because OpenSSL releases differ in the hyphen of "self-signed".
    static const std::array unknownIssuer{QLatin1String("unable to get local issuer certificate"),
                                          QLatin1String("unable to get issuer certificate"),
                                          QLatin1String("self-signed certificate"),
                                          QLatin1String("self signed certificate"),
                                          QLatin1String("self-signed certificate in certificate chain"),
                                          QLatin1String("self signed certificate in certificate chain")};
    if (std::find(unknownIssuer.cbegin(), unknownIssuer.cend(), error) != unknownIssuer.cend())
        return QStringLiteral(
            "the server's certificate is not signed by the certificate authority the profile "
            "names; ask your company's help desk to check the VPN profile and the server");
    // No specific reason known; the caller puts the general one in its place.
    return std::nullopt;
}

} // namespace

std::optional<QString> readCertificateRefusal(const QString &logText) {
    // "VERIFY ERROR: depth=0, error=EE certificate key too weak: CN=vpn, serial=4711"
    static const QRegularExpression verifyError(
        QStringLiteral("^VERIFY ERROR: depth=([0-9]{1,2}), error=([A-Za-z0-9 -]{1,80})(?:: |$)"));
    // The error text may hold no colon, so the capture ends at the first ": " or at the end of the
    // line. In the example above it is "EE certificate key too weak", and the subject after it is
    // never captured.
    if (const QRegularExpressionMatch match = verifyError.match(logText); match.hasMatch()) {
        // Depth 0 is the server's own certificate; 1 and above are its issuers.
        const bool serverCertificate = match.capturedView(1) == u"0";
        // Once the pattern matches, the line is a refusal, so an unknown error still gives a
        // reason and not std::nullopt.
        return reasonFor(match.captured(2), serverCertificate)
            .value_or(QStringLiteral("the server's certificate was refused; ask your company's help desk to "
                                     "check the server's certificate"));
    }
    // remote-cert-tls server: the key usage or the extended key usage is not a server's.
    if (logText == QLatin1String("VERIFY KU ERROR") || logText == QLatin1String("VERIFY EKU ERROR"))
        return notForAServer();
    // Only the start is compared, because the rest of the line varies with the certificate.
    if (logText.startsWith(QLatin1String("VERIFY X509NAME ERROR: ")))
        return QStringLiteral(
            "the server's certificate does not carry the name the profile expects; ask your "
            "company's help desk to check the VPN profile and the server's certificate");
    return std::nullopt;
}
