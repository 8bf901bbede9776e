#pragma once

#include <QString>
#include <optional>
#include <stdexcept>

#include "core/contracts/voice_record_enums.gen.h"

namespace talemo::contracts {

// What the voice and video note capture throws when it cannot record; what() is the text form.
class VoiceCaptureError : public std::runtime_error {
public:
    explicit VoiceCaptureError(voice_notes::VoiceCaptureFailure kind,
                               std::optional<QString> detail = std::nullopt);

    voice_notes::VoiceCaptureFailure kind() const { return kind_; }
    // For failed: the text of the underlying error.
    const std::optional<QString>& detail() const { return detail_; }

    // "VoiceCaptureError(failed: device busy)", "VoiceCaptureError(denied)".
    QString toString() const;

private:
    voice_notes::VoiceCaptureFailure kind_;
    std::optional<QString> detail_;
};

}  // namespace talemo::contracts
