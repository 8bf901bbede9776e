#pragma once

#include <QString>
#include <exception>
#include <variant>

namespace talemo::net {

// Why sending a message failed, as far as it tells whether the message can have reached the server.
struct SendNotEmitted {  // never left the client: resending is safe
    QString reason;
    bool operator==(const SendNotEmitted&) const = default;
};
struct SendUnknown {  // may have reached the server
    QString reason;
    bool operator==(const SendUnknown&) const = default;
};
struct SendFloodWait {  // wait this many seconds (at least 1) before sending again
    int seconds = 1;
    bool operator==(const SendFloodWait&) const = default;
};
struct SendRefused {  // refused; `definitive` when the same message would be refused again
    QString reason;
    bool definitive = false;
    bool operator==(const SendRefused&) const = default;
};
using SendFailure = std::variant<SendNotEmitted, SendUnknown, SendFloodWait, SendRefused>;

// "SendNotEmitted(reason)", "SendUnknown(reason)", "SendFloodWait(seconds)",
// "SendRefused(reason, definitive: true|false)".
QString toString(const SendFailure& failure);

// The error of a failed send, as plain data.
struct SendError {
    enum class Kind { notConnected, ackLost, gateway, typeError, other };
    Kind kind = Kind::other;
    QString message;   // the gateway message, or the full text of a type error
    QString typeName;  // the name of the error's type, for `other`
};

// A server-chosen wait longer than this is cut to it.
constexpr int maxFloodWaitSeconds = 24 * 60 * 60;

SendFailure classifySendFailure(const SendError& error);
// Reads the error: the gateway's GatewayNotConnected, GatewayAckLost and GatewayException by their type and
// message; a record reader's type failure by its full text; any other error by the name of its type.
SendFailure classifySendFailure(std::exception_ptr error);
// The server's text when the message replied to no longer exists.
bool isReplyTargetGone(const QString& text);

}  // namespace talemo::net
