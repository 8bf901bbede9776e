#include "app/ui_scale_scope.h"

#include <QEvent>
#include <QVBoxLayout>

#include "core/state/provider_container.h"
#include "features/preferences/settings_controller.h"
#include "shared/widgets/ui_scale.h"

namespace talemo::app {

UiScaleScope::UiScaleScope(state::ProviderContainer& graph, QWidget* child) : graph_(graph) {
    setObjectName(QStringLiteral("UiScale"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(child);
    scale_ = graph_.listen(state::select(preferences::settingsControllerProvider,
                                         [](const preferences::SettingsState& s) { return s.uiScale; }),
                           [this](const double*, const double&) { apply(); });
}

UiScaleScope::~UiScaleScope() {
    scale_.close();
}

bool UiScaleScope::event(QEvent* event) {
    // Shown in its window (first, or again after an account switch): its account's scale holds there.
    if (event->type() == QEvent::Show) apply();
    return QWidget::event(event);
}

void UiScaleScope::apply() {
    // A view on its way out (hidden until it is deleted) no longer speaks for the window.
    if (!isVisible()) return;
    ui::UiScale::setKeepingWindow(graph_.read(preferences::settingsControllerProvider).uiScale, window());
}

}  // namespace talemo::app
