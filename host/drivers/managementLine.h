#pragma once

#include <QLatin1StringView>
#include <QString>

#include <optional>

// One line openvpn writes on its management socket.
struct ManagementLine {
    enum class Kind {
        State,          // >STATE:time,NAME,detail,...      name, text = detail
        Hold,           // >HOLD:...                         text
        PasswordNeeded, // >PASSWORD:Need 'realm' ...        realm
        PasswordFailed, // >PASSWORD:Verification Failed: 'realm'
        // >PASSWORD:Need 'HTTP Proxy' username/password (or 'SOCKS Proxy')   realm
        ProxyPasswordNeeded,
        // >PASSWORD:Verification Failed: 'HTTP Proxy' ...   (or 'SOCKS Proxy')   realm
        ProxyPasswordFailed,
        ByteCount, // >BYTECOUNT:in,out                 bytesIn, bytesOut
        Log,       // >LOG:time,flags,message           text = message
        Fatal,     // >FATAL:message                    text
        Info,      // >INFO:message                     text
        Success,   // SUCCESS: message                  text
        Error,     // ERROR: message                    text
        Other,     // any other notification or response line
    };
    Kind kind = Kind::Other;
    QString name;
    QString realm;
    QString text;
    quint64 bytesIn = 0;
    quint64 bytesOut = 0;
};

// The realms in which openvpn asks for a proxy's user name and password.
inline constexpr QLatin1StringView kHttpProxyRealm{"HTTP Proxy"};
inline constexpr QLatin1StringView kSocksProxyRealm{"SOCKS Proxy"};

inline constexpr qsizetype kMaxManagementLineLength = 16 * 1024;

// Parses one line without its line end; std::nullopt for a line too long or a known
// notification that is malformed.
std::optional<ManagementLine> parseManagementLine(const QString &line);

// A management command argument in double quotes with \ and " escaped; std::nullopt when
// the text holds a line break or another control character, which no quoting survives.
std::optional<QString> quoteManagementArgument(const QString &text);
