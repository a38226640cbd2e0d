#pragma once

#include <QtGlobal>

// The "code" values of the envelope that the client knows.
namespace resultCode {
constexpr qint64 ok = 0;
constexpr qint64 badCredentials = 10022008;
constexpr qint64 vpnNotEnabled = 10022014;
constexpr qint64 userExpired = 10022022;
constexpr qint64 wrongOldPassword = 1600012;
constexpr qint64 sessionInvalid = 500117;
} // namespace resultCode
