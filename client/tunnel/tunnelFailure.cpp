/*
 * Turns what went wrong on the way to a tunnel into one TunnelFailure, and that into the text the
 * user reads. Three mappings cover the sources: a link cause, the code of a host event and the
 * code of an error reply. What they don't single out ends in a general value, so callers get a
 * reason for any input.
 */
#include "tunnelFailure.h"

#include "channelNames.h"

namespace names = channel::names;

QString failureText(TunnelFailure failure) {
    switch (failure) {
    case TunnelFailure::HostAbsent:
        return QStringLiteral("VPN服务未运行");
    case TunnelFailure::NoAccess:
        return QStringLiteral("无权使用本机的VPN服务，请联系本机管理员将您加入orbisgate组");
    case TunnelFailure::HostUntrusted:
        return QStringLiteral("本机的VPN服务不可信，请联系本机管理员");
    case TunnelFailure::HostBusy:
        return QStringLiteral("VPN服务正忙，请稍后再试");
    case TunnelFailure::OwnedByAnotherUser:
        return QStringLiteral("VPN已被本机其他用户占用");
    case TunnelFailure::ProfileRefused:
        return QStringLiteral("服务器配置被拒绝");
    case TunnelFailure::CredentialsRefused:
        return QStringLiteral("用户名或密码无效");
    case TunnelFailure::AuthFailed:
        return QStringLiteral("VPN认证失败");
    case TunnelFailure::ServerUnreachable:
        return QStringLiteral("无法连接到服务器");
    case TunnelFailure::ServerNotTrusted:
        return QStringLiteral("服务器证书未通过验证");
    case TunnelFailure::TimedOut:
        return QStringLiteral("服务器响应超时");
    case TunnelFailure::Dropped:
        return QStringLiteral("VPN连接已断开");
    case TunnelFailure::Failed:
        // Leaves the switch for the general text below. With no default label, a compiler that
        // checks enum switches can point out a new failure that has no text here.
        break;
    }
    return QStringLiteral("VPN连接失败");
}

TunnelFailure failureFromLinkCause(LinkCause cause) {
    switch (cause) {
    case LinkCause::AccessRefused:
        return TunnelFailure::NoAccess;
    case LinkCause::UntrustedPeer:
        return TunnelFailure::HostUntrusted;
    // These five causes give the user one message: a host that answers badly (BadReply) reads the
    // same as none at all (NoHost).
    case LinkCause::NoHost:
    case LinkCause::Closed:
    case LinkCause::NoReply:
    case LinkCause::BadReply:
    case LinkCause::NotSent:
        break;
    }
    return TunnelFailure::HostAbsent;
}

TunnelFailure failureFromEventCode(const QString &code) {
    // Codes are compared whole and case-sensitively.
    if (code == names::kAuthFailed)
        return TunnelFailure::AuthFailed;
    if (code == names::kProfileRefused)
        return TunnelFailure::ProfileRefused;
    if (code == names::kServerUnreachable)
        return TunnelFailure::ServerUnreachable;
    if (code == names::kServerNotTrusted)
        return TunnelFailure::ServerNotTrusted;
    if (code == names::kTimedOut)
        return TunnelFailure::TimedOut;
    if (code == names::kDropped)
        return TunnelFailure::Dropped;
    return TunnelFailure::Failed;
}

TunnelFailure failureFromReplyCode(const QString &code) {
    // Both codes mean trying again later may work, so they share one reason.
    if (code == names::kBusy || code == names::kShuttingDown)
        return TunnelFailure::HostBusy;
    if (code == names::kNotOwner)
        return TunnelFailure::OwnedByAnotherUser;
    // The reply code alone decides this, whichever argument the host objected to.
    if (code == names::kInvalidArgument)
        return TunnelFailure::CredentialsRefused;
    return TunnelFailure::Failed;
}
