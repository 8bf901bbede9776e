#pragma once

// The reconnect curtain's layer: the shell shows only faintly through the ground at 78 %, with the turning
// ring, the title, the hint and a phrase that changes every phrase period. GatewayOverlayGate shows it over
// the shell content while the curtain is up.

#include <QStringList>
#include <functional>
#include <memory>

#include "features/shell/chrome/reconnect_curtain.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::state {
class ClockTimer;
}
namespace talemo::ui {
class TextBox;
}

namespace talemo::shell {

class CurtainRing;
class FadingText;

// The phrases of a language: the configured list, else the eight built-in phrase keys' texts.
QStringList curtainPhrases(const ReconnectCurtainConfig& config, const QString& language,
                           const std::function<QString(const char*)>& tr);

class ReconnectOverlay : public ui::Screen {
public:
    explicit ReconnectOverlay(QWidget* parent = nullptr);
    ~ReconnectOverlay() override;

    int phraseIndex() const { return phraseIndex_; }
    // The phrase on screen.
    QString phrase() const;
    // The solid ground behind the ring and the texts (nothing of the shell shows through it).
    QRect textPlate() const;
    static constexpr int kPlatePad = 28;

protected:
    void refresh() override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void nextPhrase();
    void startPhraseTimer();
    void place();

    CurtainRing* ring_;
    ui::TextBox* title_;
    ui::TextBox* hint_;
    FadingText* phrase_;
    int phraseIndex_;
    QStringList phrases_;
    std::unique_ptr<state::ClockTimer> timer_;
};

// Fills its parent: the reconnect overlay while the curtain is up, otherwise nothing (pointer input passes).
class GatewayOverlayGate : public ui::Screen {
public:
    explicit GatewayOverlayGate(QWidget* parent = nullptr);
    ReconnectOverlay* overlay() const { return overlay_; }

protected:
    void refresh() override;
    void resizeEvent(QResizeEvent*) override;

private:
    ReconnectOverlay* overlay_ = nullptr;
};

}  // namespace talemo::shell
