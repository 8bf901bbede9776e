#include "features/friends/screens/dm_profile_panel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>
#include <cmath>

#include "core/contracts/notification.gen.h"
#include "core/contracts/user_tag.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/media/fetch/cached_media_image.h"
#include "core/media/fetch/media_cache_provider.h"
#include "core/media/fetch/media_fetch.h"
#include "core/net/net_providers.h"
#include "core/record_helpers/links.h"
#include "core/state/clock.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/accounts/profile/profile_links.h"
#include "features/accounts/screens/profile_about_view.h"
#include "features/accounts/screens/profile_links_view.h"
#include "features/conversations/mutes/mutes_controller.h"
#include "features/friends/dm_list_model.h"
#include "features/friends/dm_profile_controller.h"
#include "features/friends/friends_controller.h"
#include "features/friends/screens/friends_metrics.h"
#include "features/friends/screens/friends_rules.h"
#include "features/friends/screens/friends_tab.h"
#include "features/friends/screens/friends_widgets.h"
#include "features/preferences/local_name.h"
#include "features/preferences/local_nicknames.h"
#include "features/preferences/privacy/privacy_controller.h"
#include "features/servers/servers_controller.h"
#include "features/view/view_controller.h"
#include "features/voice/ui_state/dm_calls.h"
#include "features/voice/ui_state/voice_seats.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/media_image/media_image.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/shell_slots/title_bar_state.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/copyable_tag.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/keyed.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/surfaces.h"

namespace talemo::friends {

using contracts::MutualServerPayload;
using contracts::UserPayload;

std::vector<MutualServerPayload> mutualServersInRailOrder(const std::vector<MutualServerPayload>& servers,
                                                          const std::vector<QString>& railOrder) {
    auto indexOf = [&](const QString& id) {
        const auto at = std::find(railOrder.begin(), railOrder.end(), id);
        return static_cast<std::size_t>(at - railOrder.begin());  // the list's length when absent
    };
    std::vector<MutualServerPayload> out = servers;
    std::stable_sort(out.begin(), out.end(), [&](const MutualServerPayload& a, const MutualServerPayload& b) {
        return indexOf(a.id) < indexOf(b.id);
    });
    return out;
}

std::vector<int> dmProfileActionWidths(const QStringList& labels) {
    using Panel = DmProfilePanelMetrics;
    const ui::TextStyle style = ui::TextStyle::of(Panel::actionLabel);
    std::vector<int> widths;
    bool wide = false;
    for (const QString& label : labels) {
        int widest = Panel::actionButton;
        for (const QString& word : label.split(u' ', Qt::SkipEmptyParts))
            widest = std::max(widest, static_cast<int>(std::ceil(ui::measureText(word, style, 0).width())));
        wide = wide || widest > Panel::actionWidth;
        widths.push_back(widest);
    }
    const int count = static_cast<int>(labels.size());
    if (!wide) return std::vector<int>(widths.size(), Panel::actionWidth);
    int used = 0;
    for (int w : widths) used += w;
    const int spare = count * Panel::actionWidth - used;
    if (spare <= 0) return widths;  // wider than the row: the words still stay whole
    for (int i = 0; i < count; ++i) widths[i] += spare / count + (i < spare % count ? 1 : 0);
    return widths;
}

namespace {

using Panel = DmProfilePanelMetrics;

struct OpenPeer {
    QString conversationId;
    UserPayload peer;
    bool operator==(const OpenPeer&) const = default;
};

std::optional<QString> openDmId(const view::ViewState& s) {
    if (s.view != view::AppView::homeDm) return std::nullopt;
    return s.dmId;
}

// A one-unit line with room around it.
class Divider : public QWidget {
public:
    Divider() { setFixedHeight(Panel::dividerHeight); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRectF(0, Panel::dividerY, width(), 1), ui::tokensOf(this).divider);
    }
};

QWidget* sectionLabel(const QString& title, int count, const QString& key) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, Panel::sectionLabelBelow);
    row->setSpacing(Panel::sectionLabelSpacing);
    const auto style =
        ui::TextStyle::of(Panel::sectionLabel, 600).spacing(Panel::sectionLabelLetterSpacing).lines(1);
    row->addWidget(new ui::TextBox(title.toUpper(), style.ink(ui::Ink::n300)));
    auto* number = new ui::TextBox(QString::number(count), style.ink(ui::Ink::n400));
    if (!key.isEmpty()) number->setObjectName(key);
    row->addWidget(number);
    row->addStretch(1);
    return box;
}

// A press and release on the widget runs `tap` (the pointing hand shows it can be pressed).
class TapFilter : public QObject {
public:
    TapFilter(QWidget* target, std::function<void()> tap) : QObject(target), tap_(std::move(tap)) {
        target->installEventFilter(this);
        target->setCursor(Qt::PointingHandCursor);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* w = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            pressed_ = true;
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && pressed_) {
            pressed_ = false;
            if (w->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint()) && tap_) tap_();
            return true;
        }
        return false;
    }

private:
    std::function<void()> tap_;
    bool pressed_ = false;
};

// An action: the icon in a round button and its label under it; without a tap it is drawn dimmed.
QWidget* action(const QString& id, ui::AppIconName icon, const QString& label, std::function<void()> tap,
                int width) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Panel::actionLabelGap);
    auto* button = new ActionCircle(icon, label, QStringLiteral("profile-action:") + id, std::move(tap),
                                    Panel::actionButton);
    column->addWidget(button, 0, Qt::AlignHCenter);
    auto* text = new ui::TextBox(
        label, ui::TextStyle::of(Panel::actionLabel).ink(ui::Ink::n300).lines(2).aligned(Qt::AlignHCenter));
    if (!button->enabledForTap())
        text->setStyle(text->style().ink(ui::tint(ui::tokensOf(box).step(300), Panel::dimmedLabelOpacity)));
    column->addWidget(text);
    box->setFixedWidth(width);  // four of them, 6 apart, fit the 260 inside the panel
    return box;
}

// A section of the panel: the divider, the title in upper case (with the count beside it when given), then
// the content.
QWidget* profileSection(const QString& title, QWidget* content, std::optional<int> count, int indent) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new Divider);
    if (count) {
        column->addWidget(sectionLabel(title, *count, QStringLiteral("profile-links-count")));
    } else {
        auto* label = new ui::TextBox(title.toUpper(), ui::TextStyle::of(Panel::sectionLabel, 600)
                                                           .spacing(Panel::sectionLabelLetterSpacing)
                                                           .ink(ui::Ink::n300)
                                                           .lines(1));
        label->setContentsMargins(0, 0, 0, Panel::sectionLabelBelow);
        column->addWidget(label);
    }
    auto* inner = new QHBoxLayout;
    inner->setContentsMargins(indent, 0, 0, 0);
    inner->addWidget(content);
    column->addLayout(inner);
    return box;
}

// One media item, rounded: the preview picture covering the tile (an image's own address, a video's
// thumbnail), on the media plate until it has loaded and then fading in; a plate with the kind's icon when it
// fails to load and without a preview.
class MediaTile : public QWidget {
public:
    explicit MediaTile(const contracts::AttachmentPayload& attachment) {
        setFixedSize(Panel::mediaTile, Panel::mediaTile);
        const bool video = attachment.type.startsWith(QLatin1String("video/"));
        const bool image = attachment.type.startsWith(QLatin1String("image/"));
        const std::optional<QString> preview = image   ? std::optional<QString>(attachment.url)
                                               : video ? std::optional<QString>(attachment.thumbUrl)
                                                       : std::nullopt;
        auto* layout = new QVBoxLayout(this);
        glyph_ = new ui::AppIcon(video   ? ui::AppIconName::videoCamera
                                 : image ? ui::AppIconName::image
                                         : ui::AppIconName::file,
                                 Panel::mediaGlyph);
        glyph_->setInk(ui::Ink::n400);
        layout->addWidget(glyph_, 0, Qt::AlignCenter);
        if (!preview || preview->isEmpty()) return;
        glyph_->hide();
        picture_ = new media::MediaImage({.url = media::resolveApiUrl(*preview),
                                          .fit = media::MediaFit::cover,
                                          .animate = false,
                                          .fade = true,
                                          .radius = Panel::mediaTileRadius},
                                         this);
        picture_->setObjectName(QStringLiteral("dm-profile-media-picture"));
        picture_->setAttribute(Qt::WA_TransparentForMouseEvents);  // a tap is the tile's
        picture_->setGeometry(rect());
        QPointer<MediaTile> self(this);
        picture_->onShown = [self] {
            if (self) self->setProperty("picture", true);  // for tests and the review: the plate gave way
        };
        picture_->onFailed = [self, video] {
            if (!self) return;
            self->picture_->hide();
            self->glyph_->setIcon(video ? ui::AppIconName::videoCamera : ui::AppIconName::image);
            self->glyph_->show();
            self->setProperty("pictureFailed", true);
        };
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), Panel::mediaTileRadius, Panel::mediaTileRadius);
        p.fillPath(shape, ui::tokensOf(this).sunken);
    }

private:
    ui::AppIcon* glyph_;
    media::MediaImage* picture_ = nullptr;
};

}  // namespace

DmProfilePanel::DmProfilePanel(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("dm-profile"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    watch(state::select(view::viewControllerProvider, openDmId));
    watch(state::select(directChatsProvider, [](const DirectChatsState& s) { return s.dms; }));
    watch(state::select(accounts::authControllerProvider,
                        [](const accounts::AuthState& s) { return s.user ? s.user->id : QString(); }));
    refresh();
}

void DmProfilePanel::refresh() {
    std::optional<OpenPeer> open;
    if (const auto id = openDmId(read(view::viewControllerProvider))) {
        // One look-up in the keyed list, not a walk of every chat on each change of the list.
        const auto auth = read(accounts::authControllerProvider);
        const auto model = read(dmListModelProvider);
        if (const DmEntry* held = model->store().find(*id)) {
            const auto& dm = held->dm;
            if (!auth.user || dm.user.id != auth.user->id) open = OpenPeer{dm.conversationId, dm.user};
        }
    }
    const QString key = open ? open->conversationId : QString();
    if (key == shownId_) return;
    shownId_ = key;
    if (body_) {
        body_->hide();
        body_->deleteLater();
        body_ = nullptr;
    }
    if (!open) return;
    body_ = new DmProfileBody(open->conversationId, open->peer, this);
    body_->setObjectName(QStringLiteral("dm-profile:") + open->conversationId);
    layout_->addWidget(body_);
}

DmProfileBody::DmProfileBody(QString conversationId, UserPayload peer, QWidget* parent)
    : Screen(parent), conversationId_(std::move(conversationId)), peer_(std::move(peer)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("dm-profile-panel"));
    ui::makePlainScroll(scroll);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // the wheel scrolls it
    auto* content = new QWidget;
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(Panel::side, Panel::topBottom, Panel::side, Panel::topBottom);
    column_->setSpacing(Panel::spacing);
    column_->addStretch(1);
    rows_ = std::make_unique<ui::KeyedRows>(column_);
    scroll->setWidget(content);
    scroll->setAutoFillBackground(false);
    content->setAutoFillBackground(false);  // setWidget turns it on
    outer->addWidget(scroll);

    const DmProfileKey key{conversationId_, peer_.id};
    watch(i18n::translatorProvider);
    watch(dmProfileProvider(key));
    preferences::localNameOf(*this, peer_.id, peer_.username);
    watch(state::select(conversations::mutesControllerProvider,
                        [id = peer_.id](const conversations::MutesState& s) { return s.isUserMuted(id); }));
    watch(state::select(preferences::privacyControllerProvider,
                        [id = peer_.id](const preferences::PrivacyState& s) { return s.isBlocked(id); }));
    watch(state::select(servers::serversControllerProvider,
                        [](const servers::ServersState& s) { return s.servers; }));
    // The status line tells the peer's voice seat and a call with them.
    watch(voice::friendsInVoiceProvider);
    watch(voice::visibleVoiceUserIdsProvider);
    watch(voice::dmCallsProvider);
    watch(voice::dmCallConnectedProvider);
    watch(state::select(voice::voiceControllerProvider, [](const voice::VoiceUiState& s) {
        return std::make_tuple(s.active ? s.active->id : QString(), s.connection, s.outgoingRing.has_value());
    }));
    // A running call's clock counts up once a second.
    callTick_ = ui::kitClock().createTimer([self = QPointer<DmProfileBody>(this)] {
        if (self) self->markDirty();
    });
    refresh();
    // Asked for once the body is on screen; a body gone by then asks nothing.
    QPointer<DmProfileBody> self(this);
    QTimer::singleShot(0, this, [self, key] {
        if (!self) return;
        self->container().read(dmProfileProvider(key).notifier()).opened();
        // The peer's public profile is fetched afresh each time the panel shows the chat.
        self->container().invalidate(accounts::userProfileProvider(key.peerId));
    });
}

DmProfileBody::~DmProfileBody() = default;

PeerStatus DmProfileBody::statusLine(const i18n::Translator& tr, bool blocked) {
    PeerFacts facts;
    facts.status = peer_.status;
    facts.lastSeenAt = peer_.lastSeenAt;
    facts.blocked = blocked;
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(ui::kitClock().wallNowMs());
    bool counting = false;
    if (!blocked) {
        const voice::VoiceUiState voiceState = read(voice::voiceControllerProvider);
        const bool inThisCall = voiceState.active &&
                                voiceState.active->kind == voice::VoiceSurfaceKind::call &&
                                voiceState.active->id == conversationId_;
        const bool connected = voiceState.connection == voice::VoiceConnectionState::connected;
        if (inThisCall) {
            // While the peer is still being rung the call has not begun.
            facts.call = connected && !voiceState.outgoingRing ? PeerCall::withMe : PeerCall::none;
            const auto answered = read(voice::dmCallConnectedProvider);
            if (facts.call == PeerCall::withMe && answered && answered->channelId == conversationId_) {
                // On the monotonic reading the stage's clock counts on, so that both show the same second.
                facts.callDuration = std::chrono::milliseconds(std::max<std::int64_t>(
                    0, ui::kitClock().monotonicNow().count() - answered->connectedAtMonoMs));
                counting = true;
            }
        } else if (voice::dmCallRunning(read(voice::dmCallsProvider), conversationId_)) {
            facts.call = PeerCall::live;
        }
        facts.voice = voice::peerVoiceSeat(container(), peer_.id);
    }
    // The next tick comes as the shown second changes, as the stage's clock ticks.
    callTick_->stop();
    if (counting) callTick_->start(std::chrono::milliseconds(1000 - facts.callDuration->count() % 1000));
    PeerStatus line = peerStatusLine(facts, now, tr, false);
    // A seat elsewhere names its server too.
    if (facts.voice && facts.call == PeerCall::none && !facts.voice->channel.serverName.isEmpty())
        line.text += QStringLiteral(" · ") + facts.voice->channel.serverName;
    return line;
}

// The column by key: a piece whose look is unchanged stays as it is (the avatar, the about text and the
// links keep their loaded pictures and texts), a changed one is made again.
void DmProfileBody::refresh() {
    const auto tr = read(i18n::translatorProvider);
    const auto data = read(dmProfileProvider(DmProfileKey{conversationId_, peer_.id}));
    const bool muted = read(conversations::mutesControllerProvider).isUserMuted(peer_.id);
    const bool blocked = read(preferences::privacyControllerProvider).isBlocked(peer_.id);
    const QString name = localNameOf(peer_, preferences::LocalNicknames::current());
    const auto centred = [this](QWidget* w) { column_->setAlignment(w, Qt::AlignHCenter); };

    // The peer's voice seat as the user may see it; a blocked peer's is not told.
    const std::optional<PeerVoice> seat =
        blocked ? std::nullopt : voice::peerVoiceSeat(container(), peer_.id);
    rows_->begin();
    ui::VoiceCornerAvatar::Spec look;
    look.inVoice = seat.has_value();
    look.cutoutColor = ui::tokensOf(this).bg;  // the ring around the dot is the ground behind the row
    look.size = Panel::avatar;
    look.imageUrl = net::mediaObjectUrlIn(container(), peer_.avatarId);
    look.name = name;
    look.userId = peer_.id;
    look.status = blocked ? QString() : peer_.status.value_or(QString());
    look.deleted = peer_.deleted;
    centred(rows_->put(
        QStringLiteral("dm-profile-avatar"),
        std::make_tuple(look.cutoutColor, look.imageUrl, look.name, look.status, look.deleted, look.inVoice),
        [&] {
            auto* avatar = new ui::VoiceCornerAvatar(look);
            avatar->setObjectName(QStringLiteral("dm-profile-avatar"));
            // A tap opens the picture at full size, with the peer as its author.
            if (peer_.avatarId && !peer_.avatarId->isEmpty()) {
                new TapFilter(avatar,
                              [avatar, peer = peer_, name] { dmProfileOpeners.avatar(avatar, peer, name); });
            }
            return avatar;
        }));
    rows_->put(QStringLiteral("dm-profile-name"), name, [&] {
        auto* nameBox = new ui::TextBox(
            name, ui::TextStyle::of(Panel::name, 600).ink(ui::Ink::text).lines(2).aligned(Qt::AlignHCenter));
        nameBox->setObjectName(QStringLiteral("dm-profile-name"));
        return nameBox;
    });
    const QString tag = contracts::tagSubtitle(peer_.username, peer_.discriminator);
    if (!tag.isEmpty()) {
        centred(rows_->put(QStringLiteral("dm-profile-tag"), tag, [&] {
            auto* copy = new ui::CopyableTag(tag, contracts::userTag(peer_.username, peer_.discriminator),
                                             ui::TextStyle::of(Panel::tag).ink(ui::Ink::n300).lines(1), true);
            copy->setObjectName(QStringLiteral("dm-profile-tag"));
            return copy;
        }));
    }
    const auto line = statusLine(tr, blocked);
    const QColor tone = peerToneColour(ui::tokensOf(this), line.tone);
    rows_->put(QStringLiteral("dm-profile-status"), std::make_pair(line.text, tone), [&] {
        auto* status =
            new ui::TextBox(line.text, ui::TextStyle::of(Panel::status).lines(1).aligned(Qt::AlignHCenter));
        status->setStyle(status->style().ink(tone));
        status->setObjectName(QStringLiteral("dm-profile-status"));
        return status;
    });

    auto* container = &this->container();
    const QString peerId = peer_.id;
    const QStringList labels{
        tr.t("friends.action.call"), tr.t("voice.actions.video"),
        tr.t(muted ? i18n::trKey("chat.action.unmute") : i18n::trKey("chat.action.mute")), tr.t("search")};
    rows_->put(QStringLiteral("dm-profile-actions"), std::make_tuple(labels, muted, blocked), [&] {
        auto* box = new QWidget;
        auto* actions = new QHBoxLayout(box);
        actions->setContentsMargins(0, Panel::actionsAbove, 0,
                                    0);  // 6 more than the column's spacing above the row
        actions->setSpacing(Panel::actionsSpacing);
        actions->addStretch(1);
        // A blocked peer cannot be called: both calls are drawn without an action.
        auto call = [self = QPointer<DmProfileBody>(this), blocked, conversationId = conversationId_,
                     username = peer_.username](bool video) -> std::function<void()> {
            if (blocked) return nullptr;
            return [self, conversationId, username, video] {
                if (!self) return;
                shell_slots::openShell(shell_slots::ShellOpener::startDmCall, self->container(), self,
                                       {.conversationId = conversationId,
                                        .name = username,
                                        .section = video ? QStringLiteral("video") : QString()});
            };
        };
        const std::vector<int> widths = dmProfileActionWidths(labels);
        actions->addWidget(
            action(QStringLiteral("call"), ui::AppIconName::phone, labels[0], call(false), widths[0]));
        actions->addWidget(
            action(QStringLiteral("video"), ui::AppIconName::videoCamera, labels[1], call(true), widths[1]));
        actions->addWidget(action(
            QStringLiteral("mute"), muted ? ui::AppIconName::bell : ui::AppIconName::bellSlashFill, labels[2],
            [self = QPointer<DmProfileBody>(this), container, peerId, name, muted] {
                // Unmuted at once; a mute asks for how long, beside the button.
                if (!muted && dmProfileOpeners.muteMenu && self) {
                    QPointer<ui::ChromeButton> button =
                        self->findChild<ui::ChromeButton*>(QStringLiteral("profile-action:mute"));
                    if (!button) return;
                    dmProfileOpeners.muteMenu(button, peerId, name);
                    // The action stays marked while its menu is open.
                    if (ui::Layer* menu = ui::currentMenu()) {
                        button->setForceHovered(true);
                        QObject::connect(menu, &QObject::destroyed, button, [button] {
                            if (button) button->setForceHovered(false);
                        });
                    }
                    return;
                }
                auto& mutes = container->read(conversations::mutesControllerProvider.notifier());
                auto change = muted ? mutes.unmuteSource(contracts::MuteSourceType::user, peerId)
                                    : mutes.muteSource(contracts::MuteSourceType::user, peerId);
                state::spawnFor(mutes.aliveToken())(std::move(change), QStringLiteral("dmProfile mute"));
            },
            widths[2]));
        actions->addWidget(action(
            QStringLiteral("search"), ui::AppIconName::search, labels[3],
            [container] {
                if (auto titleBar = container->read(shell_slots::titleBarControllerProvider))
                    titleBar->openSearch();
            },
            widths[3]));
        actions->addStretch(1);
        return box;
    });

    // The profile's about text and links, each in its section frame (nothing while the profile has none);
    // they follow the profile themselves.
    rows_->put(QStringLiteral("dm-profile-about"), peerId, [&] {
        return new accounts::ProfileAbout(
            peerId,
            [](const QString& title, QWidget* content) {
                return profileSection(title, content, std::nullopt, Panel::linksIndent);
            },
            this);
    });
    rows_->put(QStringLiteral("dm-profile-links"), peerId, [&] {
        return new accounts::ProfileLinks(
            peerId,
            [](const QString& title, QWidget* group, int count) {
                return profileSection(title, group, count, 0);
            },
            accounts::ProfileLinksLook::rows, this);
    });

    std::vector<QString> railOrder;
    for (const auto& server : read(servers::serversControllerProvider).servers)
        railOrder.push_back(server.id);
    const auto mutual = data.servers ? mutualServersInRailOrder(*data.servers, railOrder)
                                     : std::vector<MutualServerPayload>();
    if (!mutual.empty()) {
        rows_->put(QStringLiteral("dm-profile-divider:servers"), 0, [] { return new Divider; });
        const QString title = tr.t("profile.mutualServers");
        const int count = static_cast<int>(mutual.size());
        rows_->put(QStringLiteral("dm-profile-label:servers"), std::make_pair(title, count),
                   [&] { return sectionLabel(title, count, {}); });
        for (const auto& server : mutual) {
            const QString members = tr.plural("mobile.servers.membersCount", server.memberCount);
            const QString iconUrl = net::mediaObjectUrlIn(*container, server.iconId);
            rows_->put(
                QStringLiteral("profile-server:") + server.id, std::make_tuple(server.name, members, iconUrl),
                [&] {
                    auto* row = new ui::ChromeButton;
                    row->setObjectName(QStringLiteral("profile-server:") + server.id);
                    row->setRadius(Panel::serverRadius);
                    row->contentLayout()->setContentsMargins(Panel::serverPadding, Panel::serverPadding,
                                                             Panel::serverPadding, Panel::serverPadding);
                    row->contentLayout()->setSpacing(Panel::serverSpacing);
                    ui::AvatarSpec icon;
                    icon.imageUrl = iconUrl;
                    icon.name = server.name;
                    icon.userId = server.id;
                    icon.size = Panel::serverIcon;
                    icon.radius = Panel::serverIconRadius;
                    row->contentLayout()->addWidget(new ui::Avatar(icon), 0, Qt::AlignVCenter);
                    auto* text = new QVBoxLayout;
                    text->setSpacing(Panel::serverNameGap);
                    text->addWidget(new ui::TextBox(
                        server.name, ui::TextStyle::of(Panel::serverName, 500).ink(ui::Ink::text).lines(1)));
                    text->addWidget(new ui::TextBox(
                        members, ui::TextStyle::of(Panel::serverMembers).ink(ui::Ink::n400).lines(1)));
                    row->contentLayout()->addLayout(text, 1);
                    const QString serverId = server.id;
                    row->setOnTap([container, serverId] {
                        const state::Owner owner(container->ownerToken());
                        state::spawnFor(owner)(container->read(servers::serversControllerProvider.notifier())
                                                   .loadServerAndSelect(serverId),
                                               QStringLiteral("dmProfile server"));
                    });
                    return row;
                });
        }
    }
    if (data.media && !data.media->empty()) {
        rows_->put(QStringLiteral("dm-profile-divider:media"), 0, [] { return new Divider; });
        const QString title = tr.t("profile.mediaFiles");
        rows_->put(QStringLiteral("dm-profile-label:media"), std::make_pair(title, data.mediaTotal), [&] {
            return sectionLabel(title, data.mediaTotal, QStringLiteral("profile-media-count"));
        });
        rows_->put(QStringLiteral("dm-profile-media"), *data.media, [&] {
            auto* box = new QWidget;
            auto* grid = new QGridLayout(box);
            grid->setContentsMargins(0, 0, 0, 0);
            grid->setSpacing(Panel::mediaSpacing);
            std::vector<contracts::AttachmentPayload> attachments;
            for (const auto& item : *data.media) attachments.push_back(item.attachment);
            for (std::size_t i = 0; i < data.media->size(); ++i) {
                auto* tile = new MediaTile((*data.media)[i].attachment);
                tile->setObjectName(QStringLiteral("profile-media:") + QString::number(i));
                new TapFilter(tile, [tile, attachments, i] {
                    dmProfileOpeners.media(tile, attachments, static_cast<int>(i));
                });
                grid->addWidget(tile, static_cast<int>(i / Panel::mediaColumns),
                                static_cast<int>(i % Panel::mediaColumns));
            }
            return box;
        });
    }
    rows_->end();
}

DmProfileOpeners dmProfileOpeners;

}  // namespace talemo::friends
