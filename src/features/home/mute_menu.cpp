#include "features/home/mute_menu.h"

#include <QDateTime>
#include <QPointer>
#include <memory>

#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/platform/window_state.h"
#include "core/state/clock.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/conversations/mutes/mute_terms.h"
#include "features/conversations/mutes/mutes_controller.h"
#include "features/home/home_sidebar_metrics.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"

namespace talemo::home {

namespace {

using contracts::MuteSourceType;

using MuteRun = ui::MenuRowsBusy;

QCoro::Task<> runMuteChange(conversations::MutesController* mutes, QPointer<ui::Layer> layer,
                            std::shared_ptr<MuteRun> run, MuteSourceType type, QString sourceId, bool mute,
                            std::optional<QString> until) {
    const state::Owner owner(mutes->aliveToken());
    try {
        if (mute) {
            auto call = state::owned(owner, mutes->muteSource(type, sourceId, until));
            co_await call;
        } else {
            auto call = state::owned(owner, mutes->unmuteSource(type, sourceId));
            co_await call;
        }
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        logging::AppLogger::root().warning(QStringLiteral("mute action.error: ") +
                                           state::errorText(std::current_exception()));
        run->setBusy(false);
        co_return;
    }
    if (layer) layer->close();
}

// Mutes (`mute`, for `seconds` or without end) or unmutes the source from an open menu.
void startMuteChange(QPointer<QWidget> where, ui::Layer* menu, const std::shared_ptr<MuteRun>& run,
                     MuteSourceType type, const QString& sourceId, bool mute,
                     std::optional<std::int64_t> seconds) {
    if (run->busy || !where) return;
    state::ProviderContainer* container = ui::envOf(where).container();
    if (!container) return;
    std::optional<QString> until;
    if (mute && seconds) {
        const auto now = QDateTime::fromMSecsSinceEpoch(ui::kitClock().wallNowMs(), Qt::UTC);
        until = conversations::muteEnd(now, *seconds);
    }
    run->setBusy(true);
    auto& mutes = container->read(conversations::mutesControllerProvider.notifier());
    state::spawnFor(mutes.aliveToken())(
        runMuteChange(&mutes, QPointer<ui::Layer>(menu), run, type, sourceId, mute, std::move(until)),
        mute ? QStringLiteral("mute") : QStringLiteral("unmute"));
}

// The five terms and "forever", keyed "mute-term:" and the term's key.
void addTermRows(std::vector<QWidget*>& out, QPointer<QWidget> where, ui::Layer& menu,
                 const std::shared_ptr<MuteRun>& run, MuteSourceType type, const QString& sourceId) {
    const ui::Env& env = ui::envOf(where);
    ui::Layer* layer = &menu;
    const auto term = [&](const QString& label, const QString& key, std::optional<std::int64_t> seconds) {
        ui::MenuItem item;
        item.label = label;
        item.key = key;
        item.onTap = [where, layer, run, type, sourceId, seconds] {
            startMuteChange(where, layer, run, type, sourceId, true, seconds);
        };
        out.push_back(run->keep(ui::contextMenuItem(std::move(item))));
    };
    for (const conversations::MuteTerm& t : conversations::muteTerms())
        term(env.text(t.labelKey), QStringLiteral("mute-term:") + QLatin1String(t.key), t.seconds);
}

struct MuteMenuArgs {
    QPoint globalPos;
    QString name;
    QString sourceId;
    MuteSourceType type;
    std::optional<QRectF> anchorRect;
};

ui::Layer* openMuteMenu(QWidget* context, const MuteMenuArgs& args, bool termsOpen);

// Opens the menu again in the next turn (its rows change: the mute changed, or the phone's terms page).
void reopenLater(QPointer<QWidget> where, MuteMenuArgs args, bool termsOpen) {
    if (!where) return;
    QMetaObject::invokeMethod(
        where.data(),
        [where, args, termsOpen] {
            if (where) openMuteMenu(where, args, termsOpen);
        },
        Qt::QueuedConnection);
}

ui::Layer* openMuteMenu(QWidget* context, const MuteMenuArgs& args, bool termsOpen) {
    ui::MenuOptions options;
    if (args.anchorRect)
        options.anchorRect = *args.anchorRect;
    else
        options.globalPosition = QPointF(args.globalPos);
    options.width = HomeMenuMetrics::muteWidth;
    options.sheetTitle = args.name;
    QPointer<QWidget> where(context);
    const bool phone = platform::isMobileShell(context);
    auto run = std::make_shared<MuteRun>();
    auto shownMuted = std::make_shared<bool>(false);
    ui::MenuRows rows = [where, args, termsOpen, phone, run, shownMuted](ui::Layer& menu) {
        std::vector<QWidget*> out;
        if (!where || !ui::envOf(where).container()) return out;
        const ui::Env& env = ui::envOf(where);
        state::ProviderContainer* container = env.container();
        const bool muted =
            container->read(conversations::mutesControllerProvider).isSourceMuted(args.type, args.sourceId);
        *shownMuted = muted;
        ui::Layer* layer = &menu;
        if (!phone) {
            auto* header =
                new ui::TextBox(args.name, ui::TextStyle::of(HomeMenuMetrics::muteHeader, 800).lines(1));
            header->setObjectName(QStringLiteral("mute-menu:title"));
            header->setContentsMargins(HomeMenuMetrics::muteHeaderSide, HomeMenuMetrics::muteHeaderTopBottom,
                                       HomeMenuMetrics::muteHeaderSide, HomeMenuMetrics::muteHeaderTopBottom);
            out.push_back(header);
        }
        if (phone && termsOpen) {
            ui::MenuItem back;
            back.label = env.text(i18n::trKey("mute.muteNotifications"));
            back.icon = ui::AppIconName::caretLeft;
            back.key = QStringLiteral("mute-menu:back");
            back.onTap = [where, args] { reopenLater(where, args, false); };
            out.push_back(run->keep(ui::contextMenuItem(std::move(back))));
            out.push_back(ui::contextMenuSeparator());
            addTermRows(out, where, menu, run, args.type, args.sourceId);
            return out;
        }
        if (muted) {
            ui::MenuItem unmute;
            unmute.label = env.text(i18n::trKey("mute.unmute"));
            unmute.key = QStringLiteral("mute-menu:unmute");
            unmute.onTap = [where, layer, run, args] {
                startMuteChange(where, layer, run, args.type, args.sourceId, false, std::nullopt);
            };
            out.push_back(run->keep(ui::contextMenuItem(std::move(unmute))));
            return out;
        }
        if (phone) {
            ui::MenuItem open;
            open.label = env.text(i18n::trKey("mute.muteNotifications"));
            open.caret = true;
            open.key = QStringLiteral("mute-menu:terms");
            open.onTap = [where, args] { reopenLater(where, args, true); };
            out.push_back(run->keep(ui::contextMenuItem(std::move(open))));
            return out;
        }
        addTermRows(out, where, menu, run, args.type, args.sourceId);
        return out;
    };
    ui::Layer* layer = ui::openAdaptiveMenu(context, std::move(rows), options);
    if (!layer || !where || !ui::envOf(where).container()) return layer;
    // The mute changed elsewhere (another device) while the menu is open: show the other choice. The
    // phone's terms page stays as it is.
    if (!(phone && termsOpen)) {
        auto* watcher = new QObject(layer);
        auto sub = std::make_shared<state::ProviderSubscription>(ui::envOf(where).container()->listen(
            conversations::mutesControllerProvider,
            [where, args, shownMuted, layer = QPointer<ui::Layer>(layer), run](
                const conversations::MutesState*, const conversations::MutesState& s) {
                if (!layer || run->busy || s.isSourceMuted(args.type, args.sourceId) == *shownMuted) return;
                reopenLater(where, args, false);
            }));
        QObject::connect(watcher, &QObject::destroyed, [sub] { sub->close(); });
    }
    return layer;
}

}  // namespace

ui::MenuRows muteTermRows(QWidget* context, contracts::MuteSourceType type, QString sourceId) {
    QPointer<QWidget> where(context);
    return [where, type, sourceId](ui::Layer& menu) {
        std::vector<QWidget*> out;
        if (!where || !ui::envOf(where).container()) return out;
        addTermRows(out, where, menu, std::make_shared<MuteRun>(), type, sourceId);
        return out;
    };
}

ui::Layer* showMuteMenu(QWidget* context, QPoint globalPos, const QString& name, QString sourceId,
                        contracts::MuteSourceType type, std::optional<QRectF> anchorRect) {
    return openMuteMenu(context, MuteMenuArgs{globalPos, name, std::move(sourceId), type, anchorRect}, false);
}

}  // namespace talemo::home
