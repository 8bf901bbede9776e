#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariant>
#include <optional>

#include "core/platform/native_channels.h"

namespace talemo::platform {

// How the application's channel clients treat the four outcomes of a call:
//   - a value: the client reads it;
//   - no handler, or a method the host does not implement: the neutral answer (none, an empty list,
//     false, unknown), without a log line; this host has no such facility;
//   - a platform error: one WARNING line that starts with the client's dotted key
//     ("audio.defaults.query.failed: ") and the neutral answer.
// The few clients that differ (the microphone monitor throws, the file picker falls back to the
// toolkit's dialogs) branch on the reply themselves.

// True for the outcomes that mean "this host has no such facility".
inline bool isMissing(const ChannelReply& reply) {
    return reply.isNoHandler() || reply.isNotImplemented();
}

// Calls and gives the value; none for the other outcomes, after logging a platform error (unless the key
// is empty) as
// `warningKey` + the error ("<code>: <message>"), or + only its message when `messageOnly`.
QCoro::Task<std::optional<QVariant>> invokeChannel(QString channel, QString method, QVariant arguments,
                                                   QString warningKey, bool messageOnly = false);

// Logs a platform error of `reply` (no-op for the other outcomes) as above.
void warnOnPlatformError(const ChannelReply& reply, const QString& warningKey, bool messageOnly = false);

// For the clients' log lines: "true" or "false"; a map entry as the host sent it ("null" when missing).
QString boolText(bool value);
QString sentText(const QVariantMap& map, const char* key);

}  // namespace talemo::platform
