#pragma once
#include <QObject>

#include <chrono>
#include <functional>

// Writes to the credential and preference stores still under way. Stopping the client waits for
// them, so that a sign-in's saved session is not lost to a close or a SIGTERM right after it.
namespace PendingSaves {

// Held for as long as one save is under way.
class Hold {
public:
    Hold();
    ~Hold();
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;
};

int count();

// Runs `then` once no save is under way (checked on a later turn of the event loop, so a save
// that starts the next one in a chain keeps it waiting), or once `limit` has passed.
void whenDrained(std::chrono::milliseconds limit, std::function<void()> then);

} // namespace PendingSaves
