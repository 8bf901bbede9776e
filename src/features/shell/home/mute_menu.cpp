#include "features/shell/home/mute_menu.h"

#include <QDateTime>
#include <QPointer>

#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/rest/error_text.h"
#include "core/state/clock.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/mutes/mute_terms.h"
#include "features/mutes/mutes_controller.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::home {

namespace {

QCoro::Task<> muteFor(QPointer<QWidget> context, state::ProviderContainer* container,
                      contracts::MuteSourceType type, QString sourceId, std::optional<QString> until) {
    auto& mutes = container->read(mutes::mutesControllerProvider.notifier());
    auto toasts = container->read(ui::statusToastsProvider.notifier()).aliveToken();
    auto& toaster = container->read(ui::statusToastsProvider.notifier());
    const QString failedText = ui::envOf(context).text(i18n::trKey("mute.failed"));
    try {
        auto mute = mutes.muteSource(type, sourceId, until);
        co_await mute;
    } catch (...) {
        logging::AppLogger::root().warning(QStringLiteral("mute action.error: ") +
                                           net::errorText(std::current_exception()));
        if (toasts) toaster.show(failedText);
    }
}

QCoro::Task<> unmuteSource(QPointer<QWidget> context, state::ProviderContainer* container,
                           contracts::MuteSourceType type, QString sourceId) {
    auto& mutes = container->read(mutes::mutesControllerProvider.notifier());
    auto toasts = container->read(ui::statusToastsProvider.notifier()).aliveToken();
    auto& toaster = container->read(ui::statusToastsProvider.notifier());
    const QString failedText = ui::envOf(context).text(i18n::trKey("mute.failed"));
    try {
        auto unmute = mutes.unmuteSource(type, sourceId);
        co_await unmute;
    } catch (...) {
        logging::AppLogger::root().warning(QStringLiteral("mute action.error: ") +
                                           net::errorText(std::current_exception()));
        if (toasts) toaster.show(failedText);
    }
}

}  // namespace

ui::MenuRows muteTermRows(QWidget* context, contracts::MuteSourceType type, QString sourceId) {
    QPointer<QWidget> where(context);
    return [where, type, sourceId](ui::Layer& menu) {
        std::vector<QWidget*> out;
        if (!where || !ui::envOf(where).container()) return out;
        const ui::Env& env = ui::envOf(where);
        state::ProviderContainer* container = env.container();
        ui::Layer* layer = &menu;
        const auto term = [&](const QString& label, const QString& key, std::optional<std::int64_t> seconds) {
            ui::MenuItem item;
            item.label = label;
            item.key = key;
            item.onTap = [where, layer, container, type, sourceId, seconds] {
                layer->close();
                if (!where || ui::envOf(where).container() != container) return;
                std::optional<QString> until;
                if (seconds) {
                    const auto now = QDateTime::fromMSecsSinceEpoch(ui::kitClock().wallNowMs(), Qt::UTC);
                    until = mutes::muteEnd(now, *seconds);
                }
                state::spawn(muteFor(where, container, type, sourceId, until), QStringLiteral("mute"));
            };
            out.push_back(ui::contextMenuItem(std::move(item)));
        };
        for (const mutes::MuteTerm& t : mutes::muteTerms()) {
            term(env.text(t.labelKey), QStringLiteral("mute-duration:") + QLatin1String(t.key), t.seconds);
        }
        term(env.text(i18n::trKey("mute.duration.forever")), QStringLiteral("mute-duration:forever"),
             std::nullopt);
        return out;
    };
}

ui::Layer* showMuteMenu(QWidget* context, QPoint globalPos, const QString& name, QString sourceId,
                        contracts::MuteSourceType type) {
    ui::MenuOptions options;
    options.globalPosition = QPointF(globalPos);
    options.width = 260;
    options.sheetTitle = name;
    QPointer<QWidget> where(context);
    ui::MenuRows terms = muteTermRows(context, type, sourceId);
    // The source's name above; a muted source offers only to unmute it, another the mute terms.
    ui::MenuRows rows = [where, name, type, sourceId, terms](ui::Layer& menu) {
        std::vector<QWidget*> out;
        if (!where || !ui::envOf(where).container()) return out;
        state::ProviderContainer* container = ui::envOf(where).container();
        auto* header = new ui::TextBox(name, ui::TextStyle::of(14, 800).lines(1));
        header->setObjectName(QStringLiteral("mute-menu:title"));
        header->setContentsMargins(10, 6, 10, 6);
        out.push_back(header);
        if (!container->read(mutes::mutesControllerProvider).isSourceMuted(type, sourceId)) {
            for (QWidget* row : terms(menu)) out.push_back(row);
            return out;
        }
        ui::Layer* layer = &menu;
        ui::MenuItem unmute;
        unmute.label = ui::envOf(where).text(i18n::trKey("mute.unmute"));
        unmute.key = QStringLiteral("mute-menu:unmute");
        unmute.onTap = [where, layer, container, type, sourceId] {
            layer->close();
            if (!where || ui::envOf(where).container() != container) return;
            state::spawn(unmuteSource(where, container, type, sourceId), QStringLiteral("unmute"));
        };
        out.push_back(ui::contextMenuItem(std::move(unmute)));
        return out;
    };
    return ui::openAdaptiveMenu(context, std::move(rows), options);
}

}  // namespace talemo::home
