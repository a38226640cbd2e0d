#pragma once

#include "database.h"
#include "model.h"

// The version policy of each platform ("macos", "linux"), and the backend's own settings.
class PolicyStore {
public:
    explicit PolicyStore(Database &database) : m_db(database) {}

    std::optional<VersionPolicy> versionPolicy(const QString &osType);
    void setVersionPolicy(const QString &osType, const VersionPolicy &policy);

    std::optional<QString> setting(const QString &key);
    void setSetting(const QString &key, const QString &value);

private:
    Database &m_db;
};
