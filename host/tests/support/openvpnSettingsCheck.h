#pragma once

// openvpn's reading of a config held against its reading of a baseline: which settings moved,
// and which of them no profile may ever move.

#include "openvpnReading.h"

#include <QList>

// "connection[3].proto" -> "connection.proto": the name a setting has in every entry.
QString generalSettingName(const QString &setting);

// A pattern names one setting by its general name, or a prefix of names when it ends in '*'.
bool matchesSettingPattern(const QString &pattern, const QString &general);

// What decides which programs run, which code loads, which files are read or written and
// where the credentials come from.
bool isNeverChanged(const QString &general);

struct SettingChange {
    QString name;    // as openvpn printed it, "connection[1].remote"
    QString general; // generalSettingName(name)
    QStringList value;
    QStringList before; // the baseline's (a connection entry's: the baseline's first entry's)
    QString describe() const;
};

// Every setting whose values differ from the baseline's.
QList<SettingChange> settingChanges(const OpenvpnSettings &settings, const OpenvpnSettings &baseline);
