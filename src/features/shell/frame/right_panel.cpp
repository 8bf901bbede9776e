#include "features/shell/frame/right_panel.h"

#include <QApplication>
#include <QWidget>
#include <functional>

#include "features/accounts/auth/auth_controller.h"
#include "features/friends/friends_controller.h"
#include "features/preferences/settings_controller.h"
#include "features/servers/servers_controller.h"
#include "features/view/view_controller.h"
#include "features/voice/ui_state/voice_ui_state.h"

namespace talemo::shell {

using view::AppView;
using view::VoiceRightSlot;

std::size_t RightPanelInputs::hash() const {
    std::size_t h = std::hash<int>()(int(kind));
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(width ? std::hash<double>()(*width) : 0x51ULL);
    mix(remembered);
    mix(overlay);
    mix(plaque);
    mix(voiceSlot);
    return h;
}

QString RightPanelInputs::toString() const {
    auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    QString text =
        QStringLiteral("RightPanelInputs(%1, remembered: %2, overlay: %3, plaque: %4, voiceSlot: %5")
            .arg(QString::fromLatin1(rightPanelKindName(kind)), flag(remembered), flag(overlay), flag(plaque),
                 flag(voiceSlot));
    if (width) text += QStringLiteral(", width: ") + QString::number(*width);
    return text + u')';
}

namespace {

std::optional<double> widthOf(const RightPanelWidths& widths, RightPanelKind kind) {
    auto it = widths.find(kind);
    if (it == widths.end()) return std::nullopt;
    return it->second;
}

}  // namespace

RightPanelInputs resolveRightPanel(const view::ViewState& view, const RightPanelFacts& facts,
                                   const RightPanelRemembered& remembered, const RightPanelDrawn& drawn,
                                   const RightPanelWidths& widths) {
    auto drawable = [&drawn](RightPanelKind kind) { return drawn.count(kind) > 0; };
    switch (view.view) {
        case AppView::server: {
            if (facts.controlChannel) return {};
            if (facts.voiceChannel && drawable(RightPanelKind::voiceChat)) {
                RightPanelInputs in;
                in.overlay = view.rightOverlayOpen;
                in.plaque = true;
                in.voiceSlot = true;
                if (view.voiceRightSlot == VoiceRightSlot::members) {
                    if (!drawable(RightPanelKind::members)) return {};
                    in.kind = RightPanelKind::members;
                    in.remembered = !view.membersAutoHidden;
                } else {
                    in.kind = RightPanelKind::voiceChat;
                    if (!view.voiceRightSlot) {
                        in.remembered = remembered.voiceChat;
                    } else {
                        in.remembered = *view.voiceRightSlot == VoiceRightSlot::chat;
                    }
                }
                in.width = widthOf(widths, in.kind);
                return in;
            }
            if (!drawable(RightPanelKind::members)) return {};
            return {.kind = RightPanelKind::members,
                    .width = widthOf(widths, RightPanelKind::members),
                    .remembered = remembered.server,
                    .overlay = view.rightOverlayOpen,
                    .plaque = true,
                    .voiceSlot = false};
        }
        case AppView::homeDm:
            if (facts.dmOpen) {
                if (facts.profilelessDm || !drawable(RightPanelKind::dmProfile)) return {};
                return {.kind = RightPanelKind::dmProfile,
                        .width = widthOf(widths, RightPanelKind::dmProfile),
                        .remembered = remembered.dm,
                        .overlay = view.rightOverlayOpen};
            }
            [[fallthrough]];
        case AppView::homeFriends:
            if (!drawable(RightPanelKind::friendsNow)) return {};
            return {.kind = RightPanelKind::friendsNow,
                    .width = widthOf(widths, RightPanelKind::friendsNow),
                    .remembered = true};
        case AppView::logsView:
        case AppView::aiChat:
            return {};
    }
    return {};
}

const state::Provider<RightPanelWidths> rightPanelWidthsProvider("rightPanelWidthsProvider", [](state::Ref&) {
    return RightPanelWidths{};
});

const state::Provider<RightPanelDrawn> rightPanelDrawnProvider("rightPanelDrawnProvider", [](state::Ref&) {
    return RightPanelDrawn{RightPanelKind::members, RightPanelKind::dmProfile, RightPanelKind::voiceChat,
                           RightPanelKind::friendsNow};
});

namespace {

struct OpenChannel {
    bool control = false;
    bool voice = false;
    bool operator==(const OpenChannel&) const = default;
};

}  // namespace

const state::Provider<RightPanelInputs> rightPanelInputsProvider(
    "rightPanelInputsProvider",
    [](state::Ref& ref) {
        const view::ViewState view = ref.watch(view::viewControllerProvider);
        const std::optional<QString> channelId = view.view == AppView::server ? view.channelId : std::nullopt;
        // A channel missing from the list (a temporary room not listed yet) is a voice channel while the
        // voice session is in it.
        const bool sessionHere = channelId && ref.select(voice::voiceControllerProvider,
                                                         [channelId](const voice::VoiceUiState& s) {
                                                             return s.active && s.active->id == *channelId;
                                                         });
        const OpenChannel channel = ref.select(
            servers::serverChannelsProvider, [channelId, sessionHere](const servers::ServerChannelsState& s) {
                OpenChannel out;
                if (!channelId) return out;
                bool listed = false;
                for (const auto& c : s.channels) {
                    if (c.id != *channelId) continue;
                    listed = true;
                    out.control = c.type == u"control";
                    out.voice = c.type == u"voice";
                }
                if (!listed) out.voice = sessionHere;
                return out;
            });
        const std::optional<QString> dmId = view.view == AppView::homeDm ? view.dmId : std::nullopt;
        const std::optional<QString> self = ref.watch(accounts::selfUserIdProvider);
        const bool profileless =
            ref.select(friends::friendsControllerProvider, [dmId, self](const friends::FriendsState& s) {
                if (!dmId) return false;
                for (const auto& safe : s.safes) {
                    if (safe.conversationId == *dmId) return true;
                }
                for (const auto& dm : s.dms) {
                    if (dm.conversationId != *dmId) continue;
                    return (self && dm.user.id == *self) || dm.user.system;
                }
                return false;
            });
        const auto remembered =
            ref.select(preferences::settingsControllerProvider, [](const preferences::SettingsState& s) {
                return std::tuple(s.rightPanelServer, s.rightPanelDm, s.rightPanelVoiceChat);
            });
        RightPanelFacts facts{.controlChannel = channel.control,
                              .voiceChannel = channel.voice,
                              .dmOpen = dmId.has_value(),
                              .profilelessDm = profileless};
        return resolveRightPanel(view, facts,
                                 {.server = std::get<0>(remembered),
                                  .dm = std::get<1>(remembered),
                                  .voiceChat = std::get<2>(remembered)},
                                 ref.watch(rightPanelDrawnProvider), ref.watch(rightPanelWidthsProvider));
    },
    state::Disposal::autoDispose);

void RightPanelFocusReturn::notePointerDown() {
    QWidget* focus = QApplication::focusWidget();
    target_ = focus;
}

QWidget* RightPanelFocusReturn::takeTarget() {
    QWidget* remembered = target_;
    target_ = nullptr;
    QWidget* primary = QApplication::focusWidget();
    // The window itself holding the focus counts as no focus.
    if (!primary || primary == primary->window()) return remembered;
    return primary;
}

const state::Provider<std::shared_ptr<RightPanelFocusReturn>> rightPanelFocusReturnProvider(
    "rightPanelFocusReturnProvider", [](state::Ref&) { return std::make_shared<RightPanelFocusReturn>(); });

}  // namespace talemo::shell
