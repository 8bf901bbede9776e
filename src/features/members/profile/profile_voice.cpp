#include "features/members/profile/profile_voice.h"

#include "features/invites/invite_names.h"
#include "features/invites/invite_providers.h"
#include "features/settings/kit/settings_kit.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/net/ops/member_ops.h"
#include "core/permissions/permissions.h"
#include "core/state/clock.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/members/members_metrics.h"
#include "features/preferences/settings_controller.h"
#include "features/servers/servers_controller.h"
#include "features/voice/presence/voice_directory.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "features/voice/voice_engine.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/surfaces.h"

namespace talemo::members {

std::optional<friends::PeerVoice> peerVoiceOf(state::ProviderContainer& graph, const QString& userId,
                                              bool includeHidden) {
    const auto presence = graph.read(voice::voiceEngineProvider);
    const auto& directory = graph.read(voice::voiceDirectoryProvider);
    const auto session = graph.read(voice::voiceControllerProvider);
    std::optional<QString> active;
    if (session.active) active = session.active->id;
    const friends::VoicePresence view = voice::friendsPresenceOf(*presence, active);
    return friends::seatOf(view, directory, userId, graph.read(accounts::selfUserIdProvider), !includeHidden);
}

std::optional<friends::PeerStatus> memberStatusLine(state::ProviderContainer& graph,
                                                    const std::optional<QString>& lastSeenAt,
                                                    const std::optional<QString>& viewerId,
                                                    const contracts::ServerDetailPayload* server,
                                                    const std::optional<QString>& status,
                                                    const i18n::Translator& tr, const QString& targetId,
                                                    MemberStatusOptions options) {
    std::optional<friends::PeerVoice> presence = peerVoiceOf(graph, targetId, options.seatSeen);
    // A seat in a channel the viewer may not see is not told.
    if (presence && !options.seatSeen &&
        !permissions::memberVoiceVisible(server, viewerId, presence->channelId, status))
        presence.reset();
    if (!presence && !status) return std::nullopt;
    friends::PeerFacts facts;
    facts.status = status;
    facts.lastSeenAt = lastSeenAt;
    facts.voice = presence;
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(ui::kitClock().wallNowMs());
    friends::PeerStatus line =
        friends::peerStatusLine(facts, now, tr, false, {.streaming = options.streaming, .withYou = false});
    if (presence && status && *status == u"idle") line.text += QStringLiteral(" · ") + tr.t("status.idle");
    if (options.quietWords) return line;
    if (line.kind == friends::PeerStatusKind::online || line.kind == friends::PeerStatusKind::offline)
        return std::nullopt;
    return line;
}

void joinPeerVoiceAfterClose(QWidget* from, const friends::PeerVoice& voice, std::function<void()> close) {
    if (!from) return;
    QPointer<QWidget> window(from->window());
    state::ProviderContainer* graph = ui::envOf(from).container();
    if (close) close();
    if (!graph || !window) return;
    auto run = [](QPointer<QWidget> window, state::ProviderContainer* graph,
                  friends::PeerVoice voice) -> QCoro::Task<> {
        auto& serversController = graph->read(servers::serversControllerProvider.notifier());
        // The join is shown in the window, for the account: it ends when either goes.
        const state::Owner owner(window.data(), serversController.aliveToken());
        const servers::DetailPtr open = graph->read(servers::activeServerDetailProvider);
        if (!voice.channel.serverId.isEmpty() && (!open || open->id != voice.channel.serverId)) {
            auto load = state::owned(
                owner, serversController.loadServerAndSelect(voice.channel.serverId, std::nullopt, false));
            co_await load;
        }
        shell_slots::openShell(shell_slots::ShellOpener::joinVoiceChannel, *graph, window,
                               {.serverId = voice.channel.serverId,
                                .channelId = voice.channelId,
                                .name = voice.channel.channelName});
    };
    state::spawnFor(graph->ownerToken())(run(window, graph, voice), QStringLiteral("profile.joinVoice"));
}

DmJoinPill::DmJoinPill(friends::PeerVoice joinTarget, const QString& label, bool phoneLook,
                       const QString& buttonKey, std::function<void()> onJoin, QWidget* parent)
    : ui::ChromeButton(parent), phone_(phoneLook) {
    setObjectName(buttonKey);
    using M = ProfileVoiceMetrics;
    setFixedHeight(phone_ ? M::phonePillHeight : M::pillHeight);
    setRadius(phone_ ? M::phonePillRadius : M::pillRadius);
    setBackgroundOf([](const ui::Tokens& t) { return std::optional<QColor>(ui::tint(t.online, 0.1)); });
    setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(ui::tint(t.online, 0.55)); });
    const ui::Tokens& t = ui::tokensOf(this);
    const QColor ink = ui::pillInk(t, t.online, t.bg);
    auto* row = new QHBoxLayout;
    const int inset = phone_ ? M::phonePillInset : M::pillInset;
    row->setContentsMargins(inset, 0, inset, 0);
    row->setSpacing(M::pillSpacing);
    auto* icon = new ui::AppIcon(ui::AppIconName::speakerHigh, M::pillIcon, ink, this);
    icon->setFixedSize(M::pillIcon, M::pillIcon);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addWidget(
        new ui::TextBox(
            label,
            ui::TextStyle::of(phone_ ? M::phonePillText : M::pillText, M::pillWeight).lines(1).ink(ink),
            this),
        0, Qt::AlignVCenter);
    contentLayout()->addLayout(row);
    QPointer<DmJoinPill> self(this);
    setOnTap([self, joinTarget, onJoin] {
        if (onJoin) {
            onJoin();
        } else if (self) {
            joinPeerVoiceAfterClose(self, joinTarget, {});
        }
    });
}

void DmJoinPill::paintEvent(QPaintEvent* event) {
    ui::ChromeButton::paintEvent(event);
}

namespace {

class StatusDot : public QWidget {
public:
    StatusDot(QColor colour, QWidget* parent) : QWidget(parent), colour_(colour) {
        setObjectName(QStringLiteral("profile-status-dot"));
        setFixedSize(ProfileVoiceMetrics::dot, ProfileVoiceMetrics::dot);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour_);
        p.drawEllipse(QRectF(0, 0, ProfileVoiceMetrics::dot, ProfileVoiceMetrics::dot));
    }

private:
    QColor colour_;
};

}  // namespace

QWidget* profileStatusRow(const friends::PeerStatus& line, const QString& statusWord, qreal fontSize,
                          int maxLines, QWidget* joinPill, const QString& key, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(key);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const ui::Tokens& t = ui::tokensOf(parent);
    const bool voiceLine = line.kind == friends::PeerStatusKind::voiceElsewhere ||
                           line.kind == friends::PeerStatusKind::voiceWithYou;
    if (voiceLine) {
        auto* speaker =
            new ui::AppIcon(ui::AppIconName::speakerHigh, ProfileVoiceMetrics::speaker, t.online, box);
        speaker->setFixedSize(ProfileVoiceMetrics::speaker, ProfileVoiceMetrics::speaker);
        row->addWidget(speaker, 0, Qt::AlignVCenter);
        row->addSpacing(ProfileVoiceMetrics::iconGap);
    } else if (line.tone != friends::PeerTone::quiet) {
        std::optional<QColor> dot;
        if (statusWord == u"online") dot = t.online;
        if (statusWord == u"idle") dot = t.idleDot;
        if (statusWord == u"dnd") dot = t.danger;
        if (dot) {
            row->addWidget(new StatusDot(*dot, box), 0, Qt::AlignVCenter);
            row->addSpacing(ProfileVoiceMetrics::iconGap);
        }
    }
    ui::TextStyle look = ui::TextStyle::of(fontSize).lines(maxLines);
    look = voiceLine                               ? look.ink(t.online)
           : line.tone == friends::PeerTone::quiet ? look.ink(ui::Ink::n500)
                                                   : look.ink(ui::Ink::n300);
    auto* text = new ui::TextBox(line.text, look, box);
    text->setObjectName(key + QStringLiteral("-text"));
    row->addWidget(text, 1, Qt::AlignVCenter);
    if (joinPill) {
        row->addSpacing(ProfileVoiceMetrics::pillGap);
        joinPill->setParent(box);
        row->addWidget(joinPill, 0, Qt::AlignVCenter);
    }
    return box;
}

QWidget* profileStatusWithJoin(state::ProviderContainer& graph, const friends::PeerStatus& line,
                               const QString& personId, const QString& statusWord, qreal fontSize,
                               int maxLines, bool phoneLook, const QString& rowKey, const QString& pillKey,
                               std::function<void()> close, QWidget* parent) {
    QWidget* pill = nullptr;
    if (line.kind == friends::PeerStatusKind::voiceElsewhere) {
        if (const auto voice = peerVoiceOf(graph, personId)) {
            const i18n::Translator tr = graph.read(i18n::translatorProvider);
            QPointer<QWidget> from(parent);
            pill = new DmJoinPill(
                *voice, tr.t("mobile.now.join"), phoneLook, pillKey,
                [from, voice = *voice, close] {
                    if (from) joinPeerVoiceAfterClose(from, voice, close);
                },
                parent);
        }
    }
    return profileStatusRow(line, statusWord, fontSize, maxLines, pill, rowKey, parent);
}

QString memberJoinMethodLabel(const i18n::Translator& tr, const contracts::MemberJoinMethodPayload& record,
                              const std::function<QString(const QString&, const QString&)>& nameOf) {
    const QString code = record.code.value_or(QString());
    const QString& source = record.source;
    if (source == u"invite") {
        if (record.inviter)
            return tr.t("member.joinMethod.inviteBy",
                        {{"code", code}, {"name", nameOf(record.inviter->id, record.inviter->displayName)}});
        return tr.t("member.joinMethod.invite", {{"code", code}});
    }
    if (source == u"vanity") return tr.t("member.joinMethod.vanity", {{"code", code}});
    if (source == u"registration") return tr.t("member.joinMethod.registration", {{"code", code}});
    if (source == u"guest") return tr.t("member.joinMethod.guest");
    if (source == u"auto") return tr.t("member.joinMethod.auto");
    return tr.t("member.joinMethod.unknown");
}

QWidget* makeFadeDivider(QWidget* parent) {
    return new settings::SettingsFadeDivider(ProfileVoiceMetrics::fade, false, parent);
}

MemberJoinMethodBlock::MemberJoinMethodBlock(QString serverId, QString userId, QWidget* parent)
    : ui::Screen(parent), serverId_(std::move(serverId)), userId_(std::move(userId)) {
    setObjectName(QStringLiteral("member-join-method-block"));
    watch(preferences::settingsControllerProvider);
    watch(servers::serversControllerProvider);
    watch(servers::activeServerDetailProvider);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new settings::SettingsFadeDivider(ProfileVoiceMetrics::fade, false, this));
    column->addSpacing(ProfileVoiceMetrics::titleGap);
    const i18n::Translator tr = read(i18n::translatorProvider);
    column->addWidget(
        new ui::TextBox(tr.t("member.joinMethod.title"),
                        ui::TextStyle::of(ProfileVoiceMetrics::titleText, ProfileVoiceMetrics::titleWeight)
                            .caps()
                            .spacing(ProfileVoiceMetrics::titleLetterSpacing)
                            .lines(1)
                            .ink(ui::Ink::n500),
                        this));
    column->addSpacing(ProfileVoiceMetrics::lineGap);
    auto* row = new QHBoxLayout;
    row->setSpacing(ProfileVoiceMetrics::lineSpacing);
    auto* icon =
        new ui::AppIcon(ui::AppIconName::linkSimple, ProfileVoiceMetrics::lineIcon, std::nullopt, this);
    icon->setInk(ui::Ink::n400);
    icon->setFixedSize(ProfileVoiceMetrics::lineIcon, ProfileVoiceMetrics::lineIcon);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    label_ =
        new ui::TextBox(QStringLiteral("…"),
                        ui::TextStyle::of(ProfileVoiceMetrics::lineText).lines(2).ink(ui::Ink::n200), this);
    label_->setObjectName(QStringLiteral("member-join-method"));
    row->addWidget(label_, 1, Qt::AlignVCenter);
    column->addLayout(row);
    watch(invites::memberJoinMethodProvider({serverId_, userId_}));
    refresh();
}

void MemberJoinMethodBlock::refresh() {
    if (!label_) return;
    const i18n::Translator tr = read(i18n::translatorProvider);
    const auto record = read(invites::memberJoinMethodProvider({serverId_, userId_}));
    if (record.isLoading()) {
        label_->setText(QStringLiteral("…"));
        return;
    }
    if (record.hasError() || !record.value()) {
        label_->setText(tr.t("member.joinMethod.unknown"));
        return;
    }
    const preferences::SettingsState settingsNow = read(preferences::settingsControllerProvider);
    const servers::DetailPtr open = read(servers::activeServerDetailProvider);
    const contracts::ServerDetailPayload* detail = open && open->id == serverId_ ? open.get() : nullptr;
    auto nameOf = [&settingsNow, detail](const QString& id, const QString& fallback) {
        return invites::invitePersonName(id, fallback, settingsNow.localNicknames, detail);
    };
    label_->setText(memberJoinMethodLabel(tr, *record.value(), nameOf));
}

}  // namespace talemo::members
