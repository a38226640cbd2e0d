#pragma once

#include <QString>

#include <optional>

// The two ways an OpenVPN server asks for a one-time code besides the password, as openvpn
// reports them on its management socket, and the passwords that carry the answer back.

// The profile's static-challenge: openvpn asks for the credentials with
// "Need 'Auth' username/password SC:<echo>,<text>".
struct StaticChallenge {
    QString text;
    bool echo = false;
};

// What a ">PASSWORD:Need 'Auth' ..." asks for; readable is false for a request in a form the
// host does not know, challenge set when it carries a static challenge.
struct AuthRequest {
    bool readable = false;
    std::optional<StaticChallenge> challenge;
};

// The server's dynamic challenge: it refuses the first password with
// "Verification Failed: 'Auth' ['CRV1:<flags>:<state id>:<base64 user name>:<text>']".
struct DynamicChallenge {
    QString stateId;
    QString username; // decoded; the one to answer with
    QString text;
    bool echo = false;             // flag E
    bool responseRequired = false; // flag R
};

// Longest challenge text the host passes on, in UTF-8 bytes.
inline constexpr qsizetype kMaxChallengeTextBytes = 512;
// Longest state id the host keeps; with "CRV1::" and "::" and the answer it must fit the
// 255 bytes openvpn takes as a password.
inline constexpr qsizetype kMaxChallengeStateBytes = 128;

// body: what follows ">PASSWORD:".
AuthRequest readAuthRequest(const QString &body);
// body: what follows ">PASSWORD:"; std::nullopt when the failure carries no challenge, or
// one that is not well formed (which then counts as a plain refusal).
std::optional<DynamicChallenge> readDynamicChallenge(const QString &body);

// The password for the answer to a static challenge: "SCRV1:<base64 password>:<base64
// answer>"; std::nullopt when it would be longer than openvpn takes.
std::optional<QString> staticChallengePassword(const QString &password, const QString &answer);
// The password for the answer to a dynamic challenge: "CRV1::<state id>::<answer>";
// std::nullopt when it would be longer than openvpn takes.
std::optional<QString> dynamicChallengePassword(const QString &stateId, const QString &answer);
