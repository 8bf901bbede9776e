#include "features/home/peer_deeds.h"
#include "features/preferences/privacy/privacy_controller.h"

#include <QVBoxLayout>
#include <QWidget>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/ops/people_ops.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "features/friends/screens/friends_tab.h"
#include "features/preferences/local_nicknames.h"
#include "features/preferences/settings_controller.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::home {

namespace {

state::ProviderContainer* containerOf(QWidget* widget) {
    return widget ? ui::envOf(widget).container() : nullptr;
}

}  // namespace

QCoro::Task<bool> promptLocalNickname(QPointer<QWidget> context, QString userId, QString fallbackName) {
    auto* container = containerOf(context);
    if (!container) co_return false;
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    const QString current = preferences::LocalNicknames::current().value(userId).value_or(QString());
    // The dialog closes with the nickname typed.
    auto asked = ui::showAppModal<QString>(
        context,
        [tr, current, fallbackName](ui::Layer& modal) -> QWidget* {
            auto* body = new QWidget;
            body->setObjectName(QStringLiteral("dm-nickname-dialog"));
            auto* column = new QVBoxLayout(body);
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(new ui::ModalHeader(tr.t("member.localNickname"), fallbackName));
            ui::InputGroup::Options options;
            options.hint = fallbackName;
            options.maxGraphemes = kLocalNicknameMax;
            ui::Layer* layer = &modal;
            options.onSubmitted = [layer](const QString& text) { layer->close(text); };
            auto* input = new ui::InputGroup(tr.t("member.localNickname.label"), options);
            input->setObjectName(QStringLiteral("dm-nickname-input"));
            input->setText(current);
            column->addWidget(input);
            auto* cancel = ui::makeSecondaryButton(tr.t("common.cancel"), [layer] { layer->close(); });
            cancel->setObjectName(QStringLiteral("dm-nickname-cancel"));
            auto* save =
                ui::makePrimaryButton(tr.t("common.save"), [layer, input] { layer->close(input->text()); });
            save->setObjectName(QStringLiteral("dm-nickname-save"));
            column->addWidget(new ui::ModalFooter({cancel, save}));
            QMetaObject::invokeMethod(
                input, [input] { input->field()->setFocus(Qt::PopupFocusReason); }, Qt::QueuedConnection);
            return body;
        },
        ui::ModalOptions{});
    const std::optional<QString> typed = co_await asked;
    // The window may have moved to another account while the dialog was open.
    if (!typed || !context || containerOf(context) != container) co_return false;
    container->read(preferences::settingsControllerProvider.notifier())
        .setLocalNickname(userId, typed->trimmed());
    co_return true;
}

bool isBlocked(state::ProviderContainer& container, const QString& userId) {
    return container.read(preferences::privacyControllerProvider).isBlocked(userId);
}

QCoro::Task<> toggleBlock(QPointer<QWidget> context, contracts::UserPayload user, bool unblock) {
    auto* container = containerOf(context);
    if (!container) co_return;
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    // The block belongs to the account: it ends when the container goes, and so does its failure's toast.
    const state::Owner owner(container->ownerToken());
    if (!unblock) {
        const QString name = user.username;
        auto asked = ui::showAppModal<bool>(
            context,
            [tr, name](ui::Layer& modal) -> QWidget* {
                auto* body = new QWidget;
                body->setObjectName(QStringLiteral("dm-block-dialog"));
                auto* column = new QVBoxLayout(body);
                column->setContentsMargins(0, 0, 0, 0);
                column->addWidget(new ui::ModalHeader(tr.t("member.block.title")));
                column->addWidget(new ui::ModalBody(tr.t("member.block.body", {{"name", name}})));
                ui::Layer* layer = &modal;
                auto* cancel = ui::makeSecondaryButton(tr.t("common.cancel"), [layer] { layer->close(); });
                auto* ok = ui::makePrimaryButton(
                    tr.t("member.block"), [layer] { layer->close(true); }, true);
                ok->setObjectName(QStringLiteral("dm-block-confirm"));
                column->addWidget(new ui::ModalFooter({cancel, ok}));
                return body;
            },
            ui::ModalOptions{});
        const std::optional<bool> confirmed = co_await asked;
        if (!confirmed || !*confirmed || !owner.alive() || !context || containerOf(context) != container)
            co_return;
    }
    auto& blocks = container->read(preferences::privacyControllerProvider.notifier());
    try {
        if (unblock) {
            auto call = state::owned(owner, blocks.unblock(user.id));
            co_await call;
        } else {
            // The reply is the whole blocked list: nothing to load again.
            auto call = state::owned(owner, blocks.block(user.id));
            co_await call;
        }
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        logging::AppLogger::root().warning(
            QString::fromLatin1(unblock ? "member unblock.error: " : "member block.error: ") +
            state::errorText(std::current_exception()));
        container->read(ui::statusToastsProvider.notifier())
            .show(tr.t(unblock ? i18n::trKey("member.unblock.failed") : i18n::trKey("member.block.failed")));
    }
}

}  // namespace talemo::home
