#include "features/chat/voice_notes/voice_note_waveform.h"

#include <algorithm>
#include <cmath>

namespace talemo::chat {

std::vector<std::int64_t> envelopeOf(const std::vector<double>& samples) {
    std::vector<std::int64_t> out(kEnvelopePoints, 0);
    const std::size_t n = samples.size();
    if (n == 0) return out;
    for (std::size_t i = 0; i < std::size_t(kEnvelopePoints); ++i) {
        const std::size_t start = i * n / kEnvelopePoints;
        const std::size_t end = std::max((i + 1) * n / kEnvelopePoints, start + 1);
        double peak = 0;
        for (std::size_t k = start; k < std::min(end, n); ++k) peak = std::max(peak, samples[k]);
        peak = std::clamp(peak, 0.0, 1.0);
        // std::round rounds halves away from zero.
        out[i] = std::clamp<std::int64_t>(std::int64_t(std::round(peak * 255)), 0, 255);
    }
    return out;
}

std::vector<double> barsOf(const std::optional<std::vector<std::int64_t>>& envelope) {
    std::vector<double> out(kWaveBars, 0.0);
    if (!envelope || envelope->empty()) return out;
    const std::size_t m = envelope->size();
    for (std::size_t i = 0; i < std::size_t(kWaveBars); ++i) {
        const std::size_t start = m * i / kWaveBars;
        const std::size_t end = std::max(m * (i + 1) / kWaveBars, start + 1);
        std::int64_t peak = 0;
        for (std::size_t k = start; k < std::min(end, m); ++k) peak = std::max(peak, (*envelope)[k]);
        out[i] = double(std::clamp<std::int64_t>(peak, 0, 255)) / 255.0;
    }
    return out;
}

double levelOfDbfs(double db) {
    if (std::isnan(db)) return 0;
    return std::clamp((db + 50.0) / 50.0, 0.0, 1.0);
}

QString formatVoiceDuration(std::chrono::milliseconds duration) {
    const std::int64_t total = std::max<std::int64_t>(0, duration.count() / 1000);
    const std::int64_t h = total / 3600, m = (total / 60) % 60, s = total % 60;
    const QString ss = QStringLiteral("%1").arg(s, 2, 10, QLatin1Char('0'));
    if (h == 0) return QStringLiteral("%1:%2").arg(total / 60).arg(ss);
    return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(ss);
}

}  // namespace talemo::chat
