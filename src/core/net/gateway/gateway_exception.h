#pragma once

#include <QString>
#include <exception>
#include <optional>
#include <string>

namespace talemo::net {

// A failed gateway operation, carrying the server's error text or one of the client's fixed texts.
// `what()` gives the text form ("GatewayException: " and the message).
class GatewayException : public std::exception {
public:
    explicit GatewayException(QString message) : GatewayException(std::move(message), "GatewayException") {}

    const QString& message() const { return message_; }
    QString toString() const { return QString::fromStdString(text_); }
    const char* what() const noexcept override { return text_.c_str(); }

protected:
    GatewayException(QString message, const char* className)
        : message_(std::move(message)), text_(std::string(className) + ": " + message_.toStdString()) {}

private:
    QString message_;
    std::string text_;
};

// The operation was not sent: no socket, no connection for a fail-fast call, or no connection in time.
class GatewayNotConnected : public GatewayException {
public:
    explicit GatewayNotConnected(QString message)
        : GatewayException(std::move(message), "GatewayNotConnected") {}
};

// The operation was sent but no acknowledgement came: time-out, or its socket went away.
class GatewayAckLost : public GatewayException {
public:
    explicit GatewayAckLost(QString message) : GatewayException(std::move(message), "GatewayAckLost") {}
};

// Readers of a caught error (none reads as no error of any kind).

// The server's message of a gateway error; none for any other error.
std::optional<QString> gatewayRefusal(const std::exception_ptr& error);
// The refusal code of an error: a gateway error's message, what() of another standard exception, `fallback`
// for anything else.
QString refusalCode(const std::exception_ptr& error,
                    const QString& fallback = QStringLiteral("unknown error"));
QString refusalCode(const std::exception& error);
// Whether the operation failed on the way: not sent (GatewayNotConnected) or not acknowledged
// (GatewayAckLost).
bool isLinkFailure(const std::exception_ptr& error);

}  // namespace talemo::net
