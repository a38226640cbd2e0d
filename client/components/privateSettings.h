#pragma once
#include <QSettings>

#include <sys/types.h>

// QSettings whose file only the user can read and write: the preferences hold the account name,
// the chosen server and the local log. Every write (the ones QSettings makes by itself on the
// event loop, an explicit sync and the last one on destruction) happens under umask 077, then the
// file is made at most 0600 and its folder at most 0700; a mode that is already stricter is kept.
class PrivateSettings : public QSettings {
public:
    PrivateSettings(const QString &organization, const QString &application);
    ~PrivateSettings() override;

    void syncPrivately();

protected:
    bool event(QEvent *event) override;

private:
    // At most 0600, and no more than the file allows now.
    mode_t fileModeLimit() const;
    void tighten(mode_t fileLimit) const;
};
