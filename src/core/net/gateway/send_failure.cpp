#include "core/net/gateway/send_failure.h"

#include <cxxabi.h>
#include <QRegularExpression>
#include <QSet>
#include <memory>
#include <typeinfo>

#include "core/json/failures.h"
#include "core/net/gateway/gateway_exception.h"

namespace talemo::net {
namespace {

const QSet<QString>& definitiveRefusals() {
    static const QSet<QString> texts = {
        QStringLiteral("message_too_long"),
        QStringLiteral("content or attachment is required"),
        QStringLiteral("A sticker message carries no content or attachments"),
        QStringLiteral("A sticker message carries no color"),
        QStringLiteral("Unknown message color"),
        QStringLiteral("Invalid clientId"),
        QStringLiteral("Invalid conversationId"),
        QStringLiteral("Invalid replyTo"),
        QStringLiteral("Invalid stickerId"),
        QStringLiteral("Invalid attachment"),
        QStringLiteral("Sticker not found"),
        QStringLiteral("Not a member of this conversation"),
        QStringLiteral("Missing permission"),
        QStringLiteral("Missing permission to attach files"),
        QStringLiteral("This user restricts who can message them"),
        QStringLiteral("recipient_deleted"),
        QStringLiteral("service_chat"),
        QStringLiteral("Failed to create message"),
    };
    return texts;
}

// "\z": the end of the text only (a "$" would also match before a final newline).
const QRegularExpression& quarantineRefusal() {
    static const QRegularExpression re(QStringLiteral("^quarantine:[A-Za-z_]+:[0-9]+\\z"));
    return re;
}

const QRegularExpression& muteRefusal() {
    static const QRegularExpression re(QStringLiteral("^muted:[0-9]+:"));
    return re;
}

// The decimal number after "flood_wait:", at least 1 and at most maxFloodWaitSeconds; 1 when it is not a
// number. Read digit by digit, so no text overflows.
int floodWaitSeconds(const QString& rest) {
    const QString text = rest.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i == text.size()) return 1;
    long long value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < '0' || c > '9') return 1;
        if (value <= maxFloodWaitSeconds) value = value * 10 + (c - '0');
    }
    if (negative || value < 1) return 1;
    return static_cast<int>(std::min<long long>(value, maxFloodWaitSeconds));
}

QString typeNameOf(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && demangled ? demangled.get() : type.name());
}

bool isDefinitive(const QString& message) {
    return definitiveRefusals().contains(message) || quarantineRefusal().match(message).hasMatch() ||
           muteRefusal().match(message).hasMatch() || isReplyTargetGone(message);
}

}  // namespace

QString toString(const SendFailure& failure) {
    return std::visit(
        [](const auto& f) -> QString {
            using T = std::decay_t<decltype(f)>;
            if constexpr (std::is_same_v<T, SendNotEmitted>) {
                return QStringLiteral("SendNotEmitted(") + f.reason + QStringLiteral(")");
            } else if constexpr (std::is_same_v<T, SendUnknown>) {
                return QStringLiteral("SendUnknown(") + f.reason + QStringLiteral(")");
            } else if constexpr (std::is_same_v<T, SendFloodWait>) {
                return QStringLiteral("SendFloodWait(") + QString::number(f.seconds) + QStringLiteral(")");
            } else {
                return QStringLiteral("SendRefused(") + f.reason + QStringLiteral(", definitive: ") +
                       (f.definitive ? QStringLiteral("true") : QStringLiteral("false")) +
                       QStringLiteral(")");
            }
        },
        failure);
}

bool isReplyTargetGone(const QString& text) {
    return text.contains(QLatin1String("violates foreign key constraint"));
}

SendFailure classifySendFailure(const SendError& error) {
    switch (error.kind) {
        case SendError::Kind::notConnected:
            return SendNotEmitted{error.message};
        case SendError::Kind::ackLost:
            return SendUnknown{error.message};
        case SendError::Kind::typeError:
            return SendUnknown{error.message};
        case SendError::Kind::other:
            return SendUnknown{error.typeName};
        case SendError::Kind::gateway:
            break;
    }
    const QString& m = error.message;
    if (m.startsWith(QLatin1String("flood_wait:"))) return SendFloodWait{floodWaitSeconds(m.mid(11))};
    if (m == QLatin1String("Socket not initialized") || m == QLatin1String("Socket reconnect timeout") ||
        m.startsWith(QLatin1String("Socket not connected:"))) {
        return SendNotEmitted{m};
    }
    if (m.startsWith(QLatin1String("Gateway timeout:")) ||
        m.startsWith(QLatin1String("Socket disconnected:"))) {
        return SendUnknown{m};
    }
    return SendRefused{m, isDefinitive(m)};
}

SendFailure classifySendFailure(std::exception_ptr error) {
    SendError described;
    try {
        std::rethrow_exception(error);
    } catch (const GatewayNotConnected& e) {
        described = {SendError::Kind::notConnected, e.message(), {}};
    } catch (const GatewayAckLost& e) {
        described = {SendError::Kind::ackLost, e.message(), {}};
    } catch (const GatewayException& e) {
        described = {SendError::Kind::gateway, e.message(), {}};
    } catch (const json::TypeFailure& e) {
        described = {SendError::Kind::typeError, QString::fromUtf8(e.what()), {}};
    } catch (const std::exception& e) {
        described = {SendError::Kind::other, {}, typeNameOf(typeid(e))};
    } catch (...) {
        described = {SendError::Kind::other, {}, QStringLiteral("unknown error")};
    }
    return classifySendFailure(described);
}

}  // namespace talemo::net
