#pragma once

// The phone shell's sheet for a running screen share (opened by `showScreenShareSettingsSheet`).

#include <QCoroTask>
#include <functional>
#include <memory>
#include <optional>

#include "core/state/provider.h"
#include "features/voice/transport/screen_share_quality.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::ui {
class Layer;
}

namespace talemo::calls {

// The running share's source with its quality (the voice controller's; tests put their own).
using ScreenShareActiveSource = std::function<std::optional<voice::ScreenShareSource>()>;
extern const state::Provider<ScreenShareActiveSource> screenShareActiveSourceProvider;

// The sheet's card, 316 wide: draws nothing while no share runs.
class ShareSettingsCard : public ui::Screen {
public:
    ShareSettingsCard(std::function<void()> onClose, QWidget* parent);
    ~ShareSettingsCard() override;
    bool busy() const { return busy_; }

protected:
    void refresh() override;

private:
    QCoro::Task<> apply(std::optional<voice::ScreenSharePreset> preset, std::optional<int> frameRate);
    QCoro::Task<> changeSource();

    std::function<void()> onClose_;
    QWidget* content_ = nullptr;
    bool busy_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Opens the sheet (route "stream-settings-sheet") on the window of `context`.
ui::Layer* openScreenShareSettingsSheet(QWidget* context);

}  // namespace talemo::calls
