#include "features/home/dm_row_actions.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "core/i18n/i18n_providers.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/platform/window_state.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/conversations/data/conversation_data.h"
#include "features/conversations/mutes/mutes_controller.h"
#include "features/folders/dm_folders_controller.h"
#include "features/folders/folder_rules.h"
#include "features/folders/lists/folder_lists.h"
#include "features/folders/refusals/refusal_explainers.h"
#include "features/friends/friends_controller.h"
#include "features/home/home_sidebar_metrics.h"
#include "features/home/mute_menu.h"
#include "features/home/peer_deeds.h"
#include "features/home/poke_feedback.h"
#include "features/preferences/local_nicknames.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::home {

using contracts::DmFolderPayload;
using contracts::DmPayload;

namespace {

const QString kEllipsis = QStringLiteral("\u2026");

ui::AppButton::Options buttonOf(ui::AppButtonKind kind) {
    ui::AppButton::Options options;
    options.kind = kind;
    return options;
}

state::ProviderContainer* containerOf(QWidget* widget) {
    return widget ? ui::envOf(widget).container() : nullptr;
}

std::optional<DmPayload> listedChat(state::ProviderContainer& container, const QString& id) {
    const auto s = container.read(friends::friendsControllerProvider);
    for (const DmPayload& dm : s.dms) {
        if (dm.conversationId == id) return dm;
    }
    return std::nullopt;
}

// The status toast of a graph, shown only while the graph lives.
struct Toaster {
    ui::StatusToasts* toasts;
    state::AliveToken alive;
    void show(const QString& text, ui::StatusToastKind kind = ui::StatusToastKind::error) const {
        if (!alive) return;
        ui::ToastOptions options;
        options.kind = kind;
        toasts->show(text, options);
    }
};

Toaster toasterOf(state::ProviderContainer& container) {
    auto& toasts = container.read(ui::statusToastsProvider.notifier());
    return {&toasts, toasts.aliveToken()};
}

QCoro::Task<> editFolder(state::ProviderContainer& container, QString folderId,
                         std::function<DmFolderPayload(DmFolderPayload)> change) {
    auto& folders = container.read(folders::dmFoldersControllerProvider.notifier());
    return folders.edit(std::move(folderId), std::move(change));
}

}  // namespace

QString dmDisplayName(const DmPayload& chat) {
    if (chat.user.system) return QStringLiteral("talemo");
    const auto nickname = preferences::LocalNicknames::current().value(QString(chat.user.id));
    if (nickname && !nickname->isEmpty()) return *nickname;
    return chat.user.username;
}

DmRowFacts dmRowFacts(state::ProviderContainer& container, const DmPayload& chat, bool inFolder, bool phone) {
    const auto friendsState = container.read(friends::friendsControllerProvider);
    DmRowFacts f;
    f.system = chat.user.system;
    f.canBlock = !phone && !chat.user.system && !chat.user.deleted;
    f.blocked = isBlocked(container, chat.user.id);
    for (const auto& user : friendsState.friends) {
        if (user.id == chat.user.id) f.isFriend = true;
    }
    f.pinned = chat.pinPosition.has_value();
    f.muted = container.read(conversations::mutesControllerProvider).isUserMuted(chat.user.id);
    f.foldersLoaded = container.read(folders::dmFoldersControllerProvider).loaded;
    f.inFolder = inFolder;
    f.unread =
        container.read(conversations::readStateControllerProvider).unreadCount(chat.conversationId) >= 1 ||
        chat.manualUnread;
    f.archived = chat.archived;
    return f;
}

ui::Layer* showDmContextMenu(QWidget* context, const DmPayload& chat, QPoint globalPos,
                             std::optional<QString> folderId) {
    auto* container = containerOf(context);
    if (!container) return nullptr;
    const bool phone = platform::isMobileShell(context);
    const auto entries = dmMenuEntries(dmRowFacts(*container, chat, folderId.has_value(), phone));
    const QString id = chat.conversationId;
    const QString peerId = chat.user.id;
    QPointer<QWidget> where(context);
    auto fire = [where, id, folderId, globalPos](DmRowAction action) {
        if (!where) return;
        auto* c = containerOf(where);
        if (!c) return;
        // The chat as it is now: an entry of a chat that went meanwhile does nothing.
        const auto fresh = listedChat(*c, id);
        if (!fresh) return;
        if (action == DmRowAction::mute) {
            // The user picks how long in a menu of its own.
            showMuteMenu(where, globalPos, dmDisplayName(*fresh), fresh->user.id,
                         contracts::MuteSourceType::user);
            return;
        }
        state::spawnFor(c->ownerToken())(runDmRowAction(where, *fresh, action, folderId),
                                         QStringLiteral("dmRow"));
    };
    ui::MenuRows rows = [entries, fire, where, id, peerId, phone](ui::Layer& menu) {
        std::vector<QWidget*> out;
        if (!where) return out;
        const auto& env = ui::envOf(where);
        for (const DmMenuEntry& e : entries) {
            if (e.separatorBefore) out.push_back(ui::contextMenuSeparator());
            ui::MenuItem item;
            item.label = env.text(e.labelKey);
            item.icon = e.icon;
            item.danger = e.danger;
            item.key = QStringLiteral("dm-menu:") + dmRowActionName(e.action);
            if (!phone && e.action == DmRowAction::addToFolder) {
                // On the desktop the folders and the mute durations open beside their entries.
                item.submenu = dmFolderChoices(where, id);
            } else if (!phone && e.action == DmRowAction::mute) {
                item.submenu = muteTermRows(where, contracts::MuteSourceType::user, peerId);
            } else {
                // In the phone shell those two entries ask in a menu of their own.
                if (e.ellipsis) item.label += kEllipsis;
                const DmRowAction action = e.action;
                ui::Layer* layer = &menu;
                item.onTap = [layer, fire, action] {
                    layer->close();
                    fire(action);
                };
            }
            out.push_back(ui::contextMenuItem(std::move(item)));
        }
        return out;
    };
    ui::MenuOptions options;
    options.globalPosition = QPointF(globalPos);
    options.width = HomeMenuMetrics::width;
    options.sheetTitle = dmDisplayName(chat);
    ui::Layer* layer = ui::openAdaptiveMenu(context, std::move(rows), options);
    if (layer) layer->setObjectName(QStringLiteral("dm-menu:") + id);
    return layer;
}

QCoro::Task<> markDmRead(state::ProviderContainer& container, DmPayload chat) {
    auto& reads = container.read(conversations::readStateControllerProvider.notifier());
    auto& friendsController = container.read(friends::directChatsProvider.notifier());
    const state::Owner owner(container.ownerToken());
    if (reads.state().unreadCount(chat.conversationId) > 0 && chat.lastMessageId) {
        auto ack = state::owned(owner, reads.ackNewest(chat.conversationId));
        co_await ack;
    }
    if (chat.manualUnread) {
        auto clear = state::owned(owner, friendsController.setManualUnread(chat.conversationId, false));
        co_await clear;
    }
}

QCoro::Task<> runDmRowAction(QPointer<QWidget> context, DmPayload chat, DmRowAction action,
                             std::optional<QString> folderId) {
    auto* container = containerOf(context);
    if (!container) co_return;
    auto& friendsController = container->read(friends::directChatsProvider.notifier());
    auto& mutesController = container->read(conversations::mutesControllerProvider.notifier());
    const auto explain = folders::FolderRefusalExplainer::of(*container);
    const Toaster toaster = toasterOf(*container);
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    const QString id = chat.conversationId;
    const QString peerId = chat.user.id;
    // The action belongs to the account, not to the row's screen: it ends when the container goes.
    const state::Owner owner(container->ownerToken());
    std::exception_ptr failure;
    try {
        switch (action) {
            case DmRowAction::pin:
            case DmRowAction::unpin: {
                const bool pin = action == DmRowAction::pin;
                if (folderId) {
                    auto edit = state::owned(
                        owner, editFolder(*container, *folderId, [id, pin](DmFolderPayload f) {
                            return pin ? folders::folderWithPin(f, id) : folders::folderWithoutPin(f, id);
                        }));
                    co_await edit;
                } else {
                    auto save =
                        state::owned(owner, pin ? friendsController.pin(id) : friendsController.unpin(id));
                    co_await save;
                }
                break;
            }
            case DmRowAction::mute: {
                auto mute =
                    state::owned(owner, mutesController.muteSource(contracts::MuteSourceType::user, peerId));
                co_await mute;
                break;
            }
            case DmRowAction::unmute: {
                auto unmute = state::owned(
                    owner, mutesController.unmuteSource(contracts::MuteSourceType::user, peerId));
                co_await unmute;
                break;
            }
            case DmRowAction::read: {
                auto read = state::owned(owner, markDmRead(*container, chat));
                co_await read;
                break;
            }
            case DmRowAction::unread: {
                auto unread = state::owned(owner, friendsController.setManualUnread(id, true));
                co_await unread;
                break;
            }
            case DmRowAction::archive:
            case DmRowAction::unarchive: {
                auto archive =
                    state::owned(owner, friendsController.setArchived(id, action == DmRowAction::archive));
                co_await archive;
                break;
            }
            case DmRowAction::delete_: {
                if (!context) break;
                auto confirm = state::owned(owner, confirmDeleteDm(context, chat));
                co_await confirm;
                break;
            }
            case DmRowAction::addToFolder: {
                if (context) showDmFolderChoices(context, id);
                break;
            }
            case DmRowAction::removeFromFolder: {
                if (!folderId) break;
                const auto facts = container->read(folders::dmFolderFactsProvider).facts;
                auto edit = state::owned(
                    owner, editFolder(*container, *folderId, [id, chat, facts](DmFolderPayload f) {
                        return folders::folderWithoutChat(
                            f, id, [&chat, &facts](const DmFolderPayload& changed) {
                                return folders::folderHolds(changed, chat, facts);
                            });
                    }));
                co_await edit;
                break;
            }
            case DmRowAction::poke: {
                if (!context) break;
                auto poke = state::owned(owner, sendPokeWithFeedback(
                                                    context, [] {}, peerId));
                co_await poke;
                break;
            }
            case DmRowAction::localNick: {
                if (!context) break;
                auto prompt = state::owned(owner, promptLocalNickname(context, peerId, chat.user.username));
                co_await prompt;
                break;
            }
            case DmRowAction::block:
            case DmRowAction::unblock: {
                if (!context) break;
                auto toggle =
                    state::owned(owner, toggleBlock(context, chat.user, action == DmRowAction::unblock));
                co_await toggle;
                break;
            }
        }
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    if (state::caughtAs<net::GatewayException>(failure) && explain(failure)) co_return;
    logging::AppLogger::root().warning(QStringLiteral("dmRow.") + dmRowActionText(action) +
                                       QStringLiteral(".error: ") + state::errorText(failure));
    toaster.show(tr.t("dm.action.failed"));
}

QCoro::Task<> confirmDeleteDm(QPointer<QWidget> context, DmPayload chat) {
    auto* container = containerOf(context);
    if (!container) co_return;
    const auto& env = ui::envOf(context);
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    const QString name = dmDisplayName(chat);
    auto outcome = ui::showAppModal<bool>(
        context,
        [&env, tr, name](ui::Layer& modal) -> QWidget* {
            auto* body = new QWidget;
            body->setObjectName(QStringLiteral("dm-delete-dialog"));
            auto* column = new QVBoxLayout(body);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(HomeMenuMetrics::deleteDialogSpacing);
            auto* title =
                new ui::TextBox(tr.t("chat.delete.title"),
                                ui::TextStyle::of(HomeMenuMetrics::deleteTitle, 700).ink(ui::Ink::text));
            column->addWidget(title);
            column->addWidget(new ui::ModalBody(tr.t("chat.delete.body", {{"name", name}})));
            auto* forBoth = new QCheckBox(tr.t("chat.delete.forBoth", {{"name", name}}));
            forBoth->setObjectName(QStringLiteral("dm-delete-for-both"));
            column->addWidget(forBoth);
            auto* cancel = new ui::AppButton(
                tr.t("common.cancel"), [&modal] { modal.close(); }, buttonOf(ui::AppButtonKind::text));
            cancel->setObjectName(QStringLiteral("dm-delete-cancel"));
            auto* ok = new ui::AppButton(
                tr.t("chat.action.delete"), [&modal, forBoth] { modal.close(forBoth->isChecked()); },
                buttonOf(ui::AppButtonKind::danger));
            ok->setObjectName(QStringLiteral("dm-delete-confirm"));
            column->addWidget(new ui::ModalFooter({cancel, ok}));
            (void)env;
            return body;
        },
        ui::ModalOptions{});
    const std::optional<bool> forBoth = co_await outcome;
    // The window may have moved to another account while the dialog was open.
    if (!forBoth || !context || containerOf(context) != container) co_return;
    auto& friendsController = container->read(friends::directChatsProvider.notifier());
    const Toaster toaster = toasterOf(*container);
    std::exception_ptr failure;
    try {
        auto remove = friendsController.deleteDm(chat.conversationId, *forBoth);
        co_await remove;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    logging::AppLogger::root().warning(QStringLiteral("dmRow.delete.error: ") + state::errorText(failure));
    // The toast says what went wrong, not the dialog's question.
    toaster.show(tr.t("chat.delete.failed"));
}

ui::Layer* showDmFolderChoices(QWidget* context, const QString& conversationId) {
    ui::MenuOptions options;
    options.width = HomeMenuMetrics::width;
    options.sheetTitle = ui::envOf(context).text(i18n::trKey("folders.addTo"));
    return ui::openAdaptiveMenu(context, dmFolderChoices(context, conversationId), options);
}

ui::MenuRows dmFolderChoices(QWidget* context, QString conversationId) {
    QPointer<QWidget> where(context);
    return [where, conversationId](ui::Layer& menu) {
        std::vector<QWidget*> out;
        auto* container = containerOf(where);
        if (!container) return out;
        const auto& env = ui::envOf(where);
        const auto state = container->read(folders::dmFoldersControllerProvider);
        ui::Layer* layer = &menu;
        for (const DmFolderPayload& folder : state.folders) {
            ui::MenuItem item;
            item.label = folder.title;
            const bool holds = std::find(folder.includeIds.begin(), folder.includeIds.end(),
                                         conversationId) != folder.includeIds.end();
            item.checked = holds;
            if (folder.emoji && !folder.emoji->isEmpty()) {
                auto* emoji = new ui::TextBox(
                    *folder.emoji,
                    ui::TextStyle::of(HomeMenuMetrics::folderEmoji).lines(1).aligned(Qt::AlignCenter));
                emoji->setFixedWidth(HomeMenuMetrics::folderEmojiWidth);
                item.leading = emoji;
            } else {
                item.icon = ui::AppIconName::folderSimple;
            }
            item.key = QStringLiteral("folder-choice:") + folder.id;
            const QString folderId = folder.id;
            item.onTap = [layer, container, folderId, conversationId, holds] {
                layer->close();
                auto run = [](state::ProviderContainer* c, QString fid, QString cid,
                              bool held) -> QCoro::Task<> {
                    const auto explain = folders::FolderRefusalExplainer::of(*c);
                    std::exception_ptr failure;
                    try {
                        auto edit = editFolder(*c, fid, [cid, held](DmFolderPayload f) {
                            return held ? folders::folderWithoutChat(
                                              f, cid, [](const DmFolderPayload&) { return false; })
                                        : folders::folderWithChat(f, cid);
                        });
                        co_await edit;
                    } catch (...) {
                        failure = std::current_exception();
                    }
                    if (failure) explain(failure, QStringLiteral("folders.saveFailed"));
                };
                const state::Owner owner(container->ownerToken());
                state::spawnFor(owner)(run(container, folderId, conversationId, holds),
                                       QStringLiteral("dmFolderChoice"));
            };
            out.push_back(ui::contextMenuItem(std::move(item)));
        }
        if (!state.folders.empty()) out.push_back(ui::contextMenuSeparator());
        ui::MenuItem add;
        add.label = env.text(i18n::trKey("folders.newEllipsis"));
        add.icon = ui::AppIconName::folderSimplePlus;
        add.key = QStringLiteral("folder-choice:new");
        add.onTap = [layer, where, container, conversationId] {
            layer->close();
            if (!where) return;
            shell_slots::ShellSlotArgs args;
            args.conversationId = conversationId;
            shell_slots::openShell(shell_slots::ShellOpener::dmFolderSettings, *container, where, args);
        };
        out.push_back(ui::contextMenuItem(std::move(add)));
        ui::keyMenuColumn(out, QStringLiteral("folder-choices:") + conversationId);
        return out;
    };
}

}  // namespace talemo::home
