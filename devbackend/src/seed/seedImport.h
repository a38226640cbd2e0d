#pragma once

#include "seedFormat.h"
#include "store/stores.h"

// The settings a seed fixes for the life of its data folder.
struct BackendSettings {
    int passwordIterations = 0;
    qint64 sessionLifetimeSeconds = 0;

    static BackendSettings load(Stores &stores);
};

namespace seedImport {

bool isSeeded(Stores &stores);
// Writes the seed into empty stores (the passwords hashed) and marks them seeded; the caller holds
// the transaction.
void writeSeed(const Seed &seed, Stores &stores);
// The same in a transaction of its own.
void importSeed(const Seed &seed, Stores &stores);

} // namespace seedImport
