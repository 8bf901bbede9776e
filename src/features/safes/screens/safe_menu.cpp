#include "features/safes/screens/safe_menu.h"

#include <QPointer>

#include "core/logging/app_logger.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/folders/refusals/refusal_explainers.h"
#include "features/safes/safes_controller.h"
#include "features/safes/screens/safe_forms.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/env.h"

namespace talemo::safes {

using contracts::DmPayload;

namespace {

QCoro::Task<> pinSafe(state::ProviderContainer* container, QString id, bool pin) {
    const auto explain = folders::PinLimitExplainer::of(*container);
    auto& controller = container->read(safesProvider.notifier());
    try {
        auto change = pin ? controller.pinSafe(id) : controller.unpinSafe(id);
        co_await change;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        const auto failure = std::current_exception();
        if (explain(failure)) co_return;
        logging::AppLogger::root().warning(QStringLiteral("safe.pin.error: ") + state::errorText(failure));
    }
}

}  // namespace

ui::Layer* showSafeContextMenu(QWidget* context, const DmPayload& safe, std::optional<QPoint> globalPosition,
                               std::optional<QRectF> anchorRect, bool header) {
    auto* container = ui::envOf(context).container();
    if (!container) return nullptr;
    QPointer<QWidget> where(context);
    ui::MenuRows rows = [where, container, safe, header](ui::Layer& menu) {
        std::vector<QWidget*> out;
        if (!where) return out;
        const ui::Env& env = ui::envOf(where);
        ui::Layer* layer = &menu;
        const bool pinned = safe.pinPosition.has_value();
        const QString id = safe.conversationId;
        ui::MenuItem pin;
        pin.label = env.text(pinned ? i18n::trKey("chat.action.unpin") : i18n::trKey("chat.action.pin"));
        pin.icon = pinned ? ui::AppIconName::pushPinSlash : ui::AppIconName::pin;
        pin.key = pinned ? QStringLiteral("safe-menu:unpin") : QStringLiteral("safe-menu:pin");
        pin.onTap = [layer, where, container, id, pinned] {
            layer->close();
            if (where && ui::envOf(where).container() == container) {
                const state::Owner owner(container->ownerToken());
                state::spawnFor(owner)(pinSafe(container, id, !pinned), QStringLiteral("safe pin"));
            }
        };
        if (!header) {
            out.push_back(ui::contextMenuItem(std::move(pin)));
            out.push_back(ui::contextMenuSeparator());
        }
        ui::MenuItem remove;
        remove.label = env.text(i18n::trKey("safe.delete"));
        remove.icon = ui::AppIconName::trash;
        remove.danger = true;
        remove.key = QStringLiteral("safe-menu:delete");
        remove.onTap = [layer, where, safe] {
            layer->close();
            if (where) {
                const state::Owner owner(where.data());
                state::spawnFor(owner)(safes::confirmDeleteSafe(where, safe), QStringLiteral("safe delete"));
            }
        };
        out.push_back(ui::contextMenuItem(std::move(remove)));
        out.front()->setProperty("menuColumnKey", QStringLiteral("safe-menu:") + id);
        return out;
    };
    ui::MenuOptions options;
    if (anchorRect) options.anchorRect = *anchorRect;
    if (globalPosition) options.globalPosition = QPointF(*globalPosition);
    options.width = 240;
    options.sheetTitle = safe.title.value_or(QString());
    return ui::openAdaptiveMenu(context, std::move(rows), options);
}

}  // namespace talemo::safes
