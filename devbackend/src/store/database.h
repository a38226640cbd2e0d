#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <stdexcept>

// Thrown when a statement fails; the request that caused it is answered with a 500.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The SQLite file of the data folder. All statements use bound parameters.
class Database {
public:
    Database();
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    bool open(const QString &file, QString *error);
    QSqlDatabase &connection() { return m_db; }
    // Deletes every row of every table (the schema stays); the caller holds the transaction.
    void clear();

private:
    void createSchema();

    QString m_name;
    QSqlDatabase m_db;
};

// A prepared statement; every failure throws StoreError (the values are never part of the message).
class Statement {
public:
    Statement(Database &database, const QString &sql);

    Statement &bind(const QString &placeholder, const QVariant &value);
    Statement &exec();
    bool next() { return m_query.next(); }
    QVariant value(int column) const { return m_query.value(column); }
    int rowsAffected() const { return m_query.numRowsAffected(); }
    qint64 lastInsertId() const { return m_query.lastInsertId().toLongLong(); }

private:
    QSqlQuery m_query;
};

// Rolls back unless commit() was called.
class Transaction {
public:
    explicit Transaction(Database &database);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();

private:
    Database &m_database;
    bool m_done = false;
};

QVariant nullable(const std::optional<qint64> &value);
qint64 toEpochMs(const QDateTime &time);
QDateTime fromEpochMs(qint64 ms);
