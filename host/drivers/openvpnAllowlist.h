#pragma once

#include <QString>
#include <QStringList>

// What the host lets through from an untrusted client profile: directives that shape the
// connection, the crypto (above a floor), MTU, routes and DNS. Nothing that runs a
// command, loads code, reads or writes a local file, or touches the management interface.
struct DirectiveVerdict {
    enum class Action { Keep, Drop, Refuse };
    Action action = Action::Refuse;
    QStringList words; // what to write (Keep); may differ from the input, e.g. a capped verb
    QString reason;    // why (Refuse)
};

// words[0] is the directive name, without a leading "--".
DirectiveVerdict judgeDirective(const QStringList &words);

// Tags allowed as inline blocks (<ca>...</ca>); "connection" is handled by the parser.
bool isAllowedInlineBlock(const QString &tag);
