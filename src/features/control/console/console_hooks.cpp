// The console's input row in its dock: what the console hands it from the control and the controllers.
#include <QClipboard>
#include <QCoroTask>
#include <QGuiApplication>
#include <QKeySequence>
#include <QPointer>
#include <QSet>
#include <QShortcut>
#include <QTimer>

#include "core/contracts/control/control_connections.h"
#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/platform/window_state.h"
#include "core/state/spawn.h"
#include "features/control/console/console_input.h"
#include "features/control/console/console_menus.h"
#include "features/control/console/feed_search.h"
#include "features/control/control_controller.h"
#include "features/control/control_scenarios/scenario_file.h"
#include "features/control/control_scenarios_controller.h"
#include "features/control/errors/control_error_text.h"
#include "features/control/feed_lines.h"
#include "features/control/screens/control_screen.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::control {

namespace {

QCoro::Task<> askCatalog(QPointer<ControlConsole> console, ControlScenariosController* scenarios) {
    auto catalog = scenarios->catalog();
    co_await std::move(catalog);
    if (console) console->markDirty();
}

}  // namespace

void ControlConsole::syncInput(const contracts::ControlPayload& control) {
    QStringList kinds;
    std::vector<contracts::ControlConnectionPayload> connections;
    // A webhook only brings lines in: nothing is sent to it.
    for (const auto& c : contracts::orderedConnections(control)) {
        connections.push_back(c);
        if (c.kind != u"webhook" && !kinds.contains(c.kind)) kinds << c.kind;
    }
    const bool shows = control.can(u"control_console") && !kinds.isEmpty();
    if (!shows) {
        if (input_) {
            input_->hide();
            input_->deleteLater();
            input_ = nullptr;
        }
        return;
    }
    if (!input_) {
        input_ = new ConsoleInput(this, container(), dockColumn_);
        dockLayout_->addWidget(input_);
        const QString id = channelId_;
        ControlController* controller = &container().read(controlControllerProvider.notifier());
        input_->send = [controller, id](QString kind, QString text) {
            return controller->send(id, std::move(kind), std::move(text));
        };
    }
    if (!catalogAsked_) {
        catalogAsked_ = true;
        auto& scenarios = container().read(controlScenariosControllerProvider.notifier());
        state::spawn(askCatalog(QPointer<ControlConsole>(this), &scenarios),
                     QStringLiteral("control.catalog"));
    }
    const ControlState s = read(controlControllerProvider);
    const ControlScenariosState scenarios = read(controlScenariosControllerProvider);
    ConsoleInput::Inputs in;
    in.tr = read(i18n::translatorProvider);
    in.kinds = kinds;
    in.takes = control.enabled && !control.hold;
    in.connections = connections;
    in.sources.tr = in.tr;
    in.sources.history = s.historyOf(channelId_);
    if (control.quickCommands) in.sources.quick = control.quickCommands->toVector();
    for (const auto& c : connections)
        if (c.kind == u"rcon") {
            in.sources.commands = c.commands.toVector();
            if (scenarios.catalog) {
                // The catalog is held by the scenarios state for the life of the account.
                in.sources.catalog = scenarios.catalog;
                in.sources.game = scenarios.catalog->gameOf(&c);
                if (in.sources.game) in.gameTitle = in.sources.game->title;
            }
            break;
        }
    input_->setInputs(std::move(in));
    input_->placeHints();
}

// ---- search and download

void ControlConsole::installSearch() {
    search_ = std::make_unique<ConsoleSearchState>();
    auto* window = new ConsoleSearchWindow(this);
    window->hide();
    search_->window = window;
    window->onQuery = [this] { markDirty(); };
    window->onNext = [this] { stepSearch(+1); };
    window->onPrevious = [this] { stepSearch(-1); };
    window->onClose = [this] { closeSearch(); };
    window->onOnly = [this] {
        search_->only = !search_->only;
        markDirty();
    };
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_F), QKeySequence(Qt::META | Qt::Key_F)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(shortcut, &QShortcut::activated, this, [this] { openSearch(); });
    }
    handle_->openSearch = [this] { openSearch(); };
    handle_->downloadShown = [this] { downloadShown(); };
}

void ControlConsole::openSearch() {
    if (platform::isMobileShell(this)) return;
    search_->open = true;
    search_->window->show();
    placeOverlay();
    search_->window->field()->setFocus(Qt::ShortcutFocusReason);
    search_->window->field()->selectAll();
    markDirty();
}

void ControlConsole::closeSearch() {
    search_->open = false;
    search_->only = false;
    search_->match.reset();
    search_->matchQuery.clear();
    search_->matches.clear();
    search_->window->field()->clear();
    search_->window->hide();
    toNewest();
    if (input_) input_->focusInput();
    markDirty();
}

void ControlConsole::stepSearch(int step) {
    const auto next = stepMatch(search_->matches, search_->match, step);
    if (!next) return;
    search_->match = next;
    markDirty();
    revealMatch(6);
}

void ControlConsole::applySearch() {
    if (!search_) return;
    search_->index.keepOnly(lines_);
    const QString query = search_->open ? search_->window->field()->text() : QString();
    if (query.trimmed().isEmpty()) {
        search_->matches.clear();
        search_->match.reset();
        search_->matchQuery = query;
    } else {
        search_->matches = search_->index.matches(shown_, query);
        const MatchChoice choice = chooseMatch(search_->matches, search_->match, search_->matchQuery, query);
        search_->match = choice.match;
        search_->matchQuery = query;
        if (search_->only) {
            QSet<QString> ids(search_->matches.begin(), search_->matches.end());
            std::vector<contracts::ControlFeedLine> only;
            for (const auto& l : shown_)
                if (ids.contains(l.id)) only.push_back(l);
            shown_ = std::move(only);
        }
        if (choice.changed) QTimer::singleShot(0, this, [this] { revealMatch(6); });
    }
    if (search_->open) {
        const i18n::Translator tr = read(i18n::translatorProvider);
        search_->window->set(tr, searchCountText(tr, query, search_->matches, search_->match), search_->only,
                             !search_->matches.empty());
    }
}

void ControlConsole::revealMatch(int tries) {
    if (!search_ || !search_->open || !search_->match || platform::isMobileShell(this)) return;
    const QString id = *search_->match;
    std::optional<contracts::ControlFeedLine> line;
    for (const auto& l : shown_)
        if (l.id == id) line = l;
    if (!line) return;
    // A folded answer that holds the match opens (JSON, or more lines than a fold shows).
    const QString text = feedShownText(*line);
    const bool folded = feedJsonValue(text) != nullptr || feedLines(text)->count() > 12;
    bool opened = false;
    if (folded && !open_.count(id)) {
        open_[id] = FeedOpen{};
        opened = true;
    }
    if (opened || atEnd_) {
        if (atEnd_) {
            atEnd_ = false;
            unseenFrom_ = newestId_;
            list_->setStickToBottom(false);
        }
        rebuildItems();
    }
    // The row: the line's head, or its run's head for a run's start or end line.
    QString key = QStringLiteral("control-feed-head:") + id;
    if (line->run && line->mark) key = QStringLiteral("control-feed-run-probe:") + *line->run;
    if (!source_->indexOf(key)) {
        for (std::size_t i = 0; i < source_->keys.size(); ++i)
            if (source_->keys[i].endsWith(u':' + id)) {
                key = source_->keys[i];
                break;
            }
    }
    if (!source_->indexOf(key)) return;
    list_->scrollTo(key, -static_cast<int>(list_->viewport()->height() * 0.3));
    if (opened && tries > 1) QTimer::singleShot(0, this, [this, tries] { revealMatch(tries - 1); });
}

void ControlConsole::downloadShown() {
    if (shown_.empty()) return;
    const QString name = QStringLiteral("control-") + (channelName_.isEmpty() ? channelId_ : channelName_) +
                         QStringLiteral(".txt");
    const QString text = feedAsText(shown_);
    ui::StatusToasts* toasts = &container().read(ui::statusToastsProvider.notifier());
    const i18n::Translator tr = read(i18n::translatorProvider);
    auto save = [](QString name, QString text, ui::StatusToasts* toasts,
                   i18n::Translator tr) -> QCoro::Task<> {
        try {
            auto saving = saveScenarioFile(name, text, QStringLiteral("text/plain"));
            co_await std::move(saving);
        } catch (const std::exception& e) {
            // A failed write is told, with its reason.
            toasts->show(
                tr.t("control.feed.saveFailed", {{QStringLiteral("reason"), QString::fromUtf8(e.what())}}));
        }
    };
    state::spawn(save(name, text, toasts, tr), QStringLiteral("control.feed.download"));
}

// ---- menus

namespace {

void copyText(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

QCoro::Task<> stopRunOf(ControlScenariosController* scenarios, ui::StatusToasts* toasts, i18n::Translator tr,
                        QString channelId, QString runId, QString scenarioId) {
    try {
        auto stopping = scenarios->stopRun(channelId, runId, scenarioId);
        co_await std::move(stopping);
    } catch (...) {
        toasts->show(controlErrorText(tr, std::current_exception()));
    }
}

}  // namespace

bool ControlConsole::openFeedMenu(QPoint viewportPos) {
    const auto key = list_->keyAt(viewportPos);
    if (!key) return false;
    const auto i = source_->indexOf(*key);
    if (!i) return false;
    const FeedItem* item = &source_->items[*i];
    if (const auto* in = item->as<FeedInRun>()) item = in->item.get();
    if (!item) return false;
    const ControlState s = read(controlControllerProvider);
    const contracts::ControlPayload* control = s.of(channelId_);
    if (!control) return false;
    const i18n::Translator tr = read(i18n::translatorProvider);
    ui::MenuOptions options;
    options.width = 220;
    const QPoint global = list_->viewport()->mapToGlobal(viewportPos);
    options.anchorRect = QRectF(global, QSizeF(1, 1));
    if (const auto* run = item->as<FeedRunItem>()) {
        if (!run->run) return false;
        const FeedRun r = *run->run;
        QStringList texts;
        for (const auto& l : r.lines) texts << l.text;
        const QString text = texts.join(u'\n');
        // Stoppable: the feed knows no outcome yet and the scenario's last run is this one, running.
        bool stoppable = false;
        const ControlScenariosState scenarios = read(controlScenariosControllerProvider);
        const net::GatewayConnectionState gateway = read(net::gatewayConnectionProvider);
        if (!r.status && r.scenarioId && gateway.features.contains(QStringLiteral("controlRunStop")))
            for (const auto& sc : scenarios.of(channelId_))
                if (sc.id == *r.scenarioId && sc.lastRun && sc.lastRun->runId == r.id &&
                    sc.lastRun->status == u"running" && control->readsScenarios())
                    stoppable = true;
        ControlScenariosController* controller =
            &container().read(controlScenariosControllerProvider.notifier());
        ui::StatusToasts* toasts = &container().read(ui::statusToastsProvider.notifier());
        const QString channelId = channelId_;
        ui::openAdaptiveMenu(
            this,
            [=](ui::Layer& menu) {
                ui::Layer* layer = &menu;
                std::vector<QWidget*> rows;
                rows.push_back(ui::contextMenuItem({.label = tr.t("control.feed.copy"),
                                                    .onTap =
                                                        [layer, text] {
                                                            layer->close();
                                                            copyText(text);
                                                        },
                                                    .icon = ui::AppIconName::copy,
                                                    .key = QStringLiteral("control-feed-menu:copy")}));
                if (stoppable)
                    rows.push_back(ui::contextMenuItem({.label = tr.t("control.running.stop"),
                                                        .onTap =
                                                            [=] {
                                                                layer->close();
                                                                state::spawn(
                                                                    stopRunOf(controller, toasts, tr,
                                                                              channelId, r.id, *r.scenarioId),
                                                                    QStringLiteral("control.run.stop"));
                                                            },
                                                        .icon = ui::AppIconName::stopFill,
                                                        .key = QStringLiteral("control-feed-menu:stop")}));
                return rows;
            },
            options);
        return true;
    }
    std::optional<contracts::ControlFeedLine> line;
    if (const auto* l = item->as<FeedLineItem>()) line = l->line;
    if (const auto* f = item->as<FeedFoot>()) line = f->line;
    if (const auto* c = item->as<FeedChunk>()) line = c->line;
    if (!line) return false;
    const LineMenuEntries entries = lineMenuEntries(*line, *control, false);
    QPointer<ConsoleInput> input(input_);
    const contracts::ControlFeedLine l = *line;
    ui::openAdaptiveMenu(
        this,
        [=](ui::Layer& menu) {
            ui::Layer* layer = &menu;
            std::vector<QWidget*> rows;
            rows.push_back(ui::contextMenuItem({.label = tr.t("control.feed.copy"),
                                                .onTap =
                                                    [layer, l] {
                                                        layer->close();
                                                        copyText(l.text);
                                                    },
                                                .icon = ui::AppIconName::copy,
                                                .key = QStringLiteral("control-feed-menu:copy")}));
            if (entries.repeat)
                rows.push_back(ui::contextMenuItem({.label = tr.t("control.feed.repeat"),
                                                    .onTap =
                                                        [layer, input, l] {
                                                            layer->close();
                                                            if (input) input->repeat(l.kind, l.text);
                                                        },
                                                    .icon = ui::AppIconName::arrowsClockwise,
                                                    .key = QStringLiteral("control-feed-menu:repeat")}));
            if (entries.toField)
                rows.push_back(ui::contextMenuItem({.label = tr.t("control.feed.toField"),
                                                    .onTap =
                                                        [layer, input, l] {
                                                            layer->close();
                                                            if (input) input->putIntoField(l.kind, l.text);
                                                        },
                                                    .icon = ui::AppIconName::pencilSimple,
                                                    .key = QStringLiteral("control-feed-menu:field")}));
            return rows;
        },
        options);
    return true;
}

}  // namespace talemo::control
