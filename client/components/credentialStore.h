#pragma once
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// Coroutines here take their arguments by value: they outlive the caller's temporaries.
// The secure credential store (the Secret Service on Linux, the Keychain on macOS). There is no
// plaintext fallback: when no keychain is usable, reads find nothing and writes fail, and the
// failure goes to the console only.
class CredentialStore {
public:
    static void use(const QString &service);
    // Opens the secret service's session ahead of the first read, while the window is being
    // built: a process's first job costs the library's loading, round trips and a key exchange,
    // the later ones only their own round trip. Its answer is dropped; a failure shows on the read.
    static void warmUp();

    // Completes with the stored text, or nothing when there is none or no keychain is usable.
    static QCoro::Task<std::optional<QString>> read(QString key);
    // Completes with whether the text was stored.
    static QCoro::Task<bool> write(QString key, QString value);
    // Completes with whether no text is stored under the key any more (also when there was none).
    static QCoro::Task<bool> remove(QString key);
};
