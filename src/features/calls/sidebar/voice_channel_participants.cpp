#include "features/calls/sidebar/voice_channel_participants.h"

#include <QCursor>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/net_providers.h"
#include "core/net/rest/rest_client.h"
#include "core/permissions/permissions.h"
#include "core/platform/window_state.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/calls/channel/voice_join.h"
#include "features/calls/common/stream_video.h"
#include "features/calls/common/voice_marks.h"
#include "features/calls/menus/voice_participant_menu.h"
#include "features/calls/rooms/call_rooms_controller.h"
#include "features/calls/rooms/screens/stage/guest_marks.h"
#include "features/calls/sidebar/voice_sidebar_metrics.h"
#include "features/members/menu/member_menu.h"
#include "features/members/profile/profile_card.h"
#include "features/servers/server_display_names.h"
#include "features/servers/servers_controller.h"
#include "features/servers/sidebar/channel_row.h"
#include "features/servers/sidebar/server_sidebar.h"
#include "features/view/view_controller.h"
#include "features/voice/away/afk_indicators.h"
#include "features/voice/presence/voice_presence_state.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "features/voice/voice_engine.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/drag_session.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/placement.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::calls {

using contracts::VoiceParticipant;

std::vector<VoiceParticipant> sortParticipantsForDisplay(std::vector<VoiceParticipant> people) {
    std::stable_sort(people.begin(), people.end(), [](const VoiceParticipant& a, const VoiceParticipant& b) {
        if (a.streaming != b.streaming) return a.streaming;
        const int byName = QString::compare(a.username, b.username, Qt::CaseInsensitive);
        if (byName != 0) return byName < 0;
        return a.userId < b.userId;
    });
    return people;
}

// ---- the member lookup gate

QStringList MemberLookupGate::begin(const QString& serverId, const QStringList& missing, std::int64_t nowMs) {
    if (running_.contains(serverId)) return {};
    QStringList ask;
    for (const QString& id : missing) {
        const auto wait = waits_.find(serverId + QLatin1Char(':') + id);
        if (wait != waits_.end() && wait->untilMs > nowMs) continue;
        if (!ask.contains(id)) ask.push_back(id);
    }
    if (!ask.isEmpty()) running_.insert(serverId, true);
    return ask;
}

void MemberLookupGate::end(const QString& serverId, const QStringList& asked, const QStringList& stillMissing,
                           std::int64_t nowMs) {
    running_.remove(serverId);
    for (const QString& id : asked) {
        const QString key = serverId + QLatin1Char(':') + id;
        if (!stillMissing.contains(id)) {
            waits_.remove(key);
            continue;
        }
        Wait& wait = waits_[key];
        wait.stepMs = wait.stepMs == 0 ? firstWait.count()
                                       : std::min<std::int64_t>(wait.stepMs * 2, longestWait.count());
        wait.untilMs = nowMs + wait.stepMs;
    }
}

namespace {

QStringList missingOf(const contracts::ServerDetailPayload& detail, const QStringList& ids) {
    QStringList out;
    for (const QString& id : ids) {
        bool loaded = false;
        for (const auto& m : detail.members) loaded = loaded || m.id == id;
        if (!loaded) out.push_back(id);
    }
    return out;
}

QCoro::Task<> runLookup(state::ProviderContainer* graph, std::shared_ptr<VoiceMemberLookup> lookup,
                        QString serverId, QStringList ask) {
    // The container may be gone by the answer (an account switch, the window closed): the lookup is its
    // work and ends with it.
    const state::Owner owner(graph->ownerToken());
    auto& members = graph->read(servers::serverMembersProvider.notifier());
    auto call = state::owned(owner, members.lookupMembers(ask));
    co_await call;
    QStringList still = ask;
    const auto detail = graph->read(servers::activeServerDetailProvider);
    if (detail && detail->id == serverId) still = missingOf(*detail, ask);
    lookup->gate.end(serverId, ask, still, graph->read(state::clockProvider)->monotonicNow().count());
}

}  // namespace

void VoiceMemberLookup::request(state::ProviderContainer& graph, const QString& serverId,
                                const QStringList& missing) {
    const QStringList ask =
        gate.begin(serverId, missing, graph.read(state::clockProvider)->monotonicNow().count());
    if (ask.isEmpty()) return;
    state::spawnFor(graph.ownerToken())(
        runLookup(&graph, graph.read(voiceMemberLookupProvider), serverId, ask),
        QStringLiteral("voice member lookup"));
}

const state::Provider<std::shared_ptr<VoiceMemberLookup>> voiceMemberLookupProvider(
    "voiceMemberLookupProvider", [](state::Ref&) { return std::make_shared<VoiceMemberLookup>(); });

namespace {

QString avatarUrlFor(state::ProviderContainer& graph, const std::optional<QString>& avatarId) {
    if (!avatarId || avatarId->isEmpty()) return {};
    try {
        const auto rest = graph.read(accounts::sharedRestClientProvider);
        if (rest) return rest->mediaObjectUrl(*avatarId).value_or(QString());
    } catch (const std::exception&) {
    }
    return {};
}

// One person: a chrome button with the avatar, the name and the marks.
class ParticipantRow : public ui::ChromeButton {
public:
    ParticipantRow(const VoiceParticipant& person, const QString& name, bool self, bool host, bool speaking,
                   const QString& avatarUrl, bool afk, bool guest, const i18n::Translator& tr,
                   QWidget* parent)
        : ChromeButton(parent) {
        setObjectName(QStringLiteral("voice-row:") + person.userId);
        using M = VoiceParticipantsMetrics;
        setRadius(M::rowRadius);
        setMinimumHeight(M::rowHeight);
        auto* row = contentLayout();
        row->setContentsMargins(M::rowPadding, 0, M::rowPadding, 0);
        row->setSpacing(0);
        ui::AvatarSpec spec;
        spec.size = M::avatar;
        spec.name = name;
        spec.userId = person.userId;
        spec.imageUrl = avatarUrl;
        spec.speaking = speaking;
        auto* avatar = new ui::Avatar(spec, this);
        if (speaking) avatar->setObjectName(QStringLiteral("voice-speaking:") + person.userId);
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(avatar, 0, Qt::AlignVCenter);
        row->addSpacing(M::avatarGap);
        auto* label = new ui::TextBox(
            name, ui::TextStyle::of(M::nameSize, self ? 500 : 400).lines(1).ink(ui::Ink::n300), this);
        label->setObjectName(QStringLiteral("voice-name:") + person.userId);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(label, 1, Qt::AlignVCenter);
        if (host) {
            row->addSpacing(M::crownGap);
            auto* crown = new ui::AppIcon(ui::AppIconName::crownSimpleFill, M::crown, std::nullopt, this);
            crown->setObjectName(QStringLiteral("voice-crown:") + person.userId);
            crown->setFixedSize(M::crown, M::crown);
            row->addWidget(crown, 0, Qt::AlignVCenter);
        }
        auto mark = [&](QWidget* w) {
            row->addSpacing(M::markGap);
            row->addWidget(w, 0, Qt::AlignVCenter);
        };
        if (person.deafened || person.muted || speaking) {
            VoiceStateMarkLook look;
            const ui::Tokens& t = ui::tokensOf(parent);
            look.iconColour = t.step(400);
            look.speakingColour = t.online;
            look.iconSize = M::stateIcon;
            look.barsSize = M::stateBars;
            auto* state = new VoiceStateMark(look, this);
            state->setObjectName(QStringLiteral("voice-state:") + person.userId);
            state->setState(person, speaking);
            state->setAttribute(Qt::WA_TransparentForMouseEvents);
            mark(state);
        }
        if (afk) {
            auto* chip = new ui::ClassicChip(ui::ClassicChipKind::afk, QStringLiteral("AFK"), std::nullopt,
                                             false, this);
            chip->setObjectName(QStringLiteral("chip-afk:") + person.userId);
            chip->setAttribute(Qt::WA_TransparentForMouseEvents);
            mark(chip);
        }
        if (guest) {
            auto* chip = new calls::GuestChip(tr, false, this);
            chip->setObjectName(QStringLiteral("chip-guest:") + person.userId);
            chip->setAttribute(Qt::WA_TransparentForMouseEvents);
            mark(chip);
        }
        if (person.streaming) {
            if (self) {
                mark(new VoiceLivePill(tr.t("voice.live"), std::nullopt, false, this));
            } else {
                auto* live = new ui::ChromeButton(this);
                live->setObjectName(QStringLiteral("voice-live-") + person.userId);
                live->setRadius(M::liveRadius);
                live->contentLayout()->setContentsMargins(0, 0, 0, 0);
                auto* pill = new VoiceLivePill(tr.t("voice.live"), std::nullopt, false, live);
                pill->setAttribute(Qt::WA_TransparentForMouseEvents);
                live->contentLayout()->addWidget(pill);
                live_ = live;
                mark(live);
            }
        }
        if (person.videoOn) {
            auto* camera = new ui::AppIcon(ui::AppIconName::videoCameraFill, M::camera, std::nullopt, this);
            camera->setObjectName(QStringLiteral("voice-camera:") + person.userId);
            camera->setFixedSize(M::camera, M::camera);
            mark(camera);
        }
    }
    ui::ChromeButton* live() const { return live_; }
    std::function<void()> onEnter, onLeave;

protected:
    void enterEvent(QEnterEvent* e) override {
        ChromeButton::enterEvent(e);
        if (onEnter) onEnter();
    }
    void leaveEvent(QEvent* e) override {
        ChromeButton::leaveEvent(e);
        if (onLeave) onLeave();
    }

private:
    ui::ChromeButton* live_ = nullptr;
};

// The preview card beside a streaming person's row: a live preview of the stream when the viewer is in the
// channel (the voice engine receives its picture while the card is shown), a still frame and a hint to
// join otherwise; one action opens the stream.
class StreamPreviewCard : public QWidget {
public:
    StreamPreviewCard(state::ProviderContainer& graph, const QString& userId, const QString& name,
                      const std::optional<QString>& avatarUrl, const QString& channelName, bool inChannel,
                      QWidget* parent)
        : QWidget(parent), graph_(graph), userId_(userId), inChannel_(inChannel) {
        setObjectName(QStringLiteral("stream-preview:") + userId);
        using M = VoiceParticipantsMetrics;
        setFixedWidth(M::cardWidth);
        const i18n::Translator tr = graph.read(i18n::translatorProvider);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(M::cardPadding, M::cardPadding, M::cardPadding, M::cardPadding);
        column->setSpacing(0);
        frame_ = new QWidget(this);
        frame_->setObjectName(inChannel ? QStringLiteral("stream-preview-frame")
                                        : QStringLiteral("stream-preview-still"));
        frame_->setFixedSize(M::frameWidth, M::frameWidth * 9 / 16);
        frame_->setCursor(Qt::PointingHandCursor);
        frame_->installEventFilter(this);
        if (inChannel) {
            // Whether the stream is already shown elsewhere is followed: the card then holds no second copy.
            const QString user = userId;
            shownElsewhere_ = graph.listen(
                state::select(voice::voiceControllerProvider,
                              [user](const voice::VoiceUiState& v) {
                                  return v.presence.watchedStreamUserIds.contains(user) ||
                                         v.focusedStreamUserId == user;
                              }),
                [this](const bool*, const bool& elsewhere) { showFrame(elsewhere); }, true);
        }
        auto* live = new VoiceLivePill(tr.t("voice.live"), std::nullopt, true, frame_);
        live->move(M::frameLiveInset, M::frameLiveInset);
        column->addWidget(frame_);
        column->addSpacing(M::sectionGap);
        auto* who = new QHBoxLayout;
        who->setSpacing(M::whoGap);
        ui::AvatarSpec spec;
        spec.imageUrl = avatarUrl.value_or(QString());
        spec.name = name;
        spec.userId = userId;
        spec.size = M::whoAvatar;
        who->addWidget(new ui::Avatar(spec, this), 0, Qt::AlignVCenter);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(M::whoLineGap);
        auto* nameBox =
            new ui::TextBox(name, ui::TextStyle::of(M::whoNameSize, 500).lines(1).ink(ui::Ink::text), this);
        nameBox->setObjectName(QStringLiteral("stream-preview-name"));
        int viewers = 0;
        if (const auto* presence = voicePresenceOf(graph)) {
            if (const auto* list = presence->viewersByStreamer.find(userId)) viewers = int(list->size());
        }
        const QString watchers = tr.plural("voice.share.watchers", viewers);
        auto* meta =
            new ui::TextBox(channelName.isEmpty() ? watchers : channelName + QStringLiteral(" · ") + watchers,
                            ui::TextStyle::of(M::metaSize).lines(1).ink(ui::Ink::n400), this);
        meta->setObjectName(QStringLiteral("stream-preview-meta"));
        lines->addWidget(nameBox);
        lines->addWidget(meta);
        who->addLayout(lines, 1);
        column->addLayout(who);
        column->addSpacing(M::sectionGap);
        ui::AppButton::Options look;
        look.icon = ui::AppIconName::arrowSquareOut;
        watch = new ui::AppButton(tr.t("voice.popout.openStream"), {}, look, this);
        watch->setObjectName(QStringLiteral("stream-preview-open"));
        column->addWidget(watch);
        if (!inChannel) {
            column->addSpacing(M::sectionGap);
            auto* hint = new ui::TextBox(
                tr.t("voice.stream.joinToWatch"),
                ui::TextStyle::of(M::metaSize).aligned(Qt::AlignHCenter).ink(ui::Ink::n400), this);
            hint->setObjectName(QStringLiteral("stream-preview-join-hint"));
            column->addWidget(hint);
        }
        setMouseTracking(true);
        // The preview subscription follows the card, outside the build of the voice state.
        if (inChannel_) pin(true);
    }
    ~StreamPreviewCard() override {
        if (inChannel_) pin(false);
    }
    ui::AppButton* watch = nullptr;
    std::function<void()> onEnter, onLeave, onOpen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == frame_ && event->type() == QEvent::Paint) {
            QPainter p(frame_);
            p.setRenderHint(QPainter::Antialiasing);
            const ui::Tokens& t = ui::tokensOf(this);
            using M = VoiceParticipantsMetrics;
            QPainterPath clip;
            clip.addRoundedRect(QRectF(frame_->rect()), M::frameRadius, M::frameRadius);
            p.fillPath(clip, t.step(800));
            if (!inChannel_) {
                ui::paintAppIcon(p, QRectF(frame_->rect()), ui::AppIconName::monitor, M::stillIcon,
                                 t.step(400));
            } else if (!video_ || !video_->hasTrack()) {
                QFont f = frame_->font();
                f.setPixelSize(M::stubTextSize);
                p.setFont(f);
                p.setPen(t.step(400));
                p.drawText(QRectF(frame_->rect()).adjusted(M::stubInset, 0, -M::stubInset, 0),
                           Qt::AlignCenter | Qt::TextWordWrap, stub_);
            }
            return false;
        }
        if (watched == frame_ && event->type() == QEvent::MouseButtonRelease) {
            if (onOpen) onOpen();
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        p.setPen(t.divider);
        p.setBrush(t.surface);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), VoiceParticipantsMetrics::cardRadius,
                          VoiceParticipantsMetrics::cardRadius);
    }
    void enterEvent(QEnterEvent*) override {
        if (onEnter) onEnter();
    }
    void leaveEvent(QEvent*) override {
        if (onLeave) onLeave();
    }

private:
    void pin(bool on) {
        state::ProviderContainer* graph = &graph_;
        const state::AliveToken alive = graph->read(voice::voiceControllerProvider.notifier()).aliveToken();
        const QString user = userId_;
        state::scheduleMicrotask([graph, alive, user, on] {
            if (!alive.alive()) return;
            auto& voice = graph->read(voice::voiceControllerProvider.notifier());
            if (on)
                voice.beginStreamPreview(user);
            else
                voice.endStreamPreview(user);
        });
    }
    static const voice::VoicePresenceState* voicePresenceOf(state::ProviderContainer& graph) {
        try {
            auto& engine = graph.read(voice::voiceEngineProvider.notifier());
            return engine.ready() ? &engine.presence().state() : nullptr;
        } catch (const std::exception&) {
            return nullptr;
        }
    }

    // The live picture, or the stub when the stream is shown elsewhere (or has no picture yet).
    void showFrame(bool elsewhere) {
        const i18n::Translator tr = graph_.read(i18n::translatorProvider);
        stub_ = elsewhere ? tr.t("voice.stream.alreadyWatching") : tr.t("voice.stream.waiting");
        if (elsewhere) {
            delete video_;
            video_ = nullptr;
        } else if (!video_) {
            video_ = new StreamVideo(graph_, frame_);
            video_->setObjectName(QStringLiteral("stream-preview-video"));
            video_->setGeometry(frame_->rect());
            video_->onTrackChange = [this] { frame_->update(); };
            video_->setUser(userId_);
            video_->show();
            video_->lower();
        }
        frame_->update();
    }

    state::ProviderContainer& graph_;
    QString userId_;
    bool inChannel_ = false;
    QWidget* frame_ = nullptr;
    StreamVideo* video_ = nullptr;
    QString stub_;
    state::ProviderSubscription shownElsewhere_;
};

}  // namespace

VoiceChannelParticipants::VoiceChannelParticipants(QString channelId, std::optional<QString> hostId,
                                                   int indent, QWidget* parent)
    : Screen(parent), channelId_(std::move(channelId)), hostId_(std::move(hostId)), indent_(indent) {
    setObjectName(QStringLiteral("voice-participants:") + channelId_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Rows of the sidebar are made before they are placed in the window: the list starts following the
    // voice state once it is shown there.
    if (ui::envOf(this).container()) start();
}

void VoiceChannelParticipants::showEvent(QShowEvent* event) {
    Screen::showEvent(event);
    if (!started_ && ui::envOf(this).container()) start();
}

void VoiceChannelParticipants::start() {
    started_ = true;
    const QString channel = channelId_;
    watch(state::select(voice::voiceControllerProvider, [channel](const voice::VoiceUiState& s) {
        std::vector<VoiceParticipant> people = s.rosterOf(channel);
        QSet<QString> speaking;
        for (const auto& p : people)
            if (s.isSpeaking(p.userId)) speaking.insert(p.userId);
        return std::make_pair(people, speaking);
    }));
    watch(accounts::selfUserIdProvider);
    watch(i18n::translatorProvider);
    watch(servers::serverDisplayNamesProvider);
    watch(voice::afkUsersProvider);
    watch(calls::voiceGuestsOf);
    watch(servers::activeServerDetailProvider);
    watch(callRoomOfChannelProvider(channelId_));
    refresh();
}

VoiceChannelParticipants::~VoiceChannelParticipants() {
    if (popover_) delete popover_;
}

QSize VoiceChannelParticipants::sizeHint() const {
    return {VoiceParticipantsMetrics::minimumWidth, rows_ * VoiceParticipantsMetrics::rowPitch};
}

void VoiceChannelParticipants::refresh() {
    const voice::VoiceUiState s = read(voice::voiceControllerProvider);
    std::vector<VoiceParticipant> people = sortParticipantsForDisplay(s.rosterOf(channelId_));
    const auto selfId = read(accounts::selfUserIdProvider);
    const i18n::Translator tr = read(i18n::translatorProvider);
    const auto names = read(servers::serverDisplayNamesProvider);
    const auto detail = read(servers::activeServerDetailProvider);
    const QSet<QString> afk = read(voice::afkUsersProvider);
    const QSet<QString> guests = read(calls::voiceGuestsOf);

    if (previewUser_) {
        bool streams = false;
        for (const auto& p : people) streams = streams || (p.userId == *previewUser_ && p.streaming);
        if (!streams) {
            QPointer<VoiceChannelParticipants> self(this);
            QMetaObject::invokeMethod(
                this,
                [self] {
                    if (self) self->hidePopover();
                },
                Qt::QueuedConnection);
        }
    }
    // People who are not loaded members are looked up (gated per id, one lookup per server).
    if (detail && !people.empty()) {
        QStringList ids;
        for (const auto& p : people) ids.push_back(p.userId);
        const QStringList missing = missingOf(*detail, ids);
        if (!missing.isEmpty()) {
            QPointer<VoiceChannelParticipants> self(this);
            const QString serverId = detail->id;
            QMetaObject::invokeMethod(
                this,
                [self, serverId, missing] {
                    if (!self) return;
                    auto lookup = self->container().read(voiceMemberLookupProvider);
                    lookup->request(self->container(), serverId, missing);
                },
                Qt::QueuedConnection);
        }
    }

    // The crown: the host given, else the call room's host, else the owner of a temporary room.
    std::optional<QString> host = hostId_;
    if (!host)
        if (const auto room = read(callRoomOfChannelProvider(channelId_)); room && room->hostId)
            host = room->hostId;
    if (!host)
        if (const servers::DetailPtr detail = read(servers::activeServerDetailProvider))
            for (const auto& c : detail->channels)
                if (c.id == channelId_ && c.room && c.room->ownerId) host = c.room->ownerId;
    QString key = tr.language() + QLatin1Char('|') + host.value_or(QString());
    for (const auto& p : people) {
        const QString* shown = names.find(p.userId);
        const bool guest = guests.contains(p.userId);
        key += QLatin1Char('|') + p.userId + (shown ? *shown : p.username) + QString::number(p.muted) +
               QString::number(p.deafened) + QString::number(p.streaming) + QString::number(p.videoOn) +
               QString::number(s.isSpeaking(p.userId)) + QString::number(guest) +
               QString::number(afk.contains(p.userId));
    }
    if (key == shownKey_) return;
    shownKey_ = key;
    delete list_;
    list_ = nullptr;
    drags_.clear();
    rows_ = static_cast<int>(people.size());
    if (!people.empty()) {
        list_ = new QWidget(this);
        auto* column = new QVBoxLayout(list_);
        column->setContentsMargins(indent_ + VoiceParticipantsMetrics::listIndent, 0, 0, 0);
        column->setSpacing(VoiceParticipantsMetrics::rowGap);
        QPointer<VoiceChannelParticipants> self(this);
        for (const VoiceParticipant& p : people) {
            const QString* shown = names.find(p.userId);
            const QString name = shown ? *shown : p.username;
            const bool guest = guests.contains(p.userId);
            const bool isSelf = selfId && *selfId == p.userId;
            auto* row = new ParticipantRow(p, name, isSelf, host && *host == p.userId, s.isSpeaking(p.userId),
                                           avatarUrlFor(container(), p.avatarId), afk.contains(p.userId),
                                           guest, tr, list_);
            row->setFixedHeight(VoiceParticipantsMetrics::rowHeight);
            const QString id = p.userId;
            row->setOnTap([self, id] {
                if (self) self->openProfile(id, QCursor::pos());
            });
            row->setOnSecondaryTap([self, p](QPoint at) {
                if (self) self->openMenu(p, at);
            });
            if (p.streaming && !isSelf) {
                row->onEnter = [self, p] {
                    if (self) self->scheduleOpen(p);
                };
                row->onLeave = [self] {
                    if (self) self->scheduleClose();
                };
                if (row->live())
                    row->live()->setOnTap([self, id] {
                        if (self) self->openStream(id);
                    });
            }
            if (const auto drag = dragOf(p)) {
                drags_.insert(row, *drag);
                row->installEventFilter(this);
            }
            column->addWidget(row);
        }
        layout()->addWidget(list_);
        markDragged();
    }
    setFixedHeight(rows_ * VoiceParticipantsMetrics::rowPitch);
    updateGeometry();
}

std::optional<voice::VoiceMoveDrag> VoiceChannelParticipants::dragOf(const VoiceParticipant& person) const {
    if (platform::isMobileShell(this)) return std::nullopt;
    auto& graph = const_cast<VoiceChannelParticipants*>(this)->container();
    const auto selfId = graph.read(accounts::selfUserIdProvider);
    if (selfId && *selfId == person.userId)
        return voice::VoiceMoveDrag{.userId = person.userId, .fromChannelId = channelId_, .self = true};
    const auto port = graph.read(net::gatewayPortProvider);
    if (!voice::voiceMoveSupported(port.get())) return std::nullopt;
    const auto detail = graph.read(servers::activeServerDetailProvider);
    if (!detail) return std::nullopt;
    const contracts::ChannelPayload* channel = nullptr;
    for (const auto& c : detail->channels)
        if (c.id == channelId_) channel = &c;
    if (!permissions::canMoveVoiceMember(detail.get(), selfId, person.userId, channel)) return std::nullopt;
    return voice::VoiceMoveDrag{.userId = person.userId, .fromChannelId = channelId_, .self = false};
}

bool VoiceChannelParticipants::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const auto found = drags_.constFind(watched);
        if (mouse->button() == Qt::LeftButton && found != drags_.constEnd() && !draggingUser_)
            beginDrag(static_cast<QWidget*>(watched), mouse->position().toPoint(), *found);
    }
    return Screen::eventFilter(watched, event);  // the row still takes its press (a click opens the card)
}

namespace {
// The server sidebar the list sits in (none in a test that shows the list alone).
servers::ServerSidebar* sidebarAround(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* sidebar = dynamic_cast<servers::ServerSidebar*>(w)) return sidebar;
    return nullptr;
}
}  // namespace

void VoiceChannelParticipants::beginDrag(QWidget* row, QPoint pressPos, const voice::VoiceMoveDrag& drag) {
    QPointer<VoiceChannelParticipants> self(this);
    QPointer<servers::ServerSidebar> sidebar(sidebarAround(this));
    state::ProviderContainer* graph = &container();
    auto session = std::make_shared<QPointer<ui::DragSession>>();
    // The channel a drop at the window point would go to: a voice row the drag may go to, else none.
    const auto targetAt = [sidebar, graph, drag](QPoint at) -> std::optional<contracts::ChannelPayload> {
        if (!sidebar) return std::nullopt;
        const auto channel = sidebar->voiceDropChannelAt(at);
        if (!channel) return std::nullopt;
        const auto detail = graph->read(servers::activeServerDetailProvider);
        if (!voice::voiceDropAllowed(detail.get(), graph->read(accounts::selfUserIdProvider), drag, *channel))
            return std::nullopt;
        return channel;
    };
    const auto end = [self, sidebar, session] {
        if (sidebar) sidebar->setVoiceDropHighlight(std::nullopt);
        if (self) {
            self->draggingUser_.reset();
            self->markDragged();
        }
        if (*session) (*session)->abort();
    };
    ui::DragSession::Options options;
    options.threshold = VoiceParticipantsMetrics::dragThreshold;
    options.cardRadius = VoiceParticipantsMetrics::rowRadius;  // a copy of the row on a raised card
    ui::DragSession::Handlers handlers;
    handlers.started = [self, session, drag](QPoint) {
        if (*session && (*session)->flight())
            (*session)->flight()->setObjectName(QStringLiteral("voice-drag:") + drag.userId);
        if (!self) return;
        self->scheduleClose();
        self->draggingUser_ = drag.userId;
        self->markDragged();
    };
    handlers.moved = [sidebar, targetAt](QPoint at) {
        if (!sidebar) return;
        const auto target = targetAt(at);
        sidebar->setVoiceDropHighlight(target ? std::optional<QString>(target->id) : std::nullopt);
    };
    handlers.dropped = [graph, sidebar, targetAt, end, drag](QPoint at) {
        const auto target = targetAt(at);
        QPointer<QWidget> host(sidebar ? sidebar->window() : nullptr);
        end();
        if (!target || !host) return;
        const auto detail = graph->read(servers::activeServerDetailProvider);
        if (!detail) return;
        if (drag.self) {
            // As a click on the row does.
            shell_slots::openShell(shell_slots::ShellOpener::joinVoiceChannel, *graph, host,
                                   {.serverId = detail->id, .channelId = target->id, .name = target->name});
            return;
        }
        voice::VoiceMoveToaster toast = [host](const QString& text) {
            if (host) ui::showStatusToast(host, text);
        };
        const state::Owner owner(graph->ownerToken());
        state::spawnFor(owner)(
            voice::moveVoiceMemberFromUi(graph, std::move(toast), target->id, detail->id, drag.userId),
            QStringLiteral("voice.move"));
    };
    handlers.cancelled = end;
    *session = ui::DragSession::begin(row, pressPos, std::move(options), std::move(handlers));
}

// The dragged person's row is drawn faint while it flies (also a row made again meanwhile).
void VoiceChannelParticipants::markDragged() {
    if (!list_) return;
    for (auto* row : list_->findChildren<ParticipantRow*>(Qt::FindDirectChildrenOnly)) {
        const bool dragged =
            draggingUser_ && row->objectName() == QStringLiteral("voice-row:") + *draggingUser_;
        if (dragged && !row->graphicsEffect()) {
            auto* faint = new QGraphicsOpacityEffect(row);
            faint->setOpacity(0.4);
            row->setGraphicsEffect(faint);
        } else if (!dragged && row->graphicsEffect()) {
            row->setGraphicsEffect(nullptr);
        }
    }
}

void VoiceChannelParticipants::scheduleOpen(const VoiceParticipant& person) {
    closeTimer_.reset();
    pendingOpen_ = person;
    if (!openTimer_)
        openTimer_ = ui::kitClock().createTimer([this] {
            if (pendingOpen_) showPopover(*pendingOpen_);
        });
    openTimer_->stop();
    openTimer_->start(previewOpenDelay, false);
}

void VoiceChannelParticipants::scheduleClose() {
    if (openTimer_) openTimer_->stop();
    pendingOpen_.reset();
    if (!closeTimer_) closeTimer_ = ui::kitClock().createTimer([this] { hidePopover(); });
    closeTimer_->stop();
    closeTimer_->start(previewCloseDelay, false);
}

void VoiceChannelParticipants::cancelClose() {
    if (closeTimer_) closeTimer_->stop();
}

void VoiceChannelParticipants::showPopover(const VoiceParticipant& person) {
    if (previewUser_ == person.userId && popover_) return;
    auto* row = findChild<QWidget*>(QStringLiteral("voice-row:") + person.userId);
    if (!row || row->rect().isEmpty()) return;
    hidePopover();
    previewUser_ = person.userId;
    QWidget* host = window();
    const auto names = read(servers::serverDisplayNamesProvider);
    const QString* shown = names.find(person.userId);
    QString channelName;
    for (const auto& ch : read(servers::serverChannelsProvider).channels)
        if (ch.id == channelId_) channelName = ch.name;
    const voice::VoiceUiState& voiceState = read(voice::voiceControllerProvider);
    const bool inChannel = voiceState.active && voiceState.active->id == channelId_;
    std::optional<QString> avatarUrl;
    try {
        if (auto rest = read(accounts::sharedRestClientProvider))
            avatarUrl = rest->mediaObjectUrl(person.avatarId);
    } catch (const std::exception&) {
        avatarUrl.reset();
    }
    auto* card = new StreamPreviewCard(container(), person.userId, shown ? *shown : person.username,
                                       avatarUrl, channelName, inChannel, host);
    QPointer<VoiceChannelParticipants> self(this);
    card->onEnter = [self] {
        if (self) self->cancelClose();
    };
    card->onLeave = [self] {
        if (self) self->scheduleClose();
    };
    const QString id = person.userId;
    card->onOpen = [self, id] {
        if (self) self->openStream(id);
    };
    card->watch->setOnTap(card->onOpen);
    card->adjustSize();
    const QPoint topRight = row->mapTo(host, QPoint(row->width() + VoiceParticipantsMetrics::cardGap, 0));
    card->move(topRight.x(), std::max(VoiceParticipantsMetrics::cardTopMin, topRight.y()));
    card->show();
    card->raise();
    popover_ = card;
}

void VoiceChannelParticipants::hidePopover() {
    if (popover_) popover_->deleteLater();
    popover_.clear();
    previewUser_.reset();
}

namespace {

// Outside the channel the user joins it first (which may ask to switch); then the stream is watched and
// focused and the channel's view shown. Nothing happens after a refused or declined join, after the list
// went, or once the account's container is gone.
QCoro::Task<> watchFromSidebar(QPointer<QWidget> list, state::ProviderContainer* graph, QString channelId,
                               QString channelName, QString userId) {
    const state::AliveToken alive = graph->read(voice::voiceControllerProvider.notifier()).aliveToken();
    const voice::VoiceUiState& now = graph->read(voice::voiceControllerProvider);
    if (!now.active || now.active->id != channelId) {
        // The join waits as the voice controller's work: what follows watches in this graph.
        auto join = state::owned(alive, requestJoinVoice(list, channelId, channelName));
        const bool joined = co_await join;
        if (!joined || !list) co_return;
    }
    auto& voice = graph->read(voice::voiceControllerProvider.notifier());
    voice.watchStream(userId);
    voice.setFocusedStream(userId);
    graph->read(view::viewControllerProvider.notifier()).selectChannel(channelId);
}

}  // namespace

void VoiceChannelParticipants::openStream(const QString& userId) {
    if (openTimer_) openTimer_->stop();
    if (closeTimer_) closeTimer_->stop();
    hidePopover();
    QString channelName;
    for (const auto& ch : read(servers::serverChannelsProvider).channels)
        if (ch.id == channelId_) channelName = ch.name;
    state::spawnFor(this)(
        watchFromSidebar(QPointer<QWidget>(this), &container(), channelId_, channelName, userId),
        QStringLiteral("voice.sidebar.watch"));
}

void VoiceChannelParticipants::openProfile(const QString& userId, QPoint at) {
    const auto detail = read(servers::activeServerDetailProvider);
    if (!detail) return;
    for (const auto& m : detail->members) {
        if (m.id != userId) continue;
        auto* row = findChild<QWidget*>(QStringLiteral("voice-row:") + userId);
        std::optional<QRectF> anchor;
        if (row && !row->rect().isEmpty())
            anchor = QRectF(row->mapToGlobal(QPoint(0, 0)), row->size())
                         .adjusted(-VoiceParticipantsMetrics::anchorOverhang, 0,
                                   VoiceParticipantsMetrics::anchorOverhang, 0);
        state::spawnFor(this)(members::showProfileCard(this, anchor, QPointF(at), m),
                              QStringLiteral("voice row profile"));
        return;
    }
}

void VoiceChannelParticipants::openMenu(const VoiceParticipant& person, QPoint at) {
    const auto names = read(servers::serverDisplayNamesProvider);
    const QString* shown = names.find(person.userId);
    if (read(callRoomOfChannelProvider(channelId_))) {
        VoiceParticipantMenuOptions options;
        options.globalPosition = QPointF(at);
        if (shown) options.displayName = *shown;
        state::spawnFor(this)(showVoiceParticipantMenu(this, person, options),
                              QStringLiteral("voice row menu"));
        return;
    }
    members::MemberMenuArgs args;
    args.globalPosition = QPointF(at);
    if (shown) args.displayName = *shown;
    args.participant = person;
    const auto detail = read(servers::activeServerDetailProvider);
    if (detail) {
        args.serverId = detail->id;
        for (const auto& m : detail->members)
            if (m.id == person.userId) args.member = m;
    }
    if (auto* row = findChild<QWidget*>(QStringLiteral("voice-row:") + person.userId))
        args.profileAt = QRectF(row->mapToGlobal(QPoint(0, 0)), row->size())
                             .adjusted(-VoiceParticipantsMetrics::anchorOverhang, 0,
                                       VoiceParticipantsMetrics::anchorOverhang, 0);
    state::spawnFor(this)(members::showMemberMenu(this, std::move(args)), QStringLiteral("voice row menu"));
}

void registerVoiceChannelParticipants() {
    servers::voiceParticipantsMaker.set([](const QString& channelId, QWidget* parent) -> QWidget* {
        return new VoiceChannelParticipants(channelId, std::nullopt, 0, parent);
    });
}

}  // namespace talemo::calls
