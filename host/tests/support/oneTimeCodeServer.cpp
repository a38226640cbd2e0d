/*
 * Generates a shell script that openvpn runs to check a user name and password, with the one-time
 * code included. The C++ side computes three SHA-256 digests in advance, and the script picks one
 * to compare by the form of the password it reads: static challenge answer, dynamic challenge
 * answer or plain password. Both sides must join the same fields in the same order with line
 * feeds, or no login would match.
 */
#include "oneTimeCodeServer.h"

#include <QCryptographicHash>

namespace {

// Lower-case hex, the form sha256sum prints, because the script compares the two as strings.
QByteArray digest(const QString &text) {
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex();
}

// A shell word in single quotes; the texts put here are the test's own.
QByteArray quoted(const QString &text) {
    // A quote inside the text closes the word, adds an escaped quote and opens it again: it's
    // becomes 'it'\''s'.
    QByteArray word = text.toUtf8();
    word.replace('\'', "'\\''");
    return '\'' + word + '\'';
}

} // namespace

QByteArray oneTimeCodeVerifyScript(const OneTimeCodeCheck &check) {
    const QString &user = check.account.username;
    const QString &password = check.account.password;
    const QByteArray staticDigest = digest(user + u'\n' + password + u'\n' + check.code);
    const QByteArray plainDigest = digest(user + u'\n' + password);
    // Covers the state id as well as the code, so an answer with the right code but another state
    // id is refused.
    const QByteArray dynamicDigest =
        digest(user + u'\n' + QStringLiteral("CRV1::%1::%2").arg(check.stateId, check.code));
    // Password "pw" with code 123 arrives as SCRV1:cHc=:MTIz and is split at the colon, which
    // base64 never contains. A right plain password still ends in exit 1, because the challenge
    // travels as the reason of a refusal: for user bob and state id S1 it starts CRV1:R,E:S1:Ym9i:
    // with the default flags.
    return "#!/bin/sh\n"
           "{ IFS= read -r user; IFS= read -r pass; } < \"$1\"\n"
           "digest() { printf '%s' \"$1\" | sha256sum | cut -d' ' -f1; }\n"
           "case \"$pass\" in\n"
           "SCRV1:*)\n"
           "    rest=${pass#SCRV1:}\n"
           "    secret=$(printf '%s' \"${rest%%:*}\" | base64 -d) || exit 1\n"
           "    code=$(printf '%s' \"${rest#*:}\" | base64 -d) || exit 1\n"
           "    [ \"$(digest \"$user\n$secret\n$code\")\" = " +
           staticDigest +
           " ] && exit 0 ;;\n"
           "CRV1::*)\n"
           "    [ \"$(digest \"$user\n$pass\")\" = " +
           dynamicDigest +
           " ] && exit 0 ;;\n"
           "*)\n"
           "    if [ \"$(digest \"$user\n$pass\")\" = " +
           plainDigest +
           " ]; then\n"
           "        printf 'CRV1:%s:%s:%s:%s' " +
           quoted(check.flags) + " " + quoted(check.stateId) + " \"$(printf '%s' \"$user\" | base64 -w0)\" " +
           quoted(check.challengeText) +
           " > \"$auth_failed_reason_file\"\n"
           "    fi ;;\n"
           "esac\n"
           "exit 1\n";
}
