#include "features/control/screens/control_screen.h"
#include "features/control/control_scenarios/control_buttons.h"
#include "features/control/control_scenarios/rail_pins.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <deque>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/contracts/control/control_connections.h"
#include "core/contracts/control/control_rights.h"
#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/permissions/permissions.h"
#include "core/platform/window_state.h"
#include "core/state/clock.h"
#include "core/state/microtask.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/control/console/console_input.h"
#include "features/control/console/feed_search.h"
#include "features/control/console/pinned_answer.h"
#include "features/control/console/run_texts.h"
#include "features/control/console/tree_rows.h"
#include "features/control/control_controller.h"
#include "features/control/control_feed.h"
#include "features/control/control_grounds.h"
#include "features/control/control_scenarios/scenarios_tab.h"
#include "features/control/control_scenarios_controller.h"
#include "features/control/feed_merge.h"
#include "features/control/machine_terminal/screens/control_terminal_host.h"
#include "features/control/machine_terminal_ask.h"
#include "features/control/screens/console_source.h"
#include "features/control/screens/control_widgets.h"
#include "features/control/screens/running_strip.h"
#include "features/control/terminal/terminal_header.h"
#include "features/control/workshop/workshop_controller.h"
#include "features/servers/servers_controller.h"
#include "features/servers/sidebar/sidebar_menus.h"
#include "shared/error_texts/control_error_text.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::control {

namespace {

constexpr int kStickZone = 48;
// One frame, in milliseconds: arrivals apply at most this often.
constexpr qint64 kFrameMs = 16;

QColor rgba(QRgb c) {
    return QColor::fromRgba(c);
}

std::optional<contracts::ControlPayload> controlOf(const ControlState& s, const QString& id) {
    const contracts::ControlPayload* c = s.of(id);
    return c ? std::optional<contracts::ControlPayload>(*c) : std::nullopt;
}

bool hasFeature(const net::GatewayConnectionState& s, const char* name) {
    return s.features.contains(QString::fromLatin1(name));
}

}  // namespace

// ---- handle

void ControlConsoleHandle::setFilter(const QString& filter) {
    if (filter == filter_) return;
    filter_ = filter;
    if (onFilterChanged) onFilterChanged();
    if (onChanged) onChanged();
}

void ControlConsoleHandle::setKinds(const QStringList& kinds) {
    if (kinds == kinds_) return;
    kinds_ = kinds;
    if (onChanged) onChanged();
}

void ControlConsoleHandle::setCanDownload(bool can) {
    if (can == canDownload_) return;
    canDownload_ = can;
    if (onChanged) onChanged();
}

// ---- console

ControlConsole::ControlConsole(QString channelId, QString channelName,
                               std::shared_ptr<ControlConsoleHandle> handle, QWidget* parent)
    : Screen(parent),
      channelId_(std::move(channelId)),
      channelName_(std::move(channelName)),
      handle_(std::move(handle)),
      source_(std::make_unique<Source>()) {
    setObjectName(QStringLiteral("control-console"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    chips_ =
        makeChipStrip(this, QStringLiteral("control-filter-chips"), 44, QMargins(12, 6, 12, 6), chipsRow_);
    chips_->hide();
    // The phone's tool row above the feed: the filter chips in the free width, the search tool and the
    // download tool; the search bar under it while the search is open.
    phoneTools_ = new QWidget(this);
    phoneTools_->setObjectName(QStringLiteral("control-feed-tools"));
    auto* tools = new QHBoxLayout(phoneTools_);
    tools->setContentsMargins(0, 0, 12, 0);
    tools->setSpacing(4);
    tools->addWidget(chips_, 1);
    tools->addStretch(0);
    const auto tool = [this, tools](const QString& key, ui::AppIconName icon) {
        auto* button = new ui::ChromeButton(phoneTools_);
        button->setObjectName(key);
        button->setFixedSize(30, 30);
        button->setRadius(8);
        button->contentLayout()->setContentsMargins(0, 0, 0, 0);
        button->contentLayout()->addWidget(new ui::AppIcon(icon, 18), 0, Qt::AlignCenter);
        tools->addWidget(button, 0, Qt::AlignVCenter);
        return button;
    };
    searchTool_ = tool(QStringLiteral("control-feed-tool-search"), ui::AppIconName::search);
    downloadTool_ = tool(QStringLiteral("control-feed-tool-download"), ui::AppIconName::downloadSimple);
    phoneTools_->setFixedHeight(44);
    phoneTools_->hide();
    column->addWidget(phoneTools_);
    phoneSearch_ = new QWidget(this);
    phoneSearch_->setObjectName(QStringLiteral("control-feed-search-bar"));
    phoneSearch_->hide();
    column->addWidget(phoneSearch_);
    list_ = new ui::VirtualList(this);
    list_->setObjectName(QStringLiteral("control-feed"));
    list_->setSelectionMode(ui::VirtualList::Selection::none);
    // The whole feed is one text selection: a drag selects across rows, Ctrl+C copies them in order.
    list_->setTextSelectable(true);
    list_->setGround([](const ui::Tokens& t) { return rgba(ControlGrounds::of(t.steps()).console); });
    // Lines arrive many a frame: the rows move at once, the pixels once a frame.
    list_->setMovePixelsAtFrame(true);
    list_->setEstimatedHeight(20);
    list_->setStickZone(kStickZone);
    list_->setBottomAligned(true);
    list_->setStickToBottom(true);
    list_->viewport()->installEventFilter(this);
    list_->onAtBottomChanged = [this](bool at) {
        if (at == atEnd_) return;
        atEnd_ = at;
        if (at) {
            unseenFrom_.reset();
            unseenKey_.clear();
            list_->setStickToBottom(true);
        } else if (!unseenFrom_) {
            leaveEnd();
        }
        markDirty();
    };
    column->addWidget(list_, 1);
    emptyText_ =
        new ui::TextBox({}, ui::TextStyle::of(13).ink(ui::Ink::n400).aligned(Qt::AlignHCenter), list_);
    emptyText_->setObjectName(QStringLiteral("control-feed-empty"));
    emptyText_->hide();
    unseenButton_ = new ui::ChromeButton(list_);
    unseenButton_->setObjectName(QStringLiteral("control-feed-unseen"));
    unseenButton_->setRadius(14);
    unseenButton_->setFixedHeight(28);
    unseenButton_->setBackgroundOf([](const ui::Tokens& t) { return std::optional<QColor>(t.surface); });
    unseenButton_->setBorderColorOf([this](const ui::Tokens& t) {
        return std::optional<QColor>(unseenButton_->state().hovered ? t.step(500) : t.step(700));
    });
    unseenButton_->contentLayout()->setContentsMargins(12, 0, 14, 0);
    unseenButton_->contentLayout()->setSpacing(6);
    auto* arrow = new ui::AppIcon(ui::AppIconName::arrowDown, 13);
    arrow->setFixedSize(13, 13);
    arrow->setInk(ui::Ink::n200);
    unseenButton_->contentLayout()->addWidget(arrow, 0, Qt::AlignVCenter);
    unseenLabel_ = new ui::TextBox({}, ui::TextStyle::of(12.5, 500).lines(1).ink(ui::Ink::n100));
    unseenLabel_->setObjectName(QStringLiteral("control-feed-unseen-label"));
    unseenButton_->contentLayout()->addWidget(unseenLabel_, 0, Qt::AlignVCenter);
    unseenButton_->setOnTap([this] { toNewest(); });
    unseenButton_->hide();

    // A scheme chosen while the console shows: the feed's rows and the dock (its ground, quick buttons and
    // pills) are built again in the new scheme's colours.
    ui::followScheme(this, [this](QWidget*, const ui::Tokens& tokens) {
        const theme::SchemeSteps steps = tokens.steps();
        if (schemeSteps_ && *schemeSteps_ == steps) return;
        const bool first = !schemeSteps_;
        schemeSteps_ = steps;
        if (first || !bound()) return;
        dockFrom_.reset();
        full_ = true;
        markDirty();
    });
    dock_ = new TerminalDock(this);
    dockColumn_ = new QWidget;
    dockLayout_ = new QVBoxLayout(dockColumn_);
    dockLayout_->setContentsMargins(0, 0, 0, 0);
    dockLayout_->setSpacing(8);
    dock_->setContent(dockColumn_);
    column->addWidget(dock_);

    filter_ = handle_->filter();
    handle_->onFilterChanged = [this] {
        filter_ = handle_->filter();
        atEnd_ = true;
        unseenFrom_.reset();
        list_->setStickToBottom(true);
        full_ = true;
        markDirty();
    };
    applyTimer_ = new QTimer(this);
    applyTimer_->setSingleShot(true);
    applyTimer_->callOnTimeout(this, [this] {
        due_ = true;
        markDirty();
    });
    const QString id = channelId_;
    watch(state::select(controlControllerProvider,
                        [id](const ControlState& s) { return s.feedRevisionOf(id); }));
    watch(state::select(controlControllerProvider, [id](const ControlState& s) { return controlOf(s, id); }));
    watch(state::select(controlScenariosControllerProvider,
                        [id](const ControlScenariosState& s) { return s.of(id); }));
    watch(i18n::translatorProvider);
    installSearch();
    installPin();
    refresh();
}

ControlConsole::~ControlConsole() {
    *alive_ = false;
    if (handle_) {
        handle_->onFilterChanged = nullptr;
        handle_->openSearch = nullptr;
        handle_->downloadShown = nullptr;
    }
    list_->setSource(nullptr);
}

FeedRowContext ControlConsole::context() const {
    FeedRowContext ctx;
    ctx.tr = read(i18n::translatorProvider);
    ctx.steps = ui::tokensOf(this).steps();
    ctx.showKind = handle_->kinds().size() > 1;
    ctx.phone = platform::isMobileShell(this);
    ctx.answerMs = [this](const contracts::ControlFeedLine& line) { return answerMsOf(line); };
    const QString id = channelId_;
    ControlScenariosState scenarios = read(controlScenariosControllerProvider);
    auto runs = std::make_shared<ControlScenariosState>(std::move(scenarios));
    ctx.runRecord = [runs, id](const FeedRun& run) -> const contracts::ControlRunPayload* {
        if (!run.scenarioId) return nullptr;
        for (const auto& s : runs->of(id))
            if (s.id == *run.scenarioId && s.lastRun && s.lastRun->runId == run.id) return &*s.lastRun;
        const auto* rec = runs->runOf(id, *run.scenarioId);
        return rec && rec->runId == run.id ? rec : nullptr;
    };
    ctx.nowMs = [] { return ui::kitClock().wallNowMs(); };
    ctx.isOpen = [this](const QString& lineId) { return open_.count(lineId) > 0; };
    if (search_ && search_->open) {
        ctx.query = search_->window->field()->text();
        ctx.match = search_->match.value_or(QString());
    }
    return ctx;
}

void ControlConsole::rebuildChips(const QStringList& kinds) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    QStringList all{QStringLiteral("all")};
    all += kinds;
    const QString signature = all.join(u'|') + u'#' + filter_ + u'#' + tr.t("control.filter.all");
    if (signature == chipsSignature_) return;
    chipsSignature_ = signature;
    while (QLayoutItem* item = chipsRow_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (kinds.size() < 2) return;
    for (const QString& kind : all) {
        const bool chosen = kind == filter_;
        const QString label = kind == u"all"       ? tr.t("control.filter.all")
                              : kind == u"webhook" ? tr.t("control.feed.webhook")
                                                   : connectionKindLabel(kind);
        auto* chip = new ui::ChromeButton(chipsRow_->parentWidget());
        chip->setObjectName(QStringLiteral("control-filter-chip:") + kind);
        chip->setAccessibleName(label);
        chip->setRadius(16);
        chip->setFixedHeight(32);
        chip->setBackgroundOf([chosen](const ui::Tokens& t) {
            return std::optional<QColor>(chosen ? ui::tint(t.accent, 0.18) : t.surface);
        });
        chip->setBorderColorOf([chosen](const ui::Tokens& t) {
            return std::optional<QColor>(chosen ? ui::tint(t.accent, 0.6) : t.step(700));
        });
        chip->contentLayout()->setContentsMargins(12, 0, 12, 0);
        auto* text = new ui::TextBox(
            label,
            ui::TextStyle::of(13, chosen ? 600 : 500).lines(1).ink(chosen ? ui::Ink::n100 : ui::Ink::n300));
        chip->contentLayout()->addWidget(text, 0, Qt::AlignVCenter);
        chip->setOnTap([this, kind] {
            if (filter_ == kind) return;
            // The handle carries the choice, so that the console follows it as from the header.
            handle_->setFilter(kind);
        });
        chipsRow_->addWidget(chip);
    }
    chipsRow_->addStretch(1);
}

std::optional<std::int64_t> ControlConsole::answerMsOf(const contracts::ControlFeedLine& line) const {
    if (line.dir != u"out") return std::nullopt;
    const auto answer = answerAt_.find(line.id);
    if (answer == answerAt_.end()) return std::nullopt;
    const auto from = instantMs(line.at);
    if (!from || !answer->second) return std::nullopt;
    const std::int64_t ms = *answer->second - *from;
    return ms < 0 ? std::nullopt : std::optional<std::int64_t>(ms);
}

bool ControlConsole::passes(const contracts::ControlFeedLine& line) const {
    // As filterFeed's kind test.
    return filter_ == u"all" || line.kind == filter_ || line.kind == u"system";
}

void ControlConsole::noteAnswer(const contracts::ControlFeedLine& line) {
    // The first shown answer of a line counts.
    if (line.dir != u"in" || !line.re) return;
    answerAt_.try_emplace(*line.re, instantMs(line.at));
}

void ControlConsole::refresh() {
    syncFeed();
    const ControlState s = read(controlControllerProvider);
    const contracts::ControlPayload* control = s.of(channelId_);
    if (!control) return;
    DockFrom from{*control,
                  s.historyOf(channelId_),
                  read(controlScenariosControllerProvider).revision,
                  read(i18n::translatorProvider),
                  ui::tokensOf(this).steps(),
                  platform::isMobileShell(this),
                  checking_};
    if (dockFrom_ && *dockFrom_ == from) return;
    dockFrom_ = std::move(from);
    rebuildDock(*control);
}

void ControlConsole::syncFeed() {
    auto& controller = container().read(controlControllerProvider.notifier());
    const ControlState s = read(controlControllerProvider);
    const contracts::ControlPayload* control = s.of(channelId_);
    const std::uint64_t revision = s.feedRevisionOf(channelId_);
    // Arrivals apply at most once a frame: lines that come within one frame of the last apply wait for
    // the next one and apply together.
    scenariosRevision_ = read(controlScenariosControllerProvider).revision;
    const bool due = std::exchange(due_, false);
    if (revision != appliedRevision_ && !full_ && !due && sinceApply_.isValid() &&
        sinceApply_.elapsed() < kFrameMs) {
        if (!applyTimer_->isActive())
            applyTimer_->start(static_cast<int>(std::max<qint64>(1, kFrameMs - sinceApply_.elapsed())));
    } else {
        applyTimer_->stop();
        // The kinds: the control's connections in order, and "webhook" when a line came from one.
        const auto kindsNow = [&] {
            QStringList kinds;
            if (control)
                for (const auto& c : contracts::orderedConnections(*control)) kinds << c.kind;
            if (webhooks_ > 0) kinds << QStringLiteral("webhook");
            return kinds;
        };
        const ControlFeed* feed = controller.feed(channelId_);
        bool applied = false;
        const bool sameRows = feed && feed == seenFeed_ && list_->source() == source_.get();
        // A query typed over the same lines lights rows again; a search with a query builds whole when
        // lines come: its matches and lit rows follow every line.
        if (std::exchange(queryOnly_, false) && !full_ && revision == appliedRevision_ && sameRows) {
            applied = relightSearch();
        } else if (!full_ && !searching() && sameRows) {
            const FeedRowContext ctx = context();
            const FeedRowContext& was = source_->context;
            const bool sameContext = ctx.tr == was.tr && ctx.steps == was.steps && ctx.phone == was.phone &&
                                     ctx.showKind == was.showKind && ctx.query == was.query &&
                                     ctx.match == was.match && scenariosRevision_ == shownScenarios_;
            if (sameContext) {
                const bool webhookBefore = webhooks_ > 0;
                applied = applyArrivals(*feed);
                if (applied && (webhooks_ > 0) != webhookBefore) applied = false;
            }
        }
        if (!applied) {
            rebuildItems(feed);
        }
        QStringList kinds = kindsNow();
        handle_->setKinds(kinds);
        if (filter_ != u"all" && !kinds.contains(filter_)) {
            filter_ = QStringLiteral("all");
            rebuildItems(feed);
        }
        const bool phone = platform::isMobileShell(this);
        if (phone) rebuildChips(kinds);
        chips_->setVisible(phone && kinds.size() > 1);
        handle_->setCanDownload(!shown_.empty());
        syncPhoneTools(phone);
        appliedRevision_ = revision;
        sinceApply_.start();
        full_ = false;
    }

    // The newest shown line, and the unseen lines after the anchor.
    newestId_ = shown_.empty() ? std::nullopt : std::optional<QString>(shown_.back().id);
    if (!unseenFrom_ || atEnd_) unseen_ = 0;
    const i18n::Translator& tr = source_->context.tr;
    // The count's words are looked up again only when the count or the language changes.
    if (!unseenWordsOf_ || unseenWordsOf_->first != unseen_ || !(unseenWordsOf_->second == tr)) {
        unseenLabel_->setText(tr.plural("control.feed.unseen", unseen_, {{QStringLiteral("n"), unseen_}}));
        unseenWordsOf_.emplace(unseen_, tr);
    }
    unseenButton_->setVisible(unseen_ > 0);
    const bool empty = shown_.empty();
    if (empty) {
        const bool feedRight = !control || control->can(u"control_feed");
        // With the search open the lines are there but hidden by it: the text says so.
        const bool hiddenBySearch = search_ && search_->open;
        emptyText_->setText(tr.t(!feedRight       ? i18n::trKey("control.feed.hidden")
                                 : hiddenBySearch ? i18n::trKey("control.feed.emptyFilter")
                                                  : i18n::trKey("control.feed.empty")));
    }
    emptyText_->setVisible(empty);
    placeOverlay();
    syncTick();
}

void ControlConsole::rebuildItems(const ControlFeed* feed) {
    // Everything is built again from the whole feed; rows whose signature stays are kept.
    std::vector<contracts::ControlFeedLine> lines =
        feed ? feed->lines() : std::vector<contracts::ControlFeedLine>{};
    seen_.clear();
    seenFeed_ = feed;
    if (feed)
        feed->order().forRange(0, feed->size(), [&](const QString& key) {
            const ControlFeedEntry& e = feed->store().at(key);
            seen_.push_back(Seen{key, e.arrival, e.line->run.has_value(), e.line->kind == u"webhook"});
        });
    webhooks_ = 0;
    for (const auto& l : lines)
        if (l.kind == u"webhook") ++webhooks_;
    // The filter needs the kinds this feed offers.
    {
        QStringList kinds;
        const ControlState s = read(controlControllerProvider);
        if (const auto* control = s.of(channelId_))
            for (const auto& c : contracts::orderedConnections(*control)) kinds << c.kind;
        if (webhooks_ > 0) kinds << QStringLiteral("webhook");
        handle_->setKinds(kinds);
        if (filter_ != u"all" && !kinds.contains(filter_)) filter_ = QStringLiteral("all");
    }
    const bool phone = platform::isMobileShell(this);
    // Every line passes the filter "all": the feed's own copy serves then.
    std::vector<contracts::ControlFeedLine> filtered;
    if (filter_ != u"all") filtered = filterFeed(lines, filter_, QString());
    const std::vector<contracts::ControlFeedLine>* passing = filter_ == u"all" ? &lines : &filtered;
    // The search's matches among them, and only those when asked.
    std::vector<contracts::ControlFeedLine> matching;
    const std::vector<contracts::ControlFeedLine>& shown =
        applySearch(lines, *passing, matching) ? matching : *passing;
    // Opened lines that left the feed are forgotten.
    if (!open_.empty()) {
        QSet<QString> ids;
        for (const auto& l : lines) ids.insert(l.id);
        for (auto it = open_.begin(); it != open_.end();)
            it = ids.contains(it->first) ? std::next(it) : open_.erase(it);
        if (pin_)
            for (auto it = pin_->openAt.begin(); it != pin_->openAt.end();)
                it = ids.contains(it->first) ? std::next(it) : pin_->openAt.erase(it);
    }
    answerAt_.clear();
    for (const auto& l : shown) noteAnswer(l);
    FeedBuildOptions options;
    options.all = &lines;
    options.foldedRuns = foldedRuns_;
    options.openRuns = openRuns_;
    options.dayFirst = !phone;
    options.asText = consoleJsonAsText();
    options.opened = &open_;
    options.byRuns = !phone;
    options.tail = &tail_;
    // The rows share the feed's lines.
    if (feed)
        options.held = [feed](const contracts::ControlFeedLine& l) -> FeedLinePtr {
            const ControlFeedEntry* e = feed->store().find(l.id);
            // A line copied from the feed shares its text with it; any other is compared whole.
            if (!e || (e->line->text.constData() != l.text.constData() && !(*e->line == l))) return nullptr;
            return e->line;
        };
    std::vector<FeedItem> built = buildFeedItems(shown, options);
    shown_.clear();
    ++shownChanges_;
    for (const auto& l : shown) shown_.push_back(ShownLine{l.id, l.at});
    filtered = {};
    matching = {};
    lines = {};

    const FeedRowContext ctx = context();
    shownScenarios_ = scenariosRevision_;
    std::vector<Source::Row> rows;
    rows.reserve(built.size());
    std::unordered_set<QString> keys;
    keys.reserve(built.size());
    for (FeedItem& item : built) {
        QString key = feedRowKey(item);
        if (key.isEmpty() || !keys.insert(key).second) continue;
        const std::size_t signature = qHash(consoleRowSignature(item, open_, ctx));
        rows.push_back(Source::Row{std::move(key), signature, std::move(item)});
    }
    built.clear();
    built.shrink_to_fit();
    // What changed against the last build: only those rows are made again.
    state::KeyedChanges<QString> changes;
    const bool first = list_->source() != source_.get();
    if (!first) {
        std::unordered_map<QString, std::size_t> now;
        now.reserve(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) now.emplace(rows[i].key, i);
        std::size_t common = 0;
        bool sameOrder = true;
        for (const Source::Row& old : source_->rows) {
            const auto found = now.find(old.key);
            if (found == now.end()) {
                changes.removed.push_back(old.key);
                continue;
            }
            if (rows[found->second].signature != old.signature) changes.updated.emplace_back(old.key, 1u);
            // The kept rows keep their order when each comes after the one kept before it.
            if (sameOrder && common > found->second) sameOrder = false;
            common = found->second;
        }
        for (const Source::Row& row : rows)
            if (!source_->index.count(row.key)) changes.inserted.push_back(row.key);
        if (!sameOrder) changes.reset = true;
    }
    source_->assign(std::move(rows));
    source_->context = ctx;
    source_->open = &open_;
    ticking_.clear();
    for (const Source::Row& row : source_->rows)
        if (feedRowTicks(row.item, source_->context)) ticking_.insert(row.key);
    if (first) {
        list_->setSource(source_.get());
    } else if (!changes.empty()) {
        list_->apply(changes);
    }
    unseen_ = 0;
    anchorPassed_ = false;
    if (unseenFrom_ && !atEnd_) {
        // The lines after the anchor; once it is trimmed, those later than its time (as feedUnseenCount).
        bool found = false;
        for (const ShownLine& l : shown_) {
            if (found) ++unseen_;
            if (l.id == *unseenFrom_) found = true;
        }
        anchorPassed_ = !found;
        if (!found && !unseenKey_.isEmpty())
            for (const ShownLine& l : shown_)
                if (feedTimeKey(l.at) > unseenKey_) ++unseen_;
    }
}

bool ControlConsole::applyArrivals(const ControlFeed& feed) {
    // Lines taken from the oldest end and lines come at the newest end are applied row by row; anything
    // else (a line placed between others, a history page, a run's lines, an opened line that goes) builds
    // everything again.
    const auto& order = feed.order();
    std::size_t dropped = 0;
    for (; dropped < seen_.size(); ++dropped) {
        const Seen& s = seen_[dropped];
        const ControlFeedEntry* e = feed.store().find(s.id);
        if (e) {
            if (e->arrival != s.arrival) return false;
            break;
        }
        if (s.run || open_.count(s.id)) return false;
    }
    const std::size_t kept = seen_.size() - dropped;
    if (order.size() < kept) return false;
    if (kept > 0) {
        if (order.at(0) != seen_[dropped].id) return false;
        const Seen& last = seen_.back();
        if (order.at(kept - 1) != last.id || feed.store().at(last.id).arrival != last.arrival) return false;
    }
    std::vector<const ControlFeedEntry*> arrived;
    arrived.reserve(order.size() - kept);
    for (std::size_t i = kept; i < order.size(); ++i) {
        const ControlFeedEntry& e = feed.store().at(order.at(i));
        if (e.line->run || e.line->mark) return false;
        arrived.push_back(&e);
    }
    if (dropped == 0 && arrived.empty()) return true;

    state::KeyedChanges<QString> changes;
    std::unordered_set<QString> updated;
    bool atEnds = true;
    // The oldest lines that went.
    const bool dayFirst = !source_->context.phone;
    for (std::size_t i = 0; i < dropped; ++i) {
        const QString id = seen_.front().id;
        if (seen_.front().webhook) --webhooks_;
        seen_.pop_front();
        if (shown_.empty() || shown_.front().id != id) continue;  // not shown (filtered out)
        shown_.pop_front();
        ++shownChanges_;
        answerAt_.erase(id);
        if (unseenFrom_ && !atEnd_) {
            if (*unseenFrom_ == id) {
                anchorPassed_ = true;
            } else if (anchorPassed_ && unseen_ > 0) {
                --unseen_;
            }
        }
        std::size_t at = 0;
        while (at < source_->rows.size() && source_->rows[at].item.is<FeedDay>()) ++at;
        const QString key = QStringLiteral("control-feed-head:") + id;
        if (at >= source_->rows.size() || source_->rows[at].key != key) return fullAfter(changes);
        // The day headings before it stay (each a place later) unless their day is left without a line. The
        // list's sums of estimated heights take the row as the first one gone, which holds while it is
        // estimated as high as a heading.
        if (at > 0 && feedRowEstimate(source_->rows[at].item) != feedRowEstimate(source_->rows.front().item))
            atEnds = false;
        source_->index.erase(key);
        source_->rows.erase(source_->rows.begin() + static_cast<std::ptrdiff_t>(at));
        ++source_->front;
        for (std::size_t d = 0; d < at; ++d)
            source_->index[source_->rows[d].key] = source_->front + static_cast<std::int64_t>(d);
        changes.removed.push_back(key);
        while (!source_->rows.empty() && source_->rows.front().item.is<FeedDay>() &&
               (!dayFirst || source_->rows.size() == 1 || source_->rows[1].item.is<FeedDay>())) {
            changes.removed.push_back(source_->rows.front().key);
            source_->popFront();
        }
    }
    if (dropped > 0 && !source_->rows.empty()) {
        // The new oldest line answers no line shown before it.
        std::size_t at = 0;
        while (at < source_->rows.size() && source_->rows[at].item.is<FeedDay>()) ++at;
        if (at < source_->rows.size()) {
            Source::Row& row = source_->rows[at];
            if (const auto* line = row.item.as<FeedLineItem>(); line && line->paired) {
                if (open_.count(line->line->id)) return fullAfter(changes);
                FeedLineItem plain = *line;
                plain.paired = false;
                row.item = FeedItem{std::move(plain)};
                row.signature = qHash(consoleRowSignature(row.item, open_, source_->context));
                updated.insert(row.key);
            }
        }
    }
    // Nothing shown is left: the next line starts afresh (its day headed, answering nothing).
    if (dropped > 0 && shown_.empty()) tail_ = FeedBuildTail{};
    // The lines that came, at the newest end.
    for (const ControlFeedEntry* e : arrived) {
        const contracts::ControlFeedLine& l = *e->line;
        const bool webhook = l.kind == u"webhook";
        seen_.push_back(Seen{l.id, e->arrival, false, webhook});
        if (webhook) ++webhooks_;
        if (!passes(l)) continue;
        if (const std::optional<QDate> day = feedLineDay(l.at)) {
            if (!tail_.day.isValid() || tail_.day != *day) {
                if (tail_.day.isValid() || dayFirst) {
                    FeedItem item{FeedDay{*day}};
                    QString key = feedRowKey(item);
                    // A heading taken away above (its day had gone) that comes back: built whole.
                    if (source_->index.count(key) || std::find(changes.removed.begin(), changes.removed.end(),
                                                               key) != changes.removed.end())
                        return fullAfter(changes);
                    const std::size_t signature = qHash(consoleRowSignature(item, open_, source_->context));
                    changes.inserted.push_back(key);
                    source_->pushBack(Source::Row{std::move(key), signature, std::move(item)});
                }
                tail_.day = *day;
            }
        }
        const bool paired = l.re && tail_.pairLast && *l.re == *tail_.pairLast;
        tail_.pairLast = l.id;
        shown_.push_back(ShownLine{l.id, l.at});
        ++shownChanges_;
        if (l.dir == u"in" && l.re && !answerAt_.count(*l.re)) {
            noteAnswer(l);
            // The line it answers now shows the answer's time.
            const QString asked = QStringLiteral("control-feed-head:") + *l.re;
            if (const auto i = source_->indexOf(asked)) {
                Source::Row& row = source_->rows[*i];
                const std::size_t signature = qHash(consoleRowSignature(row.item, open_, source_->context));
                if (signature != row.signature) {
                    row.signature = signature;
                    updated.insert(row.key);
                }
            }
        }
        FeedItem item{FeedLineItem{e->line, paired, 0, false}};
        QString key = feedRowKey(item);
        if (source_->index.count(key)) return fullAfter(changes);
        const std::size_t signature = qHash(consoleRowSignature(item, open_, source_->context));
        changes.inserted.push_back(key);
        source_->pushBack(Source::Row{std::move(key), signature, std::move(item)});
        if (unseenFrom_ && !atEnd_) ++unseen_;
    }
    for (const QString& key : updated)
        if (source_->index.count(key)) changes.updated.emplace_back(key, 1u);
    if (!changes.empty()) {
        if (atEnds) {
            list_->applyAtEnds(changes);
        } else {
            list_->apply(changes);
        }
    }
    return true;
}

bool ControlConsole::fullAfter(const state::KeyedChanges<QString>& changes) {
    // The rows already changed were taken out of the list's source: the list learns of them before the
    // whole build that follows.
    if (!changes.empty()) list_->apply(changes);
    return false;
}

void ControlConsole::rebuildDock(const contracts::ControlPayload& control) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const ControlSteps& s = ControlGrounds::of(ui::tokensOf(this).steps()).steps();
    const bool manage = control.can(u"control_manage");
    const bool console = control.can(u"control_console");
    std::vector<StripSpec> specs;
    if (!control.enabled) {
        StripSpec spec;
        spec.icon = ui::AppIconName::info;
        spec.tone = rgba(s.inkStep(3));
        spec.text = tr.t("control.banner.disabled");
        spec.key = QStringLiteral("control-banner-disabled");
        specs.push_back(spec);
    } else if (control.hold) {
        StripSpec spec;
        spec.icon = ui::AppIconName::prohibit;
        spec.tone = rgba(s.danger);
        spec.text =
            control.hold->reason && !control.hold->reason->isEmpty()
                ? tr.t("control.banner.heldReason", {{QStringLiteral("reason"), *control.hold->reason}})
                : tr.t("control.banner.held");
        spec.action = tr.t("control.banner.heldSupport");
        spec.actionIcon = ui::AppIconName::lifebuoy;
        spec.onAction = [this] {
            shell_slots::openShell(shell_slots::ShellOpener::settings, container(), this,
                                   {.section = QStringLiteral("support")});
        };
        spec.key = QStringLiteral("control-banner-held");
        spec.actionKey = QStringLiteral("control-banner-held-support");
        specs.push_back(spec);
    }
    for (const auto& c : contracts::orderedConnections(control)) {
        if (c.state != u"down") continue;
        StripSpec spec;
        spec.icon = ui::AppIconName::plugs;
        spec.tone = rgba(ControlGrounds::of(ui::tokensOf(this).steps()).signal(s.afk));
        const QString label = connectionKindLabel(c.kind);
        const QString error = c.lastError ? connectionFailReason(*c.lastError) : QString();
        const QString node = c.kind == u"rcon"   ? QStringLiteral("RCON Command")
                             : c.kind == u"ws"   ? QStringLiteral("WS Send")
                             : c.kind == u"http" ? QStringLiteral("HTTP Request")
                                                 : c.kind;
        const QString retry = c.kind == u"ws"     ? tr.t("control.banner.retry.ws")
                              : c.kind == u"http" ? tr.t("control.banner.retry.http")
                                                  : tr.t("control.banner.retry.rcon");
        const auto okAt = c.lastOkAt ? instantMs(*c.lastOkAt) : std::nullopt;
        if (c.lastOkAt) {
            const QString time =
                okAt ? QDateTime::fromMSecsSinceEpoch(*okAt).toLocalTime().toString(QStringLiteral("HH:mm"))
                     : QStringLiteral("—");
            spec.text = tr.t("control.banner.down", {{QStringLiteral("kind"), label},
                                                     {QStringLiteral("time"), time},
                                                     {QStringLiteral("error"), error},
                                                     {QStringLiteral("node"), node},
                                                     {QStringLiteral("retry"), retry}});
        } else {
            spec.text = tr.t("control.banner.downNever", {{QStringLiteral("kind"), label},
                                                          {QStringLiteral("error"), error},
                                                          {QStringLiteral("node"), node},
                                                          {QStringLiteral("retry"), retry}});
        }
        spec.key = QStringLiteral("control-banner-down:") + c.kind;
        if (manage) {
            const QString kind = c.kind;
            spec.action = tr.t("control.banner.check");
            spec.actionIcon = ui::AppIconName::arrowsClockwise;
            spec.actionKey = QStringLiteral("control-banner-check:") + c.kind;
            spec.busy = checking_;
            spec.onAction = [this, kind] { check(kind); };
            spec.link = tr.t("control.banner.openConnection");
            spec.linkKey = QStringLiteral("control-banner-open:") + c.kind;
            spec.onLink = [this, kind] {
                shell_slots::openShell(
                    shell_slots::ShellOpener::controlSettings, container(), this,
                    {.channelId = channelId_, .section = QStringLiteral("connections:") + kind});
            };
        }
        specs.push_back(spec);
    }
    // Banners by key, updated in place.
    QString signature;
    for (const StripSpec& spec : specs) signature += spec.key + u'|' + spec.text + u'|' + spec.action + u'\n';
    const bool noConnection = control.connections.empty() && console;
    signature += noConnection ? QStringLiteral("no-connection") : QString();
    signature += manage ? u'm' : u'-';
    if (signature != dockSignature_) {
        dockSignature_ = signature;
        for (BannerStrip* b : banners_) b->deleteLater(), b->hide();
        banners_.clear();
        if (noConnection_) {
            noConnection_->deleteLater();
            noConnection_->hide();
            noConnection_ = nullptr;
        }
        int at = 0;
        for (const StripSpec& spec : specs) {
            auto* strip = new BannerStrip;
            strip->setSpec(spec);
            dockLayout_->insertWidget(at++, strip);
            banners_.push_back(strip);
        }
        if (!running_ && platform::isMobileShell(this)) {
            // On the phone the running scenario has a strip of its own above the buttons.
            running_ = new ControlRunningStrip(channelId_, dockColumn_);
            dockLayout_->addWidget(running_);
        }
        if (!buttonsRow_) {
            buttonsRow_ = new ControlButtonsRow(channelId_, channelName_, dockColumn_);
            dockLayout_->addWidget(buttonsRow_);
        }
        if (noConnection) {
            noConnection_ = new NoConnectionBar(tr, manage, [this] {
                shell_slots::openShell(shell_slots::ShellOpener::controlSettings, container(), this,
                                       {.channelId = channelId_,
                                        .id = QStringLiteral("rcon"),
                                        .section = QStringLiteral("connections")});
            });
            dockLayout_->addWidget(noConnection_);
        }
    } else {
        for (std::size_t i = 0; i < banners_.size() && i < specs.size(); ++i) banners_[i]->setSpec(specs[i]);
    }
    dock_->update();
    dockColumn_->adjustSize();
    dock_->updateGeometry();
    syncInput(control);
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(dock_, &request);
}

namespace {

QCoro::Task<> runConnectionCheck(QPointer<ControlConsole> console, ControlController* controller,
                                 std::shared_ptr<bool> alive, QString channelId, QString kind,
                                 i18n::Translator tr, std::function<void()> done) {
    // The check and the reload after it end with the account's controls; the console is tested on its own.
    const state::Owner owner(controller->aliveToken());
    try {
        auto test = state::owned(owner, controller->test(channelId, kind));
        const contracts::ControlTestResult result = co_await test;
        if (!*alive || !console) co_return;
        if (result.ok) {
            ui::ToastOptions options;
            options.kind = ui::StatusToastKind::success;
            ui::showStatusToast(
                console, tr.t("control.conn.ok", {{QStringLiteral("ms"), result.latencyMs.value_or(0)}}),
                options);
        } else {
            ui::showStatusToast(console, result.error && !result.error->isEmpty()
                                             ? feedDisplayText(*result.error)
                                             : tr.t("control.error.control_down"));
        }
        // The states and the banner follow the reloaded control.
        state::spawnFor(owner)(controller->load(channelId), QStringLiteral("control.check.reload"));
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        if (*alive && console)
            ui::showStatusToast(console, error_texts::controlErrorText(tr, std::current_exception()));
    }
    if (*alive && console) done();
}

}  // namespace

void ControlConsole::check(const QString& kind) {
    if (checking_) return;
    checking_ = true;
    markDirty();
    auto& controller = container().read(controlControllerProvider.notifier());
    QPointer<ControlConsole> self(this);
    auto task = runConnectionCheck(self, &controller, alive_, channelId_, kind,
                                   read(i18n::translatorProvider), [self] {
                                       if (!self) return;
                                       self->checking_ = false;
                                       self->markDirty();
                                   });
    state::spawnFor(this)(std::move(task), QStringLiteral("control.check"));
}

void ControlConsole::setOpen(const QString& lineId, bool open) {
    userTouched(lineId);
    if (open) {
        noteOpened(lineId);
        rememberOpenedAt(lineId);
        open_[lineId] = FeedOpen{};
        // An opened answer is not scrolled away by new lines: they count as unseen.
        if (atEnd_) {
            atEnd_ = false;
            leaveEnd();
            list_->setStickToBottom(false);
        }
    } else {
        open_.erase(lineId);
        if (pin_) pin_->openAt.erase(lineId);
    }
    full_ = true;
    markDirty();
}

void ControlConsole::toggleRun(const QString& runId, bool openNow) {
    if (openNow) {
        openRuns_.remove(runId);
        foldedRuns_.insert(runId);
    } else {
        foldedRuns_.remove(runId);
        openRuns_.insert(runId);
    }
    full_ = true;
    markDirty();
}

void ControlConsole::leaveEnd() {
    // The newest shown line is the anchor: lines after it are unseen, also once it is trimmed.
    unseenFrom_ = newestId_;
    unseenKey_ = shown_.empty() ? QString() : feedTimeKey(shown_.back().at);
    unseen_ = 0;
    anchorPassed_ = false;
}

void ControlConsole::toNewest() {
    atEnd_ = true;
    unseenFrom_.reset();
    unseenKey_.clear();
    list_->setStickToBottom(true);
    list_->scrollToBottom();
    markDirty();
}

void ControlConsole::tapPart(const QString& rowKey, const QString& partKey) {
    const auto i = source_->indexOf(rowKey);
    if (!i) return;
    const FeedItem* item = &source_->itemAt(*i);
    if (const auto* in = item->as<FeedInRun>()) item = in->item.get();
    if (!item) return;
    if (partKey.startsWith(u"control-feed-run-toggle:")) {
        if (const auto* run = item->as<FeedRunItem>()) toggleRun(run->run->id, run->open);
        return;
    }
    if (partKey.startsWith(u"control-feed-tree:")) {
        if (const auto* tree = item->as<FeedTreeRow>())
            if (applyTreeTap(open_, *tree)) {
                if (pin_) pin_->lastTouched = tree->line->id;
                userTouched(tree->line->id);
                full_ = true;
                markDirty();
            }
        return;
    }
    if (partKey.startsWith(u"control-feed-fold:")) {
        if (const auto* line = item->as<FeedLineItem>())
            if (line->line->run) toggleRun(*line->line->run, line->runOpen);
        return;
    }
    QString lineId;
    if (const auto* line = item->as<FeedLineItem>()) lineId = line->line->id;
    if (const auto* foot = item->as<FeedFoot>()) lineId = foot->line->id;
    if (lineId.isEmpty()) return;
    if (partKey == u"control-feed-more") setOpen(lineId, true);
    if (partKey == u"control-feed-json") setOpen(lineId, !open_.count(lineId));
    if (partKey == u"control-feed-collapse") setOpen(lineId, false);
}

bool ControlConsole::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() &&
        (event->type() == QEvent::MouseMove || event->type() == QEvent::Leave))
        trackRecordHover(event);
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* e = static_cast<QMouseEvent*>(event);
        // A release that ends a text selection taps nothing.
        if (e->button() == Qt::LeftButton && !list_->hasTextSelection()) {
            const QPoint at = e->position().toPoint();
            if (const auto key = list_->keyAt(at)) {
                if (ui::ListItem* item = list_->visibleItem(*key)) {
                    const QPoint local = at - list_->itemRect(*key).topLeft();
                    QString hit;
                    for (const auto& part : item->parts())
                        if (part.rect.contains(local) &&
                            (part.key == u"control-feed-more" || part.key == u"control-feed-json" ||
                             part.key == u"control-feed-collapse" ||
                             part.key.startsWith(u"control-feed-fold:") ||
                             part.key.startsWith(u"control-feed-tree:") ||
                             part.key.startsWith(u"control-feed-run-toggle:")))
                            hit = part.key;
                    if (!hit.isEmpty()) {
                        const QString row = *key;
                        // After the list has handled the release itself.
                        QTimer::singleShot(0, this, [this, row, hit] { tapPart(row, hit); });
                    }
                }
            }
        }
    }
    return Screen::eventFilter(watched, event);
}

void ControlConsole::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    placeOverlay();
}

void ControlConsole::placeOverlay() {
    const QRect area = list_->rect();
    // The empty text and the unseen button are placed while they show (each is placed as it appears).
    if (emptyText_->isVisibleTo(this)) {
        emptyText_->setGeometry(area.adjusted(24, area.height() / 2 - 12, -24, 0));
        emptyText_->setFixedHeight(24);
    }
    if (unseenButton_->isVisibleTo(this)) {
        const QSize hint = unseenButton_->sizeHint();
        unseenButton_->setGeometry((area.width() - hint.width()) / 2, area.height() - 28 - 12, hint.width(),
                                   28);
        unseenButton_->raise();
    }
    if (input_) input_->placeHints();
    if (search_ && search_->window) {
        const QSize size = search_->window->sizeHint();
        search_->window->setGeometry(area.width() - 16 - size.width(), 10, size.width(), 36);
        search_->window->raise();
    }
    queuePin();
}

void ControlConsole::syncTick() {
    tickKeys_.assign(ticking_.begin(), ticking_.end());
    if (tickKeys_.empty()) {
        tick_.reset();
        return;
    }
    if (tick_) return;
    // One tick for every running row: each paints its clock from the time of its paint.
    tick_ = ui::kitClock().createTimer([this] { list_->repaintItems(tickKeys_); });
    tick_->start(std::chrono::seconds(1), true);
}

// ---- screen

ControlScreen::ControlScreen(QString serverId, QString channelId, QString channelName, QWidget* parent)
    : Screen(parent),
      serverId_(std::move(serverId)),
      channelId_(std::move(channelId)),
      channelName_(std::move(channelName)) {
    setObjectName(QStringLiteral("control-screen:") + channelId_);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    header_ = new TerminalHeader(this);
    column_->addWidget(header_);
    handle_->onChanged = [this] { markDirty(); };
    bindWhenPlaced();
}

ControlScreen::~ControlScreen() {
    *alive_ = false;
    handle_->onChanged = nullptr;
    if (held_) {
        try {
            container().read(controlControllerProvider.notifier()).releaseFeed(channelId_);
        } catch (...) {
        }
    }
}

void ControlScreen::bind() {
    const QString id = channelId_;
    watch(state::select(controlControllerProvider, [id](const ControlState& s) { return controlOf(s, id); }));
    watch(state::select(controlControllerProvider,
                        [id](const ControlState& s) { return s.feedRevisionOf(id) > 0; }));
    watch(state::select(controlScenariosControllerProvider, [id](const ControlScenariosState& s) {
        return std::tuple{s.served, s.of(id).size(), s.errors.contains(id)};
    }));
    watch(state::select(net::gatewayConnectionProvider, [](const net::GatewayConnectionState& s) {
        return std::pair{hasFeature(s, "controlTerminal"), hasFeature(s, "controlRename")};
    }));
    watch(servers::selfRightsDetailProvider);
    watch(accounts::selfUserIdProvider);
    watch(i18n::translatorProvider);
    terminal_ = std::make_unique<ControlTerminalHost>(this, container(), serverId_, channelId_,
                                                      [this] { markDirty(); });
    auto& controller = container().read(controlControllerProvider.notifier());
    controller.holdFeed(channelId_);
    held_ = true;
    std::weak_ptr<bool> alive = alive_;
    // The one-shot requests to show the scenarios or the terminal: listened to without a refresh, taken
    // in a microtask, never while the screen refreshes.
    asks_.push_back(container().listen(
        workshopControllerProvider,
        [this, alive](auto*, const WorkshopState& workshop) {
            if (!workshop.scenariosAsk) return;
            state::scheduleMicrotask([this, alive] {
                if (!alive.expired() && *alive.lock()) takeScenariosAsk();
            });
        },
        false));
    asks_.push_back(container().listen(
        machineTerminalAskProvider,
        [this, alive](auto*, const std::optional<TerminalAsk>& ask) {
            if (!ask) return;
            state::scheduleMicrotask([this, alive] {
                if (!alive.expired() && *alive.lock()) takeTerminalAsk();
            });
        },
        false));
    state::scheduleMicrotask([this, alive] {
        if (alive.expired() || !*alive.lock()) return;
        takeScenariosAsk();
        takeTerminalAsk();
    });
    QTimer::singleShot(0, this, [this, alive] {
        if (alive.expired() || !*alive.lock()) return;
        {
            const state::Owner owner(this);
            state::spawnFor(owner)(container().read(controlControllerProvider.notifier()).load(channelId_),
                                   QStringLiteral("control.load"));
        }
        {
            const state::Owner owner(this);
            state::spawnFor(owner)(
                container().read(controlScenariosControllerProvider.notifier()).load(channelId_),
                QStringLiteral("control.scenarios.load"));
        }
    });
    refresh();
}

void ControlScreen::takeScenariosAsk() {
    if (!container().read(workshopControllerProvider.notifier()).takeScenariosAsk(channelId_)) return;
    if (tab_ == 1) return;
    tab_ = 1;
    markDirty();
}

void ControlScreen::takeTerminalAsk() {
    const std::optional<QString> machine =
        container().read(machineTerminalAskProvider.notifier()).take(channelId_);
    if (!machine) return;
    terminal_->take(*machine);
    tab_ = 2;
    markDirty();
}

void ControlScreen::openSettings(const QString& section) {
    shell_slots::openShell(shell_slots::ShellOpener::controlSettings, container(), this,
                           {.serverId = serverId_, .channelId = channelId_, .section = section});
}

void ControlScreen::refresh() {
    if (!bound()) return;
    const i18n::Translator tr = read(i18n::translatorProvider);
    const ControlState s = read(controlControllerProvider);
    const ControlScenariosState scenarios = read(controlScenariosControllerProvider);
    const net::GatewayConnectionState gateway = read(net::gatewayConnectionProvider);
    const contracts::ControlPayload* control = s.of(channelId_);
    const bool canManage = control && control->can(u"control_manage");
    // The server-wide right, read from the user's own rights in the open server.
    const servers::DetailPtr detail = read(servers::selfRightsDetailProvider);
    const std::optional<QString> self = read(accounts::selfUserIdProvider);
    const bool canManageServer = permissions::can(detail.get(), self, QStringLiteral("manage_control"));
    std::optional<contracts::ChannelPayload> channel;
    if (detail) {
        for (const auto& c : detail->channels) {
            if (c.id != channelId_) continue;
            channel = c;
            break;
        }
    }
    const QString serverId = detail ? detail->id : QString();
    const bool terminalAllowed = !serverId_.isEmpty() && hasFeature(gateway, "controlTerminal") &&
                                 (canManageServer || (control && control->can(u"control_machine")));
    const bool phone = platform::isMobileShell(this);
    const int inEffect = tab_ == 2 && (!terminalAllowed || phone) ? 0 : tab_;
    terminal_->setShown(inEffect == 2);

    TerminalHeader::Inputs in;
    in.tr = tr;
    in.title = channelName_;
    if (control) in.control = *control;
    in.tab = inEffect;
    in.onTab = [this](int t) {
        tab_ = t;
        markDirty();
    };
    in.terminalTab = terminalAllowed;
    if (scenarios.served) in.scenarioCount = static_cast<int>(scenarios.of(channelId_).size());
    if (canManage) in.onSettings = [this] { openSettings({}); };
    if (control && channel) {
        const bool canRename = hasFeature(gateway, "controlRename") && (canManageServer || canManage);
        in.onMenu = [this, channel = *channel, canManage, canManageServer, canRename, serverId](QRect at) {
            const auto args = shell_slots::ShellSlotArgs{
                .serverId = serverId, .channelId = channelId_, .name = channel.name};
            servers::ChannelMenuActions actions;
            if (canRename)
                actions.onRename = [this, args] {
                    shell_slots::openShell(shell_slots::ShellOpener::renameControl, container(), this, args);
                };
            if (canManageServer)
                actions.onDuplicate = [this, args] {
                    shell_slots::openShell(shell_slots::ShellOpener::duplicateControl, container(), this,
                                           args);
                };
            if (canManage) actions.onSettings = [this] { openSettings({}); };
            if (canManageServer && !serverId.isEmpty())
                actions.onDelete = [this, args] {
                    shell_slots::openShell(shell_slots::ShellOpener::deleteChannel, container(), this, args);
                };
            servers::showChannelMenu(this, channel, std::move(actions), std::nullopt, QRectF(at));
        };
    }
    if (!search_) {
        // The header's own widgets, made once and updated in place.
        search_ = new ControlHeaderButton(ui::AppIconName::search, {}, 32, 17, this);
        search_->setObjectName(QStringLiteral("control-feed-search"));
        download_ = new ControlHeaderButton(ui::AppIconName::downloadSimple, {}, 32, 17, this);
        download_->setObjectName(QStringLiteral("control-feed-download"));
        keysHint_ = new TerminalKeysHint(tr.t("control.term.keys"), this);
        pick_ = new ui::ChromeButton(this);
        pick_->setObjectName(QStringLiteral("control-header-connections"));
        pick_->setRadius(6);
        pick_->setFixedHeight(28);
        pick_->contentLayout()->setContentsMargins(6, 0, 6, 0);
        pick_->contentLayout()->setSpacing(4);
        pickLabel_ = new ui::TextBox({}, ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n300));
        pick_->contentLayout()->addWidget(pickLabel_, 0, Qt::AlignVCenter);
        auto* caret = new ui::AppIcon(ui::AppIconName::caretDown, 11);
        caret->setFixedSize(11, 11);
        caret->setInk(ui::Ink::n400);
        pick_->contentLayout()->addWidget(caret, 0, Qt::AlignVCenter);
        for (QWidget* w : {static_cast<QWidget*>(search_), static_cast<QWidget*>(download_), keysHint_,
                           static_cast<QWidget*>(pick_)})
            w->hide();
    }
    if (inEffect == 0 && control) {
        // Search and download come with the search; their buttons show, off.
        search_->setTooltip(tr.t("control.feed.search"));
        // The console sets the handle's actions once it is made, which may be after this header: they are
        // looked up at the tap.
        const std::shared_ptr<ControlConsoleHandle> handle = handle_;
        search_->setTap([handle] {
            if (handle->openSearch) handle->openSearch();
        });
        download_->setTooltip(tr.t("control.feed.download"));
        download_->setTap(handle_->canDownload() ? std::function<void()>([handle] {
            if (handle->downloadShown) handle->downloadShown();
        })
                                                 : std::function<void()>{});
        in.actions = {search_, download_};
        if (handle_->kinds().size() >= 2) {
            // The connection picker: the header's filter, followed by the console.
            const QString filter = handle_->filter();
            auto label = [tr](const QString& kind) {
                if (kind == u"all") return tr.t("control.header.allConnections");
                if (kind == u"webhook") return tr.t("control.feed.webhook");
                return connectionKindLabel(kind);
            };
            pickLabel_->setText(label(filter));
            const QStringList kinds = handle_->kinds();
            pick_->setOnTap([this, kinds, label] {
                if (pick_->width() <= 0) return;
                ui::MenuOptions options;
                options.anchorRect = QRectF(QRect(pick_->mapToGlobal(QPoint(0, 0)), pick_->size()));
                ui::openAdaptiveMenu(
                    this,
                    [this, kinds, label](ui::Layer& menu) {
                        ui::Layer* layer = &menu;
                        std::vector<QWidget*> rows;
                        QStringList all{QStringLiteral("all")};
                        all += kinds;
                        for (const QString& kind : all)
                            rows.push_back(
                                ui::contextMenuItem({.label = label(kind),
                                                     .onTap =
                                                         [this, layer, kind] {
                                                             layer->close();
                                                             handle_->setFilter(kind);
                                                         },
                                                     .checked = handle_->filter() == kind,
                                                     .key = QStringLiteral("control-feed-filter:") + kind}));
                        return rows;
                    },
                    options);
            });
            in.lead = pick_;
            in.leadWidth =
                std::min(190.0, measureText(label(filter), ui::TextStyle::of(12.5)) + 12 + 4 + 11 + 4);
        }
    } else if (inEffect == 2) {
        terminal_->fillHeader(in, keysHint_);
    }
    if (platform::isMobileShell(this)) {
        // The phone: its own header and two tabs, no terminal.
        if (!phoneHeader_) {
            phoneHeader_ = new PhoneControlHeader(this);
            column_->insertWidget(0, phoneHeader_);
            delete header_;
            header_ = nullptr;
        }
        phoneHeader_->set(tr, channelName_, control, tab_, in.onTab, in.onSettings);
    } else {
        header_->setInputs(std::move(in));
        header_->setFixedHeight(header_->sizeHint().height());
    }

    const bool showConsole =
        control && (!control->connections.empty() ||
                    !container().read(controlControllerProvider.notifier()).feedOf(channelId_).empty());
    showBody(inEffect, control, showConsole);
}

void ControlScreen::showBody(int tabInEffect, const contracts::ControlPayload* control, bool showConsole) {
    const ControlScenariosState scenarios = read(controlScenariosControllerProvider);
    // The scenarios tab watches the scenarios and the control itself: it is made again only when the tab
    // or whether scenarios are served changes, never for a change of the list or of the control's record
    // (a rebuild would load the list again and drop its search, its error bar and its dialogs).
    // (Where none are served, the tab's notice waits for the control.)
    const QString key = tabInEffect == 1
                            ? QStringLiteral("1|%1").arg(scenarios.served ? 2 : control != nullptr)
                            : QStringLiteral("%1|%2|%3|%4")
                                      .arg(tabInEffect)
                                      .arg(control != nullptr)
                                      .arg(showConsole)
                                      .arg(control ? control->can(u"control_manage") : false) +
                                  (tabInEffect == 2 ? terminal_->tabKey() : QString());
    if (key == bodyKey_ && body_) return;
    bodyKey_ = key;
    if (body_) {
        body_->hide();
        body_->deleteLater();
    }
    console_ = nullptr;
    const i18n::Translator tr = read(i18n::translatorProvider);
    QWidget* body = nullptr;
    if (tabInEffect == 1 && scenarios.served) {
        body = new ControlScenariosTab(serverId_, channelId_, channelName_, this);
    } else if (tabInEffect == 1) {
        body = new QWidget(this);
        body->setObjectName(QStringLiteral("control-scenarios-tab"));
        auto* l = new QVBoxLayout(body);
        l->setContentsMargins(0, 0, 0, 0);
        // The tab tells when the server serves no scenarios.
        if (control) {
            auto* text = new ui::TextBox(tr.t("control.scenarios.notServed"),
                                         ui::TextStyle::of(13).ink(ui::Ink::n400).aligned(Qt::AlignHCenter));
            text->setObjectName(QStringLiteral("control-scenarios-empty"));
            l->addWidget(text, 0, Qt::AlignCenter);
        }
    } else if (tabInEffect == 2) {
        body = terminal_->makeTab(this);
    } else if (!control) {
        body = new QWidget(this);
        body->setObjectName(QStringLiteral("control-loading"));
        auto* l = new QVBoxLayout(body);
        auto* ring = new ui::SpinningIcon(ui::AppIconName::circleNotch, 22, ui::tokensOf(this).step(400));
        ring->setFixedSize(22, 22);
        l->addWidget(ring, 0, Qt::AlignCenter);
    } else if (showConsole) {
        console_ = new ControlConsole(channelId_, channelName_, handle_, this);
        body = console_;
    } else {
        body = new QWidget(this);
        body->setObjectName(QStringLiteral("control-empty-host"));
        auto* l = new QVBoxLayout(body);
        const bool manage = control->can(u"control_manage");
        auto* empty = new EmptyConnections(
            tr, manage, [this](const QString& kind) { openSettings(QStringLiteral("connections:") + kind); });
        l->addWidget(empty, 0, Qt::AlignCenter);
    }
    body_ = body;
    column_->addWidget(body_, 1);
    body_->show();
}

void registerControlScreens() {
    registerScenarioOpeners();
    registerRailPins();
    shell_slots::shellSlotMakers.set(
        shell_slots::ShellSlot::controlScreen,
        [](state::ProviderContainer&, const shell_slots::ShellSlotArgs& args, QWidget* parent) -> QWidget* {
            return new ControlScreen(args.serverId, args.channelId, args.name, parent);
        });
}

}  // namespace talemo::control
