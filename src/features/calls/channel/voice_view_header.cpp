#include "features/calls/channel/voice_view_header.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QtMath>

#include "core/permissions/permissions.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/calls/channel/call_texts.h"
#include "features/calls/channel/voice_view_header_metrics.h"
#include "features/calls/common/live_clock.h"
#include "features/calls/rooms/call_rooms_controller.h"
#include "features/calls/rooms/screens/stage/call_room_stage.h"
#include "features/conversations/data/read_state.h"
#include "features/conversations/mutes/mutes_controller.h"
#include "features/servers/server_display_names.h"
#include "features/servers/servers_controller.h"
#include "features/shell/frame/right_panel.h"
#include "features/view/view_controller.h"
#include "features/voice/transport/voice_transport.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "features/voice/voice_engine.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/channel_name_text.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/surface_tap_group.h"
#include "shared/widgets/surfaces.h"

namespace talemo::calls {

VoiceHeaderFacts voiceHeaderFacts(const voice::VoiceUiState& s, const QString& channelId,
                                  const std::optional<QString>& selfId, bool selfSharing) {
    VoiceHeaderFacts f;
    const voice::Roster* people = s.presence.rosterOf(channelId);
    f.here = s.active && s.active->id == channelId;
    f.reconnecting = f.here && (s.phase == voice::VoiceSessionPhase::rejoining ||
                                s.connection == voice::VoiceConnectionState::reconnecting);
    f.connecting = f.here && !f.reconnecting && s.phase != voice::VoiceSessionPhase::joined &&
                   s.phase != voice::VoiceSessionPhase::switching;
    f.selfLive = selfSharing && f.here;
    if (people) {
        f.count = static_cast<int>(people->size());
        for (const auto& p : *people) {
            if (selfId && p.userId == *selfId && p.streaming) f.selfLive = true;
            if (!p.joinedAt) continue;
            const QDateTime at = QDateTime::fromString(*p.joinedAt, Qt::ISODateWithMs);
            if (!at.isValid()) continue;
            const qint64 ms = at.toMSecsSinceEpoch();
            if (!f.sinceWallMs || ms < *f.sinceWallMs) f.sinceWallMs = ms;
        }
        if (s.presence.watchedStreamUserIds.size() == 1) {
            const QString watched = s.presence.watchedStreamUserIds.ids().front();
            for (const auto& p : *people) {
                if (p.userId != watched || (selfId && p.userId == *selfId)) continue;
                f.watchingUserId = p.userId;
                f.watchingName = p.username;  // the header names them as the open server does
            }
        }
    }
    return f;
}

QString voiceHeaderSubtitle(const i18n::Translator& tr, const std::optional<QString>& clockText,
                            bool connecting, int count, bool reconnecting, bool selfLive,
                            const std::optional<QString>& watchingName) {
    if (connecting) return tr.t("voice.call.connecting");
    if (reconnecting) return tr.t("voice.reconnecting");
    if (count < 1) return {};
    const QString base = tr.plural("mobile.voice.inVoiceCount", count);
    if (selfLive) return base + QStringLiteral(" · ") + tr.t("voice.header.selfLive");
    if (watchingName)
        return base + QStringLiteral(" · ") + tr.t("voice.header.watching", {{"name", *watchingName}});
    if (!clockText) return base;
    return base + QStringLiteral(" · ") + *clockText;
}

std::vector<VoiceHeaderMenuAction> voiceHeaderMenuActions(bool canEditChannel) {
    std::vector<VoiceHeaderMenuAction> out{VoiceHeaderMenuAction::members,
                                           VoiceHeaderMenuAction::diagnostics};
    if (canEditChannel) out.push_back(VoiceHeaderMenuAction::settings);
    return out;
}

namespace {

// Calls `onPress` when the watched widget gets a mouse press, before the widget handles it.
class PressNote final : public QObject {
public:
    PressNote(QObject* parent, std::function<void()> onPress)
        : QObject(parent), onPress_(std::move(onPress)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) onPress_();
        return false;
    }

private:
    std::function<void()> onPress_;
};

ui::ChromeButton* headerButton(QWidget* parent, const QString& key, ui::AppIconName icon,
                               const QString& tooltip) {
    using M = VoiceViewHeaderMetrics;
    auto* b = new ui::ChromeButton(parent);
    b->setObjectName(key);
    b->setFixedSize(M::buttonSize, M::buttonSize);
    b->setRadius(M::buttonRadius);
    b->setTooltip(tooltip);
    auto* glyph = new ui::AppIcon(icon, M::buttonIcon);
    glyph->setFixedSize(M::buttonIcon, M::buttonIcon);
    glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
    glyph->setInk(ui::Ink::n400);
    b->contentLayout()->setContentsMargins(0, 0, 0, 0);
    b->contentLayout()->addWidget(glyph, 0, Qt::AlignCenter);
    b->setOnState([glyph](const ui::ChromeState& s) {
        glyph->setInk(s.active || (s.enabled && (s.hovered || s.pressed)) ? ui::Ink::text : ui::Ink::n400);
    });
    return b;
}

// The chat button's unread dot: a 7-pixel circle in the text ink with a ring of the header's ground.
class UnreadDot : public QWidget {
public:
    explicit UnreadDot(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("voice-header-chat-badge"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        const int side = qCeil(VoiceViewHeaderMetrics::dot + 2 * VoiceViewHeaderMetrics::dotRing);
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        p.setPen(QPen(t.bg, VoiceViewHeaderMetrics::dotRing));
        p.setBrush(t.text);
        const qreal r = VoiceViewHeaderMetrics::dot / 2.0;
        p.drawEllipse(QRectF(rect()).center(), r, r);
    }
};

bool ownShareLive(state::ProviderContainer& graph) {
    try {
        auto& engine = graph.read(voice::voiceEngineProvider.notifier());
        return engine.ready() && engine.transport() &&
               engine.transport()->localVideo(voice::VoiceVideoKind::screen) != nullptr;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

VoiceViewHeader::VoiceViewHeader(QString channelId, QString channelName, QWidget* parent)
    : Screen(parent), channelId_(std::move(channelId)), channelName_(std::move(channelName)) {
    setObjectName(QStringLiteral("voice-header"));
    using M = VoiceViewHeaderMetrics;
    setFixedHeight(M::height);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(M::leftInset, 0, M::rightInset, 0);
    row->setSpacing(0);
    glyph_ = new ui::AppIcon(ui::AppIconName::speakerHighFill, M::glyph, std::nullopt, this);
    glyph_->setObjectName(QStringLiteral("voice-header-glyph"));
    glyph_->setFixedSize(M::glyph, M::glyph);
    row->addWidget(glyph_, 0, Qt::AlignVCenter);
    row->addSpacing(M::gap);
    name_ = new ui::ChannelNameText(channelName_,
                                    ui::TextStyle::of(M::nameSize, 500).lines(1).ink(ui::Ink::text), this);
    name_->setObjectName(QStringLiteral("voice-header-name"));
    row->addWidget(name_, 0, Qt::AlignVCenter);
    row->addSpacing(M::gap);
    subtitle_ = new ui::TextBox({}, ui::TextStyle::of(M::subtitleSize).lines(1).ink(ui::Ink::n400), this);
    subtitle_->setObjectName(QStringLiteral("voice-header-subtitle"));
    subtitle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(subtitle_, 1, Qt::AlignVCenter);
    clock_ = new LiveClock(ui::TextStyle::of(M::subtitleSize).lines(1).ink(ui::Ink::n400), this);
    clock_->setObjectName(QStringLiteral("voice-header-subtitle"));
    clock_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    clock_->hide();
    row->addWidget(clock_, 1, Qt::AlignVCenter);
    row->addSpacing(M::gap);
    const auto tr = trOf(parent);
    chat_ = headerButton(this, QStringLiteral("voice-header-chat"), ui::AppIconName::chatCircleText,
                         tr.t("voice.chat.title"));
    chatTap_ = [this] {
        auto& view = container().read(view::viewControllerProvider.notifier());
        const int w = window() ? window()->width() : 0;
        // The panel's own width (the kind's default until one is stored) decides whether it docks.
        const double panel =
            slotKnown_ ? read(shell::rightPanelInputsProvider).panelWidth() : double(M::voiceChatWidth);
        const bool roomy = panel > 0 && w - M::railWidth - M::sidebarWidth - panel >= M::contentLeast;
        view.toggleVoiceChat(!roomy);
    };
    chat_->setOnTap(chatTap_);
    // A press on the chat button first hands the right panel's focus keeper the focused widget, so that an
    // overlaid panel closing later gives the focus back there.
    chat_->installEventFilter(
        new PressNote(this, [this] { read(shell::rightPanelFocusReturnProvider)->notePointerDown(); }));
    row->addWidget(chat_, 0, Qt::AlignVCenter);
    row->addSpacing(M::buttonGap);
    more_ = headerButton(this, QStringLiteral("voice-header-more"), ui::AppIconName::dotsThreeVertical,
                         tr.t("friends.action.more"));
    more_->setOnTap([this] { openMore(); });
    // Both buttons steer the right panel: pressing them is no tap outside an overlaid panel.
    ui::surface_tap_group::open(chat_, QByteArrayLiteral("rightPanel"));
    ui::surface_tap_group::open(more_, QByteArrayLiteral("rightPanel"));
    row->addWidget(more_, 0, Qt::AlignVCenter);
    watch(voice::voiceControllerProvider);
    watch(accounts::selfUserIdProvider);
    watch(view::viewControllerProvider);
    // The chat button's marks follow the channel's record, its read state and the mutes; a graph without
    // those features (a screen's test) shows no marks.
    try {
        watch(servers::serverChannelsProvider);
        watch(conversations::readStateControllerProvider);
        watch(conversations::mutesControllerProvider);
        marks_ = true;
    } catch (const std::exception&) {
    }
    try {
        watch(shell::rightPanelInputsProvider);
        slotKnown_ = true;
    } catch (const std::exception&) {
    }
    try {
        watch(servers::serverDisplayNamesProvider);
        serverNames_ = true;
    } catch (const std::exception&) {
    }
    // A call room's channel is named by its room, which the host may rename.
    try {
        watch(callRoomOfChannelProvider(channelId_));
        rooms_ = true;
    } catch (const std::exception&) {
    }
    refresh();
}

void VoiceViewHeader::syncChatMark(bool open) {
    using M = VoiceViewHeaderMetrics;
    if (!marks_) return;
    // The channel's chat as the open server lists it: its conversation, whether it only seats people.
    std::optional<QString> conversationId, serverId;
    bool seatOnly = false;
    if (const auto& channels = read(servers::serverChannelsProvider); channels.serverId) {
        for (const auto& c : channels.channels) {
            if (c.id != channelId_) continue;
            conversationId = c.conversationId;
            seatOnly = c.seatOnly.value_or(false);
            serverId = channels.serverId;
        }
    }
    // The chat opens only where the right panel has a voice slot; a seat-only channel has no chat to open.
    const bool slot = !slotKnown_ || read(shell::rightPanelInputsProvider).voiceSlot;
    chat_->setOnTap(seatOnly || !slot ? std::function<void()>() : chatTap_);
    int mentions = 0, unread = 0;
    if (conversationId) {
        const auto& reads = read(conversations::readStateControllerProvider);
        mentions = reads.mentionCount(*conversationId);
        unread = reads.unreadCount(*conversationId);
    }
    const bool muted = read(conversations::mutesControllerProvider).isChannelMuted(channelId_, serverId);
    // Mentions show even while muted (drawn muted); the dot only while not muted; nothing while open.
    const int wantMentions = open ? 0 : mentions;
    const bool wantDot = !open && mentions < 1 && unread >= 1 && !muted;
    if (wantMentions != badgeCount_ || muted != badgeMuted_ || wantDot != bool(dot_)) {
        delete badge_;
        badge_ = nullptr;
        delete dot_;
        dot_ = nullptr;
        badgeCount_ = wantMentions;
        badgeMuted_ = muted;
        if (wantMentions >= 1) {
            auto* badge = new ui::CountBadge(wantMentions,
                                             {.size = M::badgeHeight,
                                              .fontSize = M::badgeTextSize,
                                              .padding = M::badgePadding,
                                              .muted = muted,
                                              .borderColor = ui::tokensOf(this).bg,
                                              .borderWidth = M::badgeRing},
                                             this);
            badge->setObjectName(QStringLiteral("voice-header-chat-badge"));
            badge->setAttribute(Qt::WA_TransparentForMouseEvents);
            badge->adjustSize();
            badge->show();
            badge_ = badge;
        } else if (wantDot) {
            dot_ = new UnreadDot(this);
            dot_->show();
        }
    }
    placeChatMark();
}

// Over the button's top right corner, on the header so that the badge standing out is not cut.
void VoiceViewHeader::placeChatMark() {
    using M = VoiceViewHeaderMetrics;
    const QRect button = chat_->geometry();
    if (badge_) {
        badge_->move(button.right() + 1 + M::badgeOverhang - badge_->width(),
                     button.top() - M::badgeOverhang);
        badge_->raise();
    }
    if (dot_) {
        dot_->move(button.right() + 1 - M::dotInset - dot_->width(), button.top() + M::dotInset);
        dot_->raise();
    }
}

// Open means shown: the right panel holds the voice chat and the window places it (as a column or as an
// overlay). A remembered slot whose panel the window is too narrow to dock shows nothing.
bool VoiceViewHeader::chatShown() const {
    if (!slotKnown_) return read(view::viewControllerProvider).voiceRightSlot == view::VoiceRightSlot::chat;
    const auto& in = read(shell::rightPanelInputsProvider);
    const double w = window() ? window()->width() : 0;
    return in.kind == shell::RightPanelKind::voiceChat &&
           shell::rightPanelPlacement(in.overlay, in.remembered, in.panelWidth(), w) !=
               shell::RightPanelPlacement::none;
}

void VoiceViewHeader::showEvent(QShowEvent* event) {
    Screen::showEvent(event);
    // The window's width decides whether the chat panel shows.
    if (QWidget* w = window(); w != this && w != watchedWindow_) {
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = w;
        w->installEventFilter(this);
    }
    markDirty();
}

bool VoiceViewHeader::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && event->type() == QEvent::Resize) markDirty();
    return Screen::eventFilter(watched, event);
}

void VoiceViewHeader::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    layout()->activate();
    placeChatMark();
}

void VoiceViewHeader::refresh() {
    const auto tr = trOf(this);
    const auto& s = read(voice::voiceControllerProvider);
    const auto self = read(accounts::selfUserIdProvider);
    VoiceHeaderFacts f = voiceHeaderFacts(s, channelId_, self, ownShareLive(container()));
    if (f.watchingUserId && serverNames_)
        if (const QString* name = read(servers::serverDisplayNamesProvider).find(*f.watchingUserId))
            f.watchingName = *name;
    const bool chatOpen = chatShown();
    chat_->setActive(chatOpen);
    syncChatMark(chatOpen);
    if (rooms_)
        if (const auto room = read(callRoomOfChannelProvider(channelId_));
            room && room->name != name_->text())
            name_->setText(room->name);
    if (shown_ && *shown_ == f) return;
    shown_ = f;
    glyph_->setInk(f.here ? ui::Ink::none : ui::Ink::n400);
    glyph_->setColor(f.here ? std::optional<QColor>(ui::tokensOf(this).online) : std::nullopt);
    const bool ticking =
        f.sinceWallMs && !f.connecting && !f.reconnecting && !f.selfLive && !f.watchingName && f.count >= 1;
    if (ticking) {
        subtitle_->hide();
        clock_->setSinceWallMs(*f.sinceWallMs);
        clock_->setBuilder([tr, count = f.count](const QString& elapsed) {
            return voiceHeaderSubtitle(tr, elapsed, false, count, false, false, std::nullopt);
        });
        clock_->show();
    } else {
        clock_->hide();
        subtitle_->setText(voiceHeaderSubtitle(tr, std::nullopt, f.connecting, f.count, f.reconnecting,
                                               f.selfLive, f.watchingName));
        subtitle_->show();
    }
}

void VoiceViewHeader::openMore() {
    const auto tr = trOf(this);
    ui::MenuOptions options;
    options.anchorRect = QRectF(more_->mapToGlobal(QPoint(0, 0)), more_->size());
    options.width = VoiceViewHeaderMetrics::menuWidth;
    const QPointer<VoiceViewHeader> self(this);
    const QString channel = channelId_;
    // The channel as the open server lists it: its settings are offered to those who may manage channels,
    // unless it only seats people or seats a call room (which has no member list of its own either).
    bool isCallRoom = false, canEdit = false;
    try {
        const auto& detail = read(servers::selfRightsDetailProvider);
        const auto& signedIn = read(accounts::authControllerProvider);
        const std::optional<QString> selfId =
            signedIn.user ? std::optional<QString>(signedIn.user->id) : std::nullopt;
        if (detail) {
            for (const auto& c : detail->channels) {
                if (c.id != channel) continue;
                isCallRoom = c.callRoomId.has_value();
                canEdit = !detail->id.isEmpty() &&
                          permissions::can(detail.get(), selfId, QStringLiteral("manage_channels")) &&
                          !c.seatOnly.value_or(false) && !isCallRoom;
            }
        }
    } catch (const std::exception&) {
        // A graph without the servers feature: no channel record, so no settings.
    }
    std::vector<VoiceHeaderMenuAction> actions = voiceHeaderMenuActions(canEdit);
    if (isCallRoom) std::erase(actions, VoiceHeaderMenuAction::members);
    // The call room's own rows: its link for everybody, the host's steps, and closing it last.
    const std::optional<contracts::CallRoomPayload> room =
        container().read(callRoomOfChannelProvider(channelId_));
    const std::optional<QString> selfId = read(accounts::selfUserIdProvider);
    const bool host = room && room->hostId && selfId && *room->hostId == *selfId;
    // The more button stays highlighted while its menu is open.
    more_->setForcePressed(true);
    ui::Layer* shownMenu = ui::openAdaptiveMenu(
        this,
        [self, tr, channel, actions, room, host](ui::Layer& menu) {
            std::vector<QWidget*> rows;
            QPointer<ui::Layer> layer(&menu);
            const auto run = [layer](std::function<void()> step) {
                if (layer) layer->close();
                step();
            };
            if (room) {
                for (QWidget* row : callRoomHeaderItems(menu, self.data(), *room, host, run))
                    rows.push_back(row);
                if (!rows.empty()) rows.push_back(ui::contextMenuSeparator());
            }
            for (VoiceHeaderMenuAction action : actions) {
                ui::MenuItem item;
                switch (action) {
                    case VoiceHeaderMenuAction::members:
                        item.label = tr.t("voice.view.members");
                        item.icon = ui::AppIconName::members;
                        item.key = QStringLiteral("voice-menu:members");
                        item.onTap = [self, &menu] {
                            menu.close();
                            if (!self) return;
                            const int w = self->window() ? self->window()->width() : 0;
                            self->container()
                                .read(view::viewControllerProvider.notifier())
                                .toggleMembers(w - VoiceViewHeaderMetrics::railWidth -
                                                       VoiceViewHeaderMetrics::sidebarWidth -
                                                       VoiceViewHeaderMetrics::membersWidth <
                                                   VoiceViewHeaderMetrics::contentLeast,
                                               true);
                        };
                        break;
                    case VoiceHeaderMenuAction::diagnostics:
                        item.label = tr.t("diag.title");
                        item.icon = ui::AppIconName::pulse;
                        item.key = QStringLiteral("voice-menu:diagnostics");
                        item.onTap = [self, &menu] {
                            menu.close();
                            if (self)
                                self->container()
                                    .read(view::viewControllerProvider.notifier())
                                    .openDiagnostics();
                        };
                        break;
                    case VoiceHeaderMenuAction::settings:
                        item.label = tr.t("channel.settingsTitle");
                        item.icon = ui::AppIconName::gear;
                        item.key = QStringLiteral("voice-menu:settings");
                        item.onTap = [self, &menu, channel] {
                            menu.close();
                            if (!self) return;
                            shell_slots::ShellSlotArgs args;
                            args.channelId = channel;
                            shell_slots::openShell(shell_slots::ShellOpener::channelSettings,
                                                   self->container(), self, args);
                        };
                        break;
                }
                rows.push_back(new ui::MenuRow(item));
            }
            if (room)
                for (QWidget* row : callRoomCloseItem(self.data(), *room, host, run)) rows.push_back(row);
            return rows;
        },
        options);
    QPointer<ui::ChromeButton> more(more_);
    if (shownMenu)
        QObject::connect(shownMenu, &ui::Layer::closed, more_, [more] {
            if (more) more->setForcePressed(false);
        });
    else
        more_->setForcePressed(false);
}

}  // namespace talemo::calls
