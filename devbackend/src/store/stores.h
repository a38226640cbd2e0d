#pragma once

#include "database.h"
#include "policyStore.h"
#include "recordStore.h"
#include "serverStore.h"
#include "sessionStore.h"
#include "uploadStore.h"
#include "userStore.h"

// The stores over one database, handed together to the parts that answer requests.
struct Stores {
    explicit Stores(Database &database)
        : db(database), users(database), sessions(database), servers(database), records(database),
          uploads(database), policies(database) {}

    Database &db;
    UserStore users;
    SessionStore sessions;
    ServerStore servers;
    RecordStore records;
    UploadStore uploads;
    PolicyStore policies;
};
