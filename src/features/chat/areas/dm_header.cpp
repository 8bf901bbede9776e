#include "features/chat/areas/dm_header.h"

#include <QHBoxLayout>
#include <QTimeZone>
#include <QVBoxLayout>
#include <cmath>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/net_providers.h"
#include "core/net/ops/people_ops.h"
#include "core/net/rest/rest_client.h"
#include "core/platform/window_state.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/accounts/profile/pending_profile.h"
#include "features/calls/common/camera_roster.h"
#include "features/calls/common/voice_switch.h"
#include "features/chat/areas/chat_area_metrics.h"
#include "features/conversations/data/typing.h"
#include "features/conversations/mutes/mutes_controller.h"
#include "features/friends/friends_controller.h"
#include "features/friends/screens/friends_rules.h"
#include "features/friends/screens/friends_tab.h"
#include "features/friends/screens/friends_widgets.h"
#include "features/friends/screens/self_chat_forms.h"
#include "features/friends/self_chats.h"
#include "features/home/mute_menu.h"
#include "features/home/peer_deeds.h"
#include "features/members/profile/full_profile.h"
#include "features/members/profile/profile_voice.h"
#include "features/preferences/local_name.h"
#include "features/preferences/local_nicknames.h"
#include "features/preferences/privacy/privacy_controller.h"
#include "features/shell/frame/right_panel.h"
#include "features/shell/frame/shell_layout.h"
#include "features/view/view_controller.h"
#include "features/voice/presence/voice_directory.h"
#include "features/voice/ui_state/dm_call_ui.h"
#include "features/voice/ui_state/dm_calls.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "features/voice/voice_engine.h"
#include "shared/shell_slots/title_bar_state.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/chrome_elements.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/placement.h"
#include "shared/widgets/service_chat_views/service_chat_views.h"
#include "shared/widgets/surface_tap_group.h"

namespace talemo::chat {

namespace {

QDateTime wallNowOf(state::ProviderContainer& container) {
    return QDateTime::fromMSecsSinceEpoch(container.read(state::clockProvider)->wallNowMs(),
                                          QTimeZone::utc());
}

std::optional<friends::TypingKind> typingKindOf(contracts::TypingKind kind) {
    switch (kind) {
        case contracts::TypingKind::text:
            return friends::TypingKind::text;
        case contracts::TypingKind::voice:
            return friends::TypingKind::voice;
        case contracts::TypingKind::video:
            return friends::TypingKind::video;
    }
    return std::nullopt;
}

bool isBlocked(state::ProviderContainer& container, const QString& userId) {
    return container.read(preferences::privacyControllerProvider).isBlocked(userId);
}

}  // namespace

friends::PeerFacts dmPeerFacts(state::ProviderContainer& container, const QString& conversationId,
                               const contracts::UserPayload& peer, bool typing) {
    friends::PeerFacts facts;
    facts.status = peer.status;
    facts.lastSeenAt = peer.lastSeenAt;
    facts.blocked = isBlocked(container, peer.id);
    const QDateTime now = wallNowOf(container);
    const voice::VoiceUiState voiceState = container.read(voice::voiceControllerProvider);
    const bool inThisCall = voiceState.active && voiceState.active->kind == voice::VoiceSurfaceKind::call &&
                            voiceState.active->id == conversationId;
    const bool connected = voiceState.connection == voice::VoiceConnectionState::connected;
    const bool runningHere = voice::dmCallRunning(container.read(voice::dmCallsProvider), conversationId);
    if (inThisCall) {
        // While the peer is still being rung the call has not begun.
        facts.call =
            connected && !voiceState.outgoingRing ? friends::PeerCall::withMe : friends::PeerCall::none;
        // The same moment as the call stage's clock: when the call was answered, not when it began ringing.
        const auto answered = container.read(voice::dmCallConnectedProvider);
        // On the monotonic reading the stage's clock counts on, so that both show the same second.
        if (connected && answered && answered->channelId == conversationId)
            facts.callDuration = std::chrono::milliseconds(std::max<std::int64_t>(
                0, ui::kitClock().monotonicNow().count() - answered->connectedAtMonoMs));
    } else {
        facts.call = runningHere ? friends::PeerCall::live : friends::PeerCall::none;
    }
    // The seat of the peer as the user may see it (a hidden seat is not told).
    facts.voice = members::peerVoiceOf(container, peer.id);
    if (typing) {
        const auto kind =
            container.read(conversations::typingControllerProvider).kindOf(conversationId, peer.id, now);
        if (kind) facts.activity = typingKindOf(*kind);
    }
    if (facts.blocked) {
        facts.voice.reset();
        facts.call = friends::PeerCall::none;
        facts.callDuration.reset();
    }
    return facts;
}

PeerStatusText::PeerStatusText(qreal fontSize, bool activity, QWidget* parent)
    : QWidget(parent), fontSize_(fontSize), activity_(activity) {
    setObjectName(QStringLiteral("dm-header-status"));
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    fade_ = new ui::HeaderLineFade(this);
    box->addWidget(fade_);
    setFixedHeight(static_cast<int>(std::ceil(fontSize_ * HeaderBarMetrics::subtitleLineHeight)));
    timer_ = ui::kitClock().createTimer([this] { rebuild(); });
}

PeerStatusText::~PeerStatusText() = default;

void PeerStatusText::setFacts(const friends::PeerFacts& facts, const i18n::Translator& tr) {
    facts_ = facts;
    tr_ = tr;
    // The call clock counts from its start on the monotonic reading, as the stage's clock does.
    if (facts.callDuration)
        callSince_ = ui::kitClock().monotonicNow() - *facts.callDuration;
    else
        callSince_.reset();
    rebuild();
}

void PeerStatusText::rebuild() {
    if (!tr_) return;
    friends::PeerFacts facts = facts_;
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(ui::kitClock().wallNowMs());
    if (callSince_) facts.callDuration = ui::kitClock().monotonicNow() - *callSince_;
    line_ = friends::peerStatusLine(facts, now, *tr_, activity_);
    const int period = line_.kind == friends::PeerStatusKind::inCall     ? 1000
                       : line_.kind == friends::PeerStatusKind::lastSeen ? 30000
                                                                         : 0;
    periodMs_ = period;
    timer_->stop();
    if (period == 1000 && facts.callDuration) {
        // The next tick comes when the shown second changes, as the stage's clock ticks.
        const auto into = facts.callDuration->count() % 1000;
        timer_->start(std::chrono::milliseconds(1000 - into));
    } else if (period > 0) {
        timer_->start(std::chrono::milliseconds(period));
    }
    std::optional<ui::AppIconName> icon;
    switch (line_.kind) {
        case friends::PeerStatusKind::inCall:
        case friends::PeerStatusKind::callLive:
            icon = ui::AppIconName::phoneFill;
            break;
        case friends::PeerStatusKind::voiceWithYou:
        case friends::PeerStatusKind::voiceElsewhere:
        case friends::PeerStatusKind::streaming:
            icon = ui::AppIconName::speakerHighFill;
            break;
        default:
            break;
    }
    const QColor colour = friends::peerToneColour(ui::tokensOf(this), line_.tone);
    // Within one kind the text changes in place (the clock ticking); another kind fades in.
    if (shownKind_ == line_.kind && fade_->line()) {
        if (auto* text = fade_->line()->findChild<ui::TextBox*>(QStringLiteral("dm-header-status-text"))) {
            text->setText(line_.text);
            return;
        }
    }
    shownKind_ = line_.kind;
    auto* row = new QWidget;
    auto* box = new QHBoxLayout(row);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(DmHeaderMetrics::statusIconGap);
    if (icon) {
        auto* glyph = new ui::AppIcon(*icon, DmHeaderMetrics::statusIcon, colour, row);
        glyph->setFixedSize(DmHeaderMetrics::statusIcon, DmHeaderMetrics::statusIcon);
        box->addWidget(glyph, 0, Qt::AlignVCenter);
    }
    auto* text = new ui::TextBox(
        line_.text,
        ui::TextStyle::of(fontSize_, 400, HeaderBarMetrics::subtitleLineHeight).lines(1).ink(colour), row);
    text->setObjectName(QStringLiteral("dm-header-status-text"));
    box->addWidget(text, 0, Qt::AlignVCenter);
    box->addStretch(1);
    fade_->setLine(row);
}

std::vector<DmHeaderMenuAction> dmHeaderMenuActions(bool blocked, bool desktop, bool muted, bool person) {
    std::vector<DmHeaderMenuAction> out{DmHeaderMenuAction::search};
    if (!desktop && !blocked) out.push_back(DmHeaderMenuAction::videoCall);
    out.push_back(muted ? DmHeaderMenuAction::unmute : DmHeaderMenuAction::mute);
    if (desktop && person) {
        out.push_back(DmHeaderMenuAction::profile);
        out.push_back(blocked ? DmHeaderMenuAction::unblock : DmHeaderMenuAction::block);
    }
    return out;
}

DmHeader::DmHeader(QString conversationId, contracts::UserPayload peer, QWidget* parent)
    : Screen(parent), conversationId_(std::move(conversationId)), peer_(std::move(peer)) {
    setObjectName(QStringLiteral("dm-header"));
    setFixedHeight(HeaderBarMetrics::height);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    watch(i18n::translatorProvider);
    watch(state::select(preferences::privacyControllerProvider,
                        [](const preferences::PrivacyState& s) { return s.blockedIdSet; }));
    watch(conversations::mutesControllerProvider);
    watch(voice::voiceControllerProvider);
    watch(voice::voiceEngineProvider);
    watch(voice::voiceDirectoryProvider);
    watch(voice::dmCallsProvider);
    watch(shell::rightPanelInputsProvider);
    // The peer's local nickname names the chat; only that person's entry is watched.
    preferences::localNameOf(*this, peer_.id, peer_.username);
    const QString conversation = conversationId_;
    const QString peerId = peer_.id;
    watch(state::select(conversations::typingControllerProvider,
                        [conversation](const conversations::TypingState& s) {
                            auto at = s.byConversation.find(conversation);
                            return at == s.byConversation.end()
                                       ? std::vector<std::pair<QString, conversations::TypingEntry>>()
                                       : at->second;
                        }));
    watch(state::select(friends::directChatsProvider, [conversation](const friends::DirectChatsState& s) {
        for (const auto& dm : s.dms)
            if (dm.conversationId == conversation) return std::optional<contracts::DmPayload>(dm);
        return std::optional<contracts::DmPayload>();
    }));
    watch(state::select(accounts::authControllerProvider, [](const accounts::AuthState& s) {
        return s.user ? std::optional<QString>(s.user->id) : std::nullopt;
    }));
    refresh();
}

ui::ChromeButton* DmHeader::headerButton(const QString& key, ui::AppIconName icon, const QString& tooltip,
                                         std::function<void()> onTap) {
    auto* button = new ui::ChromeButton(buttons_);
    button->setObjectName(key);
    using M = DmHeaderMetrics;
    button->setRadius(M::buttonRadius);
    button->setFixedSize(M::button, M::button);
    button->setTooltip(tooltip);
    auto* glyph = new ui::AppIcon(icon, M::buttonIcon, std::nullopt, button);
    glyph->setFixedSize(M::buttonIcon, M::buttonIcon);
    button->contentLayout()->addWidget(glyph, 0, Qt::AlignCenter);
    button->setOnState([button, glyph](const ui::ChromeState& s) {
        const ui::Tokens& t = ui::tokensOf(button);
        glyph->setColor(s.active || (s.enabled && (s.hovered || s.pressed)) ? t.text : t.step(400));
    });
    button->setOnTap(std::move(onTap));
    buttons_->layout()->addWidget(button);
    return button;
}

void DmHeader::refresh() {
    const auto auth = read(accounts::authControllerProvider);
    const bool self = auth.user && auth.user->id == peer_.id;
    form_ = self ? Form::favorites : peer_.system ? Form::service : Form::person;
    const i18n::Translator tr = read(i18n::translatorProvider);
    const bool blocked = form_ == Form::person && isBlocked(container(), peer_.id);
    const auto inputs = read(shell::rightPanelInputsProvider);
    std::optional<contracts::DmPayload> record;
    for (const auto& dm : read(friends::directChatsProvider).dms)
        if (dm.conversationId == conversationId_) record = dm;
    // The form, the blocked flag, the language and the profile toggle's state shape the row; the status
    // line changes in place.
    QString shape = QString::number(static_cast<int>(form_)) + QLatin1Char('|') + QString::number(blocked) +
                    QLatin1Char('|') + tr.language() + QLatin1Char('|') +
                    QString::number(static_cast<int>(inputs.kind)) + QLatin1Char('|') +
                    QString::number(record.has_value()) + QLatin1Char('|') +
                    (record ? friends::selfChatName(*record, tr) : QString()) + QLatin1Char('|') +
                    friends::localNameOf(peer_, preferences::LocalNicknames::current());
    // Being in this chat's call turns the call button into the live one and the video button into the
    // camera's switch.
    if (form_ == Form::person && !blocked) {
        const DmCallFacts call = callFacts();
        shape += QLatin1Char('|') + QString::number(call.inThisCall) + QString::number(call.cameraOn) +
                 QString::number(call.noCamera);
    }
    // The peer's seat decides the voice badge and the join pill.
    if (form_ == Form::person && !blocked) {
        if (const auto seat = members::peerVoiceOf(container(), peer_.id))
            shape += QLatin1Char('|') + seat->channelId + QLatin1Char('|') + QString::number(seat->withYou);
    }
    if (shape != builtFor_) {
        builtFor_ = shape;
        build();
    }
    if (status_) status_->setFacts(dmPeerFacts(container(), conversationId_, peer_), tr);
}

void DmHeader::build() {
    delete content_;
    avatar_ = nullptr;
    status_ = nullptr;
    plainStatus_ = nullptr;
    const i18n::Translator tr = read(i18n::translatorProvider);
    auto* inner = new QWidget;
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const QString name = friends::localNameOf(peer_, preferences::LocalNicknames::current());
    std::optional<contracts::DmPayload> record;
    for (const auto& dm : read(friends::directChatsProvider).dms)
        if (dm.conversationId == conversationId_) record = dm;
    const bool blocked = form_ == Form::person && isBlocked(container(), peer_.id);

    ui::VoiceCornerAvatar::Spec look;
    look.size = DmHeaderMetrics::avatar;
    look.cutoutColor = ui::tokensOf(this).headerSurface;
    look.userId = peer_.id;
    QString titleText;
    if (form_ == Form::favorites) {
        titleText = record ? friends::selfChatName(*record, tr) : tr.t("favorites.default");
        look.name = titleText;
    } else if (form_ == Form::service) {
        titleText = QStringLiteral("talemo");
        look.name = titleText;
    } else {
        titleText = name;
        look.name = name;
        look.imageUrl = net::mediaObjectUrlIn(container(), peer_.avatarId);
        look.status = blocked ? QString() : peer_.status.value_or(QString());
        look.deleted = peer_.deleted;
        const friends::PeerFacts facts = dmPeerFacts(container(), conversationId_, peer_, false);
        look.inVoice = facts.voice.has_value();
    }
    if (form_ == Form::service) {
        row->addWidget(new ui::ServiceChatAvatar(DmHeaderMetrics::avatar, inner), 0, Qt::AlignVCenter);
    } else {
        avatar_ = new ui::VoiceCornerAvatar(look, inner);
        avatar_->setObjectName(QStringLiteral("dm-header-avatar"));
        row->addWidget(avatar_, 0, Qt::AlignVCenter);
    }
    row->addSpacing(HeaderBarMetrics::trailingGap);
    auto* column = new QVBoxLayout;
    column->setSpacing(HeaderBarMetrics::titleGap);
    column->addStretch(1);
    title_ = new ui::TextBox(titleText, ui::TextStyle::of(HeaderBarMetrics::titleText, 500).lines(1), inner);
    title_->setStyle(
        title_->style().ink(peer_.deleted && form_ == Form::person ? ui::Ink::n400 : ui::Ink::text));
    title_->setObjectName(QStringLiteral("dm-top-bar-title"));
    if (form_ == Form::service) {
        // The name, then the seal 5 px after it.
        auto* titled = new QHBoxLayout;
        titled->setSpacing(DmHeaderMetrics::sealGap);
        titled->addWidget(title_);
        titled->addWidget(new ui::ServiceSeal(inner), 0, Qt::AlignVCenter);
        titled->addStretch(1);
        column->addLayout(titled);
    } else {
        title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        column->addWidget(title_);
    }
    if (form_ == Form::person) {
        if (!peer_.deleted) {
            status_ = new PeerStatusText(HeaderBarMetrics::subtitleText, true, inner);
            column->addWidget(status_);
        }
    } else {
        plainStatus_ = new ui::TextBox(
            form_ == Form::favorites ? tr.t("favorites.chatSubtitle") : tr.t("serviceChat.subtitle"),
            ui::TextStyle::of(HeaderBarMetrics::subtitleText, 400, HeaderBarMetrics::subtitleLineHeight)
                .lines(1)
                .ink(ui::Ink::n400),
            inner);
        plainStatus_->setObjectName(QStringLiteral("dm-header-status"));
        column->addWidget(plainStatus_);
    }
    column->addStretch(1);
    row->addLayout(column, 1);
    row->addSpacing(HeaderBarMetrics::trailingGap);
    if (form_ == Form::person && !blocked && !peer_.deleted) {
        // The peer sits in a voice channel that is not the user's own: a pill joins it.
        const auto seat = members::peerVoiceOf(container(), peer_.id);
        if (seat && !seat->withYou) {
            row->addWidget(new members::DmJoinPill(*seat, tr.t("mobile.now.join"), false,
                                                   QStringLiteral("dm-header-join"), nullptr, inner),
                           0, Qt::AlignVCenter);
            row->addSpacing(DmHeaderMetrics::joinGap);
        }
    }
    buttons_ = new QWidget(inner);
    auto* buttonRow = new QHBoxLayout(buttons_);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(DmHeaderMetrics::buttonGap);
    if (form_ == Form::favorites) {
        headerButton(QStringLiteral("dm-header-search"), ui::AppIconName::search, tr.t("messageSearch.open"),
                     [this] { openSearch(); });
        auto* more = headerButton(QStringLiteral("dm-header-more"), ui::AppIconName::dotsThreeVertical,
                                  tr.t("friends.action.more"), nullptr);
        if (record) {
            const contracts::DmPayload chat = *record;
            QPointer<ui::ChromeButton> button(more);
            more->setOnTap([this, chat, button] {
                if (!button) return;
                button->setForcePressed(true);
                ui::Layer* menu = friends::showSelfChatContextMenu(
                    button, chat, std::nullopt, ui::globalRectOf(button), [this] { openSearch(); });
                if (menu)
                    QObject::connect(menu, &ui::Layer::closed, button, [button] {
                        if (button) button->setForcePressed(false);
                    });
                else
                    button->setForcePressed(false);
            });
        }
    } else {
        if (form_ == Form::person && !blocked && !peer_.deleted) {
            const DmCallFacts call = callFacts();
            if (call.inThisCall) {
                // In this chat's call: the live button brings the collapsed call back to its full size.
                auto* live = headerButton(
                    QStringLiteral("dm-call-live"), ui::AppIconName::phoneFill, tr.t("call.stage.live"),
                    [this] { container().read(voice::dmCallUiProvider.notifier()).setCollapsed(false); });
                live->setBackgroundOf([](const ui::Tokens& t) -> std::optional<QColor> {
                    QColor c = t.online;
                    c.setAlphaF(0.14);
                    return c;
                });
                live->setBorderColorOf([](const ui::Tokens& t) -> std::optional<QColor> {
                    QColor c = t.online;
                    c.setAlphaF(0.55);
                    return c;
                });
                if (auto* glyph = live->findChild<ui::AppIcon*>())
                    live->setOnState([live, glyph](const ui::ChromeState&) {
                        glyph->setColor(ui::tokensOf(live).online);
                    });
                // The camera's switch: off at once, on after the preview asks; none without a camera.
                auto* camera = headerButton(
                    QStringLiteral("dm-call-video"),
                    call.cameraOn ? ui::AppIconName::videoCameraFill : ui::AppIconName::videoCamera,
                    call.cameraOn ? tr.t("voice.camera.turnOff") : tr.t("voice.camera.turnOn"),
                    call.noCamera ? std::function<void()>() : [this] {
                        shell_slots::openShell(shell_slots::ShellOpener::cameraOn, container(), this);
                    });
                if (call.cameraOn) {
                    if (auto* glyph = camera->findChild<ui::AppIcon*>())
                        camera->setOnState([camera, glyph](const ui::ChromeState&) {
                            glyph->setColor(ui::tokensOf(camera).accent);
                        });
                }
            } else {
                headerButton(QStringLiteral("dm-call-voice"), ui::AppIconName::phone,
                             tr.t("call.start.voice"), [this] { startCall(false); });
                headerButton(QStringLiteral("dm-call-video"), ui::AppIconName::videoCamera,
                             tr.t("call.start.video"), [this] { startCall(true); });
            }
        }
        if (form_ == Form::person && !peer_.deleted) {
            const auto inputs = read(shell::rightPanelInputsProvider);
            const bool ours = inputs.kind == shell::RightPanelKind::dmProfile;
            auto* toggle = headerButton(QStringLiteral("dm-profile-toggle"), ui::AppIconName::sidebarSimple,
                                        tr.t("mobile.me.title"), nullptr);
            // The toggle's press is the panel's own, as the title bar's members toggle is.
            ui::surface_tap_group::open(toggle, QByteArrayLiteral("rightPanel"));
            if (ours) {
                const int W = window() ? window()->width() : width();
                const double profileWidth = shell::defaultPanelWidth(shell::RightPanelKind::dmProfile);
                const bool placed =
                    shell::rightPanelPlacement(inputs.overlay, inputs.remembered, inputs.panelWidth(), W) !=
                    shell::RightPanelPlacement::none;
                toggle->setActive(placed);
                const bool fits = profileWidth > 0 && W - DmHeaderMetrics::railWidth -
                                                              DmHeaderMetrics::sidebarWidth - profileWidth >=
                                                          DmHeaderMetrics::leastListWidth;
                toggle->setOnTap([this, fits] {
                    read(shell::rightPanelFocusReturnProvider)->notePointerDown();
                    container().read(view::viewControllerProvider.notifier()).toggleDmProfile(!fits);
                });
            }
        }
        headerButton(QStringLiteral("dm-header-more"), ui::AppIconName::dotsThreeVertical,
                     tr.t("friends.action.more"), [this] { openMore(); });
    }
    row->addWidget(buttons_, 0, Qt::AlignVCenter);
    using Bar = HeaderBarMetrics;
    content_ = new ui::CenterHeaderBar(inner, QMargins(Bar::leftInset, 0, Bar::rightInset, 0), Bar::height,
                                       false, this);
    content_->setFixedHeight(Bar::height);
    layout()->addWidget(content_);
}

DmHeader::DmCallFacts DmHeader::callFacts() {
    DmCallFacts facts;
    const auto& voiceState = read(voice::voiceControllerProvider);
    facts.inThisCall = voiceState.active && voiceState.active->id == conversationId_ &&
                       voiceState.active->kind == voice::VoiceSurfaceKind::call;
    facts.cameraOn = facts.inThisCall && voiceState.camera.enabled;
    facts.noCamera = calls::noCameraListed(container());
    return facts;
}

void DmHeader::startCall(bool video) {
    // From another voice channel or call, the switch is asked first.
    state::spawnFor(this)(calls::requestStartDmCall(this, conversationId_, peer_.username, video),
                          QStringLiteral("dm header call"));
}

void DmHeader::openSearch() {
    if (auto controller = read(shell_slots::titleBarControllerProvider)) controller->openSearch();
}

void DmHeader::openMore() {
    auto* button = findChild<ui::ChromeButton*>(QStringLiteral("dm-header-more"));
    if (!button) return;
    const i18n::Translator tr = read(i18n::translatorProvider);
    const bool person = form_ == Form::person && !peer_.deleted;
    const bool blocked = form_ == Form::service || isBlocked(container(), peer_.id);
    const bool muted = read(conversations::mutesControllerProvider).isUserMuted(peer_.id);
    const auto actions = dmHeaderMenuActions(blocked, !platform::isMobileShell(this), muted, person);
    QPointer<DmHeader> self(this);
    QPointer<ui::ChromeButton> anchor(button);
    const contracts::UserPayload peer = peer_;
    const QString shownName = friends::localNameOf(peer_, preferences::LocalNicknames::current());
    auto* graph = &container();
    ui::MenuRows rows = [=](ui::Layer& menu) {
        std::vector<QWidget*> out;
        QPointer<ui::Layer> layer(&menu);
        auto closeThen = [layer, self](std::function<void()> act) {
            return [layer, self, act] {
                if (layer) layer->close();
                if (self) act();
            };
        };
        for (const auto action : actions) {
            ui::MenuItem item;
            switch (action) {
                case DmHeaderMenuAction::search:
                    item = {.label = tr.t("messageSearch.open"),
                            .onTap = closeThen([self] { self->openSearch(); }),
                            .icon = ui::AppIconName::search,
                            .key = QStringLiteral("dm-header-menu:search")};
                    break;
                case DmHeaderMenuAction::videoCall:
                    item = {.label = tr.t("call.start.video"),
                            .onTap = closeThen([self] { self->startCall(true); }),
                            .icon = ui::AppIconName::videoCamera,
                            .key = QStringLiteral("dm-header-menu:video")};
                    break;
                case DmHeaderMenuAction::mute:
                    item = {.label = tr.t("chat.action.mute"),
                            .onTap = closeThen([self, anchor, shownName, peer] {
                                if (!anchor) return;
                                home::showMuteMenu(anchor, ui::globalRectOf(anchor).bottomRight().toPoint(),
                                                   shownName, peer.id, contracts::MuteSourceType::user,
                                                   ui::globalRectOf(anchor));
                            }),
                            .icon = ui::AppIconName::bellSlashFill,
                            .submenu = home::muteTermRows(anchor, contracts::MuteSourceType::user, peer.id),
                            .key = QStringLiteral("dm-header-menu:mute")};
                    break;
                case DmHeaderMenuAction::unmute:
                    item = {.label = tr.t("chat.action.unmute"),
                            .onTap = closeThen([graph, peer] {
                                const state::Owner owner(graph->ownerToken());
                                state::spawnFor(owner)(
                                    graph->read(conversations::mutesControllerProvider.notifier())
                                        .unmuteSource(contracts::MuteSourceType::user, peer.id),
                                    QStringLiteral("dm header unmute"));
                            }),
                            .icon = ui::AppIconName::bell,
                            .key = QStringLiteral("dm-header-menu:unmute")};
                    break;
                case DmHeaderMenuAction::profile:
                    out.push_back(ui::contextMenuSeparator());
                    item = {.label = tr.t("profile.openFull"),
                            // The peer's full profile, as a member record made from the user.
                            .onTap = closeThen([self, peer] {
                                const state::Owner owner(self.data());
                                state::spawnFor(owner)(
                                    members::showFullProfile(self, accounts::memberOfUser(peer)),
                                    QStringLiteral("dm header profile"));
                            }),
                            .icon = ui::AppIconName::user,
                            .key = QStringLiteral("dm-header-menu:profile")};
                    break;
                case DmHeaderMenuAction::block:
                case DmHeaderMenuAction::unblock: {
                    const bool unblock = action == DmHeaderMenuAction::unblock;
                    item = {
                        .label = tr.t(unblock ? i18n::trKey("member.unblock") : i18n::trKey("member.block")),
                        // Unblocking at once; blocking asks first; a failure is shown as a toast.
                        .onTap = closeThen([self, peer, unblock] {
                            const state::Owner owner(self.data());
                            state::spawnFor(owner)(home::toggleBlock(self.data(), peer, unblock),
                                                   QStringLiteral("dm header block"));
                        }),
                        .icon = ui::AppIconName::prohibit,
                        .danger = !unblock,
                        .key = unblock ? QStringLiteral("dm-header-menu:unblock")
                                       : QStringLiteral("dm-header-menu:block")};
                    break;
                }
            }
            out.push_back(ui::contextMenuItem(std::move(item)));
        }
        return out;
    };
    ui::MenuOptions options;
    options.anchorRect = ui::globalRectOf(button);
    options.width = DmHeaderMetrics::menuWidth;
    options.sheetTitle = shownName;
    button->setForcePressed(true);
    ui::Layer* menu = ui::openAdaptiveMenu(button, rows, options);
    if (menu)
        QObject::connect(menu, &ui::Layer::closed, button, [anchor] {
            if (anchor) anchor->setForcePressed(false);
        });
    else
        button->setForcePressed(false);
}

}  // namespace talemo::chat
