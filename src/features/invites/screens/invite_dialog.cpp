#include "features/invites/screens/invite_dialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "core/i18n/i18n_providers.h"
#include "core/net/rest/rest_client.h"
#include "core/platform/system_share.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/friends/direct_chats_controller.h"
#include "features/friends/dm_status.h"
#include "features/friends/friends_controller.h"
#include "features/invites/invite_errors.h"
#include "features/invites/invite_providers.h"
#include "features/invites/screens/invite_screen_parts.h"
#include "features/invites/screens/invite_settings_parts.h"
#include "features/preferences/privacy/privacy_controller.h"
#include "features/preferences/settings_controller.h"
#include "features/servers/servers_controller.h"
#include "features/settings/kit/settings_kit.h"
#include "features/voice/ui_state/voice_seats.h"
#include "shared/error_texts/refusal_texts.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/wrap_layout.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/phone_sheet.h"
#include "shared/widgets/selectable_text.h"
#include "shared/widgets/server_icon.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/surfaces.h"

namespace talemo::invites {

namespace {

constexpr int rowHeight = 48;
constexpr int phoneRowHeight = 56;
constexpr int visibleRows = 5;

// The frame of the link: the card colour inside a dashed rounded border.
class LinkFrame final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& tokens = ui::envOf(this).tokens();
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(box, 8, 8);
        p.fillPath(path, tokens.sunken);
        ui::paintDashedRoundedBorder(p, box, tokens.divider, 8, 1, 3, 2);
    }
};

}  // namespace

std::vector<contracts::UserPayload> inviteRecipients(const std::vector<contracts::DmPayload>& dms,
                                                     const std::vector<contracts::UserPayload>& friends,
                                                     const preferences::NicknameMap& nicknames,
                                                     const QSet<QString>& memberIds, const QString& search,
                                                     const std::optional<QString>& selfId,
                                                     const QSet<QString>& blockedIds) {
    const QString query = search.trimmed().toLower();
    QSet<QString> seen;
    std::vector<contracts::UserPayload> out;
    const auto consider = [&](const contracts::UserPayload& user) {
        if (seen.contains(user.id)) return;
        seen.insert(user.id);
        if (selfId && user.id == *selfId) return;
        if (memberIds.contains(user.id) || blockedIds.contains(user.id) || user.system || user.deleted)
            return;
        if (user.username == QStringLiteral("Удалённый аккаунт")) return;
        const QString* nickname = nicknames.find(QString(user.id));
        const bool matches = query.isEmpty() || user.username.toLower().contains(query) ||
                             user.displayName.toLower().contains(query) ||
                             (nickname && nickname->toLower().contains(query));
        if (matches) out.push_back(user);
    };
    for (const auto& dm : dms) consider(dm.user);
    std::vector<contracts::UserPayload> sorted(friends.begin(), friends.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return a.username.toLower() < b.username.toLower();
    });
    for (const auto& user : sorted) consider(user);
    return out;
}

QString inviteExpiryLabel(const i18n::Translator& tr, std::optional<double> hours) {
    if (!hours) return tr.t("inviteNever");
    if (*hours == 0.5) return tr.t("inviteExpiry30m");
    if (*hours == 1) return tr.t("inviteExpiry1h");
    if (*hours == 6) return tr.t("inviteExpiry6h");
    if (*hours == 12) return tr.t("inviteExpiry12h");
    if (*hours == 24) return tr.t("inviteExpiry1d");
    return tr.t("inviteExpiry7d");
}

QString inviteUsesLabel(const i18n::Translator& tr, std::optional<std::int64_t> uses) {
    if (!uses) return tr.t("inviteNoLimit");
    if (*uses == 1) return tr.t("inviteUses1");
    return tr.t("inviteUsesN", {{"n", QString::number(*uses)}});
}

std::vector<ui::AppSelectOption> inviteLifetimeOptions(const i18n::Translator& tr) {
    std::vector<ui::AppSelectOption> out;
    for (double hours : {0.5, 1.0, 6.0, 12.0, 24.0, 168.0})
        out.push_back({QVariant(hours), inviteExpiryLabel(tr, hours)});
    out.push_back({QVariant(-1.0), inviteExpiryLabel(tr, std::nullopt)});
    return out;
}

std::vector<ui::AppSelectOption> inviteUseLimitOptions(const i18n::Translator& tr, std::int64_t used,
                                                       std::optional<std::int64_t> current) {
    std::vector<std::int64_t> limits;
    for (std::int64_t n : {1, 5, 10, 25, 50, 100})
        if (n > used) limits.push_back(n);
    if (current && std::find(limits.begin(), limits.end(), *current) == limits.end())
        limits.push_back(*current);
    std::sort(limits.begin(), limits.end());
    std::vector<ui::AppSelectOption> out{{QVariant(qint64(-1)), inviteUsesLabel(tr, std::nullopt)}};
    for (std::int64_t n : limits) out.push_back({QVariant(qint64(n)), inviteUsesLabel(tr, n)});
    return out;
}

QString inviteHintText(const i18n::Translator& tr, std::optional<double> expiryHours,
                       std::optional<std::int64_t> maxUses) {
    QString text = expiryHours ? tr.t("invite.hint.expires", {{"expiry", inviteExpiryLabel(tr, expiryHours)}})
                               : tr.t("invite.hint.never");
    if (maxUses)
        text += QLatin1Char(' ') + tr.t("invite.hint.uses", {{"uses", inviteUsesLabel(tr, maxUses)}});
    return text;
}

InviteDialog::InviteDialog(const QWidget* context, ui::Layer& layer, QString serverId, QString channelId,
                           QWidget* parent)
    : Screen(OpenedFrom{context}, parent),
      layer_(&layer),
      serverId_(std::move(serverId)),
      channelId_(std::move(channelId)) {
    setObjectName(QStringLiteral("invite-dialog"));
    const i18n::Translator tr = read(i18n::translatorProvider);
    watch(i18n::translatorProvider);
    watch(servers::serversControllerProvider);
    watch(servers::activeServerDetailProvider);
    watch(friends::friendsControllerProvider);
    watch(friends::directChatsProvider);
    // Someone blocked or unblocked meanwhile leaves the people offered or comes back to them.
    watch(preferences::privacyControllerProvider);
    // A person's status line tells where they sit in voice.
    watch(voice::visibleVoiceUserIdsProvider);
    watch(voice::friendsInVoiceProvider);
    watch(state::select(preferences::settingsControllerProvider,
                        [](const preferences::SettingsState& s) { return s.localNicknames; }));

    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    phone_ = platform::isMobileShell(context);
    linkStep_ = new QWidget;
    linkStep_->setObjectName(QStringLiteral("invite-link-step"));
    auto* link = new QVBoxLayout(linkStep_);
    link->setContentsMargins(0, 0, 0, 0);
    link->setSpacing(0);
    column_->addWidget(linkStep_);
    settingsColumn_ = addStep(column_, settingsStep_, QStringLiteral("invite-settings"), 0);

    // The server's name, and the channel the link lands in when it is a text channel.
    QString serverName;
    QString subtitle;
    QString iconId;
    const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
    const bool detailHere = detail && detail->id == serverId_;
    if (detailHere) {
        serverName = detail->name;
        iconId = detail->iconId.value_or(QString());
        for (const auto& channel : detail->channels) {
            if (channel.id == channelId_ && channel.type == QLatin1String("text"))
                subtitle = tr.t("invite.landsIn", {{"channel", channel.name}});
        }
    } else {
        for (const auto& server : read(servers::serversControllerProvider).servers)
            if (server.id == serverId_) {
                serverName = server.name;
                iconId = server.iconId.value_or(QString());
            }
    }
    if (phone_) {
        auto* head = new QHBoxLayout;
        head->setSpacing(12);
        ui::ServerIconSpec look;
        look.serverId = serverId_;
        look.name = serverName;
        look.size = 44;
        look.radius = 14;
        look.fontSize = 17;
        try {
            if (auto rest = read(accounts::sharedRestClientProvider))
                look.imageUrl = rest->mediaObjectUrl(iconId).value_or(QString());
        } catch (const std::exception&) {
        }
        auto* icon = new ui::ServerIcon(look);
        icon->setFixedSize(44, 44);
        head->addWidget(icon, 0, Qt::AlignVCenter);
        head->addWidget(makeInviteSheetTitle(tr.t("invite.titleToPhone", {{"server", serverName}}), subtitle),
                        1);
        link->addLayout(head);
        link->addSpacing(12);
    } else {
        auto* header = new ui::ModalHeader(tr.t("invite.titleTo", {{"server", serverName}}), subtitle);
        header->setObjectName(QStringLiteral("invite-title"));
        link->addWidget(header);
        link->addSpacing(16);
    }

    ui::InputGroup::Options options;
    options.hint = tr.t("invite.searchFriends");
    options.leading = ui::AppIconName::search;
    options.fontSize = phone_ ? 15.5 : 14;
    QPointer<InviteDialog> self(this);
    options.onChanged = [self](const QString&) {
        if (self) self->fillPeople();
    };
    search_ = new ui::InputGroup(QString(), options);
    search_->setObjectName(QStringLiteral("invite-search"));
    if (phone_) search_->setMinimumHeight(44);
    link->addWidget(search_);
    link->addSpacing(phone_ ? 10 : 12);

    auto* scroll = new QScrollArea;
    peopleScroll_ = scroll;
    ui::makePlainScroll(scroll);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui::styleThinScrollBar(scroll->verticalScrollBar(), ui::tokensOf(this).step(700));
    people_ = new QWidget;
    people_->setObjectName(QStringLiteral("invite-people"));
    peopleColumn_ = new QVBoxLayout(people_);
    peopleColumn_->setContentsMargins(0, 0, 0, 0);
    peopleColumn_->setSpacing(0);
    scroll->setWidget(people_);
    people_->setAutoFillBackground(false);
    link->addWidget(scroll);
    if (phone_) {
        link->addSpacing(10);
    } else {
        link->addSpacing(12);
        link->addWidget(new settings::SettingsFadeDivider(48, true));
        link->addSpacing(18);
    }

    auto* orSend = new ui::TextBox(tr.t("invite.orSendLink"), ui::TextStyle::of(12, 500).ink(ui::Ink::n400));
    link->addWidget(orSend);
    link->addSpacing(8);
    linkBox_ = new QWidget;
    linkColumn_ = new QVBoxLayout(linkBox_);
    linkColumn_->setContentsMargins(0, 0, 0, 0);
    linkColumn_->setSpacing(8);
    link->addWidget(linkBox_);

    copiedTimer_ = new QTimer(this);
    copiedTimer_->setSingleShot(true);
    connect(copiedTimer_, &QTimer::timeout, this, [this] {
        copied_ = false;
        fillLink();
    });
    refresh();
    state::spawnFor(this)(create(self, applied_, true), QStringLiteral("invites dialog.create"));
}

void InviteDialog::refresh() {
    showStep(settingsOpen_);
    fillPeople();
    fillLink();
    fillSettings();
}

void InviteDialog::showStep(bool settings) {
    settingsOpen_ = settings;
    linkStep_->setVisible(!settings);
    settingsStep_->setVisible(settings);
}

void InviteDialog::fillPeople() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
    QSet<QString> members;
    if (detail && detail->id == serverId_)
        for (const auto& m : detail->members) members.insert(m.id);
    const friends::FriendsState friendsNow = read(friends::friendsControllerProvider);
    const friends::DirectChatsState chats = read(friends::directChatsProvider);
    const preferences::NicknameMap nicknames = read(preferences::settingsControllerProvider).localNicknames;
    const std::vector<contracts::DmPayload> dms(chats.dms.begin(), chats.dms.end());
    const std::vector<contracts::UserPayload> friendList(friendsNow.friends.begin(),
                                                         friendsNow.friends.end());
    const QString searchText = search_ ? search_->text() : QString();
    const auto people =
        inviteRecipients(dms, friendList, nicknames, members, searchText, read(accounts::selfUserIdProvider),
                         read(preferences::privacyControllerProvider).blockedIds());
    // Each person's status line: presence, last seen, or where they sit in voice.
    const QDateTime now = QDateTime::currentDateTime();
    QHash<QString, QString> statuses;
    for (const auto& p : people) {
        friends::PeerFacts facts;
        facts.status = p.status;
        facts.lastSeenAt = p.lastSeenAt;
        facts.voice = voice::peerVoiceSeat(container(), p.id);
        statuses.insert(p.id, friends::peerStatusLine(facts, now, tr, false).text);
    }
    // What the list shows, as one text: rebuilt only when it changes.
    QString key = searchText + QLatin1Char('|') + QString::number(bool(invite_));
    for (const auto& p : people) {
        const QString* nick = nicknames.find(QString(p.id));
        key += QLatin1Char('|') + p.id + QLatin1Char(':') + (nick ? *nick : QString(p.displayName)) +
               QLatin1Char(':') + statuses.value(p.id) + QLatin1Char(':') +
               QString::number(sent_.contains(p.id)) + QString::number(sending_.contains(p.id));
    }
    if (key == shownPeople_) return;
    shownPeople_ = key;
    clearLayout(peopleColumn_);
    if (people.empty()) {
        auto* none = new ui::TextBox(
            searchText.trimmed().isEmpty() ? tr.t("invite.noFriends") : tr.t("invite.noMatches"),
            ui::TextStyle::of(13).ink(ui::Ink::n500).aligned(Qt::AlignHCenter));
        none->setObjectName(QStringLiteral("invite-friends-empty"));
        peopleColumn_->addSpacing(16);
        peopleColumn_->addWidget(none);
        peopleColumn_->addSpacing(16);
        // The line fits the box: nothing to scroll.
        peopleScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        peopleScroll_->setFixedHeight(people_->sizeHint().height());
        return;
    }
    peopleScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    std::shared_ptr<net::RestClient> rest;
    try {
        rest = read(accounts::sharedRestClientProvider);
    } catch (const std::exception&) {
    }
    QPointer<InviteDialog> self(this);
    const int avatarSize = phone_ ? 40 : 36;
    for (const auto& person : people) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("invite-friend:") + person.id);
        row->setMinimumHeight(phone_ ? phoneRowHeight : rowHeight);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(4, 0, 4, 0);
        line->setSpacing(12);
        ui::AvatarSpec look;
        look.name = person.username;
        look.userId = person.id;
        look.size = avatarSize;
        if (rest) look.imageUrl = rest->mediaObjectUrl(person.avatarId).value_or(QString());
        auto* avatar = new ui::Avatar(look);
        avatar->setFixedSize(avatarSize, avatarSize);
        line->addWidget(avatar, 0, Qt::AlignVCenter);
        const QString* nick = nicknames.find(QString(person.id));
        auto* names = new QVBoxLayout;
        names->setSpacing(1);
        auto* name = new ui::TextBox(nick ? *nick : QString(person.displayName),
                                     ui::TextStyle::of(phone_ ? 15 : 14, 500).ink(ui::Ink::text).lines(1));
        name->setObjectName(QStringLiteral("invite-friend-name:") + person.id);
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        names->addWidget(name);
        auto* status = new ui::TextBox(statuses.value(person.id),
                                       ui::TextStyle::of(phone_ ? 12.5 : 12).ink(ui::Ink::n500).lines(1));
        status->setObjectName(QStringLiteral("invite-friend-status:") + person.id);
        status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        names->addWidget(status);
        line->addLayout(names, 1);
        if (sent_.contains(person.id)) {
            auto* done = new QWidget;
            done->setObjectName(QStringLiteral("invite-sent:") + person.id);
            done->setMinimumHeight(phone_ ? 36 : 32);
            auto* doneRow = new QHBoxLayout(done);
            doneRow->setContentsMargins(0, 0, 0, 0);
            doneRow->setSpacing(6);
            auto* check = new ui::AppIcon(ui::AppIconName::check, 14);
            check->setInk(ui::Ink::n400);
            check->setFixedSize(14, 14);
            doneRow->addWidget(check, 0, Qt::AlignVCenter);
            doneRow->addWidget(
                new ui::TextBox(tr.t("invite.sent"), ui::TextStyle::of(13).ink(ui::Ink::n400).lines(1)), 0,
                Qt::AlignVCenter);
            line->addWidget(done, 0, Qt::AlignVCenter);
        } else {
            ui::AppButton::Options options;
            options.kind = ui::AppButtonKind::outline;
            options.size = phone_ ? ui::AppButtonSize::row : ui::AppButtonSize::slim;
            auto* sendButton = new ui::AppButton(
                tr.t("invite.send"),
                [self, person] {
                    if (self) {
                        const state::Owner owner(self.data());
                        state::spawnFor(owner)(send(self, person), QStringLiteral("invites dialog.send"));
                    }
                },
                options);
            sendButton->setObjectName(QStringLiteral("invite-send:") + person.id);
            sendButton->setEnabled(invite_.has_value() && !sending_.contains(person.id));
            line->addWidget(sendButton, 0, Qt::AlignVCenter);
        }
        peopleColumn_->addWidget(row);
    }
    peopleColumn_->addStretch(1);
    // Five rows at most on show; the box scrolls beyond that.
    const int row = phone_ ? phoneRowHeight : rowHeight;
    peopleScroll_->setFixedHeight(row * std::min<int>(visibleRows, static_cast<int>(people.size())) + 8);
}

void InviteDialog::fillLink() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const QString key = QString::number(creating_) + QString::number(bool(linkError_)) +
                        (invite_ ? invite_->url : QString()) + QString::number(copied_) +
                        (linkError_ ? inviteErrorText(tr, linkError_) : QString()) +
                        QString::number(applied_.hash());
    if (key == shownLink_) return;
    shownLink_ = key;
    clearLayout(linkColumn_);
    copyButton_ = nullptr;
    auto* frame = new LinkFrame;
    auto* inside = new QHBoxLayout(frame);
    inside->setContentsMargins(12, 10, 12, 10);
    inside->setSpacing(10);
    QPointer<InviteDialog> self(this);
    if (!invite_) {
        if (creating_ || !linkError_) {
            auto* waiting = new QWidget;
            waiting->setObjectName(QStringLiteral("invite-link-loading"));
            waiting->setFixedHeight(20);
            auto* w = new QHBoxLayout(waiting);
            w->setContentsMargins(0, 0, 0, 0);
            auto* ring = new ui::AppIcon(ui::AppIconName::hourglassMedium, 16);
            ring->setInk(ui::Ink::n500);
            ring->setFixedSize(16, 16);
            w->addWidget(ring, 0, Qt::AlignLeft | Qt::AlignVCenter);
            inside->addWidget(waiting, 1);
        } else {
            auto* error = new ui::TextBox(inviteErrorText(tr, linkError_),
                                          ui::TextStyle::of(13).ink(ui::Ink::dangerInk));
            error->setObjectName(QStringLiteral("invite-link-error"));
            inside->addWidget(error, 1, Qt::AlignVCenter);
            ui::AppButton::Options options;
            options.kind = ui::AppButtonKind::outline;
            options.size = ui::AppButtonSize::small;
            auto* retry = new ui::AppButton(
                tr.t("invite.retry"),
                [self] {
                    if (self) self->start({.expiryHours = 168}, true);
                },
                options);
            retry->setObjectName(QStringLiteral("invite-link-retry"));
            inside->addWidget(retry, 0, Qt::AlignVCenter);
        }
        linkColumn_->addWidget(frame);
        return;
    }
    auto* link = new ui::SelectableText({ui::InlineRun::words(invite_->url)},
                                        ui::TextStyle::of(phone_ ? 15 : 14).ink(ui::Ink::text));
    link->setSelectable(true);
    link->setObjectName(QStringLiteral("invite-link"));
    inside->addWidget(link, 1, Qt::AlignVCenter);
    linkColumn_->addWidget(frame);

    // The line of the link on show: how long it lives and how often it may be used, then its edit button.
    auto* hintBox = new QWidget;
    auto* hintRow = new ui::WrapLayout(6, hintBox);
    hintRow->setContentsMargins(0, 0, 0, 0);
    auto* hint = new ui::TextBox(inviteHintText(tr, applied_.expiryHours, applied_.maxUses),
                                 ui::TextStyle::of(12.5).ink(ui::Ink::n500).lines(1));
    hint->setObjectName(QStringLiteral("invite-link-hint"));
    hintRow->addWidget(hint);
    auto* edit = new ui::ChromeButton;
    edit->setRadius(4);
    edit->setObjectName(QStringLiteral("invite-edit"));
    auto* editText =
        new ui::TextBox(tr.t("invite.edit"), ui::TextStyle::of(12.5).ink(ui::Ink::accent).lines(1));
    edit->contentLayout()->setContentsMargins(2, 0, 2, 0);
    edit->contentLayout()->addWidget(editText);
    edit->setOnState([editText](const ui::ChromeState& st) {
        editText->setStyle(ui::TextStyle::of(12.5)
                               .ink(st.hovered || st.pressed ? ui::Ink::accent200 : ui::Ink::accent)
                               .lines(1));
    });
    edit->setOnTap([self] {
        if (!self) return;
        self->draft_ = self->applied_;
        self->restrictToPeople_ = !self->applied_.targetIds.isEmpty();
        self->settingsError_.reset();
        self->shownSettings_.clear();
        self->settingsOpen_ = true;
        self->refresh();
    });
    hintRow->addWidget(edit);

    const QString copyLabel = copied_ ? tr.t("invite.copied") : tr.t("copy");
    const auto doCopy = [self] {
        if (self) self->copy();
    };
    if (phone_) {
        linkColumn_->addWidget(hintBox);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        auto* copyOnPhone =
            new ui::PhoneSheetButton(copyLabel, ui::PhoneSheetButtonKind::outline, doCopy,
                                     copied_ ? ui::AppIconName::check : ui::AppIconName::copy);
        copyOnPhone->setObjectName(QStringLiteral("invite-copy"));
        copyButton_ = copyOnPhone;
        buttons->addWidget(copyOnPhone, 1);
        auto* share = new ui::PhoneSheetButton(tr.t("invite.share"), ui::PhoneSheetButtonKind::main, nullptr,
                                               ui::AppIconName::shareNetwork);
        QPointer<QWidget> shareAt(share);
        share->setOnTap([self, shareAt] {
            if (!self || !self->invite_) return;
            const QString url = self->invite_->url;
            auto sharer = self->read(platform::systemShareProvider);
            if (!sharer) return;
            const state::Owner owner(self.data());
            state::spawnFor(owner)(
                [](std::shared_ptr<platform::SystemShare> sharer, QString url) -> QCoro::Task<> {
                    co_await sharer->share([url]() -> std::optional<platform::ShareParameters> {
                        return platform::ShareParameters{.text = url, .files = {}, .subject = {}};
                    });
                }(sharer, url),
                QStringLiteral("invites dialog.share"));
        });
        share->setObjectName(QStringLiteral("invite-share"));
        buttons->addWidget(share, 1);
        linkColumn_->addSpacing(4);
        linkColumn_->addLayout(buttons);
        return;
    }
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(hintBox, 1, Qt::AlignVCenter);
    ui::AppButton::Options options;
    options.kind = ui::AppButtonKind::primary;
    options.icon = copied_ ? ui::AppIconName::check : ui::AppIconName::copy;
    auto* copyOnDesk = new ui::AppButton(copyLabel, doCopy, options);
    copyOnDesk->setObjectName(QStringLiteral("invite-copy"));
    {
        // As wide as the wider of its two labels, so that it keeps its size.
        ui::AppButton probeCopied(tr.t("invite.copied"), nullptr, options);
        ui::AppButton probeCopy(tr.t("copy"), nullptr, options);
        copyOnDesk->setFixedWidth(std::max(probeCopied.leastWidth(), probeCopy.leastWidth()));
    }
    copyButton_ = copyOnDesk;
    row->addWidget(copyOnDesk, 0, Qt::AlignVCenter);
    linkColumn_->addLayout(row);
}

void InviteDialog::fillSettings() {
    if (!settingsOpen_) return;
    const i18n::Translator tr = read(i18n::translatorProvider);
    const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
    InviteSettingsInputs in;
    in.draft = draft_;
    in.restrictToPeople = restrictToPeople_;
    in.creating = creating_;
    in.error = settingsError_;
    in.detail = detail && detail->id == serverId_ ? detail.get() : nullptr;
    in.selfId = read(accounts::selfUserIdProvider);
    in.phone = phone_;
    if (in.detail) {
        in.serverName = in.detail->name;
        for (const auto& channel : in.detail->channels)
            if (channel.id == channelId_) in.channel = channel;
    } else {
        for (const auto& server : read(servers::serversControllerProvider).servers)
            if (server.id == serverId_) in.serverName = server.name;
    }
    const friends::FriendsState friendsNow = read(friends::friendsControllerProvider);
    in.friends.assign(friendsNow.friends.begin(), friendsNow.friends.end());
    in.nicknames = read(preferences::settingsControllerProvider).localNicknames;
    QString key = QString::number(draft_.hash()) + QString::number(restrictToPeople_) +
                  QString::number(creating_) + settingsError_.value_or(QString()) + in.serverName +
                  (in.detail ? in.detail->toString() : QString()) + QString::number(in.friends.size());
    for (const auto& f : in.friends) {
        const QString* nick = in.nicknames.find(QString(f.id));
        key += f.id + (nick ? *nick : QString(f.displayName));
    }
    if (key == shownSettings_) return;
    shownSettings_ = key;
    clearLayout(settingsColumn_);
    QPointer<InviteDialog> self(this);
    InviteSettingsActions act;
    act.onChange = [self](contracts::InviteLinkSettings next, bool restrict) {
        if (!self) return;
        self->draft_ = std::move(next);
        self->restrictToPeople_ = restrict;
        self->fillSettings();
    };
    act.onCreate = [self](contracts::InviteLinkSettings chosen) {
        // A link of its own: never one the server already has.
        if (self) self->start(std::move(chosen), false);
    };
    act.onBack = [self] {
        if (!self) return;
        self->settingsError_.reset();
        self->settingsOpen_ = false;
        self->refresh();
    };
    fillInviteSettingsStep(settingsColumn_, tr, in, act);
    settingsColumn_->addStretch(1);
}

void InviteDialog::start(contracts::InviteLinkSettings settings, bool reuse) {
    if (creating_) return;
    creating_ = true;
    settingsError_.reset();
    if (reuse) linkError_ = nullptr;
    refresh();
    state::spawnFor(this)(create(QPointer<InviteDialog>(this), std::move(settings), reuse),
                          QStringLiteral("invites dialog.create"));
}

QCoro::Task<> InviteDialog::create(QPointer<InviteDialog> self, contracts::InviteLinkSettings settings,
                                   bool reuse) {
    if (!self) co_return;
    state::ProviderContainer* graph = &self->container();
    const i18n::Translator tr = self->read(i18n::translatorProvider);
    net::MemberOps::CreateInviteOptions options;
    if (const auto hours = settings.wireHours()) options.expiresInHours = hours->toDouble();
    options.maxUses = settings.maxUses;
    options.temporary = settings.temporary;
    options.guest = settings.guest;
    options.roleIds = QStringList(settings.roleIds.begin(), settings.roleIds.end());
    options.roleIds.sort();
    options.targetUserIds = QStringList(settings.targetIds.begin(), settings.targetIds.end());
    options.targetUserIds.sort();
    options.reuse = reuse;
    if (!self->channelId_.isEmpty()) options.channelId = self->channelId_;
    const state::AliveToken alive = graph->read(servers::serversControllerProvider.notifier()).aliveToken();
    std::optional<contracts::InvitePayload> made;
    std::exception_ptr failure;
    try {
        auto making =
            graph->read(servers::serversControllerProvider.notifier()).createInvite(self->serverId_, options);
        made = co_await std::move(making);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !alive.alive()) co_return;
    if (made) {
        self->invite_ = std::move(made);
        self->applied_ = settings;
        self->linkError_ = nullptr;
        self->copied_ = false;
        self->sent_.clear();
        self->settingsOpen_ = false;
        self->settingsError_.reset();
    } else if (self->settingsOpen_) {
        self->settingsError_ = inviteErrorText(tr, failure);
    } else {
        self->linkError_ = failure;
    }
    self->creating_ = false;
    self->refresh();
}

QCoro::Task<> InviteDialog::send(QPointer<InviteDialog> self, contracts::UserPayload person) {
    if (!self || !self->invite_ || self->sent_.contains(person.id) || self->sending_.contains(person.id))
        co_return;
    state::ProviderContainer* graph = &self->container();
    const i18n::Translator tr = self->read(i18n::translatorProvider);
    const QString url = self->invite_->url;
    // The toast of a failure outlives the dialog: it shows on the window.
    QPointer<QWidget> window(self->window());
    self->sending_.insert(person.id);
    self->fillPeople();
    const state::AliveToken alive = graph->read(servers::serversControllerProvider.notifier()).aliveToken();
    std::exception_ptr failure;
    try {
        auto sending = sendInviteToUser(*graph, url, person.id);
        co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive.alive()) co_return;
    if (failure && window) ui::showStatusToast(window, inviteSendErrorText(tr, failure));
    if (!self) co_return;
    self->sending_.remove(person.id);
    // Marked only while the same link is on show.
    if (!failure && self->invite_ && self->invite_->url == url) self->sent_.insert(person.id);
    self->fillPeople();
}

void InviteDialog::copy() {
    if (!invite_) return;
    QGuiApplication::clipboard()->setText(invite_->url);
    copied_ = true;
    copiedTimer_->start(2000);
    fillLink();
}

void showInviteDialog(QWidget* from, const QString& serverId, const QString& channelId) {
    if (!from) return;
    QPointer<QWidget> context(from);
    const auto make = [context, serverId, channelId](ui::Layer& layer) -> QWidget* {
        return new InviteDialog(context, layer, serverId, channelId);
    };
    if (platform::isMobileShell(from)) {
        ui::PhoneSheetOptions sheet;
        sheet.maxFraction = 0.9;
        ui::openPhoneSheet(from, make, QStringLiteral("invite-sheet"), sheet);
        return;
    }
    ui::ModalOptions options;
    options.width = 520;
    ui::openAppModal(from, make, options);
}

void registerInviteDialog() {
    shell_slots::shellOpeners.set(
        shell_slots::ShellOpener::inviteDialog,
        [](state::ProviderContainer&, QWidget* from, const shell_slots::ShellSlotArgs& a) {
            showInviteDialog(from, a.serverId, a.channelId);
        });
}

}  // namespace talemo::invites
