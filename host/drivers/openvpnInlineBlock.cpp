/*
 * Turns the body of an inline profile block into freshly written lines, or into a problem with the
 * line number it belongs to. The tag picks one of four readers: PEM sections, a static key, base64
 * data or fingerprints. Each reader parses the body first and builds its output from the parsed
 * values, so comments, blank lines and odd spacing in static keys and fingerprints do not reach
 * the result. The first problem ends the work, and no partly rebuilt lines are returned with it.
 */
#include "openvpnInlineBlock.h"

#include <QRegularExpression>

namespace {

// In hex this is 512 digits, which at 32 digits a line gives 16 lines between the markers.
constexpr int kStaticKeyBytes = 256;
constexpr qsizetype kStaticKeyLineLength = 32;
const QString kStaticKeyBegin = QStringLiteral("-----BEGIN OpenVPN Static key V1-----");
const QString kStaticKeyEnd = QStringLiteral("-----END OpenVPN Static key V1-----");

// The lines stay empty here, so a failed block carries only its problem.
RebuiltBlock problemAt(int line, const QString &why) {
    RebuiltBlock block;
    block.problemLine = line;
    block.problem = why;
    return block;
}

// Expects text that is already trimmed: an indented "#" would not count as a comment, nor would a
// line of spaces count as blank.
bool isCommentOrBlank(const QString &text) {
    return text.isEmpty() || text.startsWith(u'#');
}

// How many sections a block holds: any number of certificates, one key, one tls-crypt-v2 key.
enum class Sections { Any, OnePrivateKey, One };

// The count is checked only after the whole body has been read, so a wrong count is reported at
// the closing line, while a parse problem keeps the line the PEM reader gave it.
RebuiltBlock rebuildPem(const QList<ProfileLine> &body, const PemRules &rules, int closingLine,
                        Sections count = Sections::Any) {
    const PemReading reading = readPemSections(body, rules, closingLine);
    if (!reading.problem.isEmpty())
        return problemAt(reading.problemLine, reading.problem);
    RebuiltBlock block;
    int privateKeys = 0;
    for (const PemSection &section : reading.sections) {
        // Matching the end of the label counts "PRIVATE KEY", "RSA PRIVATE KEY" and "EC PRIVATE
        // KEY" alike. "EC PARAMETERS" does not match, so that section may accompany the one key.
        if (section.label.endsWith(QLatin1String("PRIVATE KEY")))
            ++privateKeys;
        block.lines << writePem(section);
    }
    if (count == Sections::OnePrivateKey && privateKeys != 1)
        return problemAt(closingLine,
                         QStringLiteral("expected exactly one private key, found %1").arg(privateKeys));
    if (count == Sections::One && reading.sections.size() != 1)
        return problemAt(
            closingLine,
            QStringLiteral("expected exactly one section, found %1").arg(reading.sections.size()));
    return block;
}

// "-----BEGIN OpenVPN Static key V1-----", 256 bytes as hex lines, the END line; comment lines
// such as openvpn's own "# 2048 bit OpenVPN static key" header may stand around it.
RebuiltBlock rebuildStaticKey(const QList<ProfileLine> &body, int closingLine) {
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]+$"));
    // The state only moves forward, so a second BEGIN line is refused: inside the key it is not
    // hex, and after the key it is neither blank nor a comment.
    enum class State { Before, Inside, After } state = State::Before;
    QString digits;
    for (const ProfileLine &line : body) {
        const QString text = line.text.trimmed();
        if (state == State::Inside) {
            if (text == kStaticKeyEnd) {
                // Too many digits never get this far, so this catches a short key: 15 lines of 32
                // digits give 480, not 512.
                if (digits.size() != 2 * kStaticKeyBytes)
                    return problemAt(line.number, QStringLiteral("the key holds %1 hex digits, not %2")
                                                      .arg(digits.size())
                                                      .arg(2 * kStaticKeyBytes));
                state = State::After;
            } else if (hex.match(text).hasMatch() && digits.size() + text.size() <= 2 * kStaticKeyBytes) {
                // Input lines may have any length as long as the total stays within 512 digits.
                // With 500 digits held, a line of 32 would make 532 and is refused at its own
                // number.
                digits += text.toLower();
            } else {
                return problemAt(line.number,
                                 QStringLiteral("a line that is not part of a 256-byte hex key"));
            }
        } else if (state == State::Before && text == kStaticKeyBegin) {
            state = State::Inside;
        } else if (!isCommentOrBlank(text)) {
            return problemAt(line.number, state == State::Before
                                              ? QStringLiteral("expected %1").arg(kStaticKeyBegin)
                                              : QStringLiteral("text after the key"));
        }
    }
    // Reached with Before when no BEGIN line was found, as in an empty body, and with Inside when
    // the END line is missing.
    if (state != State::After)
        return problemAt(closingLine,
                         QStringLiteral("the key is incomplete (expected %1)").arg(kStaticKeyEnd));
    RebuiltBlock block;
    block.lines << kStaticKeyBegin;
    // The digits number exactly 512 here, so every line comes out full whatever the line lengths
    // of the input were.
    for (qsizetype at = 0; at < digits.size(); at += kStaticKeyLineLength)
        block.lines << digits.mid(at, kStaticKeyLineLength);
    block.lines << kStaticKeyEnd;
    return block;
}

// Checks each line on its own so that a bad character is reported where it stands, then decodes
// the joined text, because only the whole can show whether the encoding is valid. The output is
// wrapped anew from the decoded bytes.
RebuiltBlock rebuildBase64(const QList<ProfileLine> &body, int closingLine) {
    QString text;
    for (const ProfileLine &line : body) {
        const QString trimmed = line.text.trimmed();
        if (!trimmed.isEmpty() && !isBase64Text(trimmed))
            return problemAt(line.number, QStringLiteral("a line that is not base64"));
        text += trimmed;
    }
    const std::optional<QByteArray> data = decodeStrictBase64(text);
    if (!data)
        return problemAt(closingLine, QStringLiteral("the base64 text is not valid"));
    return {wrapBase64(*data), 0, {}};
}

// One fingerprint a line, "AB:CD:..." of one of the given numbers of hex pairs; # and ; lines are
// comments.
RebuiltBlock rebuildFingerprints(const QList<ProfileLine> &body, int closingLine, const QList<int> &pairs) {
    // Used only for the message, which reads "20 or 32" when both sizes are allowed.
    QStringList sizes;
    for (int size : pairs)
        sizes << QString::number(size);
    static const QRegularExpression fingerprint(QStringLiteral("^[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2})*$"));
    RebuiltBlock block;
    for (const ProfileLine &line : body) {
        const QString text = line.text.trimmed();
        if (isCommentOrBlank(text) || text.startsWith(u';'))
            continue;
        // A fingerprint of n pairs has 3n - 1 characters, two per pair and a colon between pairs.
        // For 32 pairs that is 95, and (95 + 1) / 3 gives 32 again. The pattern has to match
        // first, since the division alone would round other lengths.
        if (!fingerprint.match(text).hasMatch() || !pairs.contains((text.size() + 1) / 3))
            return problemAt(
                line.number,
                QStringLiteral("not a fingerprint of %1 hex pairs").arg(sizes.join(QStringLiteral(" or "))));
        block.lines << text.toUpper();
    }
    // A body of nothing but comments and blank lines is a problem too, not an empty list.
    if (block.lines.isEmpty())
        return problemAt(closingLine, QStringLiteral("no fingerprint"));
    return block;
}

const QStringList kCertificateLabels{QStringLiteral("CERTIFICATE")};

} // namespace

// The match is exact and case-sensitive. Keep this list in step with the branches of
// rebuildInlineBlock: a tag named only here would pass this test and then end in that function's
// final problem.
bool isAllowedInlineBlock(const QString &tag) {
    static const QStringList tags{
        "ca",        "cert",         "key",        "extra-certs",      "pkcs12",     "tls-auth",
        "tls-crypt", "tls-crypt-v2", "crl-verify", "peer-fingerprint", "verify-hash"};
    return tags.contains(tag);
}

RebuiltBlock rebuildInlineBlock(const QString &tag, const QList<ProfileLine> &body, int closingLine) {
    if (tag == QLatin1String("ca"))
        return rebuildPem(body, {{QStringLiteral("CERTIFICATE"), QStringLiteral("TRUSTED CERTIFICATE")}},
                          closingLine);
    if (tag == QLatin1String("cert") || tag == QLatin1String("extra-certs"))
        return rebuildPem(body, {kCertificateLabels}, closingLine);
    if (tag == QLatin1String("key"))
        return rebuildPem(body,
                          {{QStringLiteral("PRIVATE KEY"), QStringLiteral("RSA PRIVATE KEY"),
                            QStringLiteral("EC PRIVATE KEY"), QStringLiteral("EC PARAMETERS")}},
                          closingLine, Sections::OnePrivateKey);
    if (tag == QLatin1String("crl-verify"))
        return rebuildPem(body, {{QStringLiteral("X509 CRL")}}, closingLine);
    if (tag == QLatin1String("tls-crypt-v2"))
        return rebuildPem(body, {{QStringLiteral("OpenVPN tls-crypt-v2 client key")}, false}, closingLine,
                          Sections::One);
    // Both tags hold the same static key format, unlike tls-crypt-v2, which is read as a single
    // PEM section.
    if (tag == QLatin1String("tls-auth") || tag == QLatin1String("tls-crypt"))
        return rebuildStaticKey(body, closingLine);
    if (tag == QLatin1String("pkcs12"))
        return rebuildBase64(body, closingLine);
    if (tag == QLatin1String("peer-fingerprint"))
        return rebuildFingerprints(body, closingLine, {32});
    if (tag == QLatin1String("verify-hash"))
        return rebuildFingerprints(body, closingLine, {20, 32});
    return problemAt(closingLine, QStringLiteral("<%1> is not a block the host reads").arg(tag));
}
