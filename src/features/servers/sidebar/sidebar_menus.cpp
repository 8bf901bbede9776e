#include "features/servers/sidebar/sidebar_menus.h"
#include "features/servers/sidebar/sidebar_metrics.h"

#include <QDateTime>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>

#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/platform/window_state.h"
#include "core/state/clock.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/conversations/mutes/mutes_controller.h"
#include "features/servers/sidebar/sidebar_model.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"

namespace talemo::servers {

using contracts::ChannelPayload;
using contracts::MuteSourceType;
using ui::AppIconName;

namespace {

// A row that closes the menu, then runs its action.
QWidget* actionRow(ui::Layer& menu, const QString& label, AppIconName icon, const QString& key,
                   std::function<void()> action, bool danger = false) {
    ui::MenuItem item;
    item.label = label;
    item.icon = icon;
    item.key = key;
    item.danger = danger;
    ui::Layer* layer = &menu;
    item.onTap = [layer, action = std::move(action)] {
        layer->close();
        action();
    };
    return ui::contextMenuItem(std::move(item));
}

// A menu shown as a phone sheet has no cascade for its submenus: an entry with a submenu turns the sheet's
// rows into the submenu's, under a back row that returns to the rows before.
class PhoneMenuPages : public QWidget {
public:
    PhoneMenuPages(ui::Layer& layer, ui::MenuRows root) : layer_(&layer) {
        setObjectName(QStringLiteral("phone-menu-pages"));
        column_ = new QVBoxLayout(this);
        column_->setContentsMargins(0, 0, 0, 0);
        column_->setSpacing(0);
        pages_.push_back({QString(), QString(), std::move(root)});
        rebuild();
    }
    void push(const QString& backLabel, const QString& backKey, ui::MenuRows rows) {
        pages_.push_back({backLabel, backKey, std::move(rows)});
        rebuild();
    }
    void pop() {
        if (pages_.size() > 1) pages_.pop_back();
        rebuild();
    }
    // The pages whose rows are being built now (rows made elsewhere get none).
    static PhoneMenuPages* building() { return building_; }

private:
    struct Page {
        QString backLabel, backKey;
        ui::MenuRows rows;
    };
    void rebuild() {
        while (QLayoutItem* item = column_->takeAt(0)) {
            if (QWidget* w = item->widget()) w->deleteLater();
            delete item;
        }
        const Page& page = pages_.back();
        if (pages_.size() > 1) {
            ui::MenuItem back;
            back.label = page.backLabel;
            back.icon = AppIconName::caretLeft;
            back.muted = true;
            back.key = page.backKey;
            QPointer<PhoneMenuPages> self(this);
            back.onTap = [self] {
                // Runs inside the row's own tap: the pages change once it has returned.
                QMetaObject::invokeMethod(
                    self.data(),
                    [self] {
                        if (self) self->pop();
                    },
                    Qt::QueuedConnection);
            };
            column_->addWidget(ui::contextMenuItem(std::move(back)));
            column_->addWidget(ui::contextMenuSeparator());
        }
        PhoneMenuPages* outer = std::exchange(building_, this);
        for (QWidget* row : page.rows(*layer_)) column_->addWidget(row);
        building_ = outer;
    }
    ui::Layer* layer_;
    QVBoxLayout* column_;
    std::vector<Page> pages_;
    static inline PhoneMenuPages* building_ = nullptr;
};

// Inside a phone sheet's pages, an entry with a submenu opens it as the next page (`backKey` keys its back
// row); elsewhere the cascade opens the submenu as before.
ui::MenuItem paged(ui::MenuItem item, const QString& backKey) {
    PhoneMenuPages* pages = PhoneMenuPages::building();
    if (!pages || !item.submenu) return item;
    QPointer<PhoneMenuPages> target(pages);
    item.onTap = [target, label = item.label, backKey, rows = item.submenu] {
        if (!target) return;
        QMetaObject::invokeMethod(
            target.data(),
            [target, label, backKey, rows] {
                if (target) target->push(label, backKey, rows);
            },
            Qt::QueuedConnection);
    };
    return item;
}

// On the phone the menu's rows go into pages, so that its submenus open in the sheet.
ui::MenuRows phonePaged(QWidget* context, ui::MenuRows rows) {
    if (!platform::isMobileShell(context)) return rows;
    return [rows = std::move(rows)](ui::Layer& menu) {
        return std::vector<QWidget*>{new PhoneMenuPages(menu, rows)};
    };
}

QDateTime nowOf() {
    return QDateTime::fromMSecsSinceEpoch(ui::kitClock().wallNowMs(), Qt::UTC);
}

// One change of a channel's mute from a menu: its rows are disabled while it runs; success closes the menu,
// a failure is logged and enables the rows again, the menu staying open.
using MuteRun = ui::MenuRowsBusy;

void runMute(QPointer<QWidget> context, ui::Layer* menu, std::shared_ptr<MuteRun> run, QString channelId,
             bool mute, std::optional<QString> until, const char* logKey) {
    if (run->busy || !context) return;
    ui::Env* env = ui::findEnv(context);
    if (!env || !env->container()) return;
    run->setBusy(true);
    QPointer<ui::Layer> layer(menu);
    auto& mutes = env->container()->read(conversations::mutesControllerProvider.notifier());
    state::spawnFor(mutes.aliveToken())(
        [](conversations::MutesController* mutes, QPointer<ui::Layer> layer, std::shared_ptr<MuteRun> run,
           QString channelId, bool mute, std::optional<QString> until, QString logKey) -> QCoro::Task<> {
            try {
                if (mute) {
                    auto call = state::owned(mutes->aliveToken(),
                                             mutes->muteSource(MuteSourceType::channel, channelId, until));
                    co_await call;
                } else {
                    auto call = state::owned(mutes->aliveToken(),
                                             mutes->unmuteSource(MuteSourceType::channel, channelId));
                    co_await call;
                }
            } catch (const state::OwnerGone&) {
                throw;
            } catch (...) {
                logging::AppLogger::root().warning(logKey + state::errorText(std::current_exception()));
                run->setBusy(false);
                co_return;
            }
            if (layer) layer->close();
        }(&mutes, layer, run, std::move(channelId), mute, std::move(until), QString::fromLatin1(logKey)),
        QStringLiteral("channelNotify"));
}

}  // namespace

ui::MenuRows channelMuteTermRows(QWidget* context, const QString& channelId) {
    QPointer<QWidget> where(context);
    auto run = std::make_shared<MuteRun>();
    return [where, channelId, run](ui::Layer& menu) {
        std::vector<QWidget*> out;
        if (!where) return out;
        const ui::Env& env = ui::envOf(where);
        ui::Layer* layer = &menu;
        const auto term = [&](const QString& label, const QString& key, std::optional<std::int64_t> seconds) {
            ui::MenuItem item;
            item.label = label;
            item.key = key;
            item.onTap = [where, layer, run, channelId, seconds] {
                std::optional<QString> until;
                if (seconds) until = muteEnd(nowOf(), *seconds);
                runMute(where, layer, run, channelId, true, until, "channel mute.error: ");
            };
            out.push_back(run->keep(ui::contextMenuItem(std::move(item))));
        };
        for (const MuteTerm& t : muteTerms()) {
            term(env.text(t.labelKey), QStringLiteral("mute-duration:") + QLatin1String(t.key), t.seconds);
        }
        return out;
    };
}

namespace {

// The phone's "mute for" row (keyed `key`): its terms open as the sheet's next page.
QWidget* phoneMuteForRow(QWidget* context, const QString& channelId, ChannelNotifyLevel level,
                         const QString& key) {
    ui::MenuItem item;
    item.label = ui::envOf(context).text(i18n::trKey("mute.muteFor"));
    item.icon = AppIconName::clock;
    item.key = key;
    item.checked = level == ChannelNotifyLevel::muteFor;
    item.caret = true;
    item.submenu = channelMuteTermRows(context, channelId);
    return ui::contextMenuItem(paged(std::move(item), QStringLiteral("mute-for-back")));
}

}  // namespace

ui::MenuItem channelMuteRow(QWidget* context, const QString& channelId, bool mutedForATime) {
    ui::MenuItem item;
    item.label = ui::envOf(context).text(i18n::trKey("chat.action.mute"));
    item.icon = AppIconName::bellOff;
    item.key = QStringLiteral("notify-mute");
    item.checked = mutedForATime;
    item.caret = true;
    item.submenu = channelMuteTermRows(context, channelId);
    return item;
}

ui::Layer* showChannelNotifyMenu(QWidget* context, const QRectF& anchorRect, const QString& channelId,
                                 const QString& title) {
    ui::MenuOptions options;
    options.anchorRect = anchorRect;
    options.align = ui::AnchoredAlign::end;
    options.sheetTitle = title;
    return ui::openAdaptiveMenu(context, channelNotifyLevelRows(context, channelId, true), options);
}

ui::MenuRows channelNotifyLevelRows(QWidget* context, const QString& channelId, bool muteRow) {
    QPointer<QWidget> where(context);
    auto run = std::make_shared<MuteRun>();
    return [where, channelId, muteRow, run](ui::Layer& menu) {
        std::vector<QWidget*> out;
        if (!where) return out;
        ui::Env& env = ui::envOf(where);
        if (!env.container()) return out;
        const ChannelNotifyLevel level = channelNotifyLevel(
            env.container()->read(conversations::mutesControllerProvider), channelId, nowOf());
        ui::Layer* layer = &menu;
        const auto choice = [&](const char* labelKey, AppIconName icon, const QString& key,
                                ChannelNotifyLevel mine) {
            ui::MenuItem item;
            item.label = env.text(labelKey);
            item.icon = icon;
            item.key = key;
            item.checked = level == mine;
            const bool current = level == mine;
            item.onTap = [where, layer, run, channelId, current, mine] {
                if (run->busy) return;
                if (current) {
                    layer->close();
                    return;
                }
                if (mine == ChannelNotifyLevel::mentions) {
                    runMute(where, layer, run, channelId, false, std::nullopt, "channel notify.error: ");
                } else {
                    runMute(where, layer, run, channelId, true, std::nullopt, "channel notify.error: ");
                }
            };
            out.push_back(run->keep(ui::contextMenuItem(std::move(item))));
        };
        choice(i18n::trKey("server.notify.levelMentions"), AppIconName::at,
               QStringLiteral("notify-level:mentions"), ChannelNotifyLevel::mentions);
        choice(i18n::trKey("server.notify.levelNothing"), AppIconName::bellOff,
               QStringLiteral("notify-level:nothing"), ChannelNotifyLevel::nothing);
        if (muteRow && !PhoneMenuPages::building()) {
            out.push_back(ui::contextMenuSeparator());
            out.push_back(
                ui::contextMenuItem(channelMuteRow(where, channelId, level == ChannelNotifyLevel::muteFor)));
        } else if (muteRow) {
            out.push_back(ui::contextMenuSeparator());
            out.push_back(phoneMuteForRow(where, channelId, level, QStringLiteral("notify-level:mute-for")));
        }
        return out;
    };
}

ui::MenuRows channelMenuRows(QWidget* context, const ChannelPayload& channel, ChannelMenuActions a) {
    QPointer<QWidget> where(context);
    return [where, channel, a](ui::Layer& menu) {
        std::vector<QWidget*> out;
        if (!where) return out;
        ui::Env& env = ui::envOf(where);
        const bool control = channel.type == QStringLiteral("control");
        if (control && a.onOpen) {
            out.push_back(actionRow(menu, env.text(i18n::trKey("control.menu.open")),
                                    AppIconName::terminalWindow, QStringLiteral("control-menu-open"),
                                    a.onOpen));
            if (a.onDuplicate || a.onRename || a.onSettings) out.push_back(ui::contextMenuSeparator());
        }
        if (a.onOpenChat) {
            out.push_back(actionRow(menu, env.text(i18n::trKey("voice.chat.open")),
                                    AppIconName::chatCircleText, QStringLiteral("channel-menu:open-chat"),
                                    a.onOpenChat));
        }
        if (a.onInvite && !control) {
            out.push_back(actionRow(menu, env.text(i18n::trKey("invite.toChannel")), AppIconName::userPlus,
                                    QStringLiteral("channel-menu:invite"), a.onInvite));
        }
        if (control && a.onRename) {
            out.push_back(actionRow(menu, env.text(i18n::trKey("control.menu.rename")),
                                    AppIconName::pencilSimple, QStringLiteral("control-menu-rename"),
                                    a.onRename));
        }
        if (control && a.onDuplicate) {
            out.push_back(actionRow(menu, env.text(i18n::trKey("control.menu.duplicate")), AppIconName::copy,
                                    QStringLiteral("control-menu-duplicate"), a.onDuplicate));
        }
        if (control && a.onBlock) {
            out.push_back(actionRow(menu, env.text(i18n::trKey("control.menu.block")), AppIconName::stack,
                                    QStringLiteral("control-menu-block"), a.onBlock));
        }
        if (a.onSettings) {
            out.push_back(actionRow(
                menu,
                control ? env.text(i18n::trKey("control.menu.settings"))
                        : env.text(i18n::trKey("channel.settingsTitle")),
                AppIconName::gearSix,
                control ? QStringLiteral("control-menu-settings") : QStringLiteral("channel-menu:settings"),
                a.onSettings));
        }
        if (channel.conversationId) {
            ui::MenuItem notify;
            notify.label = env.text(i18n::trKey("notifications"));
            notify.icon = AppIconName::bell;
            notify.key = QStringLiteral("channel-menu:notify");
            notify.caret = true;
            // The phone's page of levels carries the mute row too; the desktop has it beside.
            notify.submenu = channelNotifyLevelRows(where, channel.id, PhoneMenuPages::building() != nullptr);
            out.push_back(ui::contextMenuItem(paged(std::move(notify), QStringLiteral("notify-back"))));
            const ChannelNotifyLevel level =
                env.container()
                    ? channelNotifyLevel(env.container()->read(conversations::mutesControllerProvider),
                                         channel.id, nowOf())
                    : ChannelNotifyLevel::mentions;
            if (!PhoneMenuPages::building()) {
                out.push_back(ui::contextMenuItem(
                    channelMuteRow(where, channel.id, level == ChannelNotifyLevel::muteFor)));
            } else {
                out.push_back(phoneMuteForRow(where, channel.id, level, QStringLiteral("channel-menu:mute")));
            }
        }
        if (a.onDelete) {
            if (!out.empty()) out.push_back(ui::contextMenuSeparator());
            out.push_back(actionRow(
                menu,
                control ? env.text(i18n::trKey("control.menu.delete"))
                        : env.text(i18n::trKey("channel.delete")),
                AppIconName::trash,
                control ? QStringLiteral("control-menu-delete") : QStringLiteral("channel-menu:delete"),
                a.onDelete, true));
        }
        return out;
    };
}

ui::Layer* showChannelMenu(QWidget* context, const ChannelPayload& channel, ChannelMenuActions actions,
                           std::optional<QPoint> globalPosition, std::optional<QRectF> anchorRect) {
    if (!actions.any() && !channel.conversationId) return nullptr;
    ui::MenuOptions options;
    if (anchorRect) {
        options.anchorRect = *anchorRect;
    } else {
        options.globalPosition = QPointF(globalPosition.value_or(QPoint()));
    }
    options.sheetTitle = channel.name;
    return ui::openAdaptiveMenu(
        context, phonePaged(context, channelMenuRows(context, channel, std::move(actions))), options);
}

ui::MenuRows categoryMenuRows(QWidget* context, CategoryMenuActions a) {
    QPointer<QWidget> where(context);
    return [where, a](ui::Layer& menu) {
        std::vector<QWidget*> out;
        if (!where) return out;
        ui::Env& env = ui::envOf(where);
        out.push_back(actionRow(
            menu,
            a.folded ? env.text(i18n::trKey("category.expand")) : env.text(i18n::trKey("category.collapse")),
            a.folded ? AppIconName::caretDown : AppIconName::caretRight,
            QStringLiteral("category-menu:toggle"), a.onToggle));
        out.push_back(actionRow(menu,
                                a.allFolded ? env.text(i18n::trKey("category.expandAll"))
                                            : env.text(i18n::trKey("category.collapseAll")),
                                a.allFolded ? AppIconName::arrowsOut : AppIconName::arrowsIn,
                                QStringLiteral("category-menu:toggle-all"), a.onToggleAll));
        if (a.onCreateChannel || a.onRename || a.onMoveUp || a.onMoveDown)
            out.push_back(ui::contextMenuSeparator());
        if (a.onCreateChannel) {
            out.push_back(actionRow(menu, env.text(i18n::trKey("channel.create")), AppIconName::plus,
                                    QStringLiteral("category-menu:create-channel"), a.onCreateChannel));
        }
        if (a.onRename) {
            out.push_back(actionRow(menu, env.text(i18n::trKey("category.rename")), AppIconName::pencilSimple,
                                    QStringLiteral("category-menu:rename"), a.onRename));
        }
        if (a.onMoveUp) {
            out.push_back(actionRow(menu, env.text(i18n::trKey("category.moveUp")), AppIconName::arrowUp,
                                    QStringLiteral("category-menu:up"), a.onMoveUp));
        }
        if (a.onMoveDown) {
            out.push_back(actionRow(menu, env.text(i18n::trKey("category.moveDown")), AppIconName::arrowDown,
                                    QStringLiteral("category-menu:down"), a.onMoveDown));
        }
        if (a.onDelete) {
            out.push_back(ui::contextMenuSeparator());
            out.push_back(actionRow(menu, env.text(i18n::trKey("category.delete")), AppIconName::trash,
                                    QStringLiteral("category-menu:delete"), a.onDelete, true));
        }
        return out;
    };
}

ui::Layer* showCategoryMenu(QWidget* context, QPoint globalPosition, CategoryMenuActions actions,
                            const QString& label) {
    ui::MenuOptions options;
    options.globalPosition = QPointF(globalPosition);
    options.sheetTitle = label;
    return ui::openAdaptiveMenu(context, categoryMenuRows(context, std::move(actions)), options);
}

ui::MenuRows roomLimitRows(QWidget* context, std::optional<int> current,
                           std::function<void(std::optional<int>)> pick) {
    QPointer<QWidget> where(context);
    return [where, current, pick](ui::Layer& menu) {
        std::vector<QWidget*> out;
        if (!where) return out;
        ui::Env& env = ui::envOf(where);
        ui::Layer* layer = &menu;
        for (const std::optional<int>& choice : roomLimitChoices()) {
            ui::MenuItem item;
            item.label = choice ? QString::number(*choice) : env.text(i18n::trKey("voice.room.noLimit"));
            item.key = choice ? QStringLiteral("room-limit:") + QString::number(*choice)
                              : QStringLiteral("room-limit:none");
            item.checked = choice == current;
            item.onTap = [layer, pick, choice] {
                layer->close();
                pick(choice);
            };
            out.push_back(ui::contextMenuItem(std::move(item)));
        }
        ui::keyMenuColumn(out, QStringLiteral("room-limits"));
        return out;
    };
}

ui::MenuRows roomMenuRows(QWidget* context, RoomMenuActions a) {
    QPointer<QWidget> where(context);
    return [where, a](ui::Layer& menu) {
        std::vector<QWidget*> out;
        if (!where) return out;
        ui::Env& env = ui::envOf(where);
        out.push_back(actionRow(menu, env.text(i18n::trKey("voice.room.rename")), AppIconName::pencilSimple,
                                QStringLiteral("room-menu:rename"), a.onRename));
        ui::MenuItem limit;
        limit.label = env.text(i18n::trKey("voice.room.limit"));
        limit.icon = AppIconName::friends;
        limit.key = QStringLiteral("room-menu:limit");
        limit.caret = true;
        if (a.userLimit) {
            auto* value = new ui::TextBox(
                QString::number(*a.userLimit),
                ui::TextStyle::of(SidebarMenuMetrics::limitValue).figures().lines(1).ink(ui::Ink::n500));
            value->setObjectName(QStringLiteral("room-menu:limit-value"));
            limit.trailing = value;
        }
        limit.submenu = roomLimitRows(where, a.userLimit, a.onLimit);
        out.push_back(ui::contextMenuItem(paged(std::move(limit), QStringLiteral("room-limits-back"))));
        out.push_back(ui::contextMenuSeparator());
        out.push_back(actionRow(menu, env.text(i18n::trKey("voice.room.delete")), AppIconName::trash,
                                QStringLiteral("room-menu:delete"), a.onDelete, true));
        return out;
    };
}

ui::Layer* showRoomMenu(QWidget* context, std::optional<QPoint> globalPosition, RoomMenuActions actions,
                        const QString& roomName) {
    ui::MenuOptions options;
    options.globalPosition = QPointF(globalPosition.value_or(QPoint()));
    options.sheetTitle = roomName;
    ui::Layer* layer = ui::openAdaptiveMenu(
        context, phonePaged(context, roomMenuRows(context, std::move(actions))), options);
    if (layer) layer->setObjectName(QStringLiteral("room-menu"));
    return layer;
}

}  // namespace talemo::servers
