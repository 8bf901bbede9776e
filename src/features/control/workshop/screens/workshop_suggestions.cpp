#include "features/control/workshop/screens/workshop_suggestions.h"

#include <QPointer>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/state/microtask.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/control/workshop/screens/workshop_install_dialog.h"
#include "features/control/workshop/screens/workshop_screen.h"
#include "features/control/workshop/screens/workshop_widgets.h"
#include "features/control/workshop/workshop_controller.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::control {

WorkshopSuggestions::WorkshopSuggestions(QString channelId, bool canManage, QWidget* parent)
    : Screen(parent), channelId_(std::move(channelId)), canManage_(canManage) {
    setObjectName(QStringLiteral("control-workshop-suggestions"));
    hide();
    bindWhenPlaced();
}

WorkshopSuggestions::~WorkshopSuggestions() {
    *alive_ = false;
}

void WorkshopSuggestions::bind() {
    watch(i18n::translatorProvider);
    std::weak_ptr<bool> alive = alive_;
    QPointer<WorkshopSuggestions> self(this);
    // Loaded once the strip stands; a failure leaves it empty.
    state::scheduleMicrotask([self, alive] {
        if (!self || alive.expired()) return;
        auto& workshop = self->container().read(workshopControllerProvider.notifier());
        {
            const state::Owner owner(self);
            state::spawnFor(owner)(
                [](QPointer<WorkshopSuggestions> self, WorkshopController* workshop, state::AliveToken live,
                   QString channelId) -> QCoro::Task<> {
                    json::List<contracts::WorkshopItemCard> cards;
                    try {
                        cards = co_await workshop->suggestions(channelId);
                    } catch (...) {
                    }
                    if (!self || !live) co_return;
                    self->cards_ = std::move(cards);
                    self->markDirty();
                }(self, &workshop, workshop.aliveToken(), self->channelId_),
                QStringLiteral("workshop suggestions"));
        }
    });
}

QCoro::Task<> WorkshopSuggestions::takeSuggestion(QPointer<WorkshopSuggestions> self, QString itemId) {
    auto& workshop = self->container().read(workshopControllerProvider.notifier());
    const state::AliveToken live = workshop.aliveToken();
    const i18n::Translator tr = self->read(i18n::translatorProvider);
    auto opening = workshop.open(itemId);
    const std::optional<contracts::WorkshopItemPage> page = co_await std::move(opening);
    if (!live || !self) co_return;
    if (!page) {
        ui::showStatusToast(self, tr.t("control.workshop.openFailed"));
        co_return;
    }
    auto shown = showWorkshopInstallDialog(self, self->channelId_,
                                           std::make_shared<const contracts::WorkshopItemPage>(*page));
    co_await std::move(shown);
}

void WorkshopSuggestions::refresh() {
    if (built_ || !cards_) return;
    built_ = true;
    if (cards_->empty() || !canManage_) {
        hide();
        return;
    }
    const i18n::Translator tr = read(i18n::translatorProvider);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(8);
    column->addWidget(
        new ui::TextBox(tr.t("control.workshop.suggest"),
                        ui::TextStyle::of(13, 600).ink(ui::Ink::n400).aligned(Qt::AlignHCenter)));
    QPointer<WorkshopSuggestions> self(this);
    for (const auto& card : *cards_) {
        const QString id = card.id;
        // The tile opens the package's page; its button installs it straight away.
        auto* take = makeWorkshopButton(
            QStringLiteral("control-workshop-suggest-take:") + id, tr.t("control.workshop.install.go"),
            [self, id] {
                if (self) {
                    const state::Owner owner(self);
                    state::spawnFor(owner)(takeSuggestion(self, id), QStringLiteral("workshop.suggestion"));
                }
            },
            ui::AppButtonKind::primary, ui::AppButtonSize::small, ui::AppIconName::downloadSimple);
        auto* tile = new WorkshopCardTile(
            tr, card,
            [self, id] {
                if (self) openWorkshop(self, self->channelId_, id);
            },
            take);
        tile->setObjectName(QStringLiteral("control-workshop-suggest:") + id);
        column->addWidget(tile);
    }
    show();
}

}  // namespace talemo::control
