#pragma once

// The value formatters of the diagnostics views and the headline tiles: every absent value reads "—".

#include <QString>
#include <optional>
#include <vector>

#include "core/contracts/voice.gen.h"

namespace talemo::i18n {
class Translator;
}

namespace talemo::calls {

inline const QString kDiagDash = QStringLiteral("—");

QString classicMs(const i18n::Translator& tr, std::optional<double> ms);
QString classicPct(const i18n::Translator& tr, std::optional<double> pct);
QString classicRate(const i18n::Translator& tr, std::optional<double> kbps);
QString classicCount(std::optional<double> count);
QString classicCodec(const i18n::Translator& tr, const contracts::VoiceDiagSample& sample);
QString classicPath(const i18n::Translator& tr, const contracts::VoiceDiagSample& sample);
QString diagMicLevel(const i18n::Translator& tr, std::optional<double> level);
// The media-server node: region (or "—"), node id and "v" with the version when known.
QString diagNode(const std::optional<QString>& nodeId, const std::optional<QString>& region,
                 const std::optional<QString>& version = std::nullopt);

// The phone body's plain forms.
QString diagMs(std::optional<double> ms);
QString diagKbps(std::optional<double> kbps);
QString diagPct(std::optional<double> pct);
QString diagPerSecond(std::optional<double> rate);
QString diagPath(const contracts::VoiceDiagSample& sample);

// One headline tile.
struct DiagTile {
    bool bad = false;
    QString id;
    QString label;
    std::optional<QString> sub;
    QString value;
};

// The eight tiles, in order: rtt, lossUp, lossDown, up, down, conceal, discards, videoUp.
std::vector<DiagTile> diagTiles(const i18n::Translator& tr, const contracts::VoiceDiagSample& sample);

}  // namespace talemo::calls
