#pragma once

#include <QString>
#include <QStringList>

// What the host lets through from an untrusted client profile: directives that shape the
// connection, the crypto (above a floor), MTU, routes and DNS. Nothing that runs a
// command, loads code, reads or writes a local file, or touches the management interface.
// Options ordinary company profiles carry that change nothing the host controls are dropped
// with a note instead of refusing the profile; notes name options, never their values.
struct DirectiveVerdict {
    enum class Action { Keep, Drop, Refuse };
    Action action = Action::Refuse;
    QStringList words; // what to write (Keep); may differ from the input, e.g. a capped verb
    QString reason;    // why (Refuse)
    QString note;      // what was dropped or converted and why (Drop, and Keep when converted)
};

// words[0] is the directive name, without a leading "--".
DirectiveVerdict judgeDirective(const QStringList &words);

// The refusal of a directive, in the words every refusal uses.
DirectiveVerdict refuseDirective(const QString &name, const QString &why);
