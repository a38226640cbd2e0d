#pragma once

#include <QString>
#include <QStringList>

// What the host does with one directive of an untrusted client profile. Every option openvpn 2.6
// reads has a verdict in the option table (openvpnOptionTable.cpp): kept when it only shapes the
// connection, the crypto (above a floor), MTU, routes and DNS; kept with a value the host
// chooses; read as the option it stands for; dropped with a note when it changes nothing the
// host controls; refused with a reason a user can pass on to the help desk. Nothing that runs a
// command, loads code, reads or writes a local file or touches the management interface is ever
// written back. Notes name options, never their values.
struct DirectiveVerdict {
    enum class Action { Keep, Drop, Refuse };
    Action action = Action::Refuse;
    QStringList words; // what to write (Keep); may differ from the input, e.g. a capped verb
    QString reason;    // why (Refuse)
    QString note;      // what was dropped or converted and why (Drop, and Keep when converted)
};

// words[0] is the directive name, without a leading "--".
DirectiveVerdict judgeDirective(const QStringList &words);

// Why an inline <tag> block cannot be taken; empty for the blocks the host reads.
QString inlineBlockRefusal(const QString &tag);

// The refusal of a directive, in the words every refusal uses.
DirectiveVerdict refuseDirective(const QString &name, const QString &why);
