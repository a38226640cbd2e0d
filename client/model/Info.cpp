/*
 * Loads, keeps and saves the client's session state, which lives in static fields shared by the
 * process. init() fills them from the preference and credential stores, then picks the first route
 * and emits changed(). Saving and signing out update the stores through detached tasks, so their
 * callers don't wait for the writes.
 */
#include "Info.h"

#include "components/api.h"
#include "components/async.h"
#include "components/credentialStore.h"
#include "components/platform.h"
#include "components/preferenceKeys.h"
#include "components/preferenceStore.h"
#include "components/updateDialog/updateDialog.h"

#include <QPointer>
#include <QSysInfo>

using namespace PreferenceKeys;

namespace {
// A secret lives in the credential store. One found only in the preference store (an older
// client wrote it there) is used, moved into the credential store, and removed from the
// preference store once the credential store has it.
QCoro::Task<QString> readSecret(PreferenceStore *prefs, Key secretKey) {
    const QString key = secretKey.text;
    if (std::optional<QString> secret = co_await CredentialStore::read(key)) {
        co_return *secret;
    }
    const std::optional<QString> legacy = prefs->string(key);
    if (!legacy) {
        co_return QString();
    }
    // The old copy goes only after a successful write; otherwise it stays and the next read tries
    // the move again.
    if (co_await CredentialStore::write(key, *legacy)) {
        prefs->remove(key);
    }
    co_return *legacy;
}
} // namespace

const QString InfoModel::osType = Platform::osType;

InfoModel::InfoModel(QObject *parent) : QObject(parent) {}

// The hooks deviceInfoPlugin and signedOut keep their values, as does the constant osType.
void InfoModel::resetForNewProcess() {
    clientId.clear();
    sysVersion.clear();
    token.clear();
    connectServer.clear();
    username.clear();
    password.clear();
    tenantCode.clear();
    isRemember = true;
    initialRoute.clear();
    serverList.clear();
    recordList.clear();
}

QCoro::Task<> InfoModel::init() {
    co_await loadGlobalInfo();
    // Detached, so that a slow answer from the server does not hold back the first route.
    Async::startDetached(checkVersion(), "checkVersion");
    const bool session =
        !token.isEmpty() && !username.isEmpty() && !password.isEmpty() && !tenantCode.isEmpty();
    // All four values are needed: a stored token with an empty tenantCode still leads to "/login".
    initialRoute = session ? QStringLiteral("/connect") : QStringLiteral("/login");
    emit changed();
}

QCoro::Task<> InfoModel::loadGlobalInfo() {
    co_await getClientInfo();
    PreferenceStore *prefs = co_await PreferenceStore::handle();
    username = prefs->string(kUsername.text).value_or(QString());
    tenantCode = prefs->string(kTenantCode.text).value_or(QString());
    isRemember = prefs->boolean(kIsRemember.text).value_or(true);
    // Both keychain reads are under way at once: each is a round trip to the secret service.
    QCoro::Task<QString> passwordRead = readSecret(prefs, kPassword);
    QCoro::Task<QString> tokenRead = readSecret(prefs, kToken);
    // The order of the two awaits costs nothing, as the token read goes on while the password is
    // awaited.
    password = co_await std::move(passwordRead);
    token = co_await std::move(tokenRead);
}

QCoro::Task<> InfoModel::getClientInfo() {
    sysVersion = QSysInfo::prettyProductName();
    co_await Async::nextTurn();
    // Calling an empty std::function would throw, so an unset hook counts as an empty GUID and
    // gives unknownClientId.
    const QByteArray guid = deviceInfoPlugin ? deviceInfoPlugin() : QByteArray();
    clientId = guid.isEmpty() ? Platform::unknownClientId : QString::fromUtf8(guid);
}

// The answer is handled whenever it arrives, above whichever screen is then on top.
QCoro::Task<> InfoModel::checkVersion() {
    // The model may be destroyed during the await. The answer is still handled then, but the
    // signal needs a live object, so use self and not this afterwards.
    QPointer<InfoModel> self(this);
    const ApiResult answer = co_await Api::versionCheck();
    const std::optional<QString> offered = updateDialog::handleVersionAnswer(answer);
    if (offered && self) {
        emit self->versionOffered(*offered);
    }
}

void InfoModel::saveLoginSuccInfoMsg() {
    Async::startDetached(
        []() -> QCoro::Task<> {
            // The lambda captures nothing: the closure is gone once this statement ends, while the
            // coroutine may still run. It works on static fields only, and a capture would dangle
            // after the first suspension.
            PreferenceStore *prefs = co_await PreferenceStore::handle();
            prefs->setBool(kIsRemember.text, isRemember);
            prefs->setString(kUsername.text, username);
            co_await CredentialStore::write(kPassword.text, password);
            prefs->setString(kTenantCode.text, tenantCode);
            co_await CredentialStore::write(kToken.text, token);
        }(),
        "saveLoginSuccInfoMsg");
}

void InfoModel::rememberNewPassword(const QString &newPassword) {
    password = newPassword;
    Async::startDetached(CredentialStore::write(kPassword.text, newPassword), "rememberNewPassword");
}

void InfoModel::removeLoginState() {
    // Cleared before signedOut runs, so the hook already sees no token. The username and password
    // stay, but init() requires a token for "/connect".
    token.clear();
    if (signedOut) {
        signedOut();
    }
    Async::startDetached(CredentialStore::write(kToken.text, QString()), "removeLoginState");
}
