#include "core/contracts/voice_capture_error.h"

namespace talemo::contracts {
namespace {

QString textForm(voice_notes::VoiceCaptureFailure kind, const std::optional<QString>& detail) {
    QString text = QStringLiteral("VoiceCaptureError(") + QString::fromLatin1(json::memberName(kind));
    if (detail) text += QStringLiteral(": ") + *detail;
    return text + QLatin1Char(')');
}

}  // namespace

VoiceCaptureError::VoiceCaptureError(voice_notes::VoiceCaptureFailure kind, std::optional<QString> detail)
    : std::runtime_error(textForm(kind, detail).toStdString()), kind_(kind), detail_(std::move(detail)) {}

QString VoiceCaptureError::toString() const {
    return textForm(kind_, detail_);
}

}  // namespace talemo::contracts
