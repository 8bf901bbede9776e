#include "features/invites/screens/invite_dialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "core/i18n/i18n_providers.h"
#include "core/net/rest/rest_client.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/auth/auth_controller.h"
#include "features/friends/direct_chats_controller.h"
#include "features/friends/friends_controller.h"
#include "features/invites/invite_errors.h"
#include "features/invites/invite_providers.h"
#include "features/invites/screens/invite_screen_parts.h"
#include "features/servers/servers_controller.h"
#include "features/settings/kit/settings_kit.h"
#include "features/settings/settings_controller.h"
#include "features/shell/shell_slots.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/refusal_texts.h"
#include "shared/widgets/selectable_text.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/surfaces.h"

namespace talemo::invites {

namespace {

constexpr int rowHeight = 48;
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
                                                     const settings::NicknameMap& nicknames,
                                                     const QSet<QString>& memberIds, const QString& search,
                                                     const std::optional<QString>& selfId) {
    const QString query = search.trimmed().toLower();
    QSet<QString> seen;
    std::vector<contracts::UserPayload> out;
    const auto consider = [&](const contracts::UserPayload& user) {
        if (seen.contains(user.id)) return;
        seen.insert(user.id);
        if (selfId && user.id == *selfId) return;
        if (memberIds.contains(user.id) || user.system || user.deleted) return;
        if (user.username == QStringLiteral("Удалённый аккаунт")) return;
        const QString* nickname = nicknames.find(user.id);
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
    watch(state::select(settings::settingsControllerProvider,
                        [](const settings::SettingsState& s) { return s.localNicknames; }));

    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    // The server's name, and the channel the link lands in when it is a text channel.
    QString serverName;
    QString subtitle;
    const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
    const bool detailHere = detail && detail->id == serverId_;
    if (detailHere) {
        serverName = detail->name;
        for (const auto& channel : detail->channels) {
            if (channel.id == channelId_ && channel.type == QLatin1String("text"))
                subtitle = tr.t("invite.landsIn", {{"channel", channel.name}});
        }
    } else {
        for (const auto& server : read(servers::serversControllerProvider).servers)
            if (server.id == serverId_) serverName = server.name;
    }
    auto* header = new ui::ModalHeader(tr.t("invite.titleTo", {{"server", serverName}}), subtitle);
    header->setObjectName(QStringLiteral("invite-title"));
    column_->addWidget(header);
    column_->addSpacing(16);

    ui::InputGroup::Options options;
    options.hint = tr.t("invite.searchFriends");
    options.leading = ui::AppIconName::search;
    options.fontSize = 14;
    QPointer<InviteDialog> self(this);
    options.onChanged = [self](const QString&) {
        if (self) self->fillPeople();
    };
    search_ = new ui::InputGroup(QString(), options);
    search_->setObjectName(QStringLiteral("invite-search"));
    column_->addWidget(search_);
    column_->addSpacing(12);

    auto* scroll = new QScrollArea;
    ui::makePlainScroll(scroll);
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(rowHeight * visibleRows + 8);
    people_ = new QWidget;
    people_->setObjectName(QStringLiteral("invite-people"));
    peopleColumn_ = new QVBoxLayout(people_);
    peopleColumn_->setContentsMargins(0, 0, 0, 0);
    peopleColumn_->setSpacing(0);
    scroll->setWidget(people_);
    people_->setAutoFillBackground(false);
    column_->addWidget(scroll);
    column_->addSpacing(12);
    column_->addWidget(new settings::SettingsFadeDivider(48, true));
    column_->addSpacing(18);

    auto* orSend = new ui::TextBox(tr.t("invite.orSendLink"), ui::TextStyle::of(12, 500).ink(ui::Ink::n400));
    column_->addWidget(orSend);
    column_->addSpacing(8);
    linkBox_ = new QWidget;
    linkColumn_ = new QVBoxLayout(linkBox_);
    linkColumn_->setContentsMargins(0, 0, 0, 0);
    linkColumn_->setSpacing(8);
    column_->addWidget(linkBox_);

    copiedTimer_ = new QTimer(this);
    copiedTimer_->setSingleShot(true);
    connect(copiedTimer_, &QTimer::timeout, this, [this] {
        copied_ = false;
        fillLink();
    });
    refresh();
    state::spawn(create(self, true, 168, std::nullopt), QStringLiteral("invites dialog.create"));
}

void InviteDialog::refresh() {
    fillPeople();
    fillLink();
}

void InviteDialog::fillPeople() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
    QSet<QString> members;
    if (detail && detail->id == serverId_)
        for (const auto& m : detail->members) members.insert(m.id);
    const friends::FriendsState friendsNow = read(friends::friendsControllerProvider);
    const friends::DirectChatsState chats = read(friends::directChatsProvider);
    const settings::NicknameMap nicknames = read(settings::settingsControllerProvider).localNicknames;
    const std::vector<contracts::DmPayload> dms(chats.dms.begin(), chats.dms.end());
    const std::vector<contracts::UserPayload> friendList(friendsNow.friends.begin(),
                                                         friendsNow.friends.end());
    const QString searchText = search_ ? search_->text() : QString();
    const auto people =
        inviteRecipients(dms, friendList, nicknames, members, searchText, read(auth::selfUserIdProvider));
    // What the list shows, as one text: rebuilt only when it changes.
    QString key = searchText + QLatin1Char('|') + QString::number(bool(invite_));
    for (const auto& p : people) {
        const QString* nick = nicknames.find(p.id);
        key += QLatin1Char('|') + p.id + QLatin1Char(':') + (nick ? *nick : p.displayName) +
               QLatin1Char(':') + QString::number(sent_.contains(p.id)) +
               QString::number(sending_.contains(p.id));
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
        return;
    }
    std::shared_ptr<net::RestClient> rest;
    try {
        rest = read(accounts::sharedRestClientProvider);
    } catch (const std::exception&) {
    }
    QPointer<InviteDialog> self(this);
    for (const auto& person : people) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("invite-friend:") + person.id);
        row->setMinimumHeight(rowHeight);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(4, 0, 4, 0);
        line->setSpacing(12);
        ui::AvatarSpec look;
        look.name = person.username;
        look.userId = person.id;
        look.size = 36;
        if (rest) look.imageUrl = rest->mediaObjectUrl(person.avatarId).value_or(QString());
        auto* avatar = new ui::Avatar(look);
        avatar->setFixedSize(36, 36);
        line->addWidget(avatar, 0, Qt::AlignVCenter);
        const QString* nick = nicknames.find(person.id);
        auto* name = new ui::TextBox(nick ? *nick : person.displayName,
                                     ui::TextStyle::of(14, 500).ink(ui::Ink::text).lines(1));
        name->setObjectName(QStringLiteral("invite-friend-name:") + person.id);
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        line->addWidget(name, 1, Qt::AlignVCenter);
        if (sent_.contains(person.id)) {
            auto* done = new QWidget;
            done->setObjectName(QStringLiteral("invite-sent:") + person.id);
            done->setMinimumHeight(32);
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
            options.size = ui::AppButtonSize::slim;
            auto* sendButton = new ui::AppButton(
                tr.t("invite.send"),
                [self, person] {
                    if (self) state::spawn(send(self, person), QStringLiteral("invites dialog.send"));
                },
                options);
            sendButton->setObjectName(QStringLiteral("invite-send:") + person.id);
            sendButton->setEnabled(invite_.has_value() && !sending_.contains(person.id));
            line->addWidget(sendButton, 0, Qt::AlignVCenter);
        }
        peopleColumn_->addWidget(row);
    }
    peopleColumn_->addStretch(1);
}

void InviteDialog::fillLink() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const QString key = QString::number(creating_) + QString::number(bool(linkError_)) +
                        (invite_ ? invite_->url : QString()) + QString::number(copied_) +
                        (linkError_ ? inviteErrorText(tr, linkError_) : QString()) +
                        QString::number(settingsOpen_) + QString::number(draftHours_.value_or(-1)) +
                        QString::number(draftUses_.value_or(-1)) + settingsError_.value_or(QString());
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
                    if (self) self->start(true);
                },
                options);
            retry->setObjectName(QStringLiteral("invite-link-retry"));
            inside->addWidget(retry, 0, Qt::AlignVCenter);
        }
        linkColumn_->addWidget(frame);
        return;
    }
    auto* link = new ui::SelectableText({ui::InlineRun::words(invite_->url)},
                                        ui::TextStyle::of(14).ink(ui::Ink::text));
    link->setSelectable(true);
    link->setObjectName(QStringLiteral("invite-link"));
    inside->addWidget(link, 1, Qt::AlignVCenter);
    linkColumn_->addWidget(frame);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* hint = new ui::TextBox(inviteHintText(tr, appliedHours_, appliedUses_),
                                 ui::TextStyle::of(12.5).ink(ui::Ink::n500));
    hint->setObjectName(QStringLiteral("invite-link-hint"));
    row->addWidget(hint, 1, Qt::AlignVCenter);
    if (!settingsOpen_) {
        ui::AppButton::Options editLook;
        editLook.kind = ui::AppButtonKind::text;
        editLook.size = ui::AppButtonSize::slim;
        auto* edit = new ui::AppButton(
            tr.t("invite.edit"),
            [self] {
                if (!self) return;
                self->settingsOpen_ = true;
                self->draftHours_ = self->appliedHours_;
                self->draftUses_ = self->appliedUses_;
                self->settingsError_.reset();
                self->fillLink();
            },
            editLook);
        edit->setObjectName(QStringLiteral("invite-edit"));
        row->addWidget(edit, 0, Qt::AlignVCenter);
    }
    ui::AppButton::Options options;
    options.kind = ui::AppButtonKind::primary;
    options.icon = copied_ ? ui::AppIconName::check : ui::AppIconName::copy;
    copyButton_ = new ui::AppButton(
        copied_ ? tr.t("invite.copied") : tr.t("copy"),
        [self] {
            if (self) self->copy();
        },
        options);
    copyButton_->setObjectName(QStringLiteral("invite-copy"));
    {
        // As wide as the wider of its two labels, so that it keeps its size.
        ui::AppButton probeCopied(tr.t("invite.copied"), nullptr, options);
        ui::AppButton probeCopy(tr.t("copy"), nullptr, options);
        copyButton_->setFixedWidth(std::max(probeCopied.leastWidth(), probeCopy.leastWidth()));
    }
    row->addWidget(copyButton_, 0, Qt::AlignVCenter);
    linkColumn_->addLayout(row);
    if (settingsOpen_) fillSettings(linkColumn_);
}

void InviteDialog::fillSettings(QVBoxLayout* into) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    QPointer<InviteDialog> self(this);
    const std::vector<ui::AppSelectOption> lifetimes = inviteLifetimeOptions(tr);
    const std::vector<ui::AppSelectOption> limits = inviteUseLimitOptions(tr);
    auto* selects = new QHBoxLayout;
    selects->setSpacing(12);
    ui::AppSelectLook expiryLook;
    expiryLook.optionKey = QStringLiteral("invite-expiry:");
    auto* expiry = new ui::AppSelectField(
        QVariant(draftHours_.value_or(-1.0)), lifetimes,
        [self](QVariant v) {
            if (!self) return;
            const double hours = v.toDouble();
            self->draftHours_ = hours < 0 ? std::nullopt : std::optional<double>(hours);
            self->fillLink();
        },
        tr.t("inviteExpiry"), expiryLook);
    expiry->setObjectName(QStringLiteral("invite-expiry"));
    selects->addWidget(expiry, 1);
    ui::AppSelectLook usesLook;
    usesLook.optionKey = QStringLiteral("invite-uses:");
    auto* uses = new ui::AppSelectField(
        QVariant(qint64(draftUses_.value_or(-1))), limits,
        [self](QVariant v) {
            if (!self) return;
            const qint64 n = v.toLongLong();
            self->draftUses_ = n < 0 ? std::nullopt : std::optional<std::int64_t>(n);
            self->fillLink();
        },
        tr.t("inviteMaxUses"), usesLook);
    uses->setObjectName(QStringLiteral("invite-uses"));
    selects->addWidget(uses, 1);
    into->addLayout(selects);
    if (settingsError_) {
        auto* error = ui::makeModalErrorText(*settingsError_);
        error->setObjectName(QStringLiteral("invite-settings-error"));
        into->addWidget(error);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ui::AppButton::Options textLook;
    textLook.kind = ui::AppButtonKind::text;
    auto* cancel = new ui::AppButton(
        tr.t("common.cancel"),
        [self] {
            if (!self) return;
            self->settingsOpen_ = false;
            self->settingsError_.reset();
            self->fillLink();
        },
        textLook);
    cancel->setObjectName(QStringLiteral("invite-settings-cancel"));
    buttons->addWidget(cancel);
    ui::AppButton::Options mainLook;
    mainLook.kind = ui::AppButtonKind::primary;
    auto* make = new ui::AppButton(
        creating_ ? QStringLiteral("...") : tr.t("invite.create"),
        [self] {
            if (!self || self->creating_) return;
            self->creating_ = true;
            self->settingsError_.reset();
            self->fillLink();
            // A link of its own: never one the server already has.
            state::spawn(create(self, false, self->draftHours_, self->draftUses_),
                         QStringLiteral("invites dialog.create"));
        },
        mainLook);
    make->setObjectName(QStringLiteral("invite-create"));
    make->setEnabled(!creating_);
    buttons->addWidget(make);
    into->addLayout(buttons);
}

void InviteDialog::start(bool reuse) {
    if (creating_) return;
    creating_ = true;
    if (reuse) linkError_ = nullptr;
    fillLink();
    state::spawn(create(QPointer<InviteDialog>(this), reuse, 168, std::nullopt),
                 QStringLiteral("invites dialog.create"));
}

QCoro::Task<> InviteDialog::create(QPointer<InviteDialog> self, bool reuse, std::optional<double> hours,
                                   std::optional<std::int64_t> uses) {
    if (!self) co_return;
    state::ProviderContainer* graph = &self->container();
    const i18n::Translator tr = self->read(i18n::translatorProvider);
    const bool fromSettings = self->settingsOpen_;
    net::MemberOps::CreateInviteOptions options;
    options.expiresInHours = hours;
    options.maxUses = uses;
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
        self->appliedHours_ = hours;
        self->appliedUses_ = uses;
        self->linkError_ = nullptr;
        self->copied_ = false;
        self->sent_.clear();
        self->settingsOpen_ = false;
        self->settingsError_.reset();
    } else if (fromSettings) {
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
    ui::ModalOptions options;
    options.width = 520;
    ui::openAppModal(
        from,
        [context, serverId, channelId](ui::Layer& layer) -> QWidget* {
            return new InviteDialog(context, layer, serverId, channelId);
        },
        options);
}

void registerInviteDialog() {
    shell::setShellOpener(shell::ShellOpener::inviteDialog,
                          [](state::ProviderContainer&, QWidget* from, const shell::ShellSlotArgs& a) {
                              showInviteDialog(from, a.serverId, a.channelId);
                          });
}

}  // namespace talemo::invites
