// The console's input row in its dock: what the console hands it from the control and the controllers.
#include <QClipboard>
#include <QCoroTask>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/contracts/control/control_connections.h"
#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/platform/preferences.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/control/cards/card_editor_opener.h"
#include "features/control/console/console_input.h"
#include "features/control/console/console_menus.h"
#include "features/control/console/feed_search.h"
#include "features/control/console/pinned_answer.h"
#include "features/control/console/record_panel.h"
#include "features/control/console/tree_rows.h"
#include "features/control/control_controller.h"
#include "features/control/control_feed.h"
#include "features/control/control_scenarios/scenario_file.h"
#include "features/control/control_scenarios_controller.h"
#include "features/control/feed_lines.h"
#include "features/control/screens/console_source.h"
#include "features/control/screens/control_screen.h"
#include "features/control/screens/control_widgets.h"
#include "shared/error_texts/control_error_text.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/text.h"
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
        syncQuickChips({});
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
        state::spawnFor(this)(askCatalog(QPointer<ControlConsole>(this), &scenarios),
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
    const std::vector<contracts::ControlQuickCommand> quick = in.sources.quick;
    const bool takes = in.takes;
    input_->setInputs(std::move(in));
    input_->placeHints();
    syncQuickChips(platform::isMobileShell(this) && takes ? quick
                                                          : std::vector<contracts::ControlQuickCommand>{});
}

void ControlConsole::syncQuickChips(const std::vector<contracts::ControlQuickCommand>& quick) {
    // The phone's quick commands: a sideways row of chips above the input; a tap puts the command into the
    // input (nothing is sent) with the hint list closed for it.
    QString signature;
    for (const auto& q : quick) signature += q.label + u'\x1f' + q.command + u'\x1e';
    if (quickChips_ && signature == quickChipsSignature_) return;
    quickChipsSignature_ = signature;
    if (quickChips_) {
        quickChips_->hide();
        quickChips_->deleteLater();
        quickChips_ = nullptr;
    }
    if (quick.empty() || !input_) return;
    QHBoxLayout* row = nullptr;
    quickChips_ = makeChipStrip(dockColumn_, QStringLiteral("control-console-quick-chips"), 40,
                                QMargins(0, 4, 0, 4), row);
    QWidget* host = quickChips_->widget();
    for (std::size_t i = 0; i < quick.size(); ++i) {
        const contracts::ControlQuickCommand q = quick[i];
        auto* chip = new ui::ChromeButton(host);
        chip->setObjectName(QStringLiteral("control-console-quick-chip:%1").arg(i));
        chip->setFocusPolicy(Qt::NoFocus);
        chip->setRadius(16);
        chip->setFixedHeight(32);
        chip->setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.step(700)); });
        chip->contentLayout()->setContentsMargins(10, 0, 12, 0);
        chip->contentLayout()->setSpacing(5);
        chip->contentLayout()->addWidget(new ui::AppIcon(ui::AppIconName::lightning, 14), 0,
                                         Qt::AlignVCenter);
        chip->contentLayout()->addWidget(new ui::TextBox(q.label, ui::TextStyle::of(13, 500).lines(1)), 0,
                                         Qt::AlignVCenter);
        chip->setTooltip(q.command);
        chip->setAccessibleName(q.label);
        chip->setOnTap([this, command = q.command] {
            if (input_) input_->putIntoField(input_->model().kind, command);
        });
        row->addWidget(chip);
    }
    row->addStretch(1);
    dockLayout_->insertWidget(dockLayout_->indexOf(input_), quickChips_);
    quickChips_->show();
}

// ---- search and download

void ControlConsole::installSearch() {
    search_ = std::make_unique<ConsoleSearchState>();
    auto* window = new ConsoleSearchWindow(this);
    window->hide();
    search_->window = window;
    // A step and "only matches" change rows anywhere in the feed: they build every row. A query alone
    // lights rows again.
    window->onQuery = [this] {
        queryOnly_ = true;
        markDirty();
    };
    window->onNext = [this] { stepSearch(+1); };
    window->onPrevious = [this] { stepSearch(-1); };
    window->onClose = [this] { closeSearch(); };
    window->onOnly = [this] {
        search_->only = !search_->only;
        full_ = true;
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

void ControlConsole::buildPhoneSearch() {
    // A rounded bar: the search icon, the field, the found text and a close button.
    auto* row = new QHBoxLayout(phoneSearch_);
    row->setContentsMargins(12, 4, 12, 6);
    auto* bar = new ui::ChromeButton(phoneSearch_);
    bar->setFixedHeight(34);
    bar->setRadius(17);
    bar->setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.step(700)); });
    bar->contentLayout()->setContentsMargins(10, 0, 4, 0);
    bar->contentLayout()->setSpacing(6);
    bar->contentLayout()->addWidget(new ui::AppIcon(ui::AppIconName::search, 16), 0, Qt::AlignVCenter);
    phoneField_ = new QLineEdit(bar);
    phoneField_->setObjectName(QStringLiteral("control-feed-search-field"));
    phoneField_->setFrame(false);
    phoneField_->setAttribute(Qt::WA_MacShowFocusRect, false);
    bar->contentLayout()->addWidget(phoneField_, 1);
    phoneFound_ = new ui::TextBox({}, ui::TextStyle::of(12).lines(1).ink(ui::Ink::n400), bar);
    phoneFound_->setObjectName(QStringLiteral("control-feed-search-found"));
    bar->contentLayout()->addWidget(phoneFound_, 0, Qt::AlignVCenter);
    auto* close = new ui::ChromeButton(bar);
    close->setObjectName(QStringLiteral("control-feed-search-close"));
    close->setFixedSize(26, 26);
    close->setRadius(13);
    close->contentLayout()->setContentsMargins(0, 0, 0, 0);
    close->contentLayout()->addWidget(new ui::AppIcon(ui::AppIconName::x, 14), 0, Qt::AlignCenter);
    close->setOnTap([this] { closeSearch(); });
    bar->contentLayout()->addWidget(close, 0, Qt::AlignVCenter);
    row->addWidget(bar);
    // The bar's text is the search's query (the same as the desktop window's field).
    QObject::connect(phoneField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (search_ && search_->window->field()->text() != text) search_->window->field()->setText(text);
    });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), phoneField_);
    escape->setContext(Qt::WidgetShortcut);
    QObject::connect(escape, &QShortcut::activated, this, [this] { closeSearch(); });
}

void ControlConsole::syncPhoneTools(bool phone) {
    phoneTools_->setVisible(phone);
    if (!phone) {
        phoneSearch_->hide();
        return;
    }
    const i18n::Translator tr = read(i18n::translatorProvider);
    searchTool_->setTooltip(tr.t("control.feed.search"));
    searchTool_->setAccessibleName(tr.t("control.feed.search"));
    searchTool_->setOnTap([this] {
        if (search_ && search_->open) {
            closeSearch();
        } else {
            openSearch();
        }
    });
    downloadTool_->setTooltip(tr.t("control.feed.download"));
    downloadTool_->setAccessibleName(tr.t("control.feed.download"));
    // No lines shown: the tool is disabled.
    if (shown_.empty()) {
        downloadTool_->setOnTap({});
    } else {
        downloadTool_->setOnTap([this] { downloadShown(); });
    }
    const bool open = search_ && search_->open;
    phoneSearch_->setVisible(open);
    if (open && phoneField_) {
        phoneField_->setPlaceholderText(tr.t("control.feed.search.hint"));
        const bool query = !phoneField_->text().trimmed().isEmpty();
        const int n = static_cast<int>(shown_.size());
        phoneFound_->setText(query ? tr.plural("control.feed.search.found", n,
                                               {{QStringLiteral("n"), n}, {QStringLiteral("count"), n}})
                                   : QString());
        phoneFound_->setVisible(query);
    }
}

void ControlConsole::openSearch() {
    if (platform::isMobileShell(this)) {
        // The phone's bar under the tool row; the feed narrows to the matches.
        if (!phoneField_) buildPhoneSearch();
        search_->open = true;
        search_->only = true;
        phoneSearch_->show();
        phoneField_->setFocus(Qt::ShortcutFocusReason);
        full_ = true;
        markDirty();
        return;
    }
    search_->open = true;
    search_->window->show();
    placeOverlay();
    search_->window->field()->setFocus(Qt::ShortcutFocusReason);
    search_->window->field()->selectAll();
    full_ = true;
    markDirty();
}

void ControlConsole::closeSearch() {
    search_->open = false;
    search_->only = false;
    search_->match.reset();
    search_->matchQuery.clear();
    search_->matches.clear();
    search_->opened.clear();
    search_->window->field()->clear();
    search_->window->hide();
    if (phoneField_) phoneField_->clear();
    phoneSearch_->hide();
    search_->index = FeedSearchIndex{};
    toNewest();
    if (input_) input_->focusInput();
    full_ = true;
    markDirty();
}

void ControlConsole::stepSearch(int step) {
    const auto next = stepMatch(search_->matches, search_->match, step);
    if (!next) return;
    search_->match = next;
    full_ = true;
    markDirty();
    revealMatch(6);
}

bool ControlConsole::searching() const {
    return search_ && search_->open && !search_->window->field()->text().trimmed().isEmpty();
}

bool ControlConsole::applySearch(const std::vector<contracts::ControlFeedLine>& all,
                                 const std::vector<contracts::ControlFeedLine>& shown,
                                 std::vector<contracts::ControlFeedLine>& only) {
    if (!search_) return false;
    const QString query = search_->open ? search_->window->field()->text() : QString();
    bool narrowed = false;
    // Another query: what the search opened for the last one folds again.
    if (search_->open && query != search_->matchQuery) {
        for (const QString& id : search_->opened) open_.erase(id);
        search_->opened.clear();
    }
    if (query.trimmed().isEmpty()) {
        search_->matches.clear();
        search_->match.reset();
        search_->matchQuery = query;
    } else {
        search_->index.keepOnly(all);
        search_->matches = search_->index.matches(shown, query);
        const MatchChoice choice = chooseMatch(search_->matches, search_->match, search_->matchQuery, query);
        search_->match = choice.match;
        search_->matchQuery = query;
        if (search_->only) {
            QSet<QString> ids(search_->matches.begin(), search_->matches.end());
            only.clear();
            for (const auto& l : shown)
                if (ids.contains(l.id)) only.push_back(l);
            narrowed = true;
        }
        if (choice.changed) QTimer::singleShot(0, this, [this] { revealMatch(6); });
    }
    if (search_->open) {
        const i18n::Translator tr = read(i18n::translatorProvider);
        search_->window->set(tr, searchCountText(tr, query, search_->matches, search_->match), search_->only,
                             !search_->matches.empty());
    }
    return narrowed;
}

bool ControlConsole::relightSearch() {
    if (!search_ || !search_->open || search_->only || !search_->opened.empty() ||
        platform::isMobileShell(this))
        return false;
    FeedRowContext ctx = context();
    const FeedRowContext& was = source_->context;
    if (!(ctx.tr == was.tr && ctx.steps == was.steps && ctx.phone == was.phone &&
          ctx.showKind == was.showKind) ||
        scenariosRevision_ != shownScenarios_)
        return false;
    const QString query = search_->window->field()->text();
    if (query.trimmed().isEmpty()) {
        search_->matches.clear();
        search_->match.reset();
        search_->index.forgetLast();
    } else {
        if (auto narrowed = search_->index.narrow(query)) {
            search_->matches = std::move(*narrowed);
        } else {
            const ControlFeed* feed = container().read(controlControllerProvider.notifier()).feed(channelId_);
            search_->matches = search_->index.matchesOf(
                shown_.size(), [this](std::size_t i) { return shown_[i].id; },
                [feed](const QString& id) -> const contracts::ControlFeedLine* {
                    const ControlFeedEntry* entry = feed ? feed->store().find(id) : nullptr;
                    return entry ? entry->line.get() : nullptr;
                },
                query, shownChanges_);
        }
        const MatchChoice choice = chooseMatch(search_->matches, search_->match, search_->matchQuery, query);
        search_->match = choice.match;
        if (choice.changed) QTimer::singleShot(0, this, [this] { revealMatch(6); });
    }
    search_->matchQuery = query;
    const i18n::Translator tr = read(i18n::translatorProvider);
    search_->window->set(tr, searchCountText(tr, query, search_->matches, search_->match), search_->only,
                         !search_->matches.empty());
    // Rows not made are made from the new context when they come into view; the made ones whose
    // signature changed are made again.
    ctx.query = query;
    ctx.match = search_->match.value_or(QString());
    source_->context = ctx;
    state::KeyedChanges<QString> changes;
    for (const QString& key : list_->madeKeys()) {
        const auto i = source_->indexOf(key);
        if (!i) continue;
        Source::Row& row = source_->rows[*i];
        const std::size_t signature = qHash(consoleRowSignature(row.item, open_, ctx));
        if (signature == row.signature) continue;
        row.signature = signature;
        changes.updated.emplace_back(key, 1u);
    }
    if (!changes.empty()) list_->applyAtEnds(changes);
    return true;
}

const contracts::ControlFeedLine* ControlConsole::feedLine(const QString& lineId) {
    const ControlFeed* feed = container().read(controlControllerProvider.notifier()).feed(channelId_);
    if (!feed) return nullptr;
    const ControlFeedEntry* entry = feed->store().find(lineId);
    return entry ? entry->line.get() : nullptr;
}

void ControlConsole::revealMatch(int tries) {
    if (!search_ || !search_->open || !search_->match || platform::isMobileShell(this)) return;
    const QString id = *search_->match;
    std::optional<contracts::ControlFeedLine> line;
    if (const auto* l = feedLine(id)) line = *l;
    if (!line) return;
    // A folded answer that holds the match opens (JSON, or more lines than a fold shows).
    const QString text = feedShownText(*line);
    const bool folded = feedJsonValue(text) != nullptr || feedLines(text)->count() > 12;
    bool opened = false;
    if (folded && !open_.count(id)) {
        open_[id] = FeedOpen{};
        search_->opened.push_back(id);
        opened = true;
    }
    if (atEnd_) {
        atEnd_ = false;
        leaveEnd();
        list_->setStickToBottom(false);
    }
    // Leaving the end changes no row (nothing is unseen yet); an opened answer has rows of its own.
    if (opened) {
        full_ = true;
        syncFeed();
    }
    // The row: the line's head, or its run's head for a run's start or end line.
    QString key = QStringLiteral("control-feed-head:") + id;
    if (line->run && line->mark) key = QStringLiteral("control-feed-run-probe:") + *line->run;
    if (!source_->indexOf(key)) {
        for (std::size_t i = 0; i < source_->count(); ++i)
            if (source_->keyAt(i).endsWith(u':' + id)) {
                key = source_->keyAt(i);
                break;
            }
    }
    if (!source_->indexOf(key)) return;
    list_->scrollTo(key, -static_cast<int>(list_->viewport()->height() * 0.3));
    if (opened && tries > 1) QTimer::singleShot(0, this, [this, tries] { revealMatch(tries - 1); });
}

void ControlConsole::userTouched(const QString& lineId) {
    if (!search_) return;
    auto& opened = search_->opened;
    opened.erase(std::remove(opened.begin(), opened.end(), lineId), opened.end());
}

void ControlConsole::downloadShown() {
    if (shown_.empty()) return;
    const QString name = QStringLiteral("control-") + (channelName_.isEmpty() ? channelId_ : channelName_) +
                         QStringLiteral(".txt");
    // The shown lines in full, from the feed.
    std::vector<contracts::ControlFeedLine> lines;
    lines.reserve(shown_.size());
    for (const auto& shown : shown_)
        if (const auto* l = feedLine(shown.id)) lines.push_back(*l);
    const QString text = feedAsText(lines);
    ui::StatusToasts* toasts = &container().read(ui::statusToastsProvider.notifier());
    const i18n::Translator tr = read(i18n::translatorProvider);
    auto save = [](QString name, QString text, ui::StatusToasts* toasts,
                   i18n::Translator tr) -> QCoro::Task<> {
        try {
            auto saving = state::owned(toasts->aliveToken(),
                                       saveScenarioFile(name, text, QStringLiteral("text/plain")));
            co_await saving;
        } catch (const std::exception& e) {
            // A failed write is told, with its reason.
            toasts->show(
                tr.t("control.feed.saveFailed", {{QStringLiteral("reason"), QString::fromUtf8(e.what())}}));
        }
    };
    state::spawnFor(this)(save(name, text, toasts, tr), QStringLiteral("control.feed.download"));
}

// ---- menus

namespace {

void copyText(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

// A row of a line's or run's menu: a tap closes the menu, then does its deed.
QWidget* menuEntry(ui::Layer* layer, QString label, ui::AppIconName icon, QString key,
                   std::function<void()> deed) {
    return ui::contextMenuItem({.label = std::move(label),
                                .onTap =
                                    [layer, deed = std::move(deed)] {
                                        layer->close();
                                        deed();
                                    },
                                .icon = icon,
                                .key = std::move(key)});
}

QCoro::Task<> stopRunOf(ControlScenariosController* scenarios, ui::StatusToasts* toasts, i18n::Translator tr,
                        QString channelId, QString runId, QString scenarioId) {
    try {
        auto stopping = state::owned(toasts->aliveToken(), scenarios->stopRun(channelId, runId, scenarioId));
        co_await stopping;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        toasts->show(error_texts::controlErrorText(tr, std::current_exception()));
    }
}

}  // namespace

bool ControlConsole::openFeedMenu(const QString& rowKey, QPoint globalPos,
                                  std::optional<contracts::ControlFeedLine> answer) {
    const auto i = source_->indexOf(rowKey);
    if (!i) return false;
    const FeedItem* item = &source_->itemAt(*i);
    if (const auto* in = item->as<FeedInRun>()) item = in->item.get();
    if (!item) return false;
    const ControlState s = read(controlControllerProvider);
    const contracts::ControlPayload* control = s.of(channelId_);
    if (!control) return false;
    const i18n::Translator tr = read(i18n::translatorProvider);
    ui::MenuOptions options;
    options.width = 220;
    options.anchorRect = QRectF(globalPos, QSizeF(1, 1));
    if (const auto* run = item->as<FeedRunItem>()) {
        if (!run->run) return false;
        const FeedRun r = *run->run;
        QStringList texts;
        for (const auto& l : r.lines) texts << l.text;
        const QString text = texts.join(u'\n');
        // Stoppable: the feed knows no outcome yet and the scenario's last run is this one, running.
        bool stoppable = false;
        bool openable = false;
        const ControlScenariosState scenarios = read(controlScenariosControllerProvider);
        const net::GatewayConnectionState gateway = read(net::gatewayConnectionProvider);
        if (r.scenarioId && control->readsScenarios())
            for (const auto& sc : scenarios.of(channelId_))
                if (sc.id == *r.scenarioId) openable = true;
        if (!r.status && r.scenarioId && gateway.features.contains(QStringLiteral("controlRunStop")))
            for (const auto& sc : scenarios.of(channelId_))
                if (sc.id == *r.scenarioId && sc.lastRun && sc.lastRun->runId == r.id &&
                    sc.lastRun->status == u"running" && control->readsScenarios())
                    stoppable = true;
        ControlScenariosController* controller =
            &container().read(controlScenariosControllerProvider.notifier());
        ui::StatusToasts* toasts = &container().read(ui::statusToastsProvider.notifier());
        const QString channelId = channelId_;
        const QPointer<QWidget> from(this);
        state::ProviderContainer* graph = &container();
        const QString serverId = control->serverId;
        const QString channelName = channelName_;
        ui::openAdaptiveMenu(
            this,
            [=, this](ui::Layer& menu) {
                ui::Layer* layer = &menu;
                std::vector<QWidget*> rows;
                rows.push_back(menuEntry(layer, tr.t("control.feed.copy"), ui::AppIconName::copy,
                                         QStringLiteral("control-feed-menu:copy"),
                                         [text] { copyText(text); }));
                if (stoppable)
                    rows.push_back(menuEntry(layer, tr.t("control.running.stop"), ui::AppIconName::stopFill,
                                             QStringLiteral("control-feed-menu:stop"), [=, this] {
                                                 {
                                                     const state::Owner owner(this);
                                                     state::spawnFor(owner)(
                                                         stopRunOf(controller, toasts, tr, channelId, r.id,
                                                                   *r.scenarioId),
                                                         QStringLiteral("control.run.stop"));
                                                 }
                                             }));
                if (openable)
                    rows.push_back(menuEntry(
                        layer, tr.t("control.feed.openScenario"), ui::AppIconName::flowArrow,
                        QStringLiteral("control-feed-menu:open-scenario"),
                        [from, graph, serverId, channelId, channelName,
                         scenarioId = r.scenarioId.value_or(QString())] {
                            if (!from) return;
                            shell_slots::openShell(shell_slots::ShellOpener::scenarioEditor, *graph, from,
                                                   {.serverId = serverId,
                                                    .channelId = channelId,
                                                    .id = scenarioId,
                                                    .name = channelName});
                        }));
                return rows;
            },
            options);
        return true;
    }
    std::optional<contracts::ControlFeedLine> line;
    if (const auto* l = item->as<FeedLineItem>()) line = *l->line;
    if (const auto* f = item->as<FeedFoot>()) line = *f->line;
    if (const auto* c = item->as<FeedChunk>()) line = *c->line;
    if (!line) return false;
    const LineMenuEntries entries = lineMenuEntries(*line, *control, answer.has_value());
    const QString answerText = answer ? answer->text : QString();
    QPointer<ConsoleInput> input(input_);
    QPointer<QWidget> self(this);
    const QString channelId = channelId_;
    const contracts::ControlFeedLine l = *line;
    ui::openAdaptiveMenu(
        this,
        [=](ui::Layer& menu) {
            ui::Layer* layer = &menu;
            std::vector<QWidget*> rows;
            rows.push_back(menuEntry(layer, tr.t("control.feed.copy"), ui::AppIconName::copy,
                                     QStringLiteral("control-feed-menu:copy"), [l] { copyText(l.text); }));
            if (entries.copyAnswer)
                rows.push_back(menuEntry(layer, tr.t("control.feed.copyAnswer"), ui::AppIconName::copy,
                                         QStringLiteral("control-feed-menu:copy-answer"),
                                         [answerText] { copyText(answerText); }));
            if (entries.repeat)
                rows.push_back(menuEntry(layer, tr.t("control.feed.repeat"), ui::AppIconName::arrowsClockwise,
                                         QStringLiteral("control-feed-menu:repeat"), [input, l] {
                                             if (input) input->repeat(l.kind, l.text);
                                         }));
            if (entries.toField)
                rows.push_back(menuEntry(layer, tr.t("control.feed.toField"), ui::AppIconName::pencilSimple,
                                         QStringLiteral("control-feed-menu:field"), [input, l] {
                                             if (input) input->putIntoField(l.kind, l.text);
                                         }));
            if (entries.saveQuick && saveQuickCommand)
                rows.push_back(menuEntry(layer, tr.t("control.feed.saveQuick"), ui::AppIconName::plus,
                                         QStringLiteral("control-feed-menu:quick"), [self, channelId, l] {
                                             if (self) saveQuickCommand(self, channelId, l.text);
                                         }));
            return rows;
        },
        options);
    return true;
}

// ---- pinned answer

void ControlConsole::installPin() {
    pin_ = std::make_unique<ConsolePinState>();
    auto* row = new PinnedAnswerRow(this);
    row->hide();
    pin_->row = row;
    auto* chip = new PinnedAnswerChip(this);
    chip->hide();
    pin_->chip = chip;
    chip->setOnTap([this] {
        if (pin_->pin) foldAnswer(pin_->pin->lineId);
    });
    list_->onContextMenu = [this](const QString& key, QPoint globalPos) { openFeedMenu(key, globalPos); };
    row->onCopy = [this] {
        if (!pin_->pin) return;
        if (const auto* l = feedLine(pin_->pin->lineId)) QGuiApplication::clipboard()->setText(l->text);
    };
    row->onFold = [this] {
        if (pin_->pin) foldAnswer(pin_->pin->lineId);
    };
    row->onCopyPath = [this](const QString& path) {
        QGuiApplication::clipboard()->setText(path);
        ui::ToastOptions options;
        options.kind = ui::StatusToastKind::success;
        ui::showStatusToast(this, read(i18n::translatorProvider).t("control.feed.pathCopied"), options);
    };
    row->onMode = [this](bool asText) {
        if (asText == consoleJsonAsText()) return;
        platform::Preferences::instance().setFlag(QStringLiteral("control_feed_json_text"), asText);
        full_ = true;
        markDirty();
    };
    // The rows on screen, not the scroll bar's estimated value, tell when the pin may have changed.
    list_->onRowsMoved = [this] {
        if (!open_.empty()) queuePin();
    };
}

void ControlConsole::noteOpened(const QString& lineId) {
    if (!pin_) return;
    pin_->lastTouched = lineId;
    auto& order = pin_->openOrder;
    order.erase(std::remove(order.begin(), order.end(), lineId), order.end());
    order.push_back(lineId);
}

void ControlConsole::queuePin() {
    if (!pin_ || pin_->queued) return;
    pin_->queued = true;
    QTimer::singleShot(0, this, [this] {
        pin_->queued = false;
        syncPin();
    });
}

namespace {

// The display line at a height of a row: its layout's line there, and the display line of `lines` (from
// line `first` on, which the row shows `count` of) its text starts in; a wrapped display line spans several
// laid-out lines.
std::function<std::optional<int>(int)> lineAtHit(const ui::ListItem* row, QRect rect,
                                                 std::shared_ptr<const FeedLines> lines, int first,
                                                 int count) {
    return [row, rect, lines = std::move(lines), first, count](int y) -> std::optional<int> {
        if (count <= 0 || !row || !lines) return std::nullopt;
        const std::optional<int> offset = feedRowTextOffsetAt(*row, y - rect.top());
        if (!offset) return std::nullopt;
        return std::clamp(lines->lineAt(first, *offset), first, first + count - 1);
    };
}

}  // namespace

int ControlConsole::treeRowsOf(const QString& lineId) const {
    // The tree rows of a line follow its own row: counted from there, not over the whole feed.
    const FeedItem* inner = nullptr;
    const auto rowOf = [&](std::size_t i) {
        const FeedItem& item = source_->itemAt(i);
        inner = &item;
        if (const auto* in = item.as<FeedInRun>()) inner = in->item.get();
        return inner;
    };
    std::size_t from = 0;
    if (const auto head = source_->indexOf(QStringLiteral("control-feed-head:") + lineId)) {
        from = *head + 1;
    } else {
        // A row key the line's row does not have here: the whole feed.
        int total = 0;
        for (std::size_t i = 0; i < source_->count(); ++i)
            if (rowOf(i))
                if (const auto* t = inner->as<FeedTreeRow>())
                    if (t->line->id == lineId) ++total;
        return total;
    }
    int total = 0;
    for (std::size_t i = from; i < source_->count(); ++i) {
        if (!rowOf(i)) break;
        const auto* t = inner->as<FeedTreeRow>();
        if (!t || t->line->id != lineId) break;
        ++total;
    }
    return total;
}

void ControlConsole::syncPin() {
    if (!pin_) return;
    std::optional<Pin> next;
    const bool phone = platform::isMobileShell(this);
    if (!open_.empty() && list_->isVisible()) {
        const bool asText = phone || consoleJsonAsText();
        // The probes: the rows of lines and runs on screen, found through the list, not the widgets.
        std::vector<FeedProbe> probes;
        for (const QString& key : list_->visibleKeys()) {
            const auto i = source_->indexOf(key);
            if (!i) continue;
            const FeedItem* item = &source_->itemAt(*i);
            if (const auto* in = item->as<FeedInRun>()) item = in->item.get();
            if (!item) continue;
            const QRect rect = list_->itemRect(key);
            const ui::ListItem* row = list_->visibleItem(key);
            FeedProbe p;
            p.rect = rect;
            if (const auto* l = item->as<FeedLineItem>()) {
                p.id = l->line->id;
                p.part = FeedPart::head;
                if (open_.count(l->line->id) && !feedJsonValue(feedShownText(*l->line))) {
                    const auto lines = feedLines(feedShownText(*l->line));
                    const int end = lines->count() > 12 ? lines->partEnd(0) : 0;
                    if (end > 0) p.lineAt = lineAtHit(row, rect, lines, 0, end);
                }
            } else if (const auto* c = item->as<FeedChunk>()) {
                p.id = c->line->id;
                p.part = FeedPart::chunk;
                p.first = c->from;
                p.lineAt = lineAtHit(row, rect, c->lines ? c->lines : feedLines(c->text),
                                     c->lines ? c->from : 0, c->to - c->from);
            } else if (const auto* t = item->as<FeedTreeRow>()) {
                p.id = t->line->id;
                p.part = FeedPart::tree;
                p.first = t->index;
            } else if (const auto* f = item->as<FeedFoot>()) {
                p.id = f->line->id;
                p.part = FeedPart::foot;
            } else if (const auto* r = item->as<FeedRunItem>()) {
                if (!r->run) continue;
                p.id = QStringLiteral("run:") + r->run->id;
            } else {
                continue;
            }
            probes.push_back(std::move(p));
        }
        std::vector<QString> order;
        for (const QString& id : pin_->openOrder)
            if (open_.count(id)) order.push_back(id);
        for (const auto& [id, o] : open_)
            if (std::find(order.begin(), order.end(), id) == order.end()) order.push_back(id);
        std::vector<PinCandidate> candidates;
        for (const QString& id : order) {
            const contracts::ControlFeedLine* line = feedLine(id);
            if (!line) continue;
            PinCandidate c;
            c.lineId = id;
            c.re = line->re;
            const QString text = feedShownText(*line);
            const std::shared_ptr<const Json> json = feedJsonValue(text);
            c.json = json && !feedJsonRows(*json);
            if (!c.json || asText) {
                c.total = feedLines(c.json ? feedJsonPretty(*json) : text)->count();
            } else {
                c.treeCounting = true;
                c.total = treeRowsOf(id);
            }
            candidates.push_back(std::move(c));
        }
        next = choosePin(candidates, probes, list_->viewport()->height(), phone ? 0 : kPinBand,
                         pin_->lastTouched);
    }
    // The pin itself changes only when one of its numbers does; the row also follows the selection and mode.
    pin_->pin = next;
    if (!next || !feedLine(next->lineId) || !open_.count(next->lineId)) {
        pin_->row->hide();
        pin_->chip->hide();
        return;
    }
    if (phone) {
        // The chip 8 px below the feed's top, 12 px from its right edge.
        pin_->row->hide();
        pin_->chip->set(read(i18n::translatorProvider), *next);
        const QRect feed = list_->geometry();
        pin_->chip->move(feed.left() + list_->viewport()->width() - 12 - pin_->chip->width(), feed.top() + 8);
        pin_->chip->show();
        pin_->chip->raise();
        return;
    }
    pin_->chip->hide();
    PinnedAnswerRow::Inputs in;
    in.tr = read(i18n::translatorProvider);
    in.pin = *next;
    in.asText = consoleJsonAsText();
    if (const auto* l = feedLine(next->lineId)) in.request = *l;
    if (in.request.re)
        if (const auto* l = feedLine(*in.request.re)) in.request = *l;
    if (const auto it = open_.find(next->lineId); it != open_.end() && it->second.selectedRow) {
        in.trail = it->second.selectedRow->trail();
        if (it->second.selectedRow->addressable()) in.path = it->second.selectedRow->path();
    }
    pin_->row->setGeometry(list_->geometry().left(), list_->geometry().top(), list_->viewport()->width(),
                           kPinBand);
    pin_->row->set(std::move(in));
    pin_->row->show();
    pin_->row->raise();
    if (search_ && search_->window && search_->window->isVisible()) search_->window->raise();
}

void ControlConsole::rememberOpenedAt(const QString& lineId) {
    if (!pin_) return;
    // The place that brings the line's row to the top of the viewport, when the row is on screen.
    const QString key = QStringLiteral("control-feed-head:") + lineId;
    if (!list_->itemRect(key).isNull()) pin_->openAt[lineId] = {key, 0};
}

bool ControlConsole::nearScreen(const QString& key) const {
    if (!list_->itemRect(key).isNull()) return true;
    const auto at = source_->indexOf(key);
    const std::vector<QString> shown = list_->visibleKeys();
    if (!at || shown.empty()) return false;
    const auto first = source_->indexOf(shown.front());
    const auto last = source_->indexOf(shown.back());
    if (!first || !last) return false;
    // The rows between it and the screen, by their expected heights.
    long long between = 0;
    if (*at < *first) {
        for (std::size_t i = *at; i < *first && between <= kNearScreen; ++i)
            between += source_->estimatedHeightAt(i);
    } else if (*at > *last) {
        for (std::size_t i = *last + 1; i <= *at && between <= kNearScreen; ++i)
            between += source_->estimatedHeightAt(i);
    }
    return between <= kNearScreen;
}

void ControlConsole::foldAnswer(const QString& lineId) {
    std::optional<QString> re;
    if (const auto* l = feedLine(lineId)) re = l->re;
    std::optional<std::pair<QString, int>> kept;
    if (pin_)
        if (auto node = pin_->openAt.extract(lineId)) kept = node.mapped();
    open_.erase(lineId);
    if (pin_ && pin_->lastTouched == lineId) pin_->lastTouched.reset();
    full_ = true;
    syncFeed();
    const QString request = QStringLiteral("control-feed-head:") + (re ? *re : lineId);
    const QString own = QStringLiteral("control-feed-head:") + lineId;
    if (kept && source_->indexOf(kept->first)) {
        // Back to where the line was opened; then the request's row, or the line's own, when on screen
        // there or just beside it (the answer opened with its own row at the top has its request right
        // above), comes to the top.
        list_->scrollTo(kept->first, kept->second);
        if (nearScreen(request)) {
            list_->scrollTo(request, 0);
        } else if (nearScreen(own)) {
            list_->scrollTo(own, 0);
        }
    } else {
        // The request's row comes to the top, else the line's own.
        QString key = request;
        if (!source_->indexOf(key)) key = own;
        if (source_->indexOf(key)) list_->scrollTo(key, 0);
    }
    syncPin();
    markDirty();
}

// ---- record panel

std::vector<std::optional<FeedRecordEntry>> ControlConsole::recordsAround(std::size_t row,
                                                                          std::size_t& from) const {
    // A day heading, a run's head and a line that answers none before it each start afresh: the records
    // from the nearest such row on are those of the whole feed. One row past the record tells its end.
    const auto starts = [](const FeedItem& item) {
        if (item.is<FeedDay>() || item.is<FeedRunItem>()) return true;
        const auto* line = item.as<FeedLineItem>();
        return line && !line->paired;
    };
    const std::size_t count = source_->count();
    from = std::min(row, count);
    while (from > 0 && from < count && !starts(source_->itemAt(from))) --from;
    std::size_t to = std::min(row + 1, count);
    while (to < count && !starts(source_->itemAt(to))) ++to;
    if (to < count) ++to;
    std::vector<FeedItem> items;
    items.reserve(to - from);
    for (std::size_t i = from; i < to; ++i) items.push_back(source_->itemAt(i));
    return feedRecords(items);
}

namespace {

// An answer a card could be made from: the server's own JSON answer over RCON or HTTP (for HTTP the body
// under the status head).
bool cardSample(const i18n::Translator& tr, const contracts::ControlFeedLine& line) {
    if (line.dir != u"in" || (line.kind != u"rcon" && line.kind != u"http")) return false;
    if (line.author.kind != u"system" || line.author.name != QStringLiteral("сервер")) return false;
    QString sample = line.text;
    if (line.kind == u"http") {
        const qsizetype cut = sample.indexOf(u'\n');
        sample = cut < 0 ? QString() : sample.mid(cut + 1);
    }
    return feedJsonSummary(tr, sample).has_value();
}

// The answer text a card is made from: for HTTP the body under the status head.
QString cardSampleText(const contracts::ControlFeedLine& line) {
    if (line.kind != u"http") return line.text;
    const qsizetype cut = line.text.indexOf(u'\n');
    return cut < 0 ? QString() : line.text.mid(cut + 1);
}

}  // namespace

bool ControlConsole::showsInChannel(const FeedRecord& record) {
    // A card may be made: the desktop, the right to manage the control and a server that serves cards.
    if (!record.line || platform::isMobileShell(this)) return false;
    const ControlState s = read(controlControllerProvider);
    const contracts::ControlPayload* control = s.of(channelId_);
    if (!control || !control->can(u"control_manage")) return false;
    if (!read(net::gatewayConnectionProvider).features.contains(QStringLiteral("controlCards"))) return false;
    const i18n::Translator tr = read(i18n::translatorProvider);
    if (cardSample(tr, *record.line)) return true;
    for (const auto& answer : record.answers)
        if (cardSample(tr, answer)) return true;
    return false;
}

void ControlConsole::trackRecordHover(QEvent* event) {
    if (platform::isMobileShell(this)) return;
    if (!recordPanel_) {
        recordPanel_ = new ConsoleRecordPanel(list_->viewport());
        // The record the panel stands on, found again by its first row.
        const auto entryOf = [this]() -> std::optional<FeedRecordEntry> {
            const auto index = source_->indexOf(recordPanel_->rowKey);
            if (!index) return std::nullopt;
            std::size_t from = 0;
            const auto records = recordsAround(*index, from);
            const std::size_t at = *index - from;
            if (at >= records.size() || !records[at] || !records[at]->record ||
                records[at]->record->id() != recordPanel_->record)
                return std::nullopt;
            return records[at];
        };
        recordPanel_->onCopy = [entryOf] {
            if (const auto entry = entryOf()) copyText(entry->record->text());
        };
        // A new card in the control settings, made from this exchange.
        recordPanel_->onShow = [this, entryOf] {
            const auto entry = entryOf();
            if (!entry || !entry->record->line) return;
            const FeedRecord& record = *entry->record;
            const i18n::Translator tr = read(i18n::translatorProvider);
            std::optional<contracts::ControlFeedLine> answer;
            if (cardSample(tr, *record.line)) answer = record.line;
            for (const auto& a : record.answers)
                if (!answer && cardSample(tr, a)) answer = a;
            if (!answer) return;
            CardEditTarget target;
            target.connection = answer->kind;
            if (record.line->dir == u"out") target.command = record.line->text;
            target.sample = cardSampleText(*answer);
            if (cardEditorOpener)
                cardEditorOpener(this, channelId_, target);
            else
                ui::showStatusToast(this, tr.t("shell.opener.unavailable"));
        };
        recordPanel_->onMore = [this, entryOf](QRect at) {
            const auto entry = entryOf();
            if (!entry) return;
            std::optional<contracts::ControlFeedLine> answer;
            if (entry->record->line && !entry->record->answers.empty())
                answer = entry->record->answers.front();
            // The record holds its panel and tint while its menu is open.
            recordHeld_ = true;
            const bool opened = openFeedMenu(recordPanel_->rowKey, at.bottomLeft() + QPoint(0, 4), answer);
            ui::Layer* menu = opened ? ui::currentMenu() : nullptr;
            if (!menu) {
                recordHeld_ = false;
                return;
            }
            QObject::connect(menu, &ui::Layer::closed, this, [this] {
                recordHeld_ = false;
                // Where the pointer is now decides again.
                if (recordPanel_ && !recordPanel_->underMouse() && !list_->viewport()->underMouse()) {
                    recordPanel_->hide();
                    list_->setHoverGroup({});
                }
            });
        };
    }
    if (recordHeld_) return;
    recordPanel_->setTranslator(read(i18n::translatorProvider));
    if (event->type() == QEvent::Leave) {
        // The pointer may have gone onto the panel itself: look once the event is handled.
        QTimer::singleShot(0, this, [this] {
            if (recordPanel_ && !recordHeld_ && !recordPanel_->underMouse() &&
                !list_->viewport()->underMouse()) {
                recordPanel_->hide();
                list_->setHoverGroup({});
            }
        });
        return;
    }
    const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    const auto key = list_->keyAt(at);
    const auto index = key ? source_->indexOf(*key) : std::nullopt;
    if (!index) {
        recordPanel_->hide();
        list_->setHoverGroup({});
        return;
    }
    std::size_t from = 0;
    const auto records = recordsAround(*index, from);
    const std::size_t here = *index - from;
    if (here >= records.size() || !records[here] || !records[here]->record) {
        recordPanel_->hide();
        list_->setHoverGroup({});
        return;
    }
    const QString id = records[here]->record->id();
    // Every row of the record tints with the one under the pointer.
    {
        std::vector<QString> rows;
        for (std::size_t i = here + 1; i-- > 0;) {
            if (!records[i] || !records[i]->record || records[i]->record->id() != id) break;
            rows.push_back(source_->keyAt(from + i));
            if (records[i]->first) break;
        }
        for (std::size_t i = here + 1; i < records.size(); ++i) {
            if (!records[i] || !records[i]->record || records[i]->record->id() != id || records[i]->first)
                break;
            rows.push_back(source_->keyAt(from + i));
        }
        list_->setHoverGroup(rows);
    }
    // The panel stands at the top right of the record's first row.
    for (std::size_t i = here + 1; i-- > 0;) {
        if (!records[i] || !records[i]->record || records[i]->record->id() != id || !records[i]->first)
            continue;
        const QString rowKey = source_->keyAt(from + i);
        const QRect row = list_->itemRect(rowKey);
        // Just above the row's top edge, so that it leaves the row's own buttons free.
        const int top = row.isNull() ? 0 : std::max(0, row.top() - recordPanel_->height() + 4);
        recordPanel_->record = id;
        recordPanel_->rowKey = rowKey;
        recordPanel_->setShowOffered(showsInChannel(*records[here]->record));
        recordPanel_->move(list_->viewport()->width() - recordPanel_->width() - 16, top);
        recordPanel_->show();
        recordPanel_->raise();
        return;
    }
    recordPanel_->hide();
    list_->setHoverGroup({});
}

}  // namespace talemo::control
