#include "features/servers/dialogs/server_notify_dialog.h"
#include "features/servers/dialogs/dialog_metrics.h"

#include <QPointer>
#include <QVBoxLayout>

#include "core/logging/app_logger.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/conversations/mutes/mutes_controller.h"
#include "features/servers/dialogs/dialog_common.h"
#include "features/servers/server_notify_settings_controller.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/modal.h"

namespace talemo::servers::dialogs {

using M = ServerDialogMetrics;

namespace {

class ServerNotifyDialog : public DialogView {
public:
    ServerNotifyDialog(QWidget* context, ui::Layer& modal, QString serverId)
        : DialogView(context, modal), serverId_(std::move(serverId)) {
        setObjectName(QStringLiteral("server-notify-dialog"));
        column_ = new QVBoxLayout(this);
        column_->setContentsMargins(0, 0, 0, 0);
        column_->setSpacing(0);
        column_->addWidget(new ui::ModalHeader(tr().t(i18n::trKey("server.notify.title"))));
        const QString id = serverId_;
        watch(state::select(conversations::mutesControllerProvider,
                            [id](const conversations::MutesState& s) { return s.isServerMuted(id); }));
        watch(state::select(serverNotifySettingsControllerProvider, [id](const ServerNotifySettings& s) {
            const auto* entry = s.find(id);
            return entry ? std::optional<contracts::ServerNotifySettingsPayload>(*entry) : std::nullopt;
        }));
        cardsHost_ = new QWidget;
        cardsLayout_ = new QVBoxLayout(cardsHost_);
        cardsLayout_->setContentsMargins(0, 0, 0, 0);
        cardsLayout_->setSpacing(M::notifyCardSpacing);
        column_->addWidget(cardsHost_);
        column_->addSpacing(M::notifySwitchesGap);
        everyone_ = new SwitchRow(tr().t(i18n::trKey("server.notify.suppressEveryone")), {},
                                  QStringLiteral("server-notify-everyone"));
        column_->addWidget(everyone_);
        roles_ = new SwitchRow(tr().t(i18n::trKey("server.notify.suppressRoles")), {},
                               QStringLiteral("server-notify-roles"));
        column_->addWidget(roles_);
        error_ = new ui::TextBox(
            {}, ui::TextStyle::of(M::notifyError, 400, M::notifyErrorLineHeight).ink(ui::Ink::dangerInk));
        error_->setObjectName(QStringLiteral("server-notify-error"));
        error_->setContentsMargins(0, M::notifyErrorTop, 0, 0);
        column_->addWidget(error_);
        auto* close = ui::makeSecondaryButton(tr().t(i18n::trKey("common.close")), [this] { closeDialog(); });
        close->setObjectName(QStringLiteral("server-notify-close"));
        column_->addWidget(new ui::ModalFooter({close}));
        state::spawnFor(this)(load(), QStringLiteral("serverNotify load"));
        refresh();
    }

protected:
    void refresh() override {
        const bool muted = read(conversations::mutesControllerProvider).isServerMuted(serverId_);
        const ServerNotifySettings all = read(serverNotifySettingsControllerProvider);
        const auto* entry = all.find(serverId_);
        // Until the server's settings are known the switches show nothing as if it were the answer.
        const bool known = entry != nullptr;
        const bool everyone = known && entry->suppressEveryone;
        const bool roles = known && entry->suppressRoles;
        // Radio cards are rebuilt: the kit's card takes its choice when made.
        clearLayout(cardsLayout_);
        const QString chosen = tr().t(i18n::trKey("settings.voice.chosen"));
        auto* mentions = new ui::ClassicRadioCard(
            tr().t(i18n::trKey("server.notify.levelMentions")), !muted,
            busy_ || !muted ? std::function<void()>() : [this] { change(false, {}, {}); },
            {.description = tr().t(i18n::trKey("server.notify.levelMentionsHint")),
             .chosenTag = chosen,
             .compact = false});
        mentions->setObjectName(QStringLiteral("server-notify-level:mentions"));
        mentions->setDimWhenDisabled(busy_);
        auto* nothing = new ui::ClassicRadioCard(
            tr().t(i18n::trKey("server.notify.levelNothing")), muted,
            busy_ || muted ? std::function<void()>() : [this] { change(true, {}, {}); },
            {.description = tr().t(i18n::trKey("server.notify.levelNothingHint")),
             .chosenTag = chosen,
             .compact = false});
        nothing->setObjectName(QStringLiteral("server-notify-level:nothing"));
        nothing->setDimWhenDisabled(busy_);
        cardsLayout_->addWidget(mentions);
        cardsLayout_->addWidget(nothing);
        const bool switchable = !busy_ && known;
        everyone_->setValue(everyone, switchable ? std::function<void(bool)>([this](bool on) {
                                change(std::nullopt, on, std::nullopt);
                            })
                                                 : nullptr);
        roles_->setValue(roles, switchable ? std::function<void(bool)>(
                                                 [this](bool on) { change(std::nullopt, std::nullopt, on); })
                                           : nullptr);
        const QString text = !error_text_.isEmpty()  ? error_text_
                             : loadFailed_ && !known ? tr().t(i18n::trKey("server.notify.loadFailed"))
                                                     : QString();
        error_->setText(text);
        error_->setVisible(!text.isEmpty());
    }

private:
    QCoro::Task<> load() {
        QPointer<ServerNotifyDialog> self(this);
        auto task = container().read(serverNotifySettingsControllerProvider.notifier()).load(serverId_);
        const bool ok = co_await std::move(task);
        if (!self) co_return;
        loadFailed_ = !ok;
        refresh();
    }

    void change(std::optional<bool> mute, std::optional<bool> everyone, std::optional<bool> roles) {
        if (busy_) return;
        state::spawnFor(this)(run(mute, everyone, roles), QStringLiteral("serverNotify change"));
    }

    QCoro::Task<> run(std::optional<bool> mute, std::optional<bool> everyone, std::optional<bool> roles) {
        busy_ = true;
        error_text_.clear();
        refresh();
        // The dialog waits for its own change: the wait ends when the dialog closes.
        const state::Owner owner(this);
        state::ProviderContainer& c = container();
        try {
            if (mute) {
                auto& mutes = c.read(conversations::mutesControllerProvider.notifier());
                auto task = state::owned(
                    owner, *mute
                               ? mutes.muteSource(contracts::MuteSourceType::server, serverId_, std::nullopt)
                               : mutes.unmuteSource(contracts::MuteSourceType::server, serverId_));
                co_await task;
            } else {
                auto task = state::owned(owner, c.read(serverNotifySettingsControllerProvider.notifier())
                                                    .set(serverId_, everyone, roles));
                co_await task;
            }
        } catch (const std::exception& e) {
            logging::AppLogger::root().warning(QStringLiteral("serverNotify set.error: ") +
                                               QString::fromUtf8(e.what()));
            error_text_ = tr().t(i18n::trKey("server.notify.saveFailed"));
        }
        busy_ = false;
        refresh();
    }

    QString serverId_;
    QVBoxLayout* column_;
    QWidget* cardsHost_;
    QVBoxLayout* cardsLayout_;
    SwitchRow* everyone_;
    SwitchRow* roles_;
    ui::TextBox* error_;
    bool busy_ = false;
    bool loadFailed_ = false;
    QString error_text_;
};

}  // namespace

ui::Layer* showServerNotifyDialog(QWidget* context, QString serverId) {
    return openDialog(context, 480, [context, serverId](ui::Layer& modal) -> QWidget* {
        return new ServerNotifyDialog(context, modal, serverId);
    });
}

}  // namespace talemo::servers::dialogs
