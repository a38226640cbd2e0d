/*
 * Builds the wording of each refusal from two halves: what is wrong, and a closing request made by
 * askFor or withoutIt. Callers get the text whole and add no advice of their own. The functions
 * hold no state and are inline because they are defined in a header, where several source files
 * including it would otherwise each define them and fail to link.
 */
#pragma once

#include <QString>

// The reasons a refused profile gives, worded so that a user can pass them on to the company's
// help desk: what the profile asks for, why this client does not do it, and what to ask for.
namespace refusalReason {

// Starts with the semicolon and has no full stop, so it must come last. what is a noun phrase with
// its article, as in "a client profile".
inline QString askFor(const QString &what) {
    return QStringLiteral("; ask your company's help desk for %1").arg(what);
}

// Fits only where the profile would still work once the setting is gone; where something has to
// take its place, the reasons below call askFor with that instead.
inline QString withoutIt() {
    return askFor(QStringLiteral("a profile without it"));
}

// name is the bare block name: "ca" gives "<ca> ... </ca>", as the single arg call fills both
// places.
inline QString separateFile(const QString &name) {
    return QStringLiteral("the profile names a separate file, while this app needs a single-file "
                          "profile with the file's content inside it (<%1> ... </%1>)")
               .arg(name) +
           askFor(QStringLiteral("a profile with it inline"));
}

inline QString runsProgram() {
    return QStringLiteral("the profile asks to run a program, which this client never does as root") +
           withoutIt();
}

inline QString loadsCode() {
    return QStringLiteral("the profile asks to load code into openvpn (a plugin or a crypto provider), "
                          "which this client never does as root") +
           withoutIt();
}

inline QString serverOnly() {
    return QStringLiteral("it is a setting for an OpenVPN server, not for a client, so this file may be "
                          "the server's own configuration") +
           askFor(QStringLiteral("the client profile"));
}

inline QString command() {
    return QStringLiteral("it is a one-off openvpn command, not a setting of a connection") +
           askFor(QStringLiteral("a client profile"));
}

inline QString unknownOption() {
    return QStringLiteral("OpenVPN 2.6, which this app runs, does not know this option, so the profile "
                          "may be meant for another VPN program or a newer OpenVPN") +
           askFor(QStringLiteral("a profile for OpenVPN 2.6"));
}

// what opens the sentence, so it has to be a full clause that ", which would take ..." can follow.
// weakens is built the same way.
inline QString bypass(const QString &what) {
    return QStringLiteral("%1, which would take the tunnel out of this client's hands").arg(what) +
           withoutIt();
}

inline QString tapDevice() {
    return QStringLiteral("the profile asks for a tap (Ethernet bridge) device, while this app makes "
                          "a tun device") +
           askFor(QStringLiteral("a profile with \"dev tun\""));
}

// Does not suggest putting the content inline as separateFile does, because credentials inside the
// profile are refused too, by credentialsInProfile.
inline QString credentialsFile() {
    return QStringLiteral("it reads the user name and password from a file, while this app asks for them "
                          "itself") +
           withoutIt();
}

inline QString credentialsInProfile() {
    return QStringLiteral("the profile holds a user name and password, while this app asks for them "
                          "itself") +
           withoutIt();
}

inline QString smartCard() {
    return QStringLiteral("it needs a smart card or a system certificate store, which this app does not "
                          "use") +
           withoutIt();
}

// Asks for the key inline, since a profile merely without this setting would be left with no
// private key.
inline QString externalKey() {
    return QStringLiteral("the private key is meant to come from another program, which this app does "
                          "not offer") +
           askFor(QStringLiteral("a profile with the key inline (<key> ... </key>)"));
}

inline QString staticKey() {
    return QStringLiteral("static-key mode is not supported") + withoutIt();
}

// The request is about the key and not the setting: the same profile is welcome once its key has
// no passphrase.
inline QString keyPassphrase() {
    return QStringLiteral("the private key is protected by a passphrase, which this app cannot enter") +
           askFor(QStringLiteral("a profile whose key has no passphrase"));
}

inline QString weakens(const QString &what) {
    return QStringLiteral("%1, which would weaken the tunnel").arg(what) + withoutIt();
}

inline QString ownAddress() {
    return QStringLiteral("the profile sets this computer's tunnel address itself, while this app takes "
                          "it from the server") +
           askFor(QStringLiteral("a profile where the server assigns the address (\"client\" or \"pull\")"));
}

// what lands in parentheses, so a short remark fits here, unlike the clause that bypass and
// weakens need.
inline QString removed(const QString &what) {
    return QStringLiteral("OpenVPN 2.6 no longer reads it (%1)").arg(what) +
           askFor(QStringLiteral("a profile for OpenVPN 2.6"));
}

} // namespace refusalReason
