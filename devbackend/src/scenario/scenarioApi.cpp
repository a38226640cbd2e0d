/*
 * Serves the calls with which a test puts the backend into a known state and reads back what it
 * received. install() ties each method and path to a handler, and the handlers share the stores,
 * the fault plan, the request journal and the seed that reset() writes again. Handlers that write
 * a body to the stores read the members they know, call requestInput::finish() and complete their
 * checks before the first write. Code after requestInput::refuse() relies on that call not
 * returning, because it goes on to use the value that was just checked.
 */
#include "scenarioApi.h"

#include "api/envelope.h"
#include "api/requestInput.h"
#include "auth/passwordHash.h"
#include "seed/seedImport.h"

#include <QJsonDocument>

namespace {

using Presence = StrictJsonObject::Presence;

// Both must equal the {tenant} and {user} placeholders of the path built in install(), since the
// handlers look the path values up under these names.
const QString tenantParam = QStringLiteral("tenant");
const QString userParam = QStringLiteral("user");

} // namespace

void ScenarioApi::install(Router &router) {
    // The common start of the paths that act on one account. Their handlers resolve it through
    // userOf(), except setUser(), where the account may not exist yet.
    const QString user = QStringLiteral("/scenario/users/{tenant}/{user}");
    router.add("POST", QStringLiteral("/scenario/reset"), memberRoute(this, &ScenarioApi::reset));
    router.add("POST", QStringLiteral("/scenario/version-policy/{osType}"),
               memberRoute(this, &ScenarioApi::setVersionPolicy));
    router.add("GET", user, memberRoute(this, &ScenarioApi::showUser));
    router.add("POST", user, memberRoute(this, &ScenarioApi::setUser));
    router.add("POST", user + QStringLiteral("/revoke-sessions"),
               memberRoute(this, &ScenarioApi::revokeSessions));
    router.add("POST", user + QStringLiteral("/expire-sessions"),
               memberRoute(this, &ScenarioApi::expireSessions));
    router.add("POST", user + QStringLiteral("/records"), memberRoute(this, &ScenarioApi::addRecord));
    router.add("POST", QStringLiteral("/scenario/servers"), memberRoute(this, &ScenarioApi::saveServer));
    router.add("DELETE", QStringLiteral("/scenario/servers/{server}"),
               memberRoute(this, &ScenarioApi::removeServer));
    router.add("POST", QStringLiteral("/scenario/faults"), memberRoute(this, &ScenarioApi::addFault));
    router.add("GET", QStringLiteral("/scenario/faults"), memberRoute(this, &ScenarioApi::listFaults));
    router.add("DELETE", QStringLiteral("/scenario/faults"), memberRoute(this, &ScenarioApi::clearFaults));
    router.add("GET", QStringLiteral("/scenario/requests"), memberRoute(this, &ScenarioApi::listRequests));
    router.add("DELETE", QStringLiteral("/scenario/requests"),
               memberRoute(this, &ScenarioApi::clearRequests));
    router.add("GET", QStringLiteral("/scenario/uploads"), memberRoute(this, &ScenarioApi::listUploads));
}

// Clearing and seeding share one transaction, which is why this calls writeSeed() and not
// importSeed(), which opens its own. Faults and journal lie outside the transaction and are
// cleared after the commit, so an exception before it leaves both as they were.
HttpResponse ScenarioApi::reset(const RouteContext &) {
    Transaction transaction(m_stores.db);
    m_stores.db.clear();
    seedImport::writeSeed(m_seed, m_stores);
    transaction.commit();
    m_faults.clear();
    m_journal.clear();
    return envelope::ok();
}

HttpResponse ScenarioApi::setVersionPolicy(const RouteContext &context) {
    const QString osType = context.params.value(QStringLiteral("osType"));
    if (!knownOsTypes().contains(osType)) {
        requestInput::refuse(404, QStringLiteral("unknown osType"));
    }
    StrictJsonObject body = requestInput::bodyOrEmpty(context);
    // The stored policy is the base, so a body may name just what changes: with "2.0" and "1.0"
    // stored as last and minimum version, {"lastVersion": "2.1"} keeps the minimum at "1.0".
    // Without a stored policy the base is empty.
    const VersionPolicy policy = seedFormat::readVersionPolicy(
        body, m_stores.policies.versionPolicy(osType).value_or(VersionPolicy{}));
    requestInput::finish(body);
    QString error;
    // Checks the merged policy, not the body, so a first policy for an osType has to bring both
    // version numbers while a later one need not.
    if (!seedFormat::checkVersionPolicy(policy, &error)) {
        requestInput::refuse(400, error);
    }
    m_stores.policies.setVersionPolicy(osType, policy);
    return envelope::ok();
}

User ScenarioApi::userOf(const RouteContext &context) {
    const std::optional<User> user =
        m_stores.users.find(context.params.value(tenantParam), context.params.value(userParam));
    if (!user) {
        requestInput::refuse(404, QStringLiteral("no such user"));
    }
    return *user;
}

// Reads sessions, records and servers from the stores at the time of the call, so handlers call it
// after their change to answer with the new state. The account's own fields come from the user
// passed in, which must therefore be current and carry its id.
QJsonObject ScenarioApi::describeUser(const User &user) {
    // Taken once, so that "expired" and "activeSessions" are judged at the same moment.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QJsonArray servers;
    for (const QString &address : m_stores.servers.addressesEnabledFor(user.id)) {
        servers.append(address);
    }
    return QJsonObject{
        {QStringLiteral("tenantCode"), user.tenantCode},
        {QStringLiteral("username"), user.username},
        {QStringLiteral("vpnEnabled"), user.vpnEnabled},
        {QStringLiteral("expired"), user.isExpired(now)},
        {QStringLiteral("expiresAt"),
         user.expiresAt ? QJsonValue(seedFormat::formatTimestamp(*user.expiresAt)) : QJsonValue()},
        {QStringLiteral("connectCount"), user.connectCount},
        {QStringLiteral("connectLimit"), user.connectLimit},
        {QStringLiteral("servers"), servers},
        {QStringLiteral("activeSessions"), m_stores.sessions.activeCount(user.id, now)},
        {QStringLiteral("records"), m_stores.records.count(user.id)},
    };
}

HttpResponse ScenarioApi::showUser(const RouteContext &context) {
    return envelope::ok(describeUser(userOf(context)));
}

// Creates the account or changes the members given. Whatever can be refused is checked before the
// transaction opens, so a refused request writes nothing.
HttpResponse ScenarioApi::setUser(const RouteContext &context) {
    StrictJsonObject body = requestInput::bodyOrEmpty(context);
    const UserChanges changes = seedFormat::readUserChanges(body, QDateTime::currentDateTimeUtc());
    requestInput::finish(body);
    User user = m_stores.users.find(context.params.value(tenantParam), context.params.value(userParam))
                    .value_or(User{});
    // An id of 0 stands for "not found" here. The name comes from the path, not the body, and the
    // limit of 1 is the same default that parseSeed() uses; applyTo() may replace it below.
    if (user.id == 0) {
        if (!changes.password) {
            requestInput::refuse(400, QStringLiteral("a new user needs a \"password\""));
        }
        user.tenantCode = context.params.value(tenantParam);
        user.username = context.params.value(userParam);
        user.connectLimit = 1;
    }
    // Addresses are turned into ids up front, so that one unknown address refuses the whole
    // request before the old server list is dropped.
    QList<qint64> serverIds;
    for (const QString &address : changes.servers.value_or(QStringList())) {
        const std::optional<qint64> id = m_stores.servers.idOf(address);
        if (!id) {
            requestInput::refuse(400, QStringLiteral("unknown server \"%1\"").arg(address));
        }
        serverIds.append(*id);
    }
    changes.applyTo(user);
    if (changes.password) {
        // A new password is hashed with the iteration count kept in the stores, not the default of
        // Seed. load() throws when the settings are missing, which also stops the change before
        // anything is saved.
        const BackendSettings settings = BackendSettings::load(m_stores);
        user.passwordHash = passwordHash::create(*changes.password, settings.passwordIterations);
    }
    Transaction transaction(m_stores.db);
    // A new account gets its id here; enabling servers and describeUser() below both depend on it.
    user.id = m_stores.users.save(user);
    // A given list replaces the old one: ["a"] leaves only "a" and [] leaves none. An absent list
    // changes nothing, so a new account is given no servers here, unlike a seed user without a
    // list, who gets them all.
    if (changes.servers) {
        m_stores.servers.disableAll(user.id);
        for (qint64 serverId : serverIds) {
            m_stores.servers.enable(user.id, serverId);
        }
    }
    transaction.commit();
    return envelope::ok(describeUser(user));
}

HttpResponse ScenarioApi::revokeSessions(const RouteContext &context) {
    const User user = userOf(context);
    m_stores.sessions.revokeAll(user.id);
    return envelope::ok(describeUser(user));
}

HttpResponse ScenarioApi::expireSessions(const RouteContext &context) {
    const User user = userOf(context);
    m_stores.sessions.expireAll(user.id, QDateTime::currentDateTimeUtc());
    return envelope::ok(describeUser(user));
}

HttpResponse ScenarioApi::addRecord(const RouteContext &context) {
    // The user is looked up before the body is read, so an unknown account answers 404 even when
    // the body is bad too.
    const User user = userOf(context);
    StrictJsonObject body = requestInput::body(context);
    const std::optional<AccountRecord> record = seedFormat::readRecord(body);
    requestInput::finish(body);
    // record has a value here: readRecord() returns none only for an object that has failed, and
    // finish() has refused that already.
    m_stores.records.add(user.id, *record);
    return envelope::ok(describeUser(user));
}

HttpResponse ScenarioApi::saveServer(const RouteContext &context) {
    StrictJsonObject body = requestInput::body(context);
    const std::optional<Server> server = seedFormat::readServer(body);
    const std::optional<QJsonArray> users = body.array(QStringLiteral("users"), Presence::Optional);
    requestInput::finish(body);
    QList<qint64> userIds;
    // No "users" member means every account that exists now; an empty list saves the server
    // without enabling it for anyone.
    if (!users) {
        userIds = m_stores.users.allIds();
    }
    for (const QJsonValue &entry : users.value_or(QJsonArray())) {
        // toObject() gives an empty object for an entry of another type, so the reads below are
        // harmless and the isObject() test can wait. Wrong type, unknown member and unknown user
        // all end in the same message.
        StrictJsonObject object(entry.toObject());
        const QString tenantCode = object.text(QStringLiteral("tenantCode")).value_or(QString());
        const QString username = object.text(QStringLiteral("username")).value_or(QString());
        const std::optional<User> user = m_stores.users.find(tenantCode, username);
        QString error;
        if (!entry.isObject() || !object.finish(&error) || !user) {
            requestInput::refuse(
                400, QStringLiteral("\"users\" must list existing users as {\"tenantCode\", \"username\"}"));
        }
        userIds.append(user->id);
    }
    Transaction transaction(m_stores.db);
    const qint64 serverId = m_stores.servers.save(*server);
    // Only adds access: accounts that are not in the list are not disabled here.
    for (qint64 userId : std::as_const(userIds)) {
        m_stores.servers.enable(userId, serverId);
    }
    transaction.commit();
    return envelope::ok();
}

HttpResponse ScenarioApi::removeServer(const RouteContext &context) {
    if (!m_stores.servers.remove(context.params.value(QStringLiteral("server")))) {
        requestInput::refuse(404, QStringLiteral("no such server"));
    }
    return envelope::ok();
}

HttpResponse ScenarioApi::addFault(const RouteContext &context) {
    requestInput::body(context); // refuses anything but one JSON object
    QString error;
    // The body is parsed a second time because FaultPlan::read() takes a plain QJsonObject. After
    // the check above, object() cannot be empty merely because the body was not an object.
    std::optional<FaultPlan::Fault> fault =
        FaultPlan::read(QJsonDocument::fromJson(context.request.body).object(), &error);
    if (!fault) {
        requestInput::refuse(400, error);
    }
    m_faults.add(std::move(*fault));
    return envelope::ok(m_faults.pending());
}

HttpResponse ScenarioApi::listFaults(const RouteContext &) {
    return envelope::ok(m_faults.pending());
}

HttpResponse ScenarioApi::clearFaults(const RouteContext &) {
    m_faults.clear();
    return envelope::ok();
}

HttpResponse ScenarioApi::listRequests(const RouteContext &context) {
    StrictQuery query = requestInput::query(context);
    // An absent path and an empty one both give an empty filter, for which the journal returns
    // every entry.
    const QString path = query.has(QStringLiteral("path"))
                             ? query.text(QStringLiteral("path"), 2048).value_or(QString())
                             : QString();
    requestInput::finish(query);
    return envelope::ok(m_journal.entries(path.toUtf8()));
}

HttpResponse ScenarioApi::clearRequests(const RouteContext &) {
    m_journal.clear();
    return envelope::ok();
}

HttpResponse ScenarioApi::listUploads(const RouteContext &) {
    QJsonArray list;
    for (const LogUpload &upload : m_stores.uploads.all()) {
        QJsonObject entry{
            {QStringLiteral("receivedAt"), seedFormat::formatTimestamp(upload.receivedAt)},
            {QStringLiteral("logStr"), upload.logStr},
            {QStringLiteral("version"), upload.version},
            {QStringLiteral("osType"), upload.osType},
            {QStringLiteral("clientId"), upload.clientId},
            {QStringLiteral("osDetail"), upload.osDetail},
            {QStringLiteral("username"), upload.username},
            {QStringLiteral("tokenSent"), upload.tokenSent},
            {QStringLiteral("account"), QJsonValue()},
        };
        // "account" starts as null and insert() replaces it when the upload has a user id that
        // still resolves. The key is therefore present in each entry, also for uploads without an
        // account or whose account is gone.
        if (upload.userId) {
            if (const std::optional<User> user = m_stores.users.findById(*upload.userId)) {
                entry.insert(QStringLiteral("account"),
                             QJsonObject{{QStringLiteral("tenantCode"), user->tenantCode},
                                         {QStringLiteral("username"), user->username}});
            }
        }
        list.append(entry);
    }
    return envelope::ok(list);
}
