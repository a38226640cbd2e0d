// Endpoints that need no session: the version check and the log upload.
#include "backendApi.h"

#include "envelope.h"
#include "requestInput.h"
#include "seed/seedFormat.h"
#include "versionNumber.h"

// The policy stored for the system decides the answer: an enable or notify value set in it wins,
// and only an unset one is worked out by comparing versions.
HttpResponse BackendApi::versionCheck(const RouteContext &context) {
    StrictQuery query = requestInput::query(context);
    const QString osType = query.text(QStringLiteral("osType")).value_or(QString());
    const QString versionText = query.text(QStringLiteral("version")).value_or(QString());
    requestInput::finish(query);
    const std::optional<QList<int>> version = versionNumber::parse(versionText);
    if (!knownOsTypes().contains(osType) || !version) {
        requestInput::refuse(400, QStringLiteral("osType must be one of %1 and version a dotted number")
                                      .arg(knownOsTypes().join(QStringLiteral(", "))));
    }
    // Without a policy the client's own version stands in for both the minimum and the last one.
    // Both comparisons then give equal, so the client is enabled, is not notified, and gets its
    // own version back as the last.
    const VersionPolicy policy = m_stores.policies.versionPolicy(osType).value_or(
        VersionPolicy{versionText, versionText, QString(), QString(), QString(), std::nullopt, std::nullopt});
    // A stored version that does not parse becomes an empty list, which compares as zero. No
    // client version is below that, so it neither disables nor notifies anyone.
    const QList<int> minimum = versionNumber::parse(policy.minimumVersion).value_or(QList<int>());
    const QList<int> last = versionNumber::parse(policy.lastVersion).value_or(QList<int>());
    // With minimum 24.1 and last 24.2, a client at 24.1.1 gets enable true, since it is not below
    // the minimum, and notify true, since it is below the last.
    const bool enable = policy.enable.value_or(versionNumber::compare(*version, minimum) >= 0);
    const bool notify = policy.notify.value_or(versionNumber::compare(*version, last) < 0);
    return envelope::ok(QJsonObject{
        {QStringLiteral("enable"), enable},
        {QStringLiteral("notify"), notify},
        {QStringLiteral("lastVersion"), policy.lastVersion},
        {QStringLiteral("content"), policy.content},
        {QStringLiteral("contentEn"), policy.contentEn},
        {QStringLiteral("fileUrl"), policy.fileUrl},
    });
}

// The path says "public": an upload needs no session, but a valid token that comes with it ties
// the upload to its account.
HttpResponse BackendApi::uploadLog(const RouteContext &context) {
    StrictJsonObject body = requestInput::body(context);
    // Every field is required. The limit of 4096 holds for all but logStr, which passes the
    // largest possible size and so has no limit of its own here.
    const auto field = [&](const QString &key, qsizetype maxLength = 4096) {
        return body.text(key, StrictJsonObject::Required, maxLength).value_or(QString());
    };
    LogUpload upload;
    upload.receivedAt = QDateTime::currentDateTimeUtc();
    upload.logStr = field(QStringLiteral("logStr"), std::numeric_limits<qsizetype>::max());
    upload.version = field(QStringLiteral("version"));
    upload.osType = field(QStringLiteral("osType"));
    upload.clientId = field(QStringLiteral("clientId"));
    upload.osDetail = field(QStringLiteral("osDetail"));
    upload.username = field(QStringLiteral("username"));
    requestInput::finish(body);
    // Unlike sessionUser, this does not refuse a bad token. Keeping tokenSent apart from userId
    // lets a reader of the uploads tell "no token" from "a token that matched no session".
    const std::optional<QByteArray> token = context.request.header("token");
    upload.tokenSent = token.has_value();
    if (token) {
        // The session is judged at the receive time stored with the upload, not at a second clock
        // reading.
        upload.userId = m_stores.sessions.userOf(*token, upload.receivedAt);
    }
    m_stores.uploads.add(upload);
    return envelope::ok();
}
