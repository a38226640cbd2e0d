/*
 * Checks credentials before they reach a tunnel. The three public checks hand their values to
 * fieldProblem, which tests the characters first and the length second, and they report the first
 * problem found. An empty value passes.
 */
#include "tunnelCredentials.h"

bool carriesOverOneLine(const QString &text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            return false;
        // A high surrogate followed by a low one is a single character, so both halves are skipped
        // together; a half that gets past this test stands alone and is refused below.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            return false;
    }
    return true;
}

namespace {

std::optional<QString> fieldProblem(const QString &field, const QString &value) {
    if (!carriesOverOneLine(value))
        return QStringLiteral("the %1 holds a line break or another control character").arg(field);
    // The limit counts UTF-8 bytes, not characters: 128 times "é" is 256 bytes and is refused.
    if (value.toUtf8().size() > kMaxCredentialBytes)
        return QStringLiteral("the %1 is longer than %2 bytes").arg(field).arg(kMaxCredentialBytes);
    return std::nullopt;
}

} // namespace

std::optional<QString> credentialProblem(const TunnelRequest &request) {
    if (std::optional<QString> problem = fieldProblem(QStringLiteral("user name"), request.username))
        return problem;
    return fieldProblem(QStringLiteral("password"), request.password);
}

std::optional<QString> challengeAnswerProblem(const QString &answer) {
    return fieldProblem(QStringLiteral("answer"), answer);
}

std::optional<QString> proxyCredentialProblem(const QString &username, const QString &password) {
    if (std::optional<QString> problem = fieldProblem(QStringLiteral("proxy user name"), username))
        return problem;
    return fieldProblem(QStringLiteral("proxy password"), password);
}
