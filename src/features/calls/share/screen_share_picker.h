#pragma once

// The modal in which the user chooses what to share before going live: a screen or a window from a grid of
// thumbnails under two tabs, the resolution, the frame rate and the application-audio switch. It returns
// the chosen source (the caller starts the share) and remembers the choices in the settings.

#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QWidget>
#include "core/state/alive_token.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"
#include "features/calls/share/screen_share_source_catalog.h"
#include "features/voice/transport/screen_share_quality.h"

#include "core/state/provider_container.h"
#include "core/state/provider_subscription.h"

class QBoxLayout;
class QGridLayout;
class QScrollArea;

namespace talemo::state {
class ClockTimer;
}

namespace talemo::ui {
class AppButton;
class ChromeButton;
class ClassicSwitch;
class Layer;
class TextBox;
}  // namespace talemo::ui

namespace talemo::calls {

// True while the user may only share at 720p and 15 frames per second (a guest seated in a call room).
extern const state::Provider<bool> screenShareCappedProvider;
// The thumbnail of the last source confirmed in the picker (the share popover shows it while live).
struct ScreenShareSnapshot {
    QImage thumbnail;
    bool operator==(const ScreenShareSnapshot& o) const {
        return thumbnail.cacheKey() == o.thumbnail.cacheKey();
    }
};
class ScreenShareSnapshotHolder : public state::Notifier<ScreenShareSnapshot> {
public:
    ScreenShareSnapshot build() override { return {}; }
    void set(QImage thumbnail) { setState({std::move(thumbnail)}); }
};
extern const state::NotifierProvider<ScreenShareSnapshotHolder> screenShareSnapshotProvider;

enum class SourceTab { screen, window };

class ScreenSharePicker : public QWidget {
public:
    static constexpr std::chrono::milliseconds dismissGuard{500};
    static constexpr std::chrono::milliseconds refreshInterval{3000};

    ScreenSharePicker(state::ProviderContainer& graph, ui::Layer& layer, QWidget* parent);
    ~ScreenSharePicker() override;

    // Whether the modal may be dismissed now (not within the first 500 ms).
    bool canPop() const { return canPop_; }
    SourceTab tab() const { return tab_; }
    const std::optional<QString>& selectedId() const { return selectedId_; }

protected:
    void refresh();
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    template <class L>
    typename L::Value read(const L& what) const {
        return graph_->read(what);
    }
    template <class L>
    void watch(const L& what) {
        subscriptions_.push_back(graph_->listen(
            what, [this](const auto*, const auto&) { markDirty(); }, false));
    }
    // One refresh in the next turn of the event loop.
    void markDirty();

    QCoro::Task<> loadSources();
    void follow(const CaptureSourcePtr& source);
    void pickTab(SourceTab tab);
    void confirm();
    void rebuildGrid();
    bool goLiveAllowed() const;

    state::ProviderContainer* graph_;
    state::AliveToken alive_;
    std::vector<state::ProviderSubscription> subscriptions_;
    bool dirty_ = false;
    ui::Layer* layer_;
    QPointer<QWidget> closeControl_;  // the modal's close control, refused during the first 500 ms
    std::shared_ptr<ScreenShareSourceCatalog> catalog_;
    std::vector<CaptureSourcePtr> sources_;
    bool loaded_ = false;
    bool failed_ = false;
    std::optional<QString> selectedId_;
    SourceTab tab_ = SourceTab::window;
    voice::ScreenSharePreset preset_ = voice::ScreenSharePreset::p1080;
    int frameRate_ = 30;
    bool busy_ = false;
    bool canPop_ = false;
    std::unique_ptr<state::ClockTimer> guardTimer_;
    std::unique_ptr<state::ClockTimer> refreshTimer_;
    std::function<void()> unsubscribe_;
    std::shared_ptr<bool> open_ = std::make_shared<bool>(true);

    ui::TextBox* title_ = nullptr;
    QBoxLayout* settingsRow_ = nullptr;
    QWidget* audioRow_ = nullptr;
    QWidget* tabs_ = nullptr;
    ui::ChromeButton* tabScreen_ = nullptr;
    ui::ChromeButton* tabWindow_ = nullptr;
    QScrollArea* gridArea_ = nullptr;
    QWidget* gridBox_ = nullptr;
    QGridLayout* grid_ = nullptr;
    // The grid's cards by source id: a card is updated in place while its source stays listed on the tab.
    std::map<QString, QPointer<QWidget>> cards_;
    QWidget* noSources_ = nullptr;
    std::vector<ui::ChromeButton*> qualitySegments_;
    std::vector<ui::ChromeButton*> fpsSegments_;
    ui::ClassicSwitch* audio_ = nullptr;
    ui::AppButton* cancel_ = nullptr;
    ui::AppButton* goLive_ = nullptr;
    QString gridKey_;
};

// Opens the picker as an application modal 720 wide; none when it was cancelled or dismissed.
QCoro::Task<std::optional<voice::ScreenShareSource>> showScreenSharePicker(QWidget* context);

// Cell of the source grid for the width available: three columns with 14 between.
QSizeF screenShareCellSize(qreal width);

}  // namespace talemo::calls
