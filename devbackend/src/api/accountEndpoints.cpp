// Sign-in and password change.
#include "backendApi.h"

#include "auth/passwordHash.h"
#include "envelope.h"
#include "requestInput.h"
#include "resultCodes.h"
#include "seed/seedImport.h"

namespace {

// Both limits count UTF-16 units, as QString::size does, and are inclusive: 256 units pass and 257
// refuse the request.
constexpr qsizetype maxNameLength = 256;
constexpr qsizetype maxPasswordLength = 256;

// The flag is set for a plain IPv4 address as well as for an IPv4-mapped IPv6 one, so both are
// recorded in dotted form and one client does not appear under two spellings.
QString clientAddress(const QHostAddress &peer) {
    bool mapped = false;
    const quint32 ipv4 = peer.toIPv4Address(&mapped);
    return mapped ? QHostAddress(ipv4).toString() : peer.toString();
}

HttpResponse badCredentials() {
    return envelope::make(resultCode::badCredentials, QStringLiteral("用户名密码或企业码错误"));
}

} // namespace

// The password is checked before the account's state, so "not enabled" and "expired" are told only
// to a caller who knows the password.
HttpResponse BackendApi::login(const RouteContext &context) {
    StrictJsonObject body = requestInput::body(context);
    // A failed read yields an empty string and leaves its error in the body reader. The values
    // below must therefore not be used until finish() has had its chance to refuse the request.
    const auto text = [&](const QString &key, qsizetype maxLength) {
        return body.text(key, StrictJsonObject::Required, maxLength).value_or(QString());
    };
    const QString username = text(QStringLiteral("username"), maxNameLength);
    const QString password = text(QStringLiteral("password"), maxPasswordLength);
    const QString tenantCode = text(QStringLiteral("tenantCode"), maxNameLength);
    // The value is not kept, but the read is needed: it makes the member required and bounded, and
    // without it finish() would refuse the member as unknown. The same holds for "version" below.
    text(QStringLiteral("clientId"), maxNameLength);
    const QString osType = text(QStringLiteral("osType"), 64);
    text(QStringLiteral("version"), 64);
    requestInput::finish(body);

    const BackendSettings settings = BackendSettings::load(m_stores);
    const std::optional<User> user = m_stores.users.find(tenantCode, username);
    // An unknown enterprise code, an unknown name and a wrong password answer alike, in like time.
    if (!user) {
        passwordHash::spendVerifyTime(password, settings.passwordIterations);
        return badCredentials();
    }
    if (!passwordHash::verify(password, user->passwordHash)) {
        return badCredentials();
    }
    // One instant serves the expiry check, the session's start and the record, so the three agree.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!user->vpnEnabled) {
        return envelope::make(resultCode::vpnNotEnabled, QStringLiteral("VPN配置未开启"));
    }
    if (user->isExpired(now)) {
        return envelope::make(resultCode::userExpired, QStringLiteral("VPN用户已到期"));
    }
    // The session and its sign-in record are committed together, and the token is sent only after
    // the commit, so a client does not hold a token whose session is still unwritten.
    Transaction transaction(m_stores.db);
    const QByteArray token = m_stores.sessions.create(user->id, now, settings.sessionLifetimeSeconds);
    m_stores.records.add(user->id,
                         AccountRecord{now, osType, clientAddress(context.peer), QStringLiteral("登录")});
    transaction.commit();
    return envelope::ok(QJsonObject{{QStringLiteral("token"), QString::fromLatin1(token)}});
}

// The session is resolved before the body is read, so a caller without one gets the session
// refusal even when the body is malformed.
HttpResponse BackendApi::changePassword(const RouteContext &context) {
    const User user = sessionUser(context);
    StrictJsonObject body = requestInput::body(context);
    const QString newPassword =
        body.text(QStringLiteral("newPassword"), StrictJsonObject::Required, maxPasswordLength)
            .value_or(QString());
    const QString oldPassword =
        body.text(QStringLiteral("oldPassword"), StrictJsonObject::Required, maxPasswordLength)
            .value_or(QString());
    // text() accepts an empty string, so emptiness has to be rejected here. It must happen before
    // finish(), which is what turns the recorded error into a refusal.
    if (!body.failed() && newPassword.isEmpty()) {
        body.reject(QStringLiteral("member \"newPassword\" must not be empty"));
    }
    requestInput::finish(body);

    if (!passwordHash::verify(oldPassword, user.passwordHash)) {
        return envelope::make(resultCode::wrongOldPassword, QStringLiteral("原密码错误"));
    }
    const BackendSettings settings = BackendSettings::load(m_stores);
    // The new hash and the end of the old sessions belong in one transaction; apart, a failure
    // between them could leave old sessions valid under the new password.
    Transaction transaction(m_stores.db);
    m_stores.users.setPasswordHash(user.id, passwordHash::create(newPassword, settings.passwordIterations));
    // This goes by user and not by token, so the session that made this request ends too; hence
    // the reply asks for a new sign-in.
    m_stores.sessions.revokeAll(user.id);
    transaction.commit();
    return envelope::make(resultCode::ok, QStringLiteral("修改成功,请重新登录"));
}
