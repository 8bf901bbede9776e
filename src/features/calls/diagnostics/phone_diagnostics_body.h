#pragma once

// The diagnostics panel's face on the phone shell: eight small tiles with a good/bad verdict, eight
// labelled sparklines, the network and media rows with raw values, the codec chips and the copy button, in
// one scrolling list. Rebuilt from the diagnostics state by its panel.

#include <QScrollArea>
#include <QString>
#include <functional>
#include <optional>

#include "features/voice/diagnostics/voice_diagnostics.h"

namespace talemo::i18n {
class Translator;
}

namespace talemo::calls {

enum class DiagVerdict { none, good, bad };

// The verdict of a tile's value: good at or below `good`, bad at or above `bad`, none between them and for an
// absent value; a tile without thresholds has none.
DiagVerdict diagVerdict(std::optional<double> value, std::optional<double> good, std::optional<double> bad);

struct PhoneDiagFacts {
    std::optional<QString> nodeId, nodeRegion;
    QString codec;  // the stored share codec ("vp8", "h264")
};

struct PhoneDiagActions {
    std::function<void()> toggleRecording;
    std::function<void(const QString& codec)> chooseCodec;
    std::function<void()> copyRaw;
};

class PhoneDiagnosticsBody : public QScrollArea {
public:
    explicit PhoneDiagnosticsBody(QWidget* parent = nullptr);
    void set(const i18n::Translator& tr, const voice::VoiceDiagnosticsState& state,
             const PhoneDiagFacts& facts, PhoneDiagActions actions);

private:
    QWidget* content_ = nullptr;
};

}  // namespace talemo::calls
