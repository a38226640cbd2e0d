#pragma once

#include "openvpnDirectiveVerdict.h"

// Options whose verdict depends on their arguments, each judged whole (words[0] is the name):
// the option table points at these.
DirectiveVerdict judgeDevice(const QStringList &words);       // dev, dev-type
DirectiveVerdict judgeScriptHook(const QStringList &words);   // up, down
DirectiveVerdict judgeSetenv(const QStringList &words);       // setenv, setenv opt
DirectiveVerdict judgeNcpCiphers(const QStringList &words);   // ncp-ciphers
DirectiveVerdict judgeNsCertType(const QStringList &words);   // ns-cert-type
DirectiveVerdict judgeCompression(const QStringList &words);  // comp-lzo, compress
DirectiveVerdict judgeAuthUserPass(const QStringList &words); // auth-user-pass
DirectiveVerdict judgeFileOption(const QStringList &words);   // ca, cert, key, tls-auth, ...
DirectiveVerdict judgeMode(const QStringList &words);         // mode
DirectiveVerdict judgeUdpMtu(const QStringList &words);       // udp-mtu

// The note of a dropped option.
DirectiveVerdict dropDirective(const QString &what, const QString &why);
