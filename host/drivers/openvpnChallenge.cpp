/*
 * Reads the two kinds of one-time code request out of a PASSWORD body and builds the passwords
 * that carry the answers. The readers accept one exact form each and check every field before
 * returning it; anything else comes back as unreadable or as no challenge. The builders check the
 * finished password against the credential limit, because the parts can fit singly and still be
 * too long together.
 */
#include "openvpnChallenge.h"

#include "tunnelCredentials.h"

#include <QByteArray>
#include <QStringDecoder>

namespace {

const QString kNeedAuth = QStringLiteral("Need 'Auth' username/password");
const QString kStaticMark = QStringLiteral(" SC:");
const QString kDynamicStart = QStringLiteral("Verification Failed: 'Auth' ['CRV1:");
const QString kDynamicEnd = QStringLiteral("']");

// A text from the server that the client may show: one line, not too long.
bool isShowableText(const QString &text) {
    return carriesOverOneLine(text) && text.toUtf8().size() <= kMaxChallengeTextBytes;
}

// Printable ASCII without the colon that ends the field.
bool isStateId(QStringView id) {
    if (id.isEmpty() || id.size() > kMaxChallengeStateBytes)
        return false;
    // The range leaves out spaces, control characters and non-ASCII. Without a colon in it, the id
    // cannot blur the "::" separators in dynamicChallengePassword().
    return std::all_of(id.begin(), id.end(), [](QChar c) { return c > u' ' && c < u'\x7f' && c != u':'; });
}

// Standard base64 with its padding, decoding to valid UTF-8 that fits a user name.
std::optional<QString> decodeUsername(QStringView encoded) {
    // Base64 turns each started group of three bytes into four characters, so a limit of 255 bytes
    // allows 4 * 85 = 340. Oversized input is refused before it is decoded.
    if (encoded.isEmpty() || encoded.size() % 4 != 0 || encoded.size() > 4 * ((kMaxCredentialBytes + 2) / 3))
        return std::nullopt;
    const QByteArray::FromBase64Result bytes =
        QByteArray::fromBase64Encoding(encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Rounding up to full groups can admit a byte or two over the limit, so the real size is
    // checked again.
    if (!bytes || bytes.decoded.isEmpty() || bytes.decoded.size() > kMaxCredentialBytes)
        return std::nullopt;
    // Stateless makes a UTF-8 sequence cut off at the end an error instead of something kept for a
    // next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString username = utf8.decode(bytes.decoded);
    if (utf8.hasError() || !carriesOverOneLine(username))
        return std::nullopt;
    return username;
}

// E and R, each at most once, separated by commas; nothing is fine too.
bool readFlags(QStringView flags, DynamicChallenge *challenge) {
    // Splitting an empty view yields one empty piece, which would be refused below as an unknown
    // flag.
    if (flags.isEmpty())
        return true;
    for (QStringView flag : flags.split(u',')) {
        // set points at the field of the flag just read. A field already true means a repeat, so
        // "E,E" fails while "R,E" sets both.
        bool *set = flag == u"E" ? &challenge->echo : flag == u"R" ? &challenge->responseRequired : nullptr;
        if (!set || *set)
            return false;
        *set = true;
    }
    return true;
}

// Counts UTF-8 bytes, not characters, so accented letters weigh more than one.
std::optional<QString> fitting(const QString &password) {
    if (password.toUtf8().size() > kMaxCredentialBytes)
        return std::nullopt;
    return password;
}

} // namespace

AuthRequest readAuthRequest(const QString &body) {
    if (!body.startsWith(kNeedAuth))
        return {};
    const QStringView rest = QStringView(body).mid(kNeedAuth.size());
    // Nothing after the fixed words means a plain request for user name and password.
    if (rest.isEmpty())
        return {true, std::nullopt};
    // " SC:<0|1>,<text>": openvpn 2.6 writes the echo flag as a single digit.
    if (!rest.startsWith(kStaticMark) || rest.size() < kStaticMark.size() + 2 ||
        rest.at(kStaticMark.size() + 1) != u',')
        return {};
    // In " SC:1,Enter code" the mark takes four characters, so the digit is at 4, the comma at 5
    // and the text starts at 6.
    const QChar echo = rest.at(kStaticMark.size());
    const QString text = rest.mid(kStaticMark.size() + 2).toString();
    if ((echo != u'0' && echo != u'1') || !isShowableText(text))
        return {};
    return {true, StaticChallenge{text, echo == u'1'}};
}

std::optional<DynamicChallenge> readDynamicChallenge(const QString &body) {
    if (!body.startsWith(kDynamicStart) || !body.endsWith(kDynamicEnd))
        return std::nullopt;
    // Start and end cannot overlap, as the start closes with a colon and the end opens with a
    // quote, so this length is not negative.
    const QStringView fields =
        QStringView(body).mid(kDynamicStart.size(), body.size() - kDynamicStart.size() - kDynamicEnd.size());
    // flags:state:user:text, where only the text may hold more colons.
    const qsizetype afterFlags = fields.indexOf(u':');
    // For "R,E:abc:dXNlcg==:Enter code" the colons are at 3, 7 and 16, giving the state id abc and
    // the user name user. A missing colon carries -1 through to the test below.
    const qsizetype afterState = afterFlags < 0 ? -1 : fields.indexOf(u':', afterFlags + 1);
    const qsizetype afterUser = afterState < 0 ? -1 : fields.indexOf(u':', afterState + 1);
    if (afterUser < 0)
        return std::nullopt;
    DynamicChallenge challenge;
    if (!readFlags(fields.first(afterFlags), &challenge))
        return std::nullopt;
    const QStringView stateId = fields.sliced(afterFlags + 1, afterState - afterFlags - 1);
    if (!isStateId(stateId))
        return std::nullopt;
    const std::optional<QString> username =
        decodeUsername(fields.sliced(afterState + 1, afterUser - afterState - 1));
    const QString text = fields.sliced(afterUser + 1).toString();
    if (!username || !isShowableText(text))
        return std::nullopt;
    challenge.stateId = stateId.toString();
    challenge.username = *username;
    challenge.text = text;
    return challenge;
}

std::optional<QString> staticChallengePassword(const QString &password, const QString &answer) {
    // Both parts are base64, so a colon in the password cannot be mistaken for a separator.
    return fitting(QStringLiteral("SCRV1:%1:%2")
                       .arg(QString::fromLatin1(password.toUtf8().toBase64()),
                            QString::fromLatin1(answer.toUtf8().toBase64())));
}

std::optional<QString> dynamicChallengePassword(const QString &stateId, const QString &answer) {
    // The answer goes in as typed and stands last, after a state id that isStateId() has kept free
    // of colons.
    return fitting(QStringLiteral("CRV1::%1::%2").arg(stateId, answer));
}
