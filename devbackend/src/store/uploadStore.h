/*
 * Appends log uploads to the database and lists them in insertion order.
 */
#pragma once

#include "database.h"
#include "model.h"

#include <QList>

class UploadStore {
public:
    explicit UploadStore(Database &database) : m_db(database) {}

    void add(const LogUpload &upload);
    QList<LogUpload> all();

private:
    Database &m_db;
};
