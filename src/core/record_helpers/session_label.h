#pragma once

// The readable label of a signed-in session: the client text (user agent) that the server recorded for it
// becomes a short device name and a device kind. The sessions settings and the sign-in notice of the
// service chat show it.

#include <QString>
#include <optional>

namespace talemo::sessions {

enum class SessionDevice { desktop, mobile, browser, unknown };

struct SessionLabel {
    std::optional<QString> text;  // none: nothing recognised
    SessionDevice device = SessionDevice::unknown;

    bool operator==(const SessionLabel& other) const = default;
};

// This client's own builds ("talemo/<version> (<platform>)"), the desktop shell, then browsers with their
// operating system; an empty or unknown text gives no name.
SessionLabel sessionLabelFor(const std::optional<QString>& userAgent);

// Text from the server about a session (its address, its place) shown on one line: line breaks and other
// control characters become spaces, runs of spaces one.
QString sessionPlainText(const QString& text);

}  // namespace talemo::sessions
