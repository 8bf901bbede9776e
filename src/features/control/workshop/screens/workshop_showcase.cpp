#include "features/control/workshop/screens/workshop_showcase.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "core/i18n/i18n_providers.h"
#include "core/platform/window_state.h"
#include "core/state/microtask.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/control/workshop/screens/workshop_widgets.h"
#include "features/control/workshop/workshop_controller.h"
#include "features/control/workshop/workshop_lookups.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/kit/wrap_layout.h"
#include "shared/widgets/surfaces.h"

namespace talemo::control {

namespace {

constexpr int kTileWidth = 320;
const char* const kConnections[] = {"rcon", "http", "ws"};
const char* const kKinds[] = {"scenario", "set"};
const char* const kPurposes[] = {"restarts",  "moderation", "announcements", "events",
                                 "donations", "admin",      "other"};

const char* kindKey(const QString& kind) {
    return kind == u"set" ? i18n::trKey("control.workshop.kind.set")
                          : i18n::trKey("control.workshop.kind.scenario");
}

const char* purposeKey(const QString& p) {
    static const std::pair<const char*, const char*> keys[] = {
        {"restarts", i18n::trKey("control.workshop.purpose.restarts")},
        {"moderation", i18n::trKey("control.workshop.purpose.moderation")},
        {"announcements", i18n::trKey("control.workshop.purpose.announcements")},
        {"events", i18n::trKey("control.workshop.purpose.events")},
        {"donations", i18n::trKey("control.workshop.purpose.donations")},
        {"admin", i18n::trKey("control.workshop.purpose.admin")},
        {"other", i18n::trKey("control.workshop.purpose.other")},
    };
    for (const auto& [v, k] : keys)
        if (p == QLatin1String(v)) return k;
    return i18n::trKey("control.workshop.purpose.other");
}

std::vector<ui::AppSelectOption> sortOptions(const i18n::Translator& tr) {
    return {{QStringLiteral("popular"), tr.t("control.workshop.sort.popular")},
            {QStringLiteral("new"), tr.t("control.workshop.sort.new")},
            {QStringLiteral("rating"), tr.t("control.workshop.sort.rating")}};
}

}  // namespace

WorkshopShowcase::WorkshopShowcase(QString channelId, std::function<void(const QString&)> onOpen,
                                   QWidget* parent)
    : Screen(parent), channelId_(std::move(channelId)), onOpen_(std::move(onOpen)) {
    setObjectName(QStringLiteral("control-workshop-showcase"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll_);
    // The pause after typing, on the kit clock.
    typing_ = ui::kitClock().createTimer([this] { apply(); });
    bindWhenPlaced();
}

WorkshopShowcase::~WorkshopShowcase() {
    *alive_ = false;
}

void WorkshopShowcase::bind() {
    phone_ = platform::isMobileShell(this);
    const i18n::Translator tr = watch(i18n::translatorProvider);
    watch(workshopControllerProvider);
    ui::styleThinScrollBar(scroll_->verticalScrollBar(), ui::tokensOf(this).step(700));
    auto* holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(phone_ ? 12 : 28, 8, phone_ ? 12 : 28, 24);
    column->setSpacing(14);
    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    ui::InputGroup::Options o;
    o.hint = tr.t("control.workshop.search");
    o.leading = ui::AppIconName::search;
    o.onChanged = [this](const QString&) { typed(); };
    search_ = new ui::InputGroup({}, o);
    search_->field()->setObjectName(QStringLiteral("control-workshop-search"));
    top->addWidget(search_, 1);
    ui::AppSelectLook look;
    look.optionKey = QStringLiteral("control-workshop-sort-option:");
    look.width = phone_ ? 140 : 190;
    sortField_ = new ui::AppSelectField(
        sort_, sortOptions(tr),
        [this](QVariant v) {
            const QString next = v.toString();
            if (next == sort_) return;
            set([this, next] { sort_ = next; });
        },
        {}, look);
    sortField_->setObjectName(QStringLiteral("control-workshop-sort"));
    top->addWidget(sortField_, 0, Qt::AlignTop);
    column->addLayout(top);
    chipsBox_ = new QWidget;
    chipsBox_->setObjectName(QStringLiteral("control-workshop-chips"));
    chips_ = new ui::WrapLayout(8, chipsBox_);
    column->addWidget(chipsBox_);
    errorBar_ = new ui::TextBox({}, ui::TextStyle::of(13).ink(ui::Ink::danger));
    errorBar_->setObjectName(QStringLiteral("control-workshop-error"));
    errorBar_->hide();
    column->addWidget(errorBar_);
    spinner_ = new ui::SpinningIcon(ui::AppIconName::circleNotch, 22, ui::tokensOf(this).step(400));
    spinner_->setObjectName(QStringLiteral("control-workshop-loading"));
    spinner_->setFixedSize(22, 22);
    column->addWidget(spinner_, 0, Qt::AlignHCenter);
    empty_ = new ui::TextBox({}, ui::TextStyle::of(14).ink(ui::Ink::n400).aligned(Qt::AlignHCenter));
    empty_->setObjectName(QStringLiteral("control-workshop-empty"));
    column->addWidget(empty_);
    tilesBox_ = new QWidget;
    tilesBox_->setObjectName(QStringLiteral("control-workshop-tiles"));
    if (phone_) {
        tilesColumn_ = new QVBoxLayout(tilesBox_);
        tilesColumn_->setContentsMargins(0, 0, 0, 0);
        tilesColumn_->setSpacing(10);
    } else {
        tiles_ = new ui::WrapLayout(12, tilesBox_);
    }
    column->addWidget(tilesBox_);
    more_ = makeWorkshopButton(QStringLiteral("control-workshop-more"), tr.t("control.workshop.more"), {},
                               ui::AppButtonKind::outline, ui::AppButtonSize::medium);
    column->addWidget(more_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    scroll_->setWidget(holder);
    // The scroll area fills its content by default; the page's ground shows through instead.
    holder->setAutoFillBackground(false);
    // The first search once the screen stands: the popular items for this control.
    std::weak_ptr<bool> alive = alive_;
    state::scheduleMicrotask([this, alive] {
        if (!alive.expired() && *alive.lock()) apply();
    });
    refresh();
}

contracts::WorkshopQuery WorkshopShowcase::openingQuery(const QString& channelId) {
    contracts::WorkshopQuery q;
    q.sort = QStringLiteral("popular");
    q.forChannelId = channelId;
    return q;
}

contracts::WorkshopQuery WorkshopShowcase::query() const {
    contracts::WorkshopQuery q;
    q.q = search_ ? search_->text() : QString();
    QStringList conns(connections_.begin(), connections_.end());
    conns.sort();
    q.connections = json::List<QString>(std::vector<QString>(conns.begin(), conns.end()));
    QStringList games = games_;
    games.sort();
    q.games = json::List<QString>(std::vector<QString>(games.begin(), games.end()));
    std::vector<QString> purposes;
    for (const char* p : kPurposes)
        if (purposes_.contains(QLatin1String(p))) purposes.push_back(QString::fromLatin1(p));
    q.purposes = json::List<QString>(std::move(purposes));
    q.kind = kind_;
    q.sort = sort_;
    if (forControl_ && !mine_) q.forChannelId = channelId_;
    q.mine = mine_;
    return q;
}

void WorkshopShowcase::apply() {
    typing_->stop();
    state::spawnFor(this)(container().read(workshopControllerProvider.notifier()).search(query()),
                          QStringLiteral("workshop search"));
}

void WorkshopShowcase::set(const std::function<void()>& change) {
    change();
    markDirty();
    apply();
}

void WorkshopShowcase::typed() {
    typing_->stop();
    typing_->start(std::chrono::milliseconds(300));
}

WorkshopChip* WorkshopShowcase::chip(const QString& key) {
    WorkshopChip*& c = chipOf_[key];
    if (!c) c = new WorkshopChip(key);
    return c;
}

void WorkshopShowcase::syncChips() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const WorkshopState& s = read(workshopControllerProvider);
    QStringList order;
    const auto use = [&](const QString& key, const QString& label, bool on, std::function<void()> tap,
                         std::optional<ui::AppIconName> icon = std::nullopt) {
        chip(key)->set(label, on, std::move(tap), icon);
        order << key;
    };
    use(
        QStringLiteral("control-workshop-mine"), tr.t("control.workshop.mine"), mine_,
        [this] { set([this] { mine_ = !mine_; }); }, ui::AppIconName::user);
    if (!mine_) {
        // The chip's key follows its state; the widget stays (and keeps the focus a press gave it).
        const QString forKey = forControl_ ? QStringLiteral("control-workshop-for-clear")
                                           : QStringLiteral("control-workshop-for");
        const QString otherKey = forControl_ ? QStringLiteral("control-workshop-for")
                                             : QStringLiteral("control-workshop-for-clear");
        if (WorkshopChip* had = chipOf_.take(otherKey)) {
            had->setObjectName(forKey);
            chipOf_.insert(forKey, had);
            if (const qsizetype at = chipOrder_.indexOf(otherKey); at >= 0) chipOrder_[at] = forKey;
        }
        use(
            forKey, tr.t("control.workshop.forControl"), forControl_,
            [this] { set([this] { forControl_ = !forControl_; }); }, ui::AppIconName::plugsConnected);
    }
    for (const char* k : kConnections) {
        const QString kind = QString::fromLatin1(k);
        use(QStringLiteral("control-workshop-filter:connection:") + kind, workshopKindLabel(kind),
            connections_.contains(kind), [this, kind] {
                set([this, kind] {
                    if (!connections_.remove(kind)) connections_.insert(kind);
                });
            });
    }
    for (const char* k : kKinds) {
        const QString kind = QString::fromLatin1(k);
        use(QStringLiteral("control-workshop-filter:kind:") + kind, tr.t(kindKey(kind)), kind_ == kind,
            [this, kind] {
                set([this, kind] {
                    if (kind_ == kind)
                        kind_.reset();
                    else
                        kind_ = kind;
                });
            });
    }
    for (const char* p : kPurposes) {
        const QString purpose = QString::fromLatin1(p);
        use(QStringLiteral("control-workshop-filter:purpose:") + purpose, tr.t(purposeKey(purpose)),
            purposes_.contains(purpose), [this, purpose] {
                set([this, purpose] {
                    if (!purposes_.remove(purpose)) purposes_.insert(purpose);
                });
            });
    }
    QStringList games;
    for (const QString& g : s.list.games)
        if (!games.contains(g)) games << g;
    for (const QString& g : games_)
        if (!games.contains(g)) games << g;
    for (const QString& game : games)
        use(
            QStringLiteral("control-workshop-filter:game:") + game, game, games_.contains(game),
            [this, game] {
                set([this, game] {
                    if (!games_.removeOne(game)) games_ << game;
                });
            },
            ui::AppIconName::cube);
    if (order == chipOrder_) return;
    while (chips_->count() > 0) delete chips_->takeAt(0);
    for (auto it = chipOf_.begin(); it != chipOf_.end();) {
        if (!order.contains(it.key())) {
            it.value()->deleteLater();
            it = chipOf_.erase(it);
        } else {
            ++it;
        }
    }
    // Every chip is in the box before any is shown: the box is laid out once, with all its rows.
    for (const QString& key : order) chips_->addWidget(chipOf_.value(key));
    for (const QString& key : order) chipOf_.value(key)->show();
    chipOrder_ = order;
}

void WorkshopShowcase::syncResults() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const WorkshopState& s = read(workshopControllerProvider);
    // A list asked for another control (an earlier opening) is not this screen's: it waits for its own. A
    // list of this screen's earlier choices stays while the search for the new ones runs.
    const bool foreign = s.listQuery.forChannelId && *s.listQuery.forChannelId != channelId_;
    const json::List<contracts::WorkshopItemCard> none;
    const auto& items = foreign ? none : s.list.items;
    const bool emptyList = items.empty();
    spinner_->setVisible(emptyList && (s.loading || foreign));
    if (emptyList && !s.loading && !foreign) {
        empty_->setText(s.error ? workshopErrorText(tr, *s.error)
                                : tr.t(mine_ ? "control.workshop.emptyMine" : "control.workshop.empty"));
        empty_->show();
    } else {
        empty_->hide();
    }
    // A failed refresh keeps what was read, under its error.
    errorBar_->setVisible(!emptyList && s.error.has_value());
    if (s.error) errorBar_->setText(workshopErrorText(tr, *s.error));
    QStringList order;
    for (const auto& card : items) {
        order << card.id;
        WorkshopCardTile*& tile = tileOf_[card.id];
        if (tile && tile->card() == card) continue;
        if (tile) tile->deleteLater();
        const QString id = card.id;
        tile = new WorkshopCardTile(tr, card, [this, id] {
            if (onOpen_) onOpen_(id);
        });
        tile->setObjectName(QStringLiteral("control-workshop-card:") + id);
        if (!phone_) tile->setFixedWidth(kTileWidth);
        // The order below puts it in place.
        tileOrder_.clear();
    }
    for (auto it = tileOf_.begin(); it != tileOf_.end();) {
        if (!order.contains(it.key())) {
            it.value()->deleteLater();
            it = tileOf_.erase(it);
            tileOrder_.clear();
        } else {
            ++it;
        }
    }
    if (order != tileOrder_) {
        QLayout* l = phone_ ? static_cast<QLayout*>(tilesColumn_) : tiles_;
        while (l->count() > 0) delete l->takeAt(0);
        for (const QString& id : order) l->addWidget(tileOf_.value(id));
        for (const QString& id : order) tileOf_.value(id)->show();
        tileOrder_ = order;
    }
    tilesBox_->setVisible(!emptyList);
    const bool next = !foreign && s.list.next.has_value() && !emptyList;
    more_->setVisible(next);
    QPointer<WorkshopShowcase> self(this);
    more_->setOnTap(s.loading ? std::function<void()>() : std::function<void()>([self] {
        if (self) {
            const state::Owner owner(self);
            state::spawnFor(owner)(self->container().read(workshopControllerProvider.notifier()).more(),
                                   QStringLiteral("workshop more"));
        }
    }));
}

void WorkshopShowcase::refresh() {
    if (!chips_) return;
    syncChips();
    syncResults();
}

}  // namespace talemo::control
