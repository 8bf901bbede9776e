#include "features/calls/channel/voice_side_panels.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "core/logging/app_logger.h"
#include "core/platform/window_state.h"
#include "core/state/microtask.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/calls/channel/call_texts.h"
#include "features/calls/channel/voice_join.h"
#include "features/calls/channel/voice_side_panels_metrics.h"
#include "features/calls/common/show_voice_channel.h"
#include "features/preferences/settings_controller.h"
#include "features/servers/servers_controller.h"
#include "features/shell/frame/right_panel.h"
#include "features/shell/frame/shell_layout.h"
#include "features/shell/phone/mobile_voice_bar.h"
#include "features/view/view_controller.h"
#include "features/view/voice_chat_on_screen.h"
#include "features/voice/ui_state/voice_resume.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/surfaces.h"

namespace talemo::calls {

namespace {

ui::ChromeButton* closeGlyphButton(QWidget* parent, const QString& key, const QString& tooltip, int face,
                                   int glyph) {
    auto* b = new ui::ChromeButton(parent);
    b->setObjectName(key);
    b->setFixedSize(face, face);
    b->setRadius(VoiceChatPanelMetrics::glyphRadius);
    b->setTooltip(tooltip);
    auto* icon = new ui::AppIcon(ui::AppIconName::x, glyph);
    icon->setFixedSize(glyph, glyph);
    icon->setInk(ui::Ink::n400);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    b->contentLayout()->setContentsMargins(0, 0, 0, 0);
    b->contentLayout()->addWidget(icon, 0, Qt::AlignCenter);
    b->setOnState([icon](const ui::ChromeState& s) {
        icon->setInk(s.hovered || s.pressed ? ui::Ink::text : ui::Ink::n400);
    });
    return b;
}

}  // namespace

// ---- the voice channel's chat

bool voiceChatPanelDocked(double windowWidth, double panelWidth) {
    return panelWidth > 0 &&
           windowWidth - shell::kRailColumnWidth - shell::kSidebarMin - panelWidth >= shell::kContentMin;
}

void closeVoiceChatPanel(QWidget* context) {
    ui::Env* env = ui::findEnv(context);
    if (!env || !env->container()) return;
    state::ProviderContainer& graph = *env->container();
    const double panelWidth = graph.read(shell::rightPanelInputsProvider).panelWidth();
    const double windowWidth = context->window() ? context->window()->width() : 0;
    graph.read(view::viewControllerProvider.notifier())
        .toggleVoiceChat(!voiceChatPanelDocked(windowWidth, panelWidth));
}

VoiceChatPieces voiceChatPieces;

VoiceChannelChatPanel::VoiceChannelChatPanel(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("voice-chat-panel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    watch(view::viewControllerProvider);
    watch(servers::serversControllerProvider);
    watch(servers::serverChannelsProvider);
    refresh();
}

// The header: the title, under it the typing line (the channel's name while nobody types) and the close
// button; inside the selection bar's place while messages of the conversation are selected.
void VoiceChannelChatPanel::buildHeader() {
    delete header_;
    header_ = nullptr;
    const Shown shown = shown_.value_or(Shown{});
    const auto tr = trOf(this);
    // Made inside the panel: the pieces placed in it are screens that find the account through the window.
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("voice-chat-header"));
    using M = VoiceChatPanelMetrics;
    header->setFixedHeight(M::headerHeight);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(M::headerLeft, 0, M::headerRight, 0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(M::titleLineGap);
    texts->addStretch(1);
    title_ = new ui::TextBox(shown.callRoom ? tr.t("callRoom.chat.title") : tr.t("voice.chat.title"),
                             ui::TextStyle::of(M::titleSize, 500).lines(1).ink(ui::Ink::text), header);
    title_->setObjectName(QStringLiteral("voice-chat-title"));
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(title_);
    QPointer<VoiceChannelChatPanel> self(this);
    const QString name = shown.name;
    auto channelLine = [self, name]() -> QWidget* {
        auto* line = new ui::TextBox(name,
                                     ui::TextStyle::of(VoiceChatPanelMetrics::channelSize, 400,
                                                       VoiceChatPanelMetrics::channelLineHeight)
                                         .lines(1)
                                         .ink(ui::Ink::n400),
                                     self.data());
        line->setObjectName(QStringLiteral("voice-chat-channel"));
        line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        if (self) self->channel_ = line;
        return line;
    };
    const VoiceChatPieces& pieces = voiceChatPieces;
    if (pieces.typingSubtitle && shown.conversationId) {
        texts->addWidget(pieces.typingSubtitle(*shown.conversationId, channelLine, header));
    } else {
        QWidget* line = channelLine();
        line->setParent(header);
        texts->addWidget(line);
    }
    texts->addStretch(1);
    row->addLayout(texts, 1);
    row->addSpacing(M::closeGap);
    auto* close = closeGlyphButton(header, QStringLiteral("voice-chat-close"), tr.t("common.close"),
                                   M::closeFace, M::closeGlyph);
    close->setOnTap([this] { closeVoiceChatPanel(this); });
    row->addWidget(close, 0, Qt::AlignVCenter);
    header_ = pieces.selectionHeader && shown.conversationId
                  ? pieces.selectionHeader(*shown.conversationId, header, this)
                  : header;
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, header_);
    header_->show();
}

VoiceChannelChatPanel::~VoiceChannelChatPanel() {
    mark(std::nullopt);
}

// Marks change in a microtask after the current step, the new channel's before the old one's goes, so a
// channel that stays on screen never leaves the set in between.
void VoiceChannelChatPanel::mark(const std::optional<QString>& channelId) {
    if (marked_ == channelId) return;
    if (!screen_) {
        ui::Env* env = ui::findEnv(this);
        if (!env || !env->container()) return;
        screen_ = &env->container()->read(view::voiceChatOnScreenProvider.notifier());
        screenAlive_ = screen_->aliveToken();
    }
    state::scheduleMicrotask([screen = screen_, alive = screenAlive_, next = channelId, old = marked_] {
        if (!alive) return;
        if (next) screen->shown(*next);
        if (old) screen->hidden(*old);
    });
    marked_ = channelId;
}

void VoiceChannelChatPanel::showEvent(QShowEvent* event) {
    Screen::showEvent(event);
    if (shown_) mark(shown_->channelId);
}

void VoiceChannelChatPanel::hideEvent(QHideEvent* event) {
    Screen::hideEvent(event);
    mark(std::nullopt);
}

void VoiceChannelChatPanel::refresh() {
    const auto& view = read(view::viewControllerProvider);
    Shown next;
    if (view.view == view::AppView::server) next.channelId = view.channelId;
    const auto& servers = read(servers::serversControllerProvider);
    if (next.channelId) {
        for (const auto& c : read(servers::serverChannelsProvider).channels) {
            if (c.id != *next.channelId) continue;
            next.found = true;
            next.conversationId = c.conversationId;
            next.name = c.name;
            next.seatOnly = c.seatOnly.value_or(false);
            next.readOnly = !c.canSendMessages.value_or(true);
            next.callRoom = c.callRoomId.has_value();
        }
        next.loading = !next.found && (!servers.openServer || servers.loading);
    }
    if (shown_ && *shown_ == next) return;
    shown_ = next;
    if (isVisible()) mark(next.channelId);
    buildHeader();
    delete body_;
    body_ = new QWidget(this);
    body_->setObjectName(next.channelId ? QStringLiteral("voice-chat:") + *next.channelId
                                        : QStringLiteral("voice-chat"));
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    static_cast<QVBoxLayout*>(layout())->addWidget(body_, 1);
    const auto tr = trOf(this);
    using M = VoiceChatPanelMetrics;
    auto notice = [&](const QString& key, const QString& text) {
        auto* t = new ui::TextBox(text,
                                  ui::TextStyle::of(M::noticeSize, 400, M::noticeLineHeight)
                                      .aligned(Qt::AlignHCenter)
                                      .ink(ui::Ink::n400),
                                  body_);
        t->setObjectName(key);
        column->setContentsMargins(M::noticeInset, M::noticeInset, M::noticeInset, M::noticeInset);
        column->addStretch(1);
        column->addWidget(t);
        column->addStretch(1);
    };
    if (!next.channelId) return;
    if (next.loading) {
        auto* spin = new ui::SpinningIcon(ui::AppIconName::circleNotch, M::spinner, ui::tokensOf(this).n[3],
                                          std::chrono::seconds(1), body_);
        spin->setObjectName(QStringLiteral("voice-chat-loading"));
        column->addStretch(1);
        column->addWidget(spin, 0, Qt::AlignCenter);
        column->addStretch(1);
        return;
    }
    if (!next.found) return notice(QStringLiteral("voice-chat-unavailable"), tr.t("channel.unavailable"));
    if (next.seatOnly) return notice(QStringLiteral("voice-chat-seat-only"), tr.t("voice.chat.seatOnly"));
    if (!next.conversationId) {
        auto* empty = new QWidget(body_);
        empty->setObjectName(QStringLiteral("voice-chat-no-conversation"));
        column->addWidget(empty, 1);
        return;
    }
    shell_slots::ShellSlotArgs args;
    args.serverId = view.serverId.value_or(QString());
    args.channelId = *next.channelId;
    args.conversationId = *next.conversationId;
    args.name = next.name;
    args.section = QStringLiteral("voiceChat");
    if (next.callRoom) {
        auto* note = new ui::TextBox(tr.t("callRoom.chat.note"),
                                     ui::TextStyle::of(M::roomNoteSize, 400, M::roomNoteLineHeight)
                                         .aligned(Qt::AlignHCenter)
                                         .ink(ui::Ink::n400),
                                     body_);
        note->setObjectName(QStringLiteral("call-room-chat-note"));
        column->addWidget(note);
    }
    if (const auto& pinned = voiceChatPieces.pinnedBar)
        column->addWidget(pinned(*next.conversationId, body_));
    QWidget* feed = shell_slots::makeShellSlot(shell_slots::ShellSlot::messageList, container(), args, body_);
    feed->setObjectName(QStringLiteral("voice-chat-feed:") + *next.channelId);
    column->addWidget(feed, 1);
    if (next.readOnly) {
        auto* ro = new ui::TextBox(
            tr.t("channel.readOnlyNotice"),
            ui::TextStyle::of(M::readOnlySize).aligned(Qt::AlignHCenter).ink(ui::Ink::n400), body_);
        ro->setObjectName(QStringLiteral("voice-chat-read-only"));
        ro->setMinimumHeight(M::readOnlyHeight);
        column->addWidget(ro);
        return;
    }
    QWidget* composer =
        shell_slots::makeShellSlot(shell_slots::ShellSlot::composer, container(), args, body_);
    composer->setObjectName(QStringLiteral("voice-chat-composer:") + *next.channelId);
    column->addWidget(composer);
}

// ---- the resume card

std::optional<VoiceResumeOffer> resolveVoiceResume(state::ProviderContainer& graph) {
    const auto record = graph.read(voice::voiceResumeProvider);
    if (!record) return std::nullopt;
    if (graph.read(voice::voiceControllerProvider).active) return std::nullopt;
    const auto self = graph.read(accounts::selfUserIdProvider);
    if (record->userId && (!self || *self != *record->userId)) return std::nullopt;
    for (const auto& server : graph.read(servers::serversControllerProvider).servers.toVector()) {
        if (server.id != record->serverId) continue;
        return VoiceResumeOffer{record->serverId, record->channelId, record->channelName, server.name};
    }
    return std::nullopt;
}

namespace {

QCoro::Task<> reconnectFromResume(QPointer<QWidget> context, VoiceResumeOffer offer) {
    logging::AppLogger::root().info(QStringLiteral("voiceResume.reconnect channel=") + offer.channelId);
    ui::Env* env = context ? ui::findEnv(context) : nullptr;
    if (!env || !env->container()) co_return;
    state::ProviderContainer* graph = env->container();
    const state::AliveToken alive = graph->read(voice::voiceControllerProvider.notifier()).aliveToken();
    // The channel's view follows only on the desktop shell and with "open the call window" on.
    const bool desktop = !platform::isMobileShell(context);
    auto join = state::owned(alive, requestJoinVoice(context, offer.channelId, offer.channelName));
    const bool joined = co_await join;
    if (!joined || !desktop) co_return;
    if (!graph->read(preferences::settingsControllerProvider).openCallWindow) co_return;
    const auto& s = graph->read(voice::voiceControllerProvider);
    if (!s.active || s.active->id != offer.channelId) co_return;
    auto show = showVoiceChannel(graph, alive, offer.serverId, offer.channelId,
                                 QStringLiteral("voiceResume.reconnect.server.failed: "));
    co_await std::move(show);
}

}  // namespace

void VoiceResumeScreen::watchOffer() {
    watch(voice::voiceResumeProvider);
    watch(voice::voiceControllerProvider);
    watch(accounts::selfUserIdProvider);
    watch(servers::serversControllerProvider);
}

bool VoiceResumeScreen::takeOffer() {
    auto offer = resolveVoiceResume(container());
    if (refreshed_ && offer == offer_) return false;
    refreshed_ = true;
    offer_ = std::move(offer);
    return true;
}

VoiceResumeCard::VoiceResumeCard(QWidget* parent) : VoiceResumeScreen(parent) {
    setObjectName(QStringLiteral("voice-resume-slot"));
    auto* outer = new QVBoxLayout(this);
    using M = VoiceResumeCardMetrics;
    constexpr int around = M::inset + M::padding;
    outer->setContentsMargins(around, around, around, around);
    outer->setSpacing(M::rowGap);
    auto* top = new QHBoxLayout;
    top->setSpacing(M::topGap);
    auto* badge = new QWidget(this);
    badge->setFixedSize(M::badge, M::badge);
    badge->setObjectName(QStringLiteral("voice-resume-badge"));
    auto* badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(0, 0, 0, 0);
    auto* icon = new ui::AppIcon(ui::AppIconName::arrowCounterClockwise, M::badgeIcon);
    icon->setFixedSize(M::badgeIcon, M::badgeIcon);
    icon->setInk(ui::Ink::accent);
    badgeRow->addWidget(icon, 0, Qt::AlignCenter);
    top->addWidget(badge, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(M::textGap);
    title_ = new ui::TextBox({}, ui::TextStyle::of(M::titleSize, 500).lines(1).ink(ui::Ink::text), this);
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    subtitle_ = new ui::TextBox(
        {}, ui::TextStyle::of(M::subtitleSize, 400, M::subtitleLineHeight).ink(ui::Ink::n400), this);
    subtitle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    top->addLayout(texts, 1);
    const auto tr = trOf(parent);
    auto* dismiss = closeGlyphButton(this, QStringLiteral("voice-resume-dismiss"),
                                     tr.t("voice.resume.dismiss"), M::dismissFace, M::dismissGlyph);
    dismiss->setOnTap([this] { container().read(voice::voiceResumeProvider.notifier()).dismiss(); });
    top->addWidget(dismiss, 0, Qt::AlignTop);
    outer->addLayout(top);
    auto* reconnect = new ui::ChromeButton(this);
    reconnect->setObjectName(QStringLiteral("voice-resume-reconnect"));
    reconnect->setRadius(M::buttonRadius);
    reconnect->setMinimumHeight(M::buttonHeight);
    reconnect->setBackgroundOf([](const ui::Tokens& t) { return std::optional<QColor>(t.accent); });
    // The ink used on the accent (the scheme's ground), readable on light and dark accents alike.
    auto* label = new ui::TextBox(tr.t("voice.resume.action"),
                                  ui::TextStyle::of(M::buttonTextSize, 500).lines(1).ink(ui::Ink::bg));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    reconnect->contentLayout()->setContentsMargins(M::buttonPadding, 0, M::buttonPadding, 0);
    reconnect->contentLayout()->addWidget(label, 1, Qt::AlignVCenter);
    reconnect->setOnTap([this] {
        if (offer_) {
            const state::Owner owner(this);
            state::spawnFor(owner)(reconnectFromResume(QPointer<QWidget>(this), *offer_),
                                   QStringLiteral("voice.resume"));
        }
    });
    outer->addWidget(reconnect);
    watchOffer();
    refresh();
}

void VoiceResumeCard::refresh() {
    if (!takeOffer()) return;
    const auto tr = trOf(this);
    // The shell shows and hides its slot itself: without an offer the card keeps no height and draws
    // nothing, whatever the slot's visibility.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        child->setVisible(offer_.has_value());
    if (offer_) {
        setObjectName(QStringLiteral("voice-resume-card"));
        title_->setText(tr.t("voice.resume.title", {{"channel", offer_->channelName}}));
        subtitle_->setText(tr.t("voice.resume.subtitle", {{"server", offer_->serverName}}));
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        setObjectName(QStringLiteral("voice-resume-slot"));
        setFixedHeight(0);
    }
}

void VoiceResumeCard::paintEvent(QPaintEvent*) {
    if (!offer_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(this);
    using M = VoiceResumeCardMetrics;
    constexpr qreal edge = M::inset + 0.5;  // the hairline on whole pixels
    const QRectF card = QRectF(rect()).adjusted(edge, edge, -edge, -edge);
    p.setPen(QPen(t.step(800), 1));
    p.setBrush(ui::over(t.step(900), t.surface, 0.5));
    p.drawRoundedRect(card, M::radius, M::radius);
    if (auto* badge = findChild<QWidget*>(QStringLiteral("voice-resume-badge"))) {
        p.setPen(Qt::NoPen);
        p.setBrush(ui::tint(t.accent, 0.14));
        p.drawRoundedRect(QRectF(badge->geometry()), M::badgeRadius, M::badgeRadius);
    }
}

// ---- the phone's resume strip

VoiceLostRow::VoiceLostRow(QWidget* parent) : VoiceResumeScreen(parent) {
    setObjectName(QStringLiteral("voice-lost-slot"));
    const auto tr = trOf(parent);
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    using M = VoiceLostRowMetrics;
    row->setContentsMargins(M::leftInset, 0, M::rightInset, 0);
    row->setSpacing(0);
    auto* badge = new ui::RoundedBox(
        M::badgeRadius, [](const ui::Tokens& t) { return std::optional<QColor>(ui::tint(t.danger, 0.16)); },
        nullptr, content);
    badge->setObjectName(QStringLiteral("voice-lost-badge"));
    badge->setFixedSize(M::badge, M::badge);
    auto* badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(0, 0, 0, 0);
    auto* wifi = new ui::AppIcon(ui::AppIconName::wifiSlash, M::badgeIcon);
    wifi->setFixedSize(M::badgeIcon, M::badgeIcon);
    wifi->setInk(ui::Ink::danger);
    badgeRow->addWidget(wifi, 0, Qt::AlignCenter);
    row->addWidget(badge, 0, Qt::AlignVCenter);
    row->addSpacing(M::gap);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(M::textGap);
    auto* title = new ui::TextBox(
        tr.t("voice.resume.lost"),
        ui::TextStyle::of(M::titleSize, 500, M::lineHeight).lines(1).ink(ui::Ink::text), content);
    title->setObjectName(QStringLiteral("voice-lost-title"));
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line_ = new ui::TextBox(
        {}, ui::TextStyle::of(M::lineSize, 400, M::lineHeight).lines(1).ink(ui::Ink::n400), content);
    line_->setObjectName(QStringLiteral("voice-lost-line"));
    line_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(title);
    texts->addWidget(line_);
    row->addLayout(texts, 1);
    row->addSpacing(M::gap);
    auto* reconnect = new ui::ChromeButton(content);
    reconnect_ = reconnect;
    reconnect->setObjectName(QStringLiteral("voice-lost-reconnect"));
    reconnect->setRadius(M::buttonRadius);
    reconnect->setFixedHeight(M::buttonHeight);
    reconnect->setAccessibleName(tr.t("voice.resume.action"));
    reconnect->setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.accent); });
    reconnect->contentLayout()->setContentsMargins(M::buttonPadding, 0, M::buttonPadding, 0);
    auto* text =
        new ui::TextBox(tr.t("voice.resume.action"),
                        ui::TextStyle::of(M::buttonTextSize).lines(1).ink(ui::Ink::accent), reconnect);
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    reconnectText_ = text;
    auto* icon = new ui::AppIcon(ui::AppIconName::arrowsClockwise, M::buttonIcon);
    icon->setFixedSize(M::buttonIcon, M::buttonIcon);
    icon->setInk(ui::Ink::accent);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    reconnectIcon_ = icon;
    reconnect->contentLayout()->addWidget(text, 0, Qt::AlignCenter);
    reconnect->contentLayout()->addWidget(icon, 0, Qt::AlignCenter);
    reconnect->setOnTap([this] {
        if (offer_) {
            const state::Owner owner(this);
            state::spawnFor(owner)(reconnectFromResume(QPointer<QWidget>(this), *offer_),
                                   QStringLiteral("voice.resume"));
        }
    });
    row->addWidget(reconnect, 0, Qt::AlignVCenter);
    row->addSpacing(M::closeGap);
    auto* dismiss = new ui::ChromeButton(content);
    dismiss->setObjectName(QStringLiteral("voice-lost-close"));
    dismiss->setFixedSize(M::closeWidth, M::closeHeight);
    dismiss->setRadius(M::closeRadius);
    dismiss->setTooltip(tr.t("voice.lost.dismiss"));
    auto* x = new ui::AppIcon(ui::AppIconName::x, M::closeGlyph);
    x->setFixedSize(M::closeGlyph, M::closeGlyph);
    x->setInk(ui::Ink::n400);
    x->setAttribute(Qt::WA_TransparentForMouseEvents);
    dismiss->contentLayout()->setContentsMargins(0, 0, 0, 0);
    dismiss->contentLayout()->addWidget(x, 0, Qt::AlignCenter);
    dismiss->setOnTap([this] { container().read(voice::voiceResumeProvider.notifier()).dismiss(); });
    row->addWidget(dismiss, 0, Qt::AlignVCenter);
    auto* strip = new shell::DockedStrip(content, M::height, this);
    strip->setObjectName(QStringLiteral("voice-lost-row"));
    strip_ = strip;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(strip);
    watchOffer();
    refresh();
}

void VoiceLostRow::refresh() {
    if (!takeOffer()) return;
    strip_->setVisible(offer_.has_value());
    if (!offer_) {
        setFixedHeight(0);
        return;
    }
    setFixedHeight(VoiceLostRowMetrics::height);
    line_->setText(offer_->channelName + QStringLiteral(" · ") + offer_->serverName);
    layOut();
}

void VoiceLostRow::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    layOut();
}

// A row of 340 or less shows the round-arrow square instead of the text button.
void VoiceLostRow::layOut() {
    using M = VoiceLostRowMetrics;
    narrow_ = width() <= M::narrowUpTo;
    reconnectText_->setVisible(!narrow_);
    reconnectIcon_->setVisible(narrow_);
    if (narrow_) {
        reconnect_->setFixedWidth(M::buttonHeight);
        static_cast<ui::ChromeButton*>(reconnect_)->contentLayout()->setContentsMargins(0, 0, 0, 0);
    } else {
        reconnect_->setMinimumWidth(0);
        reconnect_->setMaximumWidth(QWIDGETSIZE_MAX);
        static_cast<ui::ChromeButton*>(reconnect_)
            ->contentLayout()
            ->setContentsMargins(M::buttonPadding, 0, M::buttonPadding, 0);
    }
}

}  // namespace talemo::calls
