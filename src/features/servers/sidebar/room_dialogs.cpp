#include "features/servers/sidebar/room_dialogs.h"
#include "features/servers/sidebar/sidebar_metrics.h"

#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/servers/dialogs/dialog_common.h"
#include "features/servers/servers_controller.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::servers {

namespace {

// The rename dialog's content: the name field and the save button, which reads "..." while saving.
class RenameRoomDialog : public QWidget {
public:
    RenameRoomDialog(ui::Layer& layer, contracts::ChannelPayload channel, QString serverId)
        : layer_(&layer), channel_(std::move(channel)), serverId_(std::move(serverId)) {
        setObjectName(QStringLiteral("room-rename"));
        const ui::Env& env = ui::envOf(layer_);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(SidebarMenuMetrics::renameSpacing);
        column->addWidget(new ui::ModalHeader(env.text(i18n::trKey("voice.room.rename"))));
        ui::InputGroup::Options options;
        options.fontSize = 14;
        options.onChanged = [this](const QString&) { sync(); };
        options.onSubmitted = [this](const QString&) { submit(); };
        field_ = new ui::InputGroup(env.text(i18n::trKey("voice.room.name")), options);
        field_->setObjectName(QStringLiteral("room-name"));
        field_->setText(channel_.name);
        column->addWidget(field_);
        auto* cancel =
            ui::makeSecondaryButton(env.text(i18n::trKey("common.cancel")), [this] { layer_->close(); });
        cancel->setObjectName(QStringLiteral("room-cancel"));
        save_ = ui::makePrimaryButton(env.text(i18n::trKey("common.save")), [this] { submit(); });
        save_->setObjectName(QStringLiteral("room-save"));
        column->addWidget(new ui::ModalFooter({cancel, save_}));
        sync();
        // The field takes focus after the first frame, with the whole name selected.
        QPointer<RenameRoomDialog> self(this);
        QTimer::singleShot(0, this, [self] {
            if (!self) return;
            if (auto* line = qobject_cast<QLineEdit*>(self->field_->field())) {
                line->setFocus(Qt::OtherFocusReason);
                line->selectAll();
            }
        });
    }

    bool canSave() const { return roomNameCanSave(field_->text(), channel_.name, busy_); }

private:
    void sync() {
        if (!save_) return;
        const ui::Env& env = ui::envOf(layer_);
        save_->setLabel(busy_ ? QStringLiteral("...") : env.text(i18n::trKey("common.save")));
        save_->setOnTap(canSave() ? std::function<void()>([this] { submit(); }) : std::function<void()>());
    }

    void submit() {
        if (!canSave()) return;
        ui::Env* env = ui::findEnv(layer_);
        if (!env || !env->container()) return;
        busy_ = true;
        field_->setError(QString());
        sync();
        auto& controller = env->container()->read(serverChannelsProvider.notifier());
        state::spawnFor(this)(run(QPointer<RenameRoomDialog>(this), &controller, serverId_, channel_.id,
                                  field_->text().trimmed()),
                              QStringLiteral("roomRename"));
    }

    static QCoro::Task<> run(QPointer<RenameRoomDialog> self, ServerChannelsController* controller,
                             QString serverId, QString channelId, QString name) {
        bool ok = true;
        try {
            co_await controller->updateRoom(serverId, channelId, false, name);
        } catch (...) {
            ok = false;
            logging::AppLogger::root().warning(QStringLiteral("room.rename.failed: ") +
                                               state::errorText(std::current_exception()));
        }
        if (!self) co_return;
        self->busy_ = false;
        if (ok) {
            self->layer_->close();
            co_return;
        }
        self->field_->setError(ui::envOf(self).text(i18n::trKey("voice.room.failed")));
        self->sync();
    }

    QPointer<ui::Layer> layer_;
    contracts::ChannelPayload channel_;
    QString serverId_;
    ui::InputGroup* field_ = nullptr;
    ui::AppButton* save_ = nullptr;
    bool busy_ = false;
};

}  // namespace

bool roomNameCanSave(const QString& text, const QString& current, bool busy) {
    const QString trimmed = text.trimmed();
    return !busy && !trimmed.isEmpty() && trimmed != current;
}

ui::Layer* showRenameRoomDialog(QWidget* context, const contracts::ChannelPayload& channel,
                                const QString& serverId) {
    return dialogs::openDialog(context, 520, [channel, serverId](ui::Layer& layer) {
        return new RenameRoomDialog(layer, channel, serverId);
    });
}

QCoro::Task<bool> deleteRoomAsking(QWidget* context, int others, contracts::ChannelPayload channel,
                                   QString serverId) {
    QPointer<QWidget> from(context);
    ui::Env* env = from ? ui::findEnv(from) : nullptr;
    if (!env || !env->container()) co_return false;
    // The account may be switched or signed out while the question is open.
    const state::OwnerToken account = env->container()->ownerToken();
    if (others > 0) {
        const i18n::Translator* tr = env->translator();
        const QString title = env->text(i18n::trKey("voice.room.deleteTitle"));
        const QString hint = tr ? tr->plural("voice.room.deleteHint", others) : QString::number(others);
        const QString cancel = env->text(i18n::trKey("common.cancel"));
        const QString remove = env->text(i18n::trKey("voice.room.delete"));
        std::function<QWidget*(ui::Layer&)> builder = [=](ui::Layer& modal) {
            ui::Layer* layer = &modal;
            auto* content = new QWidget;
            content->setObjectName(QStringLiteral("room-delete"));
            auto* column = new QVBoxLayout(content);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            column->addWidget(new ui::ModalHeader(title));
            auto* text = new ui::TextBox(hint, ui::TextStyle::of(SidebarMenuMetrics::deleteHint, 400,
                                                                 SidebarMenuMetrics::deleteHintLineHeight)
                                                   .ink(ui::Ink::n400));
            text->setObjectName(QStringLiteral("room-delete-hint"));
            column->addWidget(new ui::ModalBody(text));
            auto* no = ui::makeSecondaryButton(cancel, [layer] { layer->close(false); });
            no->setObjectName(QStringLiteral("room-delete-cancel"));
            auto* yes = ui::makePrimaryButton(
                remove, [layer] { layer->close(true); }, true);
            yes->setObjectName(QStringLiteral("room-delete-confirm"));
            column->addWidget(new ui::ModalFooter({no, yes}));
            return content;
        };
        auto shown = dialogs::openDialog(from, 440, builder)->result<bool>();
        const std::optional<bool> answer = co_await shown;
        if (!answer || !*answer || !account.alive()) co_return false;
    }
    // Read again after the question: the window's account, while it is still the one asked about. The
    // deletion the user asked for is the account's; the toast of a failure needs the screen on its own.
    ui::Env* now = from ? ui::findEnv(from) : nullptr;
    state::ProviderContainer* graph = now ? now->container() : nullptr;
    if (!graph || !(graph->ownerToken() == account)) co_return false;
    auto& controller = graph->read(serverChannelsProvider.notifier());
    try {
        auto call = state::owned(account, controller.deleteChannel(serverId, channel.id));
        co_await call;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        logging::AppLogger::root().warning(QStringLiteral("room.delete.failed: ") +
                                           state::errorText(std::current_exception()));
        if (from)
            ui::showStatusToast(from, ui::envOf(from).text(i18n::trKey("serverSidebar.roomDeleteFailed")));
        co_return false;
    }
    co_return true;
}

}  // namespace talemo::servers
