/*
 * Translates the client's texts into Chinese or English and keeps the choice of language. kTable
 * is the one source: it is turned into a hash per language code, and Language::trans() looks a
 * text up in the hash that Language::lang names. The Chinese text is the key in both, so callers
 * pass it whichever language is shown. LanguageModel sets Language::lang from the stored
 * preference or the system locale, and switches it on request. Both paths emit changed() last, so
 * a listener that reads Language::lang then gets the new language.
 */
#include "Language.h"

#include "components/async.h"
#include "components/preferenceKeys.h"
#include "components/preferenceStore.h"

#include <QJSEngine>
#include <QLocale>
#include <QPair>

namespace {
// The two codes serve as keys of the hash, as values of Language::lang and as the text stored
// under kLocale, and kZh is also searched for in the system locale. If a code changed, a choice
// stored earlier would no longer be recognised and loadLocaleSettings() would take kZh.
const QString kZh = QStringLiteral("zh");
const QString kEn = QStringLiteral("en");

// (Chinese source text, English text), in table order.
const QPair<QString, QString> kTable[] = {
    {QStringLiteral("面向未来的网络"), QStringLiteral("NetworkForFuture")},
    {QStringLiteral("总部分支 敏捷互联"), QStringLiteral("Headquarters Branch Agile Internet")},
    {QStringLiteral("用户名"), QStringLiteral("Username")},
    {QStringLiteral("请输入用户名"), QStringLiteral("Please Input Username")},
    {QStringLiteral("密码"), QStringLiteral("Password")},
    {QStringLiteral("请输入密码"), QStringLiteral("Please input Password")},
    {QStringLiteral("企业码"), QStringLiteral("Enterprise code")},
    {QStringLiteral("请输入企业码"), QStringLiteral("Please input Enterprise code")},
    {QStringLiteral("记住密码"), QStringLiteral("Remember Password")},
    {QStringLiteral("登录"), QStringLiteral("Log in")},
    {QStringLiteral("登录即代表同意"), QStringLiteral("By logging in you agree")},
    {QStringLiteral("隐私政策与权限详情说明"),
     QStringLiteral("Privacy Policy And Permission Details Statement")},
    {QStringLiteral("连接时间"), QStringLiteral("Connection time")},
    {QStringLiteral("下载速率"), QStringLiteral("DOWNLOAD")},
    {QStringLiteral("上传速率"), QStringLiteral("UPLOAD")},
    {QStringLiteral("上行"), QStringLiteral("UP")},
    {QStringLiteral("下行"), QStringLiteral("DOWN")},
    {QStringLiteral("连接"), QStringLiteral("Connect")},
    {QStringLiteral("连接中"), QStringLiteral("Connecting")},
    {QStringLiteral("断开"), QStringLiteral("Disconnect")},
    {QStringLiteral("断开中"), QStringLiteral("Disconnecting")},
    {QStringLiteral("内网连接状态"), QStringLiteral("Status")},
    {QStringLiteral("已连接"), QStringLiteral("Connected")},
    {QStringLiteral("未连接"), QStringLiteral("Disconnected")},
    {QStringLiteral("连接成功"), QStringLiteral("Connection succeeded")},
    {QStringLiteral("退出登录"), QStringLiteral("Sign out")},
    {QStringLiteral("修改密码"), QStringLiteral("Change password")},
    {QStringLiteral("版本号"), QStringLiteral("Version")},
    {QStringLiteral("原密码"), QStringLiteral("Old password")},
    {QStringLiteral("新密码"), QStringLiteral("New password")},
    {QStringLiteral("重复密码"), QStringLiteral("Repeat password")},
    {QStringLiteral("原密码错误"), QStringLiteral("The original password is wrong")},
    {QStringLiteral("修改"), QStringLiteral("Change")},
    {QStringLiteral("格式为数字或字母6到8位"), QStringLiteral("Format as numbers or letters 6 to 8 digits")},
    {QStringLiteral("密码不一致"), QStringLiteral("Password does not match")},
    {QStringLiteral("自动连接"), QStringLiteral("Auto connect")},
    {QStringLiteral("用户名密码或企业码错误"),
     QStringLiteral("Incorrect username, password or enterprise code")},
    {QStringLiteral("VPN配置未开启"), QStringLiteral("VPN configuration is not enabled")},
    {QStringLiteral("未知错误"), QStringLiteral("Unknown mistake")},
    {QStringLiteral("暂无可用服务"), QStringLiteral("No service available")},
    {QStringLiteral("该账号连接数已达最大值，请先退出其他客户端的连接"),
     QStringLiteral("The number of connections of this account has reached the maximum value, please exit "
                    "the connection of other clients first")},
    {QStringLiteral("登录失效"), QStringLiteral("Login invalid")},
    {QStringLiteral("修改成功,请重新登录"),
     QStringLiteral("The modification is successful, please log in again")},
    {QStringLiteral("发现新版本"), QStringLiteral("New version found")},
    {QStringLiteral("立即更新"), QStringLiteral("Update immediately")},
    {QStringLiteral("下载失败"), QStringLiteral("Download failed")},
    {QStringLiteral("安装失败"), QStringLiteral("Installation failed")},
    {QStringLiteral("content"), QStringLiteral("contentEn")},
    {QStringLiteral("VPN用户已到期"), QStringLiteral("VPN user has expired")},
    {QStringLiteral("网络竟然崩溃了"), QStringLiteral("The network crashed")},
    {QStringLiteral("网络探测"), QStringLiteral("Network probe")},
    {QStringLiteral("日志"), QStringLiteral("Log")},
    {QStringLiteral("日志详情"), QStringLiteral("Log Details")},
    {QStringLiteral("上报日志"), QStringLiteral("Report Log")},
    {QStringLiteral("账号记录"), QStringLiteral("Account records")},
    {QStringLiteral("暂无记录"), QStringLiteral("No records")},
    // Names that screen readers speak for controls and read-outs that show a glyph or a bare figure.
    {QStringLiteral("菜单"), QStringLiteral("Menu")},
    {QStringLiteral("关闭"), QStringLiteral("Close")},
    {QStringLiteral("返回"), QStringLiteral("Back")},
    {QStringLiteral("显示密码"), QStringLiteral("Show password")},
    {QStringLiteral("隐藏密码"), QStringLiteral("Hide password")},
    {QStringLiteral("处理中"), QStringLiteral("busy")},
    {QStringLiteral("服务器"), QStringLiteral("Server")},
    {QStringLiteral("语言"), QStringLiteral("Language")},
    // Why the tunnel did not come up, or went down.
    {QStringLiteral("VPN服务未运行"), QStringLiteral("VPN service not running")},
    {QStringLiteral("无权使用本机的VPN服务，请联系本机管理员将您加入orbisgate组"),
     QStringLiteral("You may not use this computer's VPN service: ask its administrator to add you to the "
                    "orbisgate group")},
    {QStringLiteral("本机的VPN服务不可信，请联系本机管理员"),
     QStringLiteral("This computer's VPN service cannot be trusted: ask its administrator")},
    // The tunnel's state where it is not connected, connecting or disconnecting.
    {QStringLiteral("正在获取VPN状态"), QStringLiteral("Checking the VPN")},
    {QStringLiteral("无权使用VPN服务"), QStringLiteral("No access to the VPN service")},
    {QStringLiteral("VPN服务不可信"), QStringLiteral("VPN service not trusted")},
    {QStringLiteral("VPN服务正忙，请稍后再试"),
     QStringLiteral("The VPN service is busy, please try again later")},
    {QStringLiteral("VPN已被本机其他用户占用"),
     QStringLiteral("The VPN is in use by another user of this computer")},
    {QStringLiteral("服务器配置被拒绝"), QStringLiteral("The server's configuration was refused")},
    {QStringLiteral("用户名或密码无效"), QStringLiteral("The username or password is not valid")},
    {QStringLiteral("VPN认证失败"), QStringLiteral("VPN authentication failed")},
    {QStringLiteral("无法连接到服务器"), QStringLiteral("The server cannot be reached")},
    {QStringLiteral("服务器证书未通过验证"), QStringLiteral("The server's certificate was refused")},
    {QStringLiteral("服务器响应超时"), QStringLiteral("The server did not answer in time")},
    {QStringLiteral("VPN连接已断开"), QStringLiteral("The VPN connection dropped")},
    {QStringLiteral("VPN连接失败"), QStringLiteral("The VPN connection failed")},
    // Desktop notifications and the side navigation's start-at-login switch.
    {QStringLiteral("已连接到 %1"), QStringLiteral("Connected to %1")},
    {QStringLiteral("发现新版本 %1"), QStringLiteral("New version %1 is available")},
    {QStringLiteral("开机启动"), QStringLiteral("Start at login")},
    {QStringLiteral("开机启动设置失败"), QStringLiteral("Could not change start at login")},
    // The kill switch in the side navigation, and the state it holds the machine in.
    {QStringLiteral("断网保护"), QStringLiteral("Kill switch")},
    {QStringLiteral("VPN断开时阻止所有流量绕过VPN"),
     QStringLiteral("Stops all traffic outside the VPN, also when the VPN drops")},
    {QStringLiteral("允许访问本地网络"), QStringLiteral("Allow local network")},
    {QStringLiteral("断网保护开启时仍可访问局域网内的设备"),
     QStringLiteral("Keeps devices on your local network reachable while the kill switch is on")},
    {QStringLiteral("下次连接时生效"), QStringLiteral("Applies from the next connect")},
    {QStringLiteral("断网保护已开启，网络将保持关闭直到重新连接"),
     QStringLiteral("Kill switch on: the network stays closed until the tunnel is back")},
    // The one-time code dialog of a server that asks for a second factor.
    {QStringLiteral("需要验证码"), QStringLiteral("Verification code needed")},
    {QStringLiteral("请输入验证码"), QStringLiteral("Enter the code")},
    {QStringLiteral("显示验证码"), QStringLiteral("Show code")},
    {QStringLiteral("隐藏验证码"), QStringLiteral("Hide code")},
    {QStringLiteral("确定"), QStringLiteral("OK")},
    {QStringLiteral("取消"), QStringLiteral("Cancel")},
    // The sign-in dialog of a proxy on the way to the server (its fields' texts are the login form's).
    {QStringLiteral("代理服务器需要登录"), QStringLiteral("Proxy sign-in needed")},
    {QStringLiteral("%1 代理 %2 需要用户名和密码"),
     QStringLiteral("The %1 proxy %2 asks for a user name and password")},
    {QStringLiteral("代理服务器拒绝了用户名或密码"),
     QStringLiteral("The proxy refused the user name or password")},
    {QStringLiteral("记住用户名和密码"), QStringLiteral("Remember the user name and password")},
    {QStringLiteral("用户名不能超过255字节"), QStringLiteral("The user name can be at most 255 bytes")},
    {QStringLiteral("用户名不能包含控制字符"),
     QStringLiteral("The user name cannot contain control characters")},
    {QStringLiteral("密码不能超过255字节"), QStringLiteral("The password can be at most 255 bytes")},
    {QStringLiteral("密码不能包含控制字符"),
     QStringLiteral("The password cannot contain control characters")},
};
} // namespace

// Fills both hashes in one pass, so they have the same keys. The row for "用户名" gives "用户名" under
// zh and "Username" under en. insert() replaces an existing value, so if a Chinese text stood in
// two rows, the later English text would win.
QHash<QString, QHash<QString, QString>> Language::_setTemp() {
    QHash<QString, QString> zh;
    QHash<QString, QString> en;
    for (const auto &[chinese, english] : kTable) {
        // Chinese maps to itself instead of skipping the lookup, so a text without a row comes out
        // empty in both languages.
        zh.insert(chinese, chinese);
        en.insert(chinese, english);
    }
    return {{kZh, zh}, {kEn, en}};
}

// The hash is built on the first call and not changed afterwards. Each call returns the same
// object, which trans() relies on when it compares iterators from two calls.
const QHash<QString, QHash<QString, QString>> &Language::_temp() {
    static const QHash<QString, QHash<QString, QString>> temp = _setTemp();
    return temp;
}

// With lang "en", "登录" gives "Log in". The match is exact, so a new text needs its row in kTable
// first, and a text with a placeholder such as "已连接到 %1" must be translated before %1 is filled
// in.
QString Language::trans(const QString &text) {
    const auto table = _temp().constFind(lang);
    // Reached when Language::lang is neither code; the result is then empty for any text.
    if (table == _temp().cend()) {
        return {};
    }
    // value() gives an empty QString for an unknown key, not the key itself.
    return table->value(text);
}

LanguageModel::LanguageModel(QObject *parent) : QObject(parent) {}

// Gives scripts the model's "trans" member as a value they can call. It is fetched once and kept
// in m_t, so later calls skip the engine.
QJSValue LanguageModel::t() {
    if (m_t.isUndefined()) {
        // There is no engine until the object is known to one. m_t then stays undefined, and the
        // next call tries again.
        if (QJSEngine *engine = qjsEngine(this)) {
            // Must come before newQObject(): a wrapped object without a parent could otherwise
            // pass to the script engine, whose garbage collector may delete it while C++ still
            // uses it.
            QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
            m_t = engine->newQObject(this).property(QStringLiteral("trans"));
        }
    }
    return m_t;
}

// Joins language, script and territory with underscores, leaving out a script or territory that is
// not set. Chinese in simplified script for China gives "zh_Hans_CN"; a locale with only a
// language gives just its code.
QString LanguageModel::localeText(const QLocale &locale) {
    QString text = QLocale::languageToCode(locale.language());
    if (locale.script() != QLocale::AnyScript) {
        text += QLatin1Char('_') + QLocale::scriptToCode(locale.script());
    }
    if (locale.territory() != QLocale::AnyTerritory) {
        text += QLatin1Char('_') + QLocale::territoryToCode(locale.territory());
    }
    return text;
}

// A stored choice wins over the system locale, which counts only while nothing is stored.
QCoro::Task<> LanguageModel::loadLocaleSettings() {
    PreferenceStore *prefs = co_await PreferenceStore::handle();
    const std::optional<QString> stored = prefs->string(PreferenceKeys::kLocale.text);
    const QString platform = localeText(QLocale());
    if (!stored) {
        // "zh_Hans_CN" contains "zh" and gives Chinese; "en_Latn_US" and "de_Latn_DE" do not, so
        // other system languages get English.
        Language::lang = platform.contains(kZh) ? kZh : kEn;
    } else {
        // A stored value that is neither code, say "fr", becomes Chinese without a look at the
        // system locale. This keeps Language::lang to codes that trans() has a hash for.
        Language::lang = (*stored == kZh || *stored == kEn) ? *stored : kZh;
    }
    emit changed();
}

// The language changes before the first await, so trans() answers in the new one even while the
// preference store is still being awaited. changed() follows once the choice has been handed to
// the store.
QCoro::Task<> LanguageModel::switchLocale() {
    if (Language::lang == kZh) {
        Language::lang = kEn;
    } else if (Language::lang == kEn) {
        // Tested by name and not as a plain else, so a value that is neither code is left as it
        // is.
        Language::lang = kZh;
    }
    PreferenceStore *prefs = co_await PreferenceStore::handle();
    // Reads Language::lang after the await instead of a copy from before it. If two switches
    // overlap, zh to en and back, both store the final "zh".
    prefs->setString(PreferenceKeys::kLocale.text, Language::lang);
    emit changed();
}

// For callers that cannot await a task: the switch runs detached, and changed() tells when it is
// done.
void LanguageModel::switchLocaleFromView() {
    Async::startDetached(switchLocale(), "switchLocale");
}
