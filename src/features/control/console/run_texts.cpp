#include "features/control/console/run_texts.h"

#include <algorithm>

#include "core/i18n/translator.h"
#include "core/json/instant.h"
#include "features/control/run_triggers.h"

namespace talemo::control {

QString consoleRunTook(const i18n::Translator& tr, std::int64_t ms) {
    ms = std::max<std::int64_t>(0, ms);
    if (ms >= 60000) {
        const std::int64_t s = ms / 1000;
        return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    }
    const QString mark = tr.t("control.feed.decimal");
    QString n;
    if (ms >= 10000) {
        n = QString::number(ms / 1000) + mark + QString::number((ms % 1000) / 100);
    } else {
        n = QString::number(ms / 1000) + mark +
            QStringLiteral("%1").arg((ms % 1000) / 10, 2, 10, QLatin1Char('0'));
    }
    return tr.t("control.feed.seconds", {{QStringLiteral("n"), n}});
}

QString consoleRunBy(const i18n::Translator& tr, const QString& trigger, const QString& actor) {
    if ((trigger == u"webhook" || trigger == u"call") && !actor.isEmpty()) return actor;
    QStringList parts;
    if (const char* key = runTriggerKey(trigger)) parts << tr.t(key);
    if (!actor.isEmpty()) parts << actor;
    return parts.join(QStringLiteral(" · "));
}

ui::AppIconName consoleRunIcon(const QString& trigger) {
    if (trigger == u"manual" || trigger == u"node") return ui::AppIconName::play;
    if (trigger.isEmpty()) return ui::AppIconName::flowArrow;
    return controlEventIcon(QStringLiteral("on_") + trigger);
}

std::int64_t runClockSeconds(std::int64_t fromMs, std::int64_t nowMs) {
    const std::int64_t diff = nowMs - fromMs;
    // A start in the future (clock skew) reads 0, never a negative time.
    if (diff <= 0) return 0;
    return std::min<std::int64_t>(diff / 1000, 359999);
}

QString runClockText(std::int64_t seconds) {
    seconds = std::clamp<std::int64_t>(seconds, 0, 359999);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

std::optional<std::int64_t> instantMs(const QString& iso) {
    const auto at = json::Instant::tryParse(iso);
    if (!at) return std::nullopt;
    return at->millisecondsSinceEpoch();
}

}  // namespace talemo::control
