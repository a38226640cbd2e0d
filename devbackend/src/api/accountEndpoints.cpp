// Sign-in and password change.
#include "backendApi.h"

#include "auth/passwordHash.h"
#include "envelope.h"
#include "resultCodes.h"
#include "seed/seedFormat.h"
#include "seed/seedImport.h"

namespace {

constexpr qsizetype maxNameLength = 256;
constexpr qsizetype maxPasswordLength = 256;

QString clientAddress(const QHostAddress &peer) {
    bool mapped = false;
    const quint32 ipv4 = peer.toIPv4Address(&mapped);
    return mapped ? QHostAddress(ipv4).toString() : peer.toString();
}

} // namespace

HttpResponse BackendApi::login(const RouteContext &context) {
    QString error;
    std::optional<StrictJsonObject> body = StrictJsonObject::parse(context.request.body, &error);
    if (!body) {
        return envelope::error(400, error);
    }
    const QString username = body->text(QStringLiteral("username"), StrictJsonObject::Required, maxNameLength).value_or(QString());
    const QString password = body->text(QStringLiteral("password"), StrictJsonObject::Required, maxPasswordLength).value_or(QString());
    const QString tenantCode = body->text(QStringLiteral("tenantCode"), StrictJsonObject::Required, maxNameLength).value_or(QString());
    body->text(QStringLiteral("clientId"), StrictJsonObject::Required, maxNameLength);
    const QString osType = body->text(QStringLiteral("osType"), StrictJsonObject::Required, 64).value_or(QString());
    body->text(QStringLiteral("version"), StrictJsonObject::Required, 64);
    if (!body->finish(&error)) {
        return envelope::error(400, error);
    }

    const BackendSettings settings = BackendSettings::load(m_stores);
    const std::optional<User> user = m_stores.users.find(tenantCode, username);
    // An unknown enterprise code, an unknown name and a wrong password answer alike, in like time.
    if (!user) {
        passwordHash::spendVerifyTime(password, settings.passwordIterations);
        return envelope::make(resultCode::badCredentials, QStringLiteral("用户名密码或企业码错误"));
    }
    if (!passwordHash::verify(password, user->passwordHash)) {
        return envelope::make(resultCode::badCredentials, QStringLiteral("用户名密码或企业码错误"));
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!user->vpnEnabled) {
        return envelope::make(resultCode::vpnNotEnabled, QStringLiteral("VPN配置未开启"));
    }
    if (user->isExpired(now)) {
        return envelope::make(resultCode::userExpired, QStringLiteral("VPN用户已到期"));
    }
    Transaction transaction(m_stores.db);
    const QByteArray token = m_stores.sessions.create(user->id, now, settings.sessionLifetimeSeconds);
    m_stores.records.add(user->id, AccountRecord{now, osType, clientAddress(context.peer), QStringLiteral("登录")});
    transaction.commit();
    return envelope::ok(QJsonObject{{QStringLiteral("token"), QString::fromLatin1(token)}});
}

HttpResponse BackendApi::changePassword(const RouteContext &context) {
    const std::variant<qint64, HttpResponse> session = sessionUser(context);
    if (const auto *refused = std::get_if<HttpResponse>(&session)) {
        return *refused;
    }
    QString error;
    std::optional<StrictJsonObject> body = StrictJsonObject::parse(context.request.body, &error);
    if (!body) {
        return envelope::error(400, error);
    }
    const QString newPassword = body->text(QStringLiteral("newPassword"), StrictJsonObject::Required, maxPasswordLength).value_or(QString());
    const QString oldPassword = body->text(QStringLiteral("oldPassword"), StrictJsonObject::Required, maxPasswordLength).value_or(QString());
    if (!body->failed() && newPassword.isEmpty()) {
        body->reject(QStringLiteral("member \"newPassword\" must not be empty"));
    }
    if (!body->finish(&error)) {
        return envelope::error(400, error);
    }
    const std::optional<User> user = m_stores.users.findById(std::get<qint64>(session));
    if (!user) {
        return envelope::make(resultCode::sessionInvalid, QStringLiteral("登录失效"));
    }
    if (!passwordHash::verify(oldPassword, user->passwordHash)) {
        return envelope::make(resultCode::wrongOldPassword, QStringLiteral("原密码错误"));
    }
    const BackendSettings settings = BackendSettings::load(m_stores);
    Transaction transaction(m_stores.db);
    m_stores.users.setPasswordHash(user->id, passwordHash::create(newPassword, settings.passwordIterations));
    m_stores.sessions.revokeAll(user->id);
    transaction.commit();
    return envelope::make(resultCode::ok, QStringLiteral("修改成功,请重新登录"));
}
