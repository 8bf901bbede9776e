#include "features/control/editor/editor_chrome.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>

#include "core/i18n/translator.h"

namespace talemo::control {

QString pillLookText(PillLook look) {
    static const char* const names[] = {"saved", "unsaved", "readOnly"};
    return QStringLiteral("_PillLook.") + QLatin1String(names[static_cast<int>(look)]);
}

QString topLookText(TopLook look) {
    static const char* const names[] = {"outlined", "flat", "quiet", "primary", "dimmed"};
    return QStringLiteral("_TopLook.") + QLatin1String(names[static_cast<int>(look)]);
}

std::optional<StatePillChoice> statePillOf(bool readOnly, bool unsaved,
                                           std::optional<std::int64_t> savedAtMs) {
    if (readOnly) return StatePillChoice{PillLook::readOnly, i18n::trKey("control.editor.readOnly"), {}};
    if (unsaved) return StatePillChoice{PillLook::unsaved, i18n::trKey("control.editor.unsaved"), {}};
    if (savedAtMs) {
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(*savedAtMs).toLocalTime();
        return StatePillChoice{PillLook::saved, i18n::trKey("control.editor.saved"),
                               at.isValid() ? at.toString(QStringLiteral("HH:mm")) : QString()};
    }
    return std::nullopt;
}

qreal statePillWidth(PillLook look, qreal textWidth) {
    switch (look) {
        case PillLook::saved:
            return textWidth + 32;
        case PillLook::unsaved:
            return textWidth + 29;
        case PillLook::readOnly:
            return textWidth + 18;
    }
    return textWidth;
}

SaveButtonLook saveButtonOf(bool hasErrors, bool unsaved) {
    if (hasErrors) return {TopLook::dimmed, false, true};
    if (unsaved) return {TopLook::primary, true, false};
    return {TopLook::quiet, false, false};
}

const char* runTooltipKey(bool everSaved, bool enabled, bool unsaved) {
    if (!everSaved) return i18n::trKey("control.editor.run.unsaved");
    if (!enabled) return i18n::trKey("control.editor.run.off");
    if (unsaved) return i18n::trKey("control.editor.run.saved");
    return nullptr;
}

bool runEnabled(bool everSaved, bool enabled) {
    return everSaved && enabled;
}

int sidePanelWidth(bool left, qreal wanted, qreal bodyWidth, qreal otherWidth) {
    const qreal low = left ? 200 : 260;
    const qreal high = std::max(low, std::min<qreal>(left ? 560 : 720, bodyWidth - otherWidth - 360));
    return static_cast<int>(std::lround(std::clamp(wanted, low, high)));
}

int sidePanelDefault(bool left) {
    return left ? 240 : 300;
}

}  // namespace talemo::control
