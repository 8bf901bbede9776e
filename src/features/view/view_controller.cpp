#include "features/view/view_controller.h"

#include "core/logging/app_logger.h"
#include "core/state/ref.h"
#include "features/preferences/settings_controller.h"
#include "features/view/right_panel_memory.h"

namespace talemo::view {
namespace {

ReturnPlace returnPlaceOf(const ViewState& s) {
    ReturnPlace place{.view = s.view};
    if (s.view == AppView::server) {
        place.serverId = s.serverId;
        place.channelId = s.channelId;
    } else if (s.view == AppView::homeDm) {
        place.dmId = s.dmId;
    }
    return place;
}

// `s` with `channelId` open; another channel than the open one clears the voice slot and the diagnostics.
ViewState withChannel(ViewState s, const QString& channelId) {
    if (s.channelId != channelId) {
        s.voiceRightSlot.reset();
        s.diagnosticsOpen = false;
    }
    s.channelId = channelId;
    return s;
}

// The choices as the container's settings record holds them; nothing once the container is gone.
class SettingsRightPanels final : public RightPanelMemory {
public:
    explicit SettingsRightPanels(state::Ref& ref) : container_(ref.container()), alive_(ref.aliveToken()) {}

    bool rightPanelServer() const override { return !alive_ || settings().rightPanelServer; }
    bool rightPanelDm() const override { return !alive_ || settings().rightPanelDm; }
    bool rightPanelVoiceChat() const override { return !alive_ || settings().rightPanelVoiceChat; }
    void setRightPanelServer(bool shown) override {
        if (alive_) controller().setRightPanelServer(shown);
    }
    void setRightPanelDm(bool shown) override {
        if (alive_) controller().setRightPanelDm(shown);
    }
    void setRightPanelVoiceChat(bool shown) override {
        if (alive_) controller().setRightPanelVoiceChat(shown);
    }

private:
    preferences::SettingsState settings() const {
        return container_.read(preferences::settingsControllerProvider);
    }
    preferences::SettingsController& controller() const {
        return container_.read(preferences::settingsControllerProvider.notifier());
    }

    state::ProviderContainer& container_;
    state::AliveToken alive_;
};

}  // namespace

const state::Provider<std::shared_ptr<RightPanelMemory>> rightPanelMemoryProvider(
    "rightPanelMemoryProvider", [](state::Ref& ref) -> std::shared_ptr<RightPanelMemory> {
        return std::make_shared<SettingsRightPanels>(ref);
    });

const state::NotifierProvider<ViewController> viewControllerProvider("viewControllerProvider");

ViewState ViewController::build() {
    return ViewState{};
}

ViewState ViewController::freshView(AppView view) const {
    ViewState next{.view = view};
    next.lastTextChannelByServer = state().lastTextChannelByServer;
    next.membersAutoHidden = state().membersAutoHidden;
    return next;
}

void ViewController::apply(ViewState next) {
    if (mounted()) setState(std::move(next));
}

void ViewController::resetForAccount() {
    if (!mounted()) return;
    ++accountGeneration_;
    setState(ViewState{});
}

void ViewController::openFriends() {
    if (!mounted()) return;
    apply(freshView(AppView::homeFriends));
}

void ViewController::selectDm(const QString& dmId) {
    if (!mounted()) return;
    ViewState next = freshView(AppView::homeDm);
    next.dmId = dmId;
    apply(std::move(next));
}

void ViewController::deselectDm(const QString& dmId) {
    if (!mounted()) return;
    if (state().view != AppView::homeDm || state().dmId != dmId) return;
    apply(freshView(AppView::homeDm));
}

void ViewController::selectAiChat() {
    if (!mounted()) return;
    apply(freshView(AppView::aiChat));
}

void ViewController::selectServer(const QString& serverId, std::optional<QString> channelId) {
    if (!mounted()) return;
    ViewState next = freshView(AppView::server);
    next.serverId = serverId;
    next.channelId = channelId;
    if (channelId) next.lastTextChannelByServer[serverId] = *channelId;
    apply(std::move(next));
}

void ViewController::selectChannel(const QString& channelId) {
    if (!mounted() || state().view != AppView::server) return;
    apply(withChannel(state(), channelId));
}

void ViewController::selectTextChannel(const QString& channelId) {
    if (!mounted() || state().view != AppView::server) return;
    ViewState next = state();
    if (next.serverId) next.lastTextChannelByServer[*next.serverId] = channelId;
    // One change for watchers: the memory and the channel together.
    apply(withChannel(std::move(next), channelId));
}

std::optional<QString> ViewController::lastTextChannelOf(const QString& serverId) const {
    return state().lastTextChannelOf(serverId);
}

void ViewController::showVoiceChat() {
    if (!mounted() || state().view != AppView::server) return;
    ViewState next = state();
    next.voiceRightSlot = VoiceRightSlot::chat;
    next.rightOverlayOpen = true;
    apply(std::move(next));
}

void ViewController::selectLogs() {
    if (!mounted()) return;
    ViewState next = freshView(AppView::logsView);
    // A second call keeps the way back to where the first one came from.
    next.logsReturn = state().view == AppView::logsView ? state().logsReturn : returnPlaceOf(state());
    apply(std::move(next));
}

void ViewController::closeLogs() {
    if (!mounted() || state().view != AppView::logsView) return;
    const std::optional<ReturnPlace> back = state().logsReturn;
    ViewState next = freshView(back ? back->view : AppView::homeFriends);
    if (back) {
        next.serverId = back->serverId;
        next.channelId = back->channelId;
        next.dmId = back->dmId;
    }
    apply(std::move(next));
}

void ViewController::forgetServer(const QString& serverId) {
    if (!mounted()) return;
    if (!state().logsReturn || state().logsReturn->serverId != serverId) return;
    ViewState next = state();
    next.logsReturn.reset();
    apply(std::move(next));
}

void ViewController::closeRightOverlay() {
    if (!mounted() || !state().rightOverlayOpen) return;
    ViewState next = state();
    next.rightOverlayOpen = false;
    apply(std::move(next));
}

void ViewController::openDiagnostics() {
    if (!mounted()) return;
    const ViewState& current = state();
    if (current.view != AppView::server || !current.channelId || current.diagnosticsOpen) return;
    ViewState next = current;
    next.diagnosticsOpen = true;
    apply(std::move(next));
}

void ViewController::closeDiagnostics() {
    if (!mounted() || !state().diagnosticsOpen) return;
    ViewState next = state();
    next.diagnosticsOpen = false;
    apply(std::move(next));
}

void ViewController::hideMembersForStream() {
    if (!mounted() || state().membersAutoHidden) return;
    ViewState next = state();
    next.membersAutoHidden = true;
    apply(std::move(next));
}

void ViewController::restoreMembersAfterStream() {
    if (!mounted() || !state().membersAutoHidden) return;
    ViewState next = state();
    next.membersAutoHidden = false;
    apply(std::move(next));
}

void ViewController::toggleMembers(bool overlay, bool voiceSlot) {
    if (!mounted()) return;
    ViewState next = state();
    const bool slotShowsMembers = next.voiceRightSlot == VoiceRightSlot::members;
    if (voiceSlot) {
        if (overlay) {
            if (slotShowsMembers && next.rightOverlayOpen) {
                next.rightOverlayOpen = false;
                next.voiceRightSlot.reset();
            } else {
                next.rightOverlayOpen = true;
                next.voiceRightSlot = VoiceRightSlot::members;
            }
        } else if (slotShowsMembers && !next.membersAutoHidden) {
            next.voiceRightSlot = VoiceRightSlot::none;
        } else {
            next.voiceRightSlot = VoiceRightSlot::members;
            next.membersAutoHidden = false;
        }
    } else if (overlay) {
        next.rightOverlayOpen = !next.rightOverlayOpen;
    } else {
        const auto memory = ref().read(rightPanelMemoryProvider);
        const bool shown = !memory->rightPanelServer();
        logging::AppLogger::root().info(QStringLiteral("rightPanel.members memory=") +
                                        (shown ? QStringLiteral("true") : QStringLiteral("false")));
        memory->setRightPanelServer(shown);
        if (!mounted()) return;
        next = state();
        next.rightOverlayOpen = false;
    }
    apply(std::move(next));
}

void ViewController::toggleDmProfile(bool overlay) {
    if (!mounted()) return;
    if (!overlay) {
        const auto memory = ref().read(rightPanelMemoryProvider);
        memory->setRightPanelDm(!memory->rightPanelDm());
        if (!mounted()) return;
    }
    ViewState next = state();
    next.rightOverlayOpen = overlay ? !next.rightOverlayOpen : false;
    apply(std::move(next));
}

void ViewController::toggleVoiceChat(bool overlay) {
    if (!mounted()) return;
    const std::optional<VoiceRightSlot> slot = state().voiceRightSlot;
    const bool slotHidden = slot == VoiceRightSlot::members || slot == VoiceRightSlot::none;
    if (overlay) {
        ViewState next = state();
        if (!next.rightOverlayOpen || slotHidden) {
            next.rightOverlayOpen = true;
            if (slotHidden) next.voiceRightSlot.reset();
        } else {
            next.rightOverlayOpen = false;
        }
        apply(std::move(next));
        return;
    }
    const auto memory = ref().read(rightPanelMemoryProvider);
    const bool shown = slot == VoiceRightSlot::chat || (!slot && memory->rightPanelVoiceChat());
    memory->setRightPanelVoiceChat(!shown);
    if (!mounted()) return;
    // From now on the docked chat follows the stored setting.
    ViewState next = state();
    next.voiceRightSlot.reset();
    next.rightOverlayOpen = false;
    apply(std::move(next));
}

}  // namespace talemo::view
