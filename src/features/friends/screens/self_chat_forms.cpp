#include "features/friends/screens/self_chat_forms.h"

#include <QLineEdit>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/platform/window_state.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/folders/refusals/refusal_explainers.h"
#include "features/friends/dm_lists.h"
#include "features/friends/friends_controller.h"
#include "features/friends/screens/friend_menu.h"
#include "features/friends/screens/friends_metrics.h"
#include "features/friends/self_chats.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/copyable_tag.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/phone_sheet.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::friends {

using contracts::DmPayload;

SelfChatNameForm::SelfChatNameForm(ui::Layer& layer, std::optional<DmPayload> chat, bool phone,
                                   QWidget* parent)
    : Screen(parent), layer_(&layer), chat_(std::move(chat)), phone_(phone) {
    setObjectName(QStringLiteral("self-chat-sheet"));
    const auto& tr = *ui::envOf(this).translator();
    const QString submitLabel = chat_ ? tr.t("favorites.rename.save") : tr.t("favorites.newChat.create");
    if (phone_) {
        buildSheet(submitLabel);
    } else {
        buildModal(submitLabel);
    }
    watch(namedSelfChatCountProvider);
    refresh();
    QPointer<SelfChatNameForm> self(this);
    ui::afterNextFrame(this, [self] {
        if (!self) return;
        self->field_->setFocus(Qt::OtherFocusReason);
        if (auto* line = qobject_cast<QLineEdit*>(self->field_)) line->selectAll();
    });
}

void SelfChatNameForm::buildModal(const QString& submitLabel) {
    const auto& tr = *ui::envOf(this).translator();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(SelfChatFormMetrics::spacing);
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
    field_ = name_->field();
    field_->setObjectName(QStringLiteral("self-chat-name"));
    name_->setText(chat_ && chat_->title ? *chat_->title : QString());
    if (auto* line = qobject_cast<QLineEdit*>(field_)) line->selectAll();
    column->addWidget(name_);
    auto* cancel = ui::makeSecondaryButton(tr.t("common.cancel"), [self] {
        if (self && self->layer_) self->layer_->close();
    });
    cancel->setObjectName(QStringLiteral("self-chat-cancel"));
    submit_ = ui::makePrimaryButton(submitLabel, nullptr);
    submit_->setObjectName(QStringLiteral("self-chat-submit"));
    column->addWidget(new ui::ModalFooter({cancel, submit_}));
}

void SelfChatNameForm::buildSheet(const QString& submitLabel) {
    using namespace ui;
    const auto& tr = *ui::envOf(this).translator();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(SelfChatFormMetrics::spacing);
    QWidget* picture =
        chat_ ? ui::makeSelfChatDisc(*chat_, SelfChatFormMetrics::sheetPicture)
              : static_cast<QWidget*>(new ui::FavoritesAvatar(SelfChatFormMetrics::sheetPicture, false));
    column->addWidget(
        chat_ ? new PhoneSheetHeader(picture, tr.t("favorites.rename"), selfChatName(*chat_, tr))
              : new PhoneSheetHeader(picture, tr.t("favorites.newChat"), tr.t("favorites.newChat.subtitle")));
    QPointer<SelfChatNameForm> self(this);
    PhoneSheetFieldSetup setup;
    setup.label = tr.t("favorites.newChat.name");
    setup.key = QStringLiteral("self-chat-name");
    setup.errorKey = QStringLiteral("self-chat-error");
    setup.onSubmit = [self] {
        if (self) self->submit();
    };
    phoneName_ = new PhoneSheetField(setup);
    field_ = phoneName_->edit();
    phoneName_->edit()->setText(chat_ && chat_->title ? *chat_->title : QString());
    phoneName_->edit()->selectAll();
    QObject::connect(phoneName_->edit(), &QLineEdit::textChanged, this, [self] {
        if (!self) return;
        self->serverError_.reset();
        self->refresh();
    });
    column->addWidget(phoneName_);
    auto* cancel = new PhoneSheetButton(tr.t("common.cancel"), PhoneSheetButtonKind::text, [self] {
        if (self && self->layer_) self->layer_->close();
    });
    cancel->setObjectName(QStringLiteral("self-chat-cancel"));
    phoneSubmit_ = new PhoneSheetButton(submitLabel, PhoneSheetButtonKind::main, nullptr);
    phoneSubmit_->setObjectName(QStringLiteral("self-chat-submit"));
    column->addWidget(makePhoneSheetButtonPair(
        cancel, phoneSubmit_, std::max(0, window()->width() - SelfChatFormMetrics::sheetButtonsRoom)));
}

QString SelfChatNameForm::text() const {
    return phoneName_ ? phoneName_->edit()->text() : name_->text();
}

bool SelfChatNameForm::atLimit() const {
    return read(namedSelfChatCountProvider) > kNamedSelfChatsMax - 1;
}

std::optional<QString> SelfChatNameForm::errorLine() const {
    if (serverError_) return serverError_;
    const auto& tr = *ui::envOf(this).translator();
    if (selfChatTitleIssue(text()) == SelfChatTitleIssue::tooLong) {
        return tr.t("favorites.error.tooLong", {{"n", QString::number(kSelfChatTitleMax)}});
    }
    if (!chat_ && atLimit())
        return tr.t("favorites.error.limit", {{"n", QString::number(kNamedSelfChatsMax)}});
    return std::nullopt;
}

bool SelfChatNameForm::canSubmit() const {
    if (busy_ || serverError_ || selfChatTitleIssue(text())) return false;
    if (!chat_) return !atLimit();
    return normalizeSelfChatTitle(text()) != chat_->title.value_or(QString());
}

void SelfChatNameForm::refresh() {
    QPointer<SelfChatNameForm> self(this);
    auto tap = canSubmit() ? std::function<void()>([self] {
        if (self) self->submit();
    })
                           : std::function<void()>();
    if (phoneName_) {
        phoneName_->setError(errorLine().value_or(QString()));
        phoneSubmit_->setBusy(busy_);
        phoneSubmit_->setOnTap(busy_ ? std::function<void()>() : tap);
        return;
    }
    name_->setError(errorLine().value_or(QString()));
    const auto& tr = *ui::envOf(this).translator();
    submit_->setLabel(busy_   ? QStringLiteral("...")
                      : chat_ ? tr.t("favorites.rename.save")
                              : tr.t("favorites.newChat.create"));
    submit_->setOnTap(tap);
}

void SelfChatNameForm::submit() {
    if (!canSubmit()) return;
    const QString title = normalizeSelfChatTitle(text());
    busy_ = true;
    refresh();
    auto run = [](QPointer<SelfChatNameForm> self, state::ProviderContainer* container,
                  std::optional<DmPayload> chat, QString title) -> QCoro::Task<> {
        // The save belongs to the account; the form, which may close meanwhile, is checked on its own.
        const state::Owner owner(container->ownerToken());
        std::exception_ptr failure;
        try {
            auto& controller = container->read(directChatsProvider.notifier());
            if (chat) {
                auto rename = state::owned(owner, controller.renameSelfChat(chat->conversationId, title));
                co_await rename;
                if (self && self->layer_) self->layer_->close();
            } else {
                auto create = state::owned(owner, controller.createSelfChat(title));
                const DmPayload made = co_await create;
                if (self && self->layer_) self->layer_->close(made);
            }
            co_return;
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        const auto why = folders::nameRefusal(failure, QStringLiteral("self_limit:"),
                                              QStringLiteral("selfChat.save.error: "));
        if (!self) co_return;
        const auto& tr = *ui::envOf(self).translator();
        if (why.limit) {
            self->serverError_ = tr.t("favorites.error.limit", {{"n", *why.limit}});
        } else if (why.titleLimit) {
            self->serverError_ = tr.t("favorites.error.tooLong", {{"n", *why.titleLimit}});
        } else {
            self->serverError_ = tr.t("favorites.error.failed");
        }
        self->busy_ = false;
        self->refresh();
    };
    state::spawnFor(this)(run(QPointer<SelfChatNameForm>(this), &container(), chat_, title),
                          QStringLiteral("selfChat save"));
}

namespace {

// The forms are made inside the window first, so that their watches find the window's container; the modal
// or the sheet then takes them.
QCoro::Task<std::optional<DmPayload>> showNameForm(QWidget* context, std::optional<DmPayload> chat) {
    QWidget* window = context->window();
    if (platform::isMobileShell(context)) {
        auto sheet = ui::showPhoneSheet<DmPayload>(
            context,
            [chat, window](ui::Layer& layer) -> QWidget* {
                return new SelfChatNameForm(layer, chat, true, window);
            },
            QStringLiteral("self-chat-sheet"));
        co_return co_await std::move(sheet);
    }
    ui::ModalOptions options;
    options.width = SelfChatFormMetrics::modalWidth;
    auto result = ui::showAppModal<DmPayload>(
        context,
        [chat, window](ui::Layer& layer) -> QWidget* {
            return new SelfChatNameForm(layer, chat, false, window);
        },
        options);
    co_return co_await std::move(result);
}

}  // namespace

QCoro::Task<std::optional<DmPayload>> showNewSelfChat(QWidget* context) {
    auto form = showNameForm(context, std::nullopt);
    co_return co_await std::move(form);
}

QCoro::Task<> showRenameSelfChat(QWidget* context, DmPayload chat) {
    auto form = showNameForm(context, std::move(chat));
    co_await std::move(form);
}

QCoro::Task<> confirmDeleteSelfChat(QWidget* context, DmPayload chat) {
    QPointer<QWidget> where(context);
    auto* container = ui::envOf(context).container();
    if (!container || !ui::envOf(context).translator()) co_return;
    // The question waits for the user: the screen and its account may both go meanwhile.
    const state::Owner owner(context, container->ownerToken());
    const i18n::Translator tr = *ui::envOf(context).translator();
    const QString title = tr.t("favorites.delete.title", {{"name", selfChatName(chat, tr)}});
    const QString body = tr.t("favorites.delete.body");
    const QString cancelText = tr.t("common.cancel");
    const QString deleteText = tr.t("chat.action.delete");
    std::optional<bool> answer;
    if (platform::isMobileShell(context)) {
        using namespace ui;
        auto ask = showPhoneSheet<bool>(
            context,
            [=](ui::Layer& layer) -> QWidget* {
                auto* cancel = new PhoneSheetButton(cancelText, PhoneSheetButtonKind::outline,
                                                    [&layer] { layer.close(false); });
                cancel->setObjectName(QStringLiteral("self-delete-cancel"));
                auto* confirm = new PhoneSheetButton(deleteText, PhoneSheetButtonKind::danger,
                                                     [&layer] { layer.close(true); });
                confirm->setObjectName(QStringLiteral("self-delete-confirm"));
                auto* box = new PhoneConfirmSheetBody(ui::AppIconName::trash, title, body, cancel, confirm);
                box->setObjectName(QStringLiteral("self-delete-sheet"));
                return box;
            },
            QStringLiteral("self-delete-sheet"));
        auto asking = state::owned(owner, std::move(ask));
        answer = co_await asking;
    } else {
        ui::ModalOptions options;
        options.width = SelfChatFormMetrics::modalWidth;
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
        auto asking = state::owned(owner, std::move(ask));
        answer = co_await asking;
    }
    if (answer != true) co_return;
    try {
        auto remove = container->read(directChatsProvider.notifier()).deleteSelfChat(chat.conversationId);
        co_await std::move(remove);
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        logging::AppLogger::root().warning(QStringLiteral("selfChat.delete.error: ") +
                                           state::errorText(std::current_exception()));
        if (where) ui::showStatusToast(where, tr.t("favorites.delete.failed"));
    }
}

namespace {

QCoro::Task<> pinTask(state::ProviderContainer* container, DmPayload chat) {
    const auto explainer = folders::PinLimitExplainer::of(*container);
    const state::Owner owner(container->ownerToken());
    try {
        auto& controller = container->read(directChatsProvider.notifier());
        if (chat.pinPosition) {
            auto unpin = state::owned(owner, controller.unpinSelf(chat.conversationId));
            co_await unpin;
        } else {
            auto pin = state::owned(owner, controller.pinSelf(chat.conversationId));
            co_await pin;
        }
    } catch (const net::GatewayException&) {
        explainer(std::current_exception());
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        logging::AppLogger::root().warning(QStringLiteral("selfChat.pin.error: ") +
                                           state::errorText(std::current_exception()));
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
                         if (where) {
                             const state::Owner owner(container->ownerToken());
                             state::spawnFor(owner)(pinTask(container, chat), QStringLiteral("selfChat pin"));
                         }
                     }));
            out.push_back(item(tr.t("favorites.rename.action"), QStringLiteral("favorites-menu:rename"),
                               ui::AppIconName::pencilSimple, false, [where, chat] {
                                   if (where) {
                                       const state::Owner owner(where.data());
                                       state::spawnFor(owner)(showRenameSelfChat(where, chat),
                                                              QStringLiteral("selfChat rename"));
                                   }
                               }));
            out.push_back(ui::contextMenuSeparator());
            out.push_back(item(tr.t("chat.action.delete"), QStringLiteral("favorites-menu:delete"),
                               ui::AppIconName::trash, true, [where, chat] {
                                   if (where) {
                                       const state::Owner owner(where.data());
                                       state::spawnFor(owner)(confirmDeleteSelfChat(where, chat),
                                                              QStringLiteral("selfChat delete"));
                                   }
                               }));
        }
        return out;
    };
    ui::MenuOptions options;
    if (anchorRect) options.anchorRect = *anchorRect;
    if (globalPosition) options.globalPosition = QPointF(*globalPosition);
    options.width = SelfChatFormMetrics::menuWidth;
    options.sheetTitle = selfChatName(chat, tr);
    ui::Layer* layer = ui::openAdaptiveMenu(context, std::move(rows), options);
    if (layer) layer->setObjectName(QStringLiteral("favorites-menu:") + chat.conversationId);
    return layer;
}

}  // namespace talemo::friends
