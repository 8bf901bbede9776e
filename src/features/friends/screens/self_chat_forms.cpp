#include "features/friends/screens/self_chat_forms.h"

#include <QLineEdit>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/rest/error_text.h"
#include "core/state/spawn.h"
#include "features/folders/refusals/refusal_explainers.h"
#include "features/friends/dm_lists.h"
#include "features/friends/friends_controller.h"
#include "features/friends/screens/friend_menu.h"
#include "features/friends/self_chats.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::friends {

using contracts::DmPayload;

SelfChatNameForm::SelfChatNameForm(ui::Layer& layer, std::optional<DmPayload> chat, QWidget* parent)
    : Screen(parent), layer_(&layer), chat_(std::move(chat)) {
    setObjectName(QStringLiteral("self-chat-sheet"));
    const auto& env = ui::envOf(this);
    const auto& tr = *env.translator();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    column->addWidget(
        chat_ ? new ui::ModalHeader(tr.t("favorites.rename"), selfChatName(*chat_, tr))
              : new ui::ModalHeader(tr.t("favorites.newChat"), tr.t("favorites.newChat.subtitle")));
    ui::InputGroup::Options options;
    QPointer<SelfChatNameForm> self(this);
    options.onChanged = [self](const QString&) {
        if (!self) return;
        self->serverError_.reset();
        self->refresh();
    };
    options.onSubmitted = [self](const QString&) {
        if (self) self->submit();
    };
    name_ = new ui::InputGroup(tr.t("favorites.newChat.name"), options);
    name_->field()->setObjectName(QStringLiteral("self-chat-name"));
    name_->setText(chat_ && chat_->title ? *chat_->title : QString());
    if (auto* line = qobject_cast<QLineEdit*>(name_->field())) line->selectAll();
    column->addWidget(name_);
    auto* cancel = ui::makeSecondaryButton(tr.t("common.cancel"), [self] {
        if (self && self->layer_) self->layer_->close();
    });
    cancel->setObjectName(QStringLiteral("self-chat-cancel"));
    submit_ = ui::makePrimaryButton(chat_ ? tr.t("favorites.rename.save") : tr.t("favorites.newChat.create"),
                                    nullptr);
    submit_->setObjectName(QStringLiteral("self-chat-submit"));
    column->addWidget(new ui::ModalFooter({cancel, submit_}));
    watch(namedSelfChatCountProvider);
    refresh();
    ui::afterNextFrame(this, [self] {
        if (!self) return;
        self->name_->field()->setFocus(Qt::OtherFocusReason);
        if (auto* line = qobject_cast<QLineEdit*>(self->name_->field())) line->selectAll();
    });
}

bool SelfChatNameForm::atLimit() const {
    return read(namedSelfChatCountProvider) > kNamedSelfChatsMax - 1;
}

std::optional<QString> SelfChatNameForm::errorLine() const {
    if (serverError_) return serverError_;
    const auto& tr = *ui::envOf(this).translator();
    if (selfChatTitleIssue(name_->text()) == SelfChatTitleIssue::tooLong) {
        return tr.t("favorites.error.tooLong", {{"n", QString::number(kSelfChatTitleMax)}});
    }
    if (!chat_ && atLimit())
        return tr.t("favorites.error.limit", {{"n", QString::number(kNamedSelfChatsMax)}});
    return std::nullopt;
}

bool SelfChatNameForm::canSubmit() const {
    if (busy_ || serverError_ || selfChatTitleIssue(name_->text())) return false;
    if (!chat_) return !atLimit();
    return normalizeSelfChatTitle(name_->text()) != chat_->title.value_or(QString());
}

void SelfChatNameForm::refresh() {
    name_->setError(errorLine().value_or(QString()));
    const auto& tr = *ui::envOf(this).translator();
    submit_->setLabel(busy_   ? QStringLiteral("...")
                      : chat_ ? tr.t("favorites.rename.save")
                              : tr.t("favorites.newChat.create"));
    QPointer<SelfChatNameForm> self(this);
    submit_->setOnTap(canSubmit() ? std::function<void()>([self] {
        if (self) self->submit();
    })
                                  : std::function<void()>());
}

void SelfChatNameForm::submit() {
    if (!canSubmit()) return;
    const QString title = normalizeSelfChatTitle(name_->text());
    busy_ = true;
    refresh();
    auto run = [](QPointer<SelfChatNameForm> self, state::ProviderContainer* container,
                  std::optional<DmPayload> chat, QString title) -> QCoro::Task<> {
        std::exception_ptr failure;
        try {
            auto& controller = container->read(friendsControllerProvider.notifier());
            if (chat) {
                auto rename = controller.renameSelfChat(chat->conversationId, title);
                co_await std::move(rename);
                if (self && self->layer_) self->layer_->close();
            } else {
                auto create = controller.createSelfChat(title);
                const DmPayload made = co_await std::move(create);
                if (self && self->layer_) self->layer_->close(made);
            }
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        bool refused = false;
        try {
            std::rethrow_exception(failure);
        } catch (const net::GatewayException&) {
            refused = true;
        } catch (...) {
            logging::AppLogger::root().warning(QStringLiteral("selfChat.save.error: ") +
                                               net::errorText(failure));
        }
        if (!self) co_return;
        const auto& tr = *ui::envOf(self).translator();
        const auto selfLimit =
            refused ? folders::refusalLimit(failure, QStringLiteral("self_limit:")) : std::nullopt;
        const auto titleLimit =
            refused ? folders::refusalLimit(failure, QStringLiteral("title_too_long:")) : std::nullopt;
        if (selfLimit) {
            self->serverError_ = tr.t("favorites.error.limit", {{"n", *selfLimit}});
        } else if (titleLimit) {
            self->serverError_ = tr.t("favorites.error.tooLong", {{"n", *titleLimit}});
        } else {
            self->serverError_ = tr.t("favorites.error.failed");
        }
        self->busy_ = false;
        self->refresh();
    };
    state::spawn(run(QPointer<SelfChatNameForm>(this), &container(), chat_, title),
                 QStringLiteral("selfChat save"));
}

// The forms are made inside the window first, so that their watches find the window's container; the modal
// then takes them.
QCoro::Task<std::optional<DmPayload>> showNewSelfChat(QWidget* context) {
    ui::ModalOptions options;
    options.width = 440;
    auto result = ui::showAppModal<DmPayload>(
        context,
        [window = context->window()](ui::Layer& layer) -> QWidget* {
            return new SelfChatNameForm(layer, std::nullopt, window);
        },
        options);
    co_return co_await std::move(result);
}

QCoro::Task<> showRenameSelfChat(QWidget* context, DmPayload chat) {
    ui::ModalOptions options;
    options.width = 440;
    auto result = ui::showAppModal<bool>(
        context,
        [chat, window = context->window()](ui::Layer& layer) -> QWidget* {
            return new SelfChatNameForm(layer, chat, window);
        },
        options);
    co_await std::move(result);
}

QCoro::Task<> confirmDeleteSelfChat(QWidget* context, DmPayload chat) {
    QPointer<QWidget> where(context);
    auto* container = ui::envOf(context).container();
    if (!container || !ui::envOf(context).translator()) co_return;
    const i18n::Translator tr = *ui::envOf(context).translator();
    const QString title = tr.t("favorites.delete.title", {{"name", selfChatName(chat, tr)}});
    const QString body = tr.t("favorites.delete.body");
    const QString cancelText = tr.t("common.cancel");
    const QString deleteText = tr.t("chat.action.delete");
    ui::ModalOptions options;
    options.width = 440;
    auto ask = ui::showAppModal<bool>(
        context,
        [=](ui::Layer& layer) -> QWidget* {
            auto* box = new QWidget;
            box->setObjectName(QStringLiteral("self-delete-sheet"));
            auto* column = new QVBoxLayout(box);
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(new ui::ModalHeader(title));
            column->addWidget(new ui::ModalBody(body));
            auto* cancel = ui::makeSecondaryButton(cancelText, [&layer] { layer.close(false); });
            cancel->setObjectName(QStringLiteral("self-delete-cancel"));
            auto* confirm = ui::makePrimaryButton(
                deleteText, [&layer] { layer.close(true); }, true);
            confirm->setObjectName(QStringLiteral("self-delete-confirm"));
            column->addWidget(new ui::ModalFooter({cancel, confirm}));
            return box;
        },
        options);
    const auto answer = co_await std::move(ask);
    if (answer != true || !where) co_return;
    try {
        auto remove =
            container->read(friendsControllerProvider.notifier()).deleteSelfChat(chat.conversationId);
        co_await std::move(remove);
    } catch (...) {
        logging::AppLogger::root().warning(QStringLiteral("selfChat.delete.error: ") +
                                           net::errorText(std::current_exception()));
        if (where) ui::showStatusToast(where, tr.t("favorites.delete.failed"));
    }
}

namespace {

QCoro::Task<> pinTask(state::ProviderContainer* container, DmPayload chat) {
    const auto explainer = folders::PinLimitExplainer::of(*container);
    try {
        auto& controller = container->read(friendsControllerProvider.notifier());
        if (chat.pinPosition) {
            auto unpin = controller.unpinSelf(chat.conversationId);
            co_await std::move(unpin);
        } else {
            auto pin = controller.pinSelf(chat.conversationId);
            co_await std::move(pin);
        }
    } catch (const net::GatewayException&) {
        explainer(std::current_exception());
    } catch (...) {
        logging::AppLogger::root().warning(QStringLiteral("selfChat.pin.error: ") +
                                           net::errorText(std::current_exception()));
    }
}

}  // namespace

ui::Layer* showSelfChatContextMenu(QWidget* context, const DmPayload& chat,
                                   std::optional<QPoint> globalPosition, std::optional<QRectF> anchorRect,
                                   std::function<void()> onSearch) {
    auto* container = ui::envOf(context).container();
    if (!container || !ui::envOf(context).translator()) return nullptr;
    const i18n::Translator tr = *ui::envOf(context).translator();
    QPointer<QWidget> where(context);
    ui::MenuRows rows = [where, container, chat, tr, onSearch](ui::Layer& menu) {
        ui::Layer* layer = &menu;
        std::vector<QWidget*> out;
        auto item = [layer](QString label, QString key, ui::AppIconName icon, bool danger,
                            std::function<void()> run) {
            return menuEntry(layer, std::move(label), std::move(key), icon, danger, std::move(run));
        };
        if (onSearch) {
            out.push_back(item(tr.t("messageSearch.open"), QStringLiteral("self-menu-search"),
                               ui::AppIconName::search, false, onSearch));
        }
        if (chat.title) {
            const bool pinned = chat.pinPosition.has_value();
            out.push_back(
                item(tr.t(pinned ? i18n::trKey("chat.action.unpin") : i18n::trKey("chat.action.pin")),
                     pinned ? QStringLiteral("favorites-menu:unpin") : QStringLiteral("favorites-menu:pin"),
                     pinned ? ui::AppIconName::pushPinSlash : ui::AppIconName::pin, false,
                     [where, container, chat] {
                         if (where) state::spawn(pinTask(container, chat), QStringLiteral("selfChat pin"));
                     }));
            out.push_back(item(tr.t("favorites.rename.action"), QStringLiteral("favorites-menu:rename"),
                               ui::AppIconName::pencilSimple, false, [where, chat] {
                                   if (where)
                                       state::spawn(showRenameSelfChat(where, chat),
                                                    QStringLiteral("selfChat rename"));
                               }));
            out.push_back(ui::contextMenuSeparator());
            out.push_back(item(tr.t("chat.action.delete"), QStringLiteral("favorites-menu:delete"),
                               ui::AppIconName::trash, true, [where, chat] {
                                   if (where)
                                       state::spawn(confirmDeleteSelfChat(where, chat),
                                                    QStringLiteral("selfChat delete"));
                               }));
        }
        return out;
    };
    ui::MenuOptions options;
    if (anchorRect) options.anchorRect = *anchorRect;
    if (globalPosition) options.globalPosition = QPointF(*globalPosition);
    options.width = 240;
    options.sheetTitle = selfChatName(chat, tr);
    ui::Layer* layer = ui::openAdaptiveMenu(context, std::move(rows), options);
    if (layer) layer->setObjectName(QStringLiteral("favorites-menu:") + chat.conversationId);
    return layer;
}

}  // namespace talemo::friends
