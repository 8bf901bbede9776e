#include "features/members/profile/profile_deeds.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "core/contracts/user_tag.h"
#include "core/i18n/i18n_providers.h"
#include "core/logging/app_logger.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/accounts/screens/profile_actions.h"
#include "features/chat/actions/report_dialog.h"
#include "features/friends/screens/friends_rules.h"
#include "features/home/peer_deeds.h"
#include "features/home/poke_feedback.h"
#include "features/members/members_metrics.h"
#include "features/members/menu/member_menu_views.h"
#include "features/members/menu/member_prompts.h"
#include "features/view/view_controller.h"
#include "shared/error_texts/refusal_texts.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/placement.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::members {

namespace {

state::ProviderContainer* graphOf(QWidget* context) {
    return context ? ui::envOf(context).container() : nullptr;
}

// The member as a user record without presence (status, last seen).
contracts::UserPayload userOf(const contracts::ServerMemberPayload& m) {
    contracts::UserPayload u = m.asUser();
    u.status = std::nullopt;
    u.lastSeenAt = std::nullopt;
    return u;
}

// The quarantine text, else the privacy refusal, else none.
std::optional<QString> refusalText(const i18n::Translator& tr, const std::exception& e) {
    if (auto text = error_texts::quarantineErrorText(tr, e)) return text;
    if (const char* key = error_texts::privacyGateErrorKey(e)) return tr.t(key);
    return std::nullopt;
}

enum class MoreChoice { copyLink, shareContact, invite, friendAction, block, report };

}  // namespace

QCoro::Task<> ProfileDeeds::openDm(QPointer<QWidget> context) const {
    state::ProviderContainer* graph = graphOf(context);
    if (!graph) co_return;
    // The view goes away next: the toasts are shown on its window.
    QPointer<QWidget> window(context->window());
    const i18n::Translator tr = graph->read(i18n::translatorProvider);
    // The chat opens for the account while its container lives; the view itself goes away next.
    const state::Owner owner(graph->ownerToken());
    const QString id = member.id;
    if (onClose) onClose();
    try {
        auto start = state::owned(owner, graph->read(friends::directChatsProvider.notifier()).startDm(id));
        const contracts::DmPayload dm = co_await start;
        graph->read(view::viewControllerProvider.notifier()).selectDm(dm.conversationId);
    } catch (const std::exception& e) {
        logging::AppLogger::root().warning(QStringLiteral("profilePopover openDm.error: ") +
                                           QString::fromUtf8(e.what()));
        if (auto text = refusalText(tr, e); text && window) ui::showStatusToast(window, *text);
    }
}

QCoro::Task<> ProfileDeeds::toggleBlock(QPointer<QWidget> context, bool blocked) const {
    if (!context) co_return;
    auto toggle = home::toggleBlock(context, userOf(member), blocked);
    co_await std::move(toggle);
}

QCoro::Task<> ProfileDeeds::friendAction(QPointer<QWidget> context, friends::FriendRelation relation) const {
    state::ProviderContainer* graph = graphOf(context);
    if (!graph) co_return;
    QPointer<QWidget> window(context->window());
    const i18n::Translator tr = graph->read(i18n::translatorProvider);
    auto& controller = graph->read(friends::friendRequestsProvider.notifier());
    // The request is the account's: it ends with the container; the toasts need the window on their own.
    const state::Owner owner(graph->ownerToken());
    const QString id = member.id;
    const QString name = member.username;
    const QString tag = contracts::userTag(member.username, member.discriminator);
    try {
        switch (relation) {
            case friends::FriendRelation::incoming: {
                auto call = state::owned(owner, controller.acceptFriend(id));
                co_await call;
                break;
            }
            case friends::FriendRelation::outgoing: {
                auto call = state::owned(owner, controller.cancelFriendRequest(id));
                co_await call;
                break;
            }
            case friends::FriendRelation::friend_: {
                auto call =
                    state::owned(owner, graph->read(friends::friendListProvider.notifier()).removeFriend(id));
                co_await call;
                break;
            }
            case friends::FriendRelation::none: {
                auto call = state::owned(owner, controller.sendFriendRequest(tag));
                co_await call;
                if (window)
                    home::showPokeToast(window, tr.t("friends.requestSentTo", {{"name", name}}),
                                        ui::StatusToastKind::success);
                break;
            }
        }
    } catch (const std::exception& e) {
        logging::AppLogger::root().warning(QStringLiteral("profilePopover friend.error: ") +
                                           QString::fromUtf8(e.what()));
        if (!window) co_return;
        const QString text = refusalText(tr, e).value_or(tr.t(friends::friendRequestErrorKey(e)));
        home::showPokeToast(window, text);
    }
}

QCoro::Task<> ProfileDeeds::poke(QPointer<QWidget> context) const {
    if (!context) co_return;
    auto sent = home::sendPokeWithFeedback(context, onClose, member.id);
    co_await std::move(sent);
}

QCoro::Task<bool> confirmRemoveFriend(QWidget* host, QString displayName) {
    state::ProviderContainer* graph = graphOf(host);
    if (!graph) co_return false;
    const i18n::Translator tr = graph->read(i18n::translatorProvider);
    auto asked = confirmMemberAction(host, tr.t("removeFriend"),
                                     tr.t("friends.removeConfirm", {{"name", displayName}}),
                                     tr.t("friends.removeConfirm.body"));
    co_return co_await std::move(asked);
}

ProfileActionRow::ProfileActionRow(contracts::ServerMemberPayload member, QString displayLabel,
                                   std::function<void()> onClose, QWidget* parent)
    : QWidget(parent),
      member_(std::move(member)),
      displayLabel_(std::move(displayLabel)),
      onClose_(std::move(onClose)) {
    setObjectName(QStringLiteral("profile-actions"));
    // Holds a guest's actions; the member's own buttons are placed by hand.
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    setFixedHeight(ProfileActionsMetrics::height);
    refresh();
}

void ProfileActionRow::refresh() {
    for (QWidget* w : {message_, friendButton_, more_, guest_}) {
        if (w) w->deleteLater();
    }
    message_ = friendButton_ = more_ = guest_ = nullptr;
    state::ProviderContainer* graph = graphOf(this);
    if (!graph) return;
    const i18n::Translator tr = graph->read(i18n::translatorProvider);
    const auto auth = graph->read(accounts::authControllerProvider);
    if (auth.user && auth.user->guestAccount) {
        // A guest befriends and messages nobody: the card offers an account instead.
        shell_slots::ShellSlotArgs args;
        args.onBack = onClose_;
        guest_ = shell_slots::makeShellSlot(shell_slots::ShellSlot::guestCardActions, *graph, args, this);
        layout()->addWidget(guest_);
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
        return;
    }
    setFixedHeight(ProfileActionsMetrics::height);
    const QString viewer = auth.user ? auth.user->id : QString();
    shownRelation_ = graph->read(friends::friendsControllerProvider).relationTo(member_.id, viewer);
    QPointer<ProfileActionRow> self(this);
    auto deeds = [self]() { return ProfileDeeds{self->member_, self->onClose_}; };

    ui::AppButton::Options primary;
    primary.kind = ui::AppButtonKind::primary;
    primary.size = ui::AppButtonSize::medium;
    auto* message = new ui::AppButton(
        tr.t("member.message"),
        [self, deeds] {
            if (self) {
                const state::Owner owner(self.data());
                state::spawnFor(owner)(deeds().openDm(QPointer<QWidget>(self.data())),
                                       QStringLiteral("profile.openDm"));
            }
        },
        primary, this);
    message->setObjectName(QStringLiteral("profile-message"));
    message_ = message;

    ui::AppButton::Options outline;
    outline.kind = ui::AppButtonKind::outline;
    outline.size = ui::AppButtonSize::medium;
    outline.iconSize = ProfileActionsMetrics::friendIcon;
    const friends::FriendRelation relation = shownRelation_;
    const char* label = "member.addFriendShort";
    outline.icon = ui::AppIconName::userPlus;
    QString key = QStringLiteral("profile-add-friend");
    std::function<void()> tap;
    switch (relation) {
        case friends::FriendRelation::none:
            tap = [self, deeds] {
                if (self) {
                    const state::Owner owner(self.data());
                    state::spawnFor(owner)(
                        deeds().friendAction(QPointer<QWidget>(self.data()), friends::FriendRelation::none),
                        QStringLiteral("profile.friend"));
                }
            };
            break;
        case friends::FriendRelation::friend_:
            label = "poke.action";
            outline.icon = ui::AppIconName::handPointing;
            key = QStringLiteral("profile-poke");
            tap = [self, deeds] {
                if (self) {
                    const state::Owner owner(self.data());
                    state::spawnFor(owner)(deeds().poke(QPointer<QWidget>(self.data())),
                                           QStringLiteral("profile.poke"));
                }
            };
            break;
        case friends::FriendRelation::outgoing:
            label = "friends.requestPendingShort";
            break;
        case friends::FriendRelation::incoming:
            label = "friends.accept";
            tap = [self, deeds] {
                if (self) {
                    const state::Owner owner(self.data());
                    state::spawnFor(owner)(deeds().friendAction(QPointer<QWidget>(self.data()),
                                                                friends::FriendRelation::incoming),
                                           QStringLiteral("profile.friend"));
                }
            };
            break;
    }
    auto* friendButton = new ui::AppButton(
        tr.t(i18n::trKey(label)), tap ? tap : [] {}, outline, this);
    friendButton->setObjectName(key);
    friendButton->setEnabled(static_cast<bool>(tap));
    friendButton_ = friendButton;

    auto* more = new ui::ChromeButton(this);
    more->setObjectName(QStringLiteral("profile-more"));
    more->setFixedSize(ProfileActionsMetrics::more, ProfileActionsMetrics::more);
    more->setRadius(ProfileActionsMetrics::moreRadius);
    more->setBorderColorOf([](const ui::Tokens& t) { return t.step(700); });
    auto* dots = new ui::AppIcon(ui::AppIconName::dotsThreeVertical, ProfileActionsMetrics::moreIcon,
                                 std::nullopt, more);
    dots->setInk(ui::Ink::n300);
    more->contentLayout()->addWidget(dots, 0, Qt::AlignCenter);
    more->setTooltip(tr.t("friends.action.more"));
    more->setOnTap([self, more] {
        if (self) self->openMore(ui::globalRectOf(more));
    });
    more_ = more;
    for (QWidget* w : {message_, friendButton_, more_}) w->show();
    place();
}

void ProfileActionRow::resizeEvent(QResizeEvent*) {
    place();
}

void ProfileActionRow::place() {
    if (!message_ || !friendButton_ || !more_) return;
    using M = ProfileActionsMetrics;
    const int w = width();
    const int messageLeast = message_->sizeHint().width();  // its label whole
    const int friendWidth = std::clamp(friendButton_->sizeHint().width(), 0,
                                       std::max(0, w - messageLeast - M::more - 2 * M::gap));
    const int messageWidth = std::max(0, w - friendWidth - M::more - 2 * M::gap);
    message_->setGeometry(0, 0, messageWidth, M::height);
    friendButton_->setGeometry(messageWidth + M::gap, 0, friendWidth, M::height);
    more_->setGeometry(w - M::more, 0, M::more, M::height);
}

void ProfileActionRow::openMore(QRectF at) {
    auto run = [](QPointer<ProfileActionRow> self, QRectF at) -> QCoro::Task<> {
        if (!self) co_return;
        state::ProviderContainer* graph = graphOf(self);
        if (!graph) co_return;
        const i18n::Translator tr = graph->read(i18n::translatorProvider);
        const contracts::ServerMemberPayload member = self->member_;
        const std::function<void()> onClose = self->onClose_;
        const QString label = self->displayLabel_;
        const friends::FriendRelation relation = self->shownRelation_;
        const bool blocked = home::isBlocked(*graph, member.id);
        // The person as a user record, for the servers they can be invited to.
        const contracts::UserPayload person = userOf(member);
        ui::MenuRows rows = [tr, relation, blocked, graph, person](ui::Layer& menu) {
            QPointer<ui::Layer> layer(&menu);
            std::vector<QWidget*> out;
            auto entry = [&](const char* labelKey, ui::AppIconName icon, const char* key, MoreChoice choice,
                             bool danger = false) {
                ui::MenuItem item;
                item.label = tr.t(i18n::trKey(labelKey));
                item.icon = icon;
                item.key = QString::fromLatin1(key);
                item.danger = danger;
                item.onTap = [layer, choice] {
                    if (layer) layer->close(choice);
                };
                out.push_back(ui::contextMenuItem(std::move(item)));
            };
            entry("profile.copyLink", ui::AppIconName::linkSimple, "profile-copy-link", MoreChoice::copyLink);
            entry("profile.shareContact", ui::AppIconName::shareFat, "profile-share-contact",
                  MoreChoice::shareContact);
            out.push_back(ui::contextMenuSeparator());
            {
                // Invite to a server: a cascade of the servers on the desktop; the tap opens them as a menu
                // of their own (the phone shell has no cascade).
                ui::MenuItem item;
                item.label = tr.t("invite.toServer");
                item.icon = ui::AppIconName::userPlus;
                item.key = QStringLiteral("profile-invite");
                item.caret = true;
                if (!platform::isMobileShell(&menu))
                    item.submenu = [graph, person](ui::Layer& sub) {
                        return inviteToServerRows(sub, *graph, person);
                    };
                item.onTap = [layer] {
                    if (layer) layer->close(MoreChoice::invite);
                };
                out.push_back(ui::contextMenuItem(std::move(item)));
            }
            if (relation == friends::FriendRelation::friend_) {
                entry("member.removeFriend", ui::AppIconName::userMinus, "profile-friend-action",
                      MoreChoice::friendAction);
            } else if (relation == friends::FriendRelation::outgoing) {
                entry("friends.cancelRequest", ui::AppIconName::userMinus, "profile-friend-action",
                      MoreChoice::friendAction);
            }
            entry(blocked ? "member.unblock" : "member.block", ui::AppIconName::prohibit, "profile-block",
                  MoreChoice::block, !blocked);
            entry("report.action", ui::AppIconName::flag, "profile-report", MoreChoice::report);
            return out;
        };
        ui::MenuOptions options;
        options.anchorRect = at;
        options.width = ProfileActionsMetrics::menuWidth;
        options.sheetTitle = label;
        auto shown = ui::showAdaptiveMenu<MoreChoice>(self, std::move(rows), options);
        const std::optional<MoreChoice> choice = co_await std::move(shown);
        if (!choice || !self) co_return;
        const ProfileDeeds deeds{member, onClose};
        QPointer<QWidget> window(self->window());
        switch (*choice) {
            case MoreChoice::copyLink: {
                auto copy = accounts::copyProfileLink(self, member.id);
                co_await std::move(copy);
                break;
            }
            case MoreChoice::shareContact: {
                auto share = accounts::shareContact(self, member.id);
                const bool sent = co_await std::move(share);
                if (sent && self && onClose) onClose();
                break;
            }
            case MoreChoice::friendAction: {
                // Removing a friend asks first, as the member menu does.
                if (relation == friends::FriendRelation::friend_) {
                    auto asked = confirmRemoveFriend(window, label);
                    const bool yes = co_await std::move(asked);
                    if (!yes || !window) co_return;
                }
                auto act = deeds.friendAction(window, relation);
                co_await std::move(act);
                break;
            }
            case MoreChoice::invite: {
                // The menu's answer: the account is read again from the row that is still there.
                state::ProviderContainer* picked = graphOf(self);
                if (!picked) co_return;
                ui::MenuRows servers = [picked, person](ui::Layer& menu) {
                    return inviteToServerRows(menu, *picked, person);
                };
                ui::MenuOptions again;
                again.anchorRect = at;
                again.width = ProfileActionsMetrics::menuWidth;
                again.sheetTitle = tr.t("invite.toServer");
                ui::openAdaptiveMenu(window, std::move(servers), again);
                break;
            }
            case MoreChoice::block: {
                auto toggle = deeds.toggleBlock(window, blocked);
                co_await std::move(toggle);
                break;
            }
            case MoreChoice::report:
                chat::showReportDialog(window, chat::ReportTargetKind::user, member.username, std::nullopt,
                                       std::nullopt, member.id);
                break;
        }
    };
    state::spawnFor(this)(run(QPointer<ProfileActionRow>(this), at), QStringLiteral("profile.more"));
}

}  // namespace talemo::members
