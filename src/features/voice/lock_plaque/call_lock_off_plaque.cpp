#include "features/voice/lock_plaque/call_lock_off_plaque.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/voice/lock_plaque/call_lock_off_plaque_metrics.h"
#include "features/voice/ui_state/call_kit.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::voice {

bool callLockOffShown(const std::optional<CallLockScreenStatus>& status) {
    return status && !status->allowed;
}

QString callLockOffBodyKey(const CallLockScreenStatus& status) {
    // A phone with its own lock-screen permission that is not granted yet gets the text naming it.
    if (status.vendorPermission && (!status.vendorShowOnLock || !status.vendorPopups))
        return i18n::trKey("calls.lockOff.bodyXiaomi");
    return i18n::trKey("calls.lockOff.body");
}

CallLockOffPlaque::CallLockOffPlaque(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("notifications-call-lock-off"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(CallLockOffPlaqueMetrics::insetX, CallLockOffPlaqueMetrics::insetY,
                            CallLockOffPlaqueMetrics::insetX, CallLockOffPlaqueMetrics::insetY);
    row->setSpacing(CallLockOffPlaqueMetrics::spacing);
    auto* icon =
        new ui::AppIcon(ui::AppIconName::phoneCallFill, CallLockOffPlaqueMetrics::icon, std::nullopt, this);
    icon->setFixedSize(CallLockOffPlaqueMetrics::icon, CallLockOffPlaqueMetrics::icon);
    icon->setInk(ui::Ink::accent);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(CallLockOffPlaqueMetrics::textSpacing);
    title_ = new ui::TextBox(
        {}, ui::TextStyle::of(CallLockOffPlaqueMetrics::titleText, CallLockOffPlaqueMetrics::titleWeight)
                .ink(ui::Ink::text)
                .lines(2));
    title_->setObjectName(QStringLiteral("notifications-call-lock-off-title"));
    body_ = new ui::TextBox(
        {}, ui::TextStyle::of(CallLockOffPlaqueMetrics::bodyText).ink(ui::Ink::n300).lines(4));
    body_->setObjectName(QStringLiteral("notifications-call-lock-off-body"));
    column->addWidget(title_);
    column->addWidget(body_);
    ui::AppButton::Options options;
    options.kind = ui::AppButtonKind::primary;
    options.size = ui::AppButtonSize::compact;
    auto* graph = &container();
    open_ = new ui::AppButton(
        {},
        [graph] {
            const state::Owner owner(graph->ownerToken());
            state::spawnFor(owner)(graph->read(callLockScreenProvider.notifier()).openSettings(),
                                   QStringLiteral("calls.lockOff.open"));
        },
        options);
    open_->setObjectName(QStringLiteral("notifications-call-lock-off-open"));
    column->addWidget(open_, 0, Qt::AlignLeft);
    row->addLayout(column, 1);
    watch(callLockScreenProvider);
    watch(i18n::translatorProvider);
    refresh();
}

void CallLockOffPlaque::refresh() {
    const auto status = read(callLockScreenProvider);
    setVisible(callLockOffShown(status));
    if (!status) return;
    const auto& tr = read(i18n::translatorProvider);
    title_->setText(tr.t("calls.lockOff.title"));
    body_->setText(tr.t(callLockOffBodyKey(*status)));
    open_->setLabel(tr.t("calls.lockOff.open"));
}

void CallLockOffPlaque::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& t = ui::tokensOf(this);
    p.setPen(QPen(t.divider, 1));
    p.setBrush(ui::blend(ui::tint(t.accent, 0.08), t.surface));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), CallLockOffPlaqueMetrics::radius,
                      CallLockOffPlaqueMetrics::radius);
}

}  // namespace talemo::voice
