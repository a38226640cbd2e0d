/*
 * Opens one SQLite file through Qt SQL, creates its tables, and wraps statements and transactions
 * so that their failures surface as StoreError. open() has to succeed before a Statement or
 * Transaction is built on the Database, because both work through its connection. A Statement is
 * prepared on construction, then bound, executed and read row by row. The conversion helpers at
 * the end fix the storage format: NULL for an absent integer, milliseconds since the epoch for a
 * time.
 */
#include "database.h"

#include <QLoggingCategory>
#include <QSqlError>
#include <QTimeZone>
#include <QUuid>

namespace {

// Runs on every open, so each entry must tolerate an existing file. IF NOT EXISTS also means that
// editing a column list here does not alter a table already on disk. uploads.user_id has no
// foreign key, so an upload outlives its user.
const char *const schema[] = {
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS users ("
    " id INTEGER PRIMARY KEY, tenant_code TEXT NOT NULL, username TEXT NOT NULL,"
    " password_hash TEXT NOT NULL, vpn_enabled INTEGER NOT NULL, expires_at INTEGER,"
    " connect_count INTEGER NOT NULL, connect_limit INTEGER NOT NULL,"
    " UNIQUE (tenant_code, username))",
    "CREATE TABLE IF NOT EXISTS servers ("
    " id INTEGER PRIMARY KEY, server TEXT NOT NULL UNIQUE, area TEXT NOT NULL, bandwidth TEXT NOT NULL,"
    " remark TEXT NOT NULL, sn TEXT NOT NULL, security TEXT NOT NULL, ca_certificate TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS user_servers ("
    " user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " server_id INTEGER NOT NULL REFERENCES servers(id) ON DELETE CASCADE,"
    " PRIMARY KEY (user_id, server_id))",
    "CREATE TABLE IF NOT EXISTS sessions ("
    " token_hash BLOB PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " created_at INTEGER NOT NULL, expires_at INTEGER NOT NULL, revoked INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX IF NOT EXISTS sessions_by_user ON sessions (user_id)",
    "CREATE TABLE IF NOT EXISTS records ("
    " id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " time INTEGER NOT NULL, os_type TEXT NOT NULL, src_ip TEXT NOT NULL, describe TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS records_by_user ON records (user_id, time DESC, id DESC)",
    "CREATE TABLE IF NOT EXISTS uploads ("
    " id INTEGER PRIMARY KEY, received_at INTEGER NOT NULL, log_str TEXT NOT NULL, version TEXT NOT NULL,"
    " os_type TEXT NOT NULL, client_id TEXT NOT NULL, os_detail TEXT NOT NULL, username TEXT NOT NULL,"
    " token_sent INTEGER NOT NULL, user_id INTEGER)",
    "CREATE TABLE IF NOT EXISTS version_policies ("
    " os_type TEXT PRIMARY KEY, last_version TEXT NOT NULL, minimum_version TEXT NOT NULL,"
    " content TEXT NOT NULL, content_en TEXT NOT NULL, file_url TEXT NOT NULL,"
    " enable_fixed INTEGER, notify_fixed INTEGER)",
};

// Children before parents, so that clear() never trips a foreign key.
const char *const tables[] = {"sessions", "records", "user_servers",     "uploads",
                              "servers",  "users",   "version_policies", "meta"};

} // namespace

// Qt registers connections by name for the whole process; the random part lets several Database
// objects exist side by side.
Database::Database()
    : m_name(QStringLiteral("devbackend-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

Database::~Database() {
    m_db.close();
    // removeDatabase() expects no handle to the connection to be left, so the member is emptied
    // first. Statements on this database must be gone by then too.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

bool Database::open(const QString &file, QString *error) {
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    m_db.setDatabaseName(file);
    if (!m_db.open()) {
        *error = QStringLiteral("cannot open the database %1: %2").arg(file, m_db.lastError().text());
        return false;
    }
    // Statement reports by exception but open() by return value, so a failure is translated here.
    try {
        Statement(*this, QStringLiteral("PRAGMA foreign_keys = ON")).exec();
        Statement(*this, QStringLiteral("PRAGMA journal_mode = WAL")).exec();
        // Waits up to 5 seconds for another connection's lock before a statement fails as busy.
        Statement(*this, QStringLiteral("PRAGMA busy_timeout = 5000")).exec();
        createSchema();
    } catch (const StoreError &failure) {
        *error = QString::fromUtf8(failure.what());
        return false;
    }
    return true;
}

// All or nothing: if one statement throws, the Transaction is destroyed uncommitted and rolls the
// others back.
void Database::createSchema() {
    Transaction transaction(*this);
    for (const char *statement : schema) {
        Statement(*this, QString::fromLatin1(statement)).exec();
    }
    transaction.commit();
}

void Database::clear() {
    for (const char *table : tables) {
        // A table name cannot be a bound parameter, so it is concatenated from the fixed list. A
        // table added to the schema needs an entry there as well, or its rows survive.
        Statement(*this, QStringLiteral("DELETE FROM ") + QString::fromLatin1(table)).exec();
    }
}

Statement::Statement(Database &database, const QString &sql) : m_query(database.connection()) {
    if (!m_query.prepare(sql)) {
        throw StoreError("cannot prepare a statement: " + m_query.lastError().text().toStdString());
    }
}

Statement &Statement::bind(const QString &placeholder, const QVariant &value) {
    // A null QString would be stored as NULL; texts are never NULL here, only empty.
    if (value.typeId() == QMetaType::QString && value.toString().isNull()) {
        m_query.bindValue(placeholder, QStringLiteral(""));
    } else {
        // A null integer from nullable() is not a string, so it comes this way and is stored as
        // NULL.
        m_query.bindValue(placeholder, value);
    }
    return *this;
}

Statement &Statement::exec() {
    if (!m_query.exec()) {
        throw StoreError("a statement failed: " + m_query.lastError().text().toStdString());
    }
    return *this;
}

Transaction::Transaction(Database &database) : m_database(database) {
    if (!m_database.connection().transaction()) {
        throw StoreError("cannot begin a transaction: " +
                         m_database.connection().lastError().text().toStdString());
    }
}

// Also runs while an exception unwinds, which is how a throwing statement undoes the earlier ones.
Transaction::~Transaction() {
    if (!m_done) {
        m_database.connection().rollback();
    }
}

void Transaction::commit() {
    if (!m_database.connection().commit()) {
        throw StoreError("cannot commit: " + m_database.connection().lastError().text().toStdString());
    }
    // Set only after success, so a failed commit still leads to a rollback in the destructor.
    m_done = true;
}

// The absent case is a null that keeps its integer type.
QVariant nullable(const std::optional<qint64> &value) {
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<qint64>());
}

qint64 toEpochMs(const QDateTime &time) {
    return time.toMSecsSinceEpoch();
}

// Restores the instant in UTC, whatever zone the stored time had: 0 becomes 1970-01-01 00:00 UTC.
QDateTime fromEpochMs(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
}
