#pragma once

// The small menu that floats beside a screen-share trigger (the controls bar's share button, the voice
// panel's screen button, the gear on the own stream tile): before going live it sets the resolution, the
// frame rate and the application sound and goes live through the picker; while live it shows what is
// shared and to how many, changes the running share, switches its sound, changes the source, pops the own
// stream out and stops it. On the phone shell the same triggers open the share-settings sheet while live
// and the picker otherwise.

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "core/state/provider.h"
#include "features/voice/transport/screen_share_quality.h"
#include "shared/widgets/kit/screen.h"
#include "shared/widgets/placement.h"

namespace talemo::preferences {
struct SettingsState;
}  // namespace talemo::preferences

namespace talemo::i18n {
class Translator;
}
namespace talemo::voice {
struct ScreenShareState;
}
namespace talemo::ui {
class Layer;
}

namespace talemo::calls {

// "Live · 1080p 30", with " · 3 watching" when someone watches.
QString screenShareLiveLine(const i18n::Translator& tr, int fps, voice::ScreenSharePreset preset,
                            int watchers);

// What the share menu shows in one build.
struct ShareMenuFacts {
    bool live = false;
    bool capped = false;
    voice::ScreenSharePreset preset = voice::ScreenSharePreset::p1080;
    int frameRate = 30;
    bool audioAvailable = false;
    bool audioOn = false;
    bool operator==(const ShareMenuFacts&) const = default;
};
ShareMenuFacts shareMenuFacts(const voice::ScreenShareState& share, bool shareAudioSetting,
                              const QString& qualitySetting, int fpsSetting, bool capped,
                              bool audioSupported);

// Changes the running share's quality (the voice controller's reconfiguration; tests put their own).
using ScreenShareReconfigure = std::function<QCoro::Task<>(int frameRate, voice::ScreenSharePreset preset)>;
extern const state::Provider<ScreenShareReconfigure> screenShareReconfigureProvider;

// The menu's content (272 wide): rebuilt from the share state, the settings and the cap.
class ShareMenu : public ui::Screen {
public:
    ShareMenu(std::function<void()> onClose, std::function<void()> onPick, QWidget* parent);
    ~ShareMenu() override;
    bool busy() const { return busy_; }
    // Called after each rebuild (the popover places the card again).
    void setOnResized(std::function<void()> onResized) { onResized_ = std::move(onResized); }

protected:
    void refresh() override;

private:
    QCoro::Task<> choose(int frameRate, bool live, voice::ScreenSharePreset preset);
    void setAudio(bool live, bool on);

    std::function<void()> onClose_;
    std::function<void()> onPick_;
    std::function<void()> onResized_;
    QWidget* card_ = nullptr;
    bool busy_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Where the popover stands beside its trigger.
struct ScreenSharePopoverPlace {
    ui::AnchoredAlign align = ui::AnchoredAlign::start;
    ui::MenuGrow grow = ui::MenuGrow::above;
};

// What a press on a share trigger does: on the phone shell the sheet (live) or the picker; otherwise shows
// the popover beside `trigger` (a press on the trigger while it is shown lands on the popover's barrier,
// which hides it, so it never hides and reopens).
void toggleScreenSharePopover(QWidget* trigger, ScreenSharePopoverPlace place = {});
// Hides the popover of `trigger` when it is shown.
void hideScreenSharePopover(QWidget* trigger);
// The open popover's layer, if any.
ui::Layer* openScreenSharePopover(QWidget* window);

// The popover's card position for an anchor rectangle and a card size in an overlay of `overlay` size.
QPointF screenSharePopoverPosition(const QRectF& anchor, QSizeF card, QSizeF overlay,
                                   ScreenSharePopoverPlace place);

// The phone shell's sheet for a running share (changes only the running share; stores no settings).
void showScreenShareSettingsSheet(QWidget* context);

}  // namespace talemo::calls
