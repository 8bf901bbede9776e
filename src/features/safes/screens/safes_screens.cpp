#include "features/safes/screens/safes_screens.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "core/i18n/translator.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/friends/safes_controller.h"
#include "features/safes/safe_keyring.h"
#include "features/safes/screens/safe_forms.h"
#include "features/shell/shell_slots.h"
#include "features/view/view_controller.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/env.h"

namespace talemo::safes {

SafeCenter::SafeCenter(QString conversationId, QWidget* parent)
    : Screen(parent), id_(std::move(conversationId)) {
    setObjectName(QStringLiteral("safe-center:") + id_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    watch(friends::safesProvider);
    watch(safeKeyringProvider);
    refresh();
}

void SafeCenter::refresh() {
    const auto safe = read(friends::safesProvider.notifier()).find(id_);
    const bool open = read(safeKeyringProvider).isOpen(id_);
    if (shownOpen_ == open && body_) return;
    shownOpen_ = open;
    if (body_) body_->deleteLater();
    auto* column = static_cast<QVBoxLayout*>(layout());
    if (open) {
        shell::ShellSlotArgs args;
        args.conversationId = id_;
        body_ = shell::makeShellSlot(shell::ShellSlot::dmChatArea, container(), args, this);
        column->addWidget(body_, 1);
        return;
    }
    const auto& tr = *ui::envOf(this).translator();
    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("safe-locked"));
    auto* locked = new QVBoxLayout(body_);
    locked->setAlignment(Qt::AlignCenter);
    locked->setSpacing(14);
    auto* icon = new ui::AppIcon(ui::AppIconName::lockKey, 40);
    icon->setInk(ui::Ink::n300);
    icon->setFixedSize(40, 40);
    locked->addWidget(icon, 0, Qt::AlignHCenter);
    auto* title = new QLabel(safe && safe->title ? *safe->title : QString());
    title->setObjectName(QStringLiteral("safe-locked-title"));
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    title->setFont(font);
    locked->addWidget(title, 0, Qt::AlignHCenter);
    auto* state = new QLabel(tr.t("safe.state.locked"));
    locked->addWidget(state, 0, Qt::AlignHCenter);
    if (safe) locked->addWidget(new SafeUnlockForm(*safe, body_), 0, Qt::AlignHCenter);
    column->addWidget(body_, 1);
}

namespace {

QCoro::Task<> newSafeTask(QPointer<QWidget> from, state::ProviderContainer* graph) {
    auto form = showNewSafe(from);
    const auto made = co_await std::move(form);
    if (!made || !from) co_return;
    graph->read(view::viewControllerProvider.notifier()).selectDm(made->conversationId);
}

}  // namespace

void registerSafesScreens() {
    shell::setShellSlotMaker(shell::ShellSlot::safeCenter,
                             [](state::ProviderContainer&, const shell::ShellSlotArgs& args,
                                QWidget* parent) -> QWidget* { return new SafeCenter(args.id, parent); });
    shell::setShellOpener(shell::ShellOpener::newSafe,
                          [](state::ProviderContainer& graph, QWidget* from, const shell::ShellSlotArgs&) {
                              if (from) state::spawn(newSafeTask(from, &graph), QStringLiteral("safe new"));
                          });
}

}  // namespace talemo::safes
