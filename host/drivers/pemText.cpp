/*
 * Reads PEM text strictly and writes it again from the decoded bytes, so spacing, line lengths and
 * stray text of the source do not carry over. The reader walks the lines once through three
 * states, joins the base64 of a section and decodes it at the END line. The first problem ends the
 * reading and is returned with a line number in place of the sections.
 */
#include "pemText.h"

#include <QRegularExpression>

namespace {

// 64 characters of base64 carry 48 bytes.
constexpr qsizetype kBase64LineLength = 64;

// Headers lasts from the BEGIN line to the first line after it that is not a header; Body runs
// from there to the END line.
enum class State { Outside, Headers, Body };

// Matches the line that marks a key as encrypted in the older PEM style, such as "Proc-Type:
// 4,ENCRYPTED".
bool isEncryptedHeader(const QString &line) {
    static const QRegularExpression procType(QStringLiteral("^Proc-Type:\\s*4\\s*,\\s*ENCRYPTED$"),
                                             QRegularExpression::CaseInsensitiveOption);
    return procType.match(line).hasMatch();
}

PemReading problemAt(int line, const QString &why) {
    PemReading reading;
    reading.problemLine = line;
    reading.problem = why;
    return reading;
}

} // namespace

QString passphraseProblem() {
    return QStringLiteral(
        "the private key is protected by a passphrase, which this app cannot enter; ask your "
        "company's help desk for a profile whose key has no passphrase");
}

bool isBase64Text(const QString &text) {
    static const QRegularExpression base64(QStringLiteral("^[A-Za-z0-9+/=]+$"));
    return base64.match(text).hasMatch();
}

std::optional<QByteArray> decodeStrictBase64(const QString &text) {
    if (text.isEmpty() || text.size() % 4 != 0 || !isBase64Text(text))
        return std::nullopt;
    const QByteArray latin = text.toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(latin, QByteArray::AbortOnBase64DecodingErrors);
    // Encoding again and comparing rejects spellings that are not canonical: "QQ==" and "QR=="
    // both stand for the byte 0x41, but only the first is what encoding it gives.
    if (!decoded || decoded.decoded.isEmpty() || decoded.decoded.toBase64() != latin)
        return std::nullopt;
    return decoded.decoded;
}

QStringList wrapBase64(const QByteArray &data) {
    const QString text = QString::fromLatin1(data.toBase64());
    QStringList lines;
    // The last line takes what is left: 100 bytes make 136 characters, written as lines of 64, 64
    // and 8.
    for (qsizetype at = 0; at < text.size(); at += kBase64LineLength)
        lines << text.mid(at, kBase64LineLength);
    return lines;
}

QStringList writePem(const PemSection &section) {
    return QStringList{QStringLiteral("-----BEGIN %1-----").arg(section.label)} + wrapBase64(section.data) +
           QStringList{QStringLiteral("-----END %1-----").arg(section.label)};
}

PemReading readPemSections(const QList<ProfileLine> &lines, const PemRules &rules, int closingLine) {
    static const QRegularExpression begin(QStringLiteral("^-----BEGIN ([A-Za-z0-9 -]{1,64})-----$"));
    PemReading reading;
    State state = State::Outside;
    QString label;
    QString base64;
    int beginLine = 0;
    for (const ProfileLine &line : lines) {
        const QString text = line.text.trimmed();
        switch (state) {
        case State::Outside: {
            if (!text.startsWith(QLatin1String("-----"))) {
                if (text.isEmpty() || rules.dropTextOutsideSections)
                    continue;
                return problemAt(line.number, QStringLiteral("text outside a -----BEGIN ...----- section"));
            }
            const QRegularExpressionMatch match = begin.match(text);
            if (!match.hasMatch())
                return problemAt(line.number, QStringLiteral("a malformed -----BEGIN ...----- line"));
            label = match.captured(1);
            // Tested before the allowed labels, so the user is told about the passphrase and not
            // about a misplaced section.
            if (label == QLatin1String("ENCRYPTED PRIVATE KEY"))
                return problemAt(line.number, passphraseProblem());
            if (!rules.labels.contains(label))
                return problemAt(line.number,
                                 QStringLiteral("a \"%1\" section does not belong here (expected %2)")
                                     .arg(label, rules.labels.join(QStringLiteral(" or "))));
            base64.clear();
            beginLine = line.number;
            state = State::Headers;
            continue;
        }
        case State::Headers:
            // A colon is not a base64 character, so it marks a header. Headers are refused
            // whatever they say; the encrypted one just gets a more helpful message.
            if (text.contains(u':')) {
                if (isEncryptedHeader(text))
                    return problemAt(line.number, passphraseProblem());
                return problemAt(line.number, QStringLiteral("an unexpected PEM header line"));
            }
            // One blank line after BEGIN is skipped. Other text is already the first body line and
            // is handled as such in this same pass.
            state = State::Body;
            if (text.isEmpty())
                continue;
            [[fallthrough]];
        case State::Body:
            if (text.startsWith(QLatin1String("-----"))) {
                if (text != QStringLiteral("-----END %1-----").arg(label))
                    return problemAt(line.number, QStringLiteral("expected -----END %1-----").arg(label));
                // Decoded as one text, so a single line need not hold a multiple of four
                // characters.
                const std::optional<QByteArray> data = decodeStrictBase64(base64);
                if (!data)
                    return problemAt(
                        beginLine,
                        QStringLiteral("the base64 text of this \"%1\" section is not valid").arg(label));
                reading.sections << PemSection{label, *data};
                state = State::Outside;
                continue;
            }
            // A blank line fails here too, because the pattern needs at least one character.
            if (!isBase64Text(text))
                return problemAt(line.number,
                                 QStringLiteral("a line that is not base64 inside a PEM section"));
            base64 += text;
            continue;
        }
    }
    // Reported at the BEGIN line, as the place where END should have stood is unknown.
    if (state != State::Outside)
        return problemAt(beginLine, QStringLiteral("the \"%1\" section has no -----END line").arg(label));
    if (reading.sections.isEmpty())
        return problemAt(closingLine, QStringLiteral("no -----BEGIN ...----- section"));
    return reading;
}
