#include "core/contracts/voice_note_upload.h"

#include <QByteArray>

#include "core/contracts/argument_error.h"

namespace talemo::contracts {

std::vector<std::pair<QString, QString>> VoiceNoteUpload::formFields() const {
    if (durationMs < 1000 || durationMs > 86400000) {
        throw ArgumentError(QStringLiteral("durationMs"), QStringLiteral("out of range"),
                            QString::number(durationMs));
    }
    bool inRange = waveform.size() == 64;
    QByteArray bytes;
    for (int value : waveform) {
        if (value < 0 || value > 255) inRange = false;
        bytes.append(static_cast<char>(value & 0xff));
    }
    if (!inRange) {
        throw ArgumentError(QStringLiteral("waveform"), QStringLiteral(u"needs 64 values 0\u2013255"),
                            QString::number(waveform.size()));
    }
    return {{QStringLiteral("voice"), QStringLiteral("1")},
            {QStringLiteral("durationMs"), QString::number(durationMs)},
            {QStringLiteral("waveform"), QString::fromLatin1(bytes.toBase64())}};
}

}  // namespace talemo::contracts
