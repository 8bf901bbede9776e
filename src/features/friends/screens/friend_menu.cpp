#include "features/friends/screens/friend_menu.h"

#include <QCoroTask>

#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/friends/friends_controller.h"
#include "features/friends/screens/friends_rules.h"
#include "features/view/view_controller.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::friends {

namespace {

QCoro::Task<> openChatTask(QPointer<QWidget> context, state::ProviderContainer* container, QString userId,
                           QString logPrefix) {
    // The chat is opened in the account that asked for it; the menu's screen is checked on its own.
    const state::Owner owner(container->ownerToken());
    try {
        auto start = state::owned(owner, container->read(directChatsProvider.notifier()).startDm(userId));
        const auto chat = co_await start;
        if (!context) co_return;
        container->read(view::viewControllerProvider.notifier()).selectDm(chat.conversationId);
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        logging::AppLogger::root().warning(logPrefix + state::errorText(std::current_exception()));
    }
}

// The call is the account's: it starts once the chat is known, whether or not the view that asked for it is
// still open (the user may have gone on to the chat itself meanwhile).
QCoro::Task<> callTask(state::ProviderContainer* container, QString userId, QString username) {
    const state::Owner owner(container->ownerToken());
    contracts::DmPayload chat;
    try {
        auto start = state::owned(owner, container->read(directChatsProvider.notifier()).startDm(userId));
        chat = co_await start;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        logging::AppLogger::root().warning(QStringLiteral("friendsView call.error: ") +
                                           state::errorText(std::current_exception()));
        co_return;
    }
    auto call =
        container->read(voice::voiceControllerProvider.notifier()).startDmCall(chat.conversationId, username);
    co_await std::move(call);
}

QCoro::Task<> removeTask(QPointer<QWidget> context, state::ProviderContainer* container, QString userId) {
    try {
        auto remove = container->read(friendListProvider.notifier()).removeFriend(userId);
        co_await std::move(remove);
    } catch (const std::exception& error) {
        logging::AppLogger::root().warning(QStringLiteral("friendsView action.error: ") +
                                           state::errorText(std::current_exception()));
        if (!context || !ui::envOf(context).translator()) co_return;
        ui::showStatusToast(context, refusalExplanation(*ui::envOf(context).translator(), error,
                                                        i18n::trKey("member.actionFailed")));
    }
}

}  // namespace

QWidget* menuEntry(ui::Layer* menu, QString label, QString key, ui::AppIconName icon, bool danger,
                   std::function<void()> run) {
    ui::MenuItem entry;
    entry.label = std::move(label);
    entry.key = std::move(key);
    entry.icon = icon;
    entry.danger = danger;
    entry.onTap = [menu, run = std::move(run)] {
        menu->close();
        run();
    };
    return ui::contextMenuItem(std::move(entry));
}

void callFriend(QWidget* context, const QString& userId, const QString& username) {
    auto* container = ui::envOf(context).container();
    if (!container) return;
    state::spawnFor(container->ownerToken())(callTask(container, userId, username),
                                             QStringLiteral("friends call"));
}

void openFriendChat(QWidget* context, const QString& userId, const QString& logPrefix) {
    auto* container = ui::envOf(context).container();
    if (!container) return;
    state::spawnFor(container->ownerToken())(
        openChatTask(QPointer<QWidget>(context), container, userId, logPrefix),
        QStringLiteral("friends openChat"));
}

state::Plug<ui::Layer*(QWidget* context, const QString& displayName, const contracts::UserPayload& user,
                       std::optional<QRectF> anchor, std::optional<QPoint> at)>
    friendMenuOpener;

ui::Layer* showFriendMenu(QWidget* context, const QString& displayName, const contracts::UserPayload& user,
                          std::optional<QRectF> anchor, std::optional<QPoint> at) {
    if (friendMenuOpener) return friendMenuOpener(context, displayName, user, anchor, at);
    auto* container = ui::envOf(context).container();
    if (!container || !ui::envOf(context).translator()) return nullptr;
    const auto& tr = *ui::envOf(context).translator();
    QPointer<QWidget> where(context);
    const QString id = user.id;
    const QString username = user.username;
    const QString message = tr.t("friends.action.message");
    const QString call = tr.t("friends.action.call");
    const QString remove = tr.t("friends.remove");
    ui::MenuRows rows = [where, container, id, username, message, call, remove](ui::Layer& menu) {
        ui::Layer* layer = &menu;
        std::vector<QWidget*> out;
        auto item = [layer](QString label, QString key, ui::AppIconName icon, bool danger,
                            std::function<void()> run) {
            return menuEntry(layer, std::move(label), std::move(key), icon, danger, std::move(run));
        };
        out.push_back(item(message, QStringLiteral("friend-menu:message"), ui::AppIconName::chatCircle, false,
                           [where, id] {
                               if (where)
                                   openFriendChat(where, id, QStringLiteral("friendsView openDm.error: "));
                           }));
        out.push_back(item(call, QStringLiteral("friend-menu:call"), ui::AppIconName::phone, false,
                           [where, id, username] {
                               if (where) callFriend(where, id, username);
                           }));
        out.push_back(ui::contextMenuSeparator());
        out.push_back(item(remove, QStringLiteral("friend-menu:remove"), ui::AppIconName::userMinus, true,
                           [where, container, id] {
                               if (where) {
                                   const state::Owner owner(container->ownerToken());
                                   state::spawnFor(owner)(removeTask(where, container, id),
                                                          QStringLiteral("friends remove"));
                               }
                           }));
        return out;
    };
    ui::MenuOptions options;
    if (anchor) options.anchorRect = *anchor;
    if (at) options.globalPosition = QPointF(*at);
    options.sheetTitle = displayName;
    return ui::openAdaptiveMenu(context, std::move(rows), options);
}

}  // namespace talemo::friends
