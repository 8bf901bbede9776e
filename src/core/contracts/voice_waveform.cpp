#include "core/contracts/voice_waveform.h"

#include <vector>

namespace talemo::contracts {

namespace {

// The six-bit value of a base64 character of either alphabet, or -1.
int base64Digit(char16_t c) {
    if (c >= u'A' && c <= u'Z') return c - u'A';
    if (c >= u'a' && c <= u'z') return c - u'a' + 26;
    if (c >= u'0' && c <= u'9') return c - u'0' + 52;
    if (c == u'+' || c == u'-') return 62;
    if (c == u'/' || c == u'_') return 63;
    return -1;
}

}  // namespace

std::optional<json::List<std::int64_t>> decodeVoiceWaveform(const std::optional<QString>& waveform) {
    if (!waveform.has_value() || waveform->isEmpty()) {
        return std::nullopt;
    }
    const QString& text = *waveform;
    const qsizetype length = text.size();
    if (length % 4 != 0) {
        return std::nullopt;
    }
    // "=" may only fill the last one or two places.
    qsizetype padding = 0;
    while (padding < 2 && text[length - 1 - padding] == u'=') {
        ++padding;
    }
    std::vector<std::int64_t> bytes;
    bytes.reserve(static_cast<std::size_t>(length / 4 * 3));
    std::uint32_t bits = 0;
    int held = 0;
    for (qsizetype i = 0; i < length - padding; ++i) {
        const int digit = base64Digit(text[i].unicode());
        if (digit < 0) {
            return std::nullopt;
        }
        bits = (bits << 6) | static_cast<std::uint32_t>(digit);
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes.push_back(static_cast<std::int64_t>((bits >> held) & 0xFFu));
        }
    }
    if (bytes.size() != static_cast<std::size_t>(voiceWaveformSamples)) {
        return std::nullopt;
    }
    return json::List<std::int64_t>(std::move(bytes));
}

}  // namespace talemo::contracts
