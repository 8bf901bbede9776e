#include "features/control/scenario_editor/node_search.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "core/contracts/control/control_editor_colors.h"
#include "features/control/control_scenarios/scenario_icons.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/painted_parts.h"
#include "shared/widgets/popover_card.h"

namespace talemo::control {

ui::AppIconName nodeSearchGroupIcon(const QString& g) {
    using I = ui::AppIconName;
    static const QHash<QString, I> icons{{"recent", I::clockCounterClockwise},
                                         {"events", I::lightning},
                                         {"connections", I::plugsConnected},
                                         {"machine", I::desktop},
                                         {"server", I::stack},
                                         {"flow", I::gitBranch},
                                         {"data", I::bracketsCurly},
                                         {"types", I::checks},
                                         {"arrays", I::squaresFour},
                                         {"strings", I::textAa},
                                         {"logic", I::equals},
                                         {"variables", I::listBullets},
                                         {"scenarios", I::flowArrow},
                                         {"talemo", I::chatCircleDots}};
    return icons.value(g, I::cube);
}

namespace {

QColor groupColour(const QString& group, const ui::Tokens& t) {
    if (group == u"recent") return t.step(400);
    contracts::CatalogNode n;
    n.group = group;
    return QColor::fromRgba(contracts::ControlEditorColors::node(&n));
}

class PaletteLayer;

// A painted spot in one colour, deaf to the pointer: the rail's bar beside the shown group (a rounded
// 3 x 16 bar) and the dot of a group with hits (a 6 px disc).
class RailSpot : public QWidget {
public:
    RailSpot(QWidget* parent, QSize size, bool round) : QWidget(parent), round_(round) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(size);
    }
    void setColour(QColor c) {
        if (c == colour_) return;
        colour_ = c;
        update();
    }
    QColor colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour_);
        if (round_)
            p.drawEllipse(QRectF(rect()));
        else
            p.drawRoundedRect(QRectF(rect()), 1.5, 1.5);
    }

private:
    QColor colour_;
    bool round_;
};

// The result list: headings 28 high, node rows 46 high, painted; its painted parts are named.
class PaletteList : public QWidget, public ui::PaintedParts {
public:
    explicit PaletteList(PaletteLayer* layer, QWidget* parent) : QWidget(parent), layer_(layer) {
        setMouseTracking(true);
    }
    void set(std::vector<NodeSearchItem> items, QString query, int chosen, QStringList kinds) {
        items_ = std::move(items);
        query_ = std::move(query);
        chosen_ = chosen;
        kinds_ = std::move(kinds);
        double h = kPaletteInset * 2;
        for (const auto& i : items_) h += i.head ? kPaletteHead : kPaletteRow;
        setFixedHeight(static_cast<int>(h));
        update();
    }
    std::vector<ui::ListItem::Part> paintedParts() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    int rowAt(double y) const {
        double top = kPaletteInset;
        int k = 0;
        for (const auto& i : items_) {
            const double h = i.head ? kPaletteHead : kPaletteRow;
            if (y >= top && y < top + h) return i.head ? -1 : k;
            if (!i.head) ++k;
            top += h;
        }
        return -1;
    }
    PaletteLayer* layer_;
    std::vector<NodeSearchItem> items_;
    QString query_;
    int chosen_ = 0;
    QStringList kinds_;
};

class PaletteLayer : public ui::PopoverCard {
public:
    PaletteLayer(std::shared_ptr<const contracts::ControlCatalog> catalog, QStringList kinds,
                 QStringList recent, i18n::Translator tr, NodeSearchOptions options)
        : ui::PopoverCard(QStringLiteral("control-node-search")),
          catalog_(std::move(catalog)),
          kinds_(std::move(kinds)),
          tr_(tr),
          rules_(*catalog_, tr, std::move(recent), std::move(options.only), std::move(options.wire)) {
        setObjectName(QStringLiteral("control-node-search"));
        group_ = rules_.initialGroup();
    }

    // Built once it is in the window, so that it takes the window's scheme.
    void place(QPointF anchorInWindow) {
        anchor_ = anchorInWindow;
        if (!panel_)
            build();
        else
            ui::PopoverCard::place();
    }
    const NodeSearchRules& rules() const { return rules_; }
    const i18n::Translator& tr() const { return tr_; }
    void choose(int row, bool head) {
        chosen_ = row;
        refresh(false);
        const double next =
            scrollToRow(items_, row, head, scroll_->verticalScrollBar()->value(),
                        scroll_->viewport()->height(), scroll_->verticalScrollBar()->maximum());
        scroll_->verticalScrollBar()->setValue(static_cast<int>(next));
    }
    void hover(int row) {
        if (row < 0 || row == chosen_) return;
        chosen_ = row;
        refresh(false);
    }
    void pick(const QString& type) {
        if (picked_) return;
        picked_ = true;
        close(type);
    }
    void pickRow(int row) {
        int k = 0;
        for (const auto& i : items_)
            if (!i.head) {
                if (k == row) return pick(i.node->type);
                ++k;
            }
    }

protected:
    // Near the anchor, within the window less 8 on every side.
    QRect placeCard(QWidget&) override {
        const QSize room(std::max(0, width() - 16), std::max(0, height() - 16));
        const QSize size(std::min(480, room.width()), std::min(540, room.height()));
        const auto clampAxis = [](double at, int extent, int own) {
            return std::clamp(at, 8.0, std::max(8.0, double(extent - own - 8)));
        };
        return QRect(static_cast<int>(clampAxis(anchor_.x(), width(), size.width())),
                     static_cast<int>(clampAxis(anchor_.y(), height(), size.height())), size.width(),
                     size.height());
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == field_ && event->type() == QEvent::KeyPress)
            return onKey(static_cast<QKeyEvent*>(event));
        return ui::PopoverCard::eventFilter(watched, event);
    }

private:
    int count() const {
        int n = 0;
        for (const auto& i : items_) n += i.head ? 0 : 1;
        return n;
    }
    bool searching() const { return !query_.isEmpty(); }
    bool browsing() const { return !searching() && !rules_.wire(); }

    bool onKey(QKeyEvent* e) {
        const int n = count();
        switch (e->key()) {
            case Qt::Key_Down:
                if (n == 0) return false;
                choose(std::min(chosen_ + 1, n - 1), false);
                return true;
            case Qt::Key_Up:
                if (n == 0) return false;
                choose(std::max(chosen_ - 1, 0), false);
                return true;
            case Qt::Key_Tab:
                stepGroup(e->modifiers() & Qt::ShiftModifier ? -1 : 1);
                return true;
            case Qt::Key_Backtab:
                stepGroup(-1);
                return true;
            case Qt::Key_Right:
                if (!field_->text().isEmpty()) return false;
                stepGroup(1);
                return true;
            case Qt::Key_Left:
                if (!field_->text().isEmpty()) return false;
                stepGroup(-1);
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (chosen_ < n) pickRow(chosen_);
                return true;
            default:
                return false;
        }
    }

    void toGroup(const QString& g) {
        if (browsing()) {
            group_ = g;
            chosen_ = 0;
            refresh(true);
            scroll_->verticalScrollBar()->setValue(0);
            return;
        }
        int k = 0;
        for (const auto& i : items_)
            if (!i.head) {
                if (rules_.effectiveGroup(*i.node) == g) return choose(k, true);
                ++k;
            }
    }

    void stepGroup(int step) {
        QStringList candidates;
        const QStringList hits = rules_.hits(items_);
        for (const QString& g : rules_.groups())
            if (browsing() || hits.contains(g)) candidates << g;
        if (candidates.isEmpty()) return;
        QString current = candidates.front();
        if (browsing()) {
            current = group_;
        } else {
            int k = 0;
            for (const auto& i : items_)
                if (!i.head) {
                    if (k == chosen_) current = rules_.effectiveGroup(*i.node);
                    ++k;
                }
        }
        const int at = std::max<int>(0, static_cast<int>(candidates.indexOf(current)));
        const int size = static_cast<int>(candidates.size());
        toGroup(candidates[((at + step) % size + size) % size]);
    }

    void typed() {
        const QString q = field_->text().trimmed().toLower();
        if (q == query_) return;
        query_ = q;
        chosen_ = 0;
        refresh(true);
        scroll_->verticalScrollBar()->setValue(0);
    }

    void build();
    void refresh(bool rebuildKey);

    std::shared_ptr<const contracts::ControlCatalog> catalog_;
    QStringList kinds_;
    i18n::Translator tr_;
    NodeSearchRules rules_;
    QString group_;
    QString query_;
    int chosen_ = 0;
    bool picked_ = false;
    QPointF anchor_;
    std::vector<NodeSearchItem> items_;
    QWidget* panel_ = nullptr;
    QLineEdit* field_ = nullptr;
    QWidget* rail_ = nullptr;
    std::vector<std::pair<QString, ui::ChromeButton*>> groupButtons_;
    QHash<QString, RailSpot*> hitDots_;
    RailSpot* railBar_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    PaletteList* list_ = nullptr;
    QWidget* none_ = nullptr;
    ui::TextBox* noneTitle_ = nullptr;
    ui::TextBox* noneAbout_ = nullptr;
    ui::TextBox* count_ = nullptr;

    friend class PaletteList;
};

// The panel: a rounded card with a shadow.
class PalettePanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        for (int i = 4; i >= 1; --i) {
            QColor s(0, 0, 0, 10 * i);
            p.setPen(Qt::NoPen);
            p.setBrush(s);
            p.drawRoundedRect(QRectF(rect()).adjusted(6 - i, 8 - i, -(6 - i), -(4 - i)), 12, 12);
        }
        p.setBrush(t.surface);
        p.setPen(QPen(t.divider, 1));
        p.drawRoundedRect(QRectF(rect()).adjusted(4.5, 4.5, -4.5, -4.5), 12, 12);
    }
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
};

void PaletteLayer::build() {
    const QPointer<PaletteLayer> self(this);
    panel_ = new PalettePanel(this);
    panel_->setObjectName(QStringLiteral("control-palette"));
    auto* column = new QVBoxLayout(panel_);
    column->setContentsMargins(10, 10, 10, 8);
    column->setSpacing(0);
    // Search row.
    auto* search = new QWidget(panel_);
    search->setFixedHeight(38);
    auto* row = new QHBoxLayout(search);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(8);
    auto* icon = new ui::AppIcon(ui::AppIconName::search, 16);
    icon->setFixedSize(16, 16);
    icon->setInk(ui::Ink::n400);
    row->addWidget(icon);
    field_ = new QLineEdit(search);
    field_->setObjectName(QStringLiteral("control-palette-search"));
    field_->setPlaceholderText(tr_.t("control.palette.search"));
    field_->setFrame(false);
    field_->setFont(ui::fontFor(ui::TextStyle::of(14)));
    ui::followScheme(field_, [](QWidget* w, const ui::Tokens& t) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Base, Qt::transparent);
        pal.setColor(QPalette::Text, t.text);
        pal.setColor(QPalette::PlaceholderText, t.step(500));
        pal.setColor(QPalette::Highlight, t.accent);
        if (pal != w->palette()) w->setPalette(pal);
    });
    field_->installEventFilter(this);
    connect(field_, &QLineEdit::textChanged, this, [self] {
        if (self) self->typed();
    });
    connect(field_, &QLineEdit::returnPressed, this, [self] {
        if (self && self->chosen_ < self->count()) self->pickRow(self->chosen_);
    });
    row->addWidget(field_, 1);
    row->addWidget(new ControlKeyCap(QStringLiteral("Esc"), search));
    column->addWidget(search);
    if (const auto& w = rules_.wire()) {
        column->addSpacing(8);
        auto* line = new QWidget(panel_);
        line->setObjectName(QStringLiteral("control-palette-wire"));
        line->setFixedHeight(26);
        auto* lr = new QHBoxLayout(line);
        lr->setContentsMargins(8, 0, 8, 0);
        lr->setSpacing(6);
        auto* plug = new ui::AppIcon(ui::AppIconName::plugs, 14);
        plug->setFixedSize(14, 14);
        plug->setInk(ui::Ink::n400);
        lr->addWidget(plug);
        lr->addWidget(new ui::TextBox(tr_.t("control.palette.wire"),
                                      ui::TextStyle::of(12).lines(1).ink(ui::Ink::n400)));
        auto* mark = new QWidget(line);
        mark->setFixedSize(8, 8);
        const QColor colour =
            QColor::fromRgba(contracts::ControlEditorColors::pin(w->type, ui::tokensOf(this).steps()));
        mark->setStyleSheet(QStringLiteral("background:%1;border-radius:2px;").arg(colour.name()));
        lr->addWidget(mark);
        const QString words = w->label + QStringLiteral(" · ") + rules_.typeWords(w->type) +
                              QStringLiteral(" — ") +
                              tr_.t(w->takes ? "control.palette.wireTakes" : "control.palette.wireGives");
        auto* text = new ui::TextBox(words, ui::TextStyle::of(12).lines(1).ink(ui::Ink::n200));
        text->setObjectName(QStringLiteral("control-palette-wire-text"));
        lr->addWidget(text, 1);
        column->addWidget(line);
    }
    auto* divider = new QWidget(panel_);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background:%1;").arg(ui::tokensOf(this).divider.name()));
    column->addSpacing(6);
    column->addWidget(divider);
    // Body: the group rail and the list.
    auto* body = new QWidget(panel_);
    auto* br = new QHBoxLayout(body);
    br->setContentsMargins(0, 0, 0, 0);
    br->setSpacing(0);
    rail_ = new QWidget(body);
    rail_->setObjectName(QStringLiteral("control-palette-groups"));
    rail_->setFixedWidth(50);
    auto* rc = new QVBoxLayout(rail_);
    rc->setContentsMargins(8, 6, 8, 6);
    rc->setSpacing(2);
    for (const QString& g : rules_.groups()) {
        auto* b = new ui::ChromeButton(rail_);
        b->setObjectName(QStringLiteral("control-palette-group:") + g);
        b->setFixedSize(34, 32);
        b->setRadius(7);
        auto* gi = new ui::AppIcon(nodeSearchGroupIcon(g), 16);
        gi->setFixedSize(16, 16);
        gi->setColor(ui::over(groupColour(g, ui::tokensOf(this)), ui::tokensOf(this).step(300), 0.55));
        b->contentLayout()->addWidget(gi, 0, Qt::AlignCenter);
        b->setTooltip(rules_.groupTitle(g));
        b->setOnTap([self, g] {
            if (self) self->toGroup(g);
        });
        rc->addWidget(b);
        groupButtons_.emplace_back(g, b);
        auto* dot = new RailSpot(b, QSize(6, 6), true);
        dot->setObjectName(QStringLiteral("control-palette-group-hit:") + g);
        dot->move(b->width() - 6 - 3, 3);
        dot->setColour(ui::tokensOf(this).accent);
        dot->hide();
        hitDots_.insert(g, dot);
    }
    rc->addStretch(1);
    railBar_ = new RailSpot(rail_, QSize(3, 16), false);
    railBar_->setObjectName(QStringLiteral("control-palette-group-bar"));
    railBar_->hide();
    br->addWidget(rail_);
    scroll_ = new QScrollArea(body);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);
    list_ = new PaletteList(this, scroll_);
    scroll_->setWidget(list_);
    // The panel's ground shows through (a scroll area fills its widget by default).
    list_->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);
    br->addWidget(scroll_, 1);
    none_ = new QWidget(body);
    none_->setObjectName(QStringLiteral("control-palette-none"));
    auto* nc = new QVBoxLayout(none_);
    nc->addStretch(1);
    auto* tile = new ui::AppIcon(ui::AppIconName::search, 20);
    tile->setFixedSize(40, 40);
    tile->setInk(ui::Ink::n400);
    nc->addWidget(tile, 0, Qt::AlignHCenter);
    noneTitle_ =
        new ui::TextBox(QString(), ui::TextStyle::of(13, 600).aligned(Qt::AlignCenter).ink(ui::Ink::n200));
    noneTitle_->setObjectName(QStringLiteral("control-palette-none-title"));
    noneAbout_ = new ui::TextBox(tr_.t("control.palette.noneAbout"),
                                 ui::TextStyle::of(12).aligned(Qt::AlignCenter).ink(ui::Ink::n400));
    nc->addWidget(noneTitle_);
    nc->addWidget(noneAbout_);
    nc->addStretch(1);
    br->addWidget(none_, 1);
    column->addWidget(body, 1);
    // Footer.
    auto* foot = new QWidget(panel_);
    foot->setFixedHeight(34);
    auto* fr = new QHBoxLayout(foot);
    fr->setContentsMargins(8, 0, 8, 0);
    fr->setSpacing(6);
    const auto hint = [&](const QString& cap, const char* key) {
        fr->addWidget(new ControlKeyCap(cap, foot, true), 0, Qt::AlignVCenter);
        fr->addWidget(new ui::TextBox(tr_.t(key), ui::TextStyle::of(11.5).lines(1).ink(ui::Ink::n400)), 0,
                      Qt::AlignVCenter);
        fr->addSpacing(8);
    };
    hint(QStringLiteral("↑↓"), "control.palette.keys.pick");
    hint(QStringLiteral("↵"), "control.palette.keys.add");
    hint(QStringLiteral("Tab"), "control.palette.keys.groups");
    fr->addStretch(1);
    count_ = new ui::TextBox(QString(), ui::TextStyle::of(11.5).lines(1).ink(ui::Ink::n400));
    count_->setObjectName(QStringLiteral("control-palette-count"));
    fr->addWidget(count_, 0, Qt::AlignVCenter);
    column->addWidget(foot);
    refresh(true);
    // Made after the layer was shown: the parts show themselves.
    list_->show();
    setCard(panel_);
    QTimer::singleShot(0, this, [self] {
        if (self) self->field_->setFocus(Qt::OtherFocusReason);
    });
}

void PaletteLayer::refresh(bool) {
    items_ = rules_.items(query_, group_);
    const int n = count();
    if (chosen_ >= n) chosen_ = std::max(n - 1, 0);
    const QStringList hits = rules_.hits(items_);
    for (auto& [g, b] : groupButtons_) {
        const bool enabled = browsing() || hits.contains(g);
        b->setEnabled(enabled);
        b->setActive(browsing() && g == group_);
        // Disabled buttons show faint; an enabled one in search or wire mode is a hit.
        if (auto* icon = b->findChild<ui::AppIcon*>()) {
            QColor c = ui::over(groupColour(g, ui::tokensOf(this)), ui::tokensOf(this).step(300), 0.55);
            c.setAlphaF(enabled ? 1.0 : 0.35);
            icon->setColor(c);
        }
        b->setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
        // The shown group, while browsing: tinted with its colour, a bar of it at the rail's left edge.
        const bool shownGroup = browsing() && g == group_;
        const QColor colour = groupColour(g, ui::tokensOf(this));
        b->setBackground(shownGroup ? std::optional<QColor>(ui::tint(colour, 0.2)) : std::nullopt);
        if (shownGroup && railBar_) {
            railBar_->setColour(colour);
            // Placed once the rail is laid out (the button's place is known then).
            const QPointer<ui::ChromeButton> button(b);
            const QPointer<RailSpot> bar(railBar_);
            const auto place = [button, bar] {
                if (button && bar) bar->move(0, button->y() + (button->height() - bar->height()) / 2);
            };
            place();
            QTimer::singleShot(0, railBar_, place);
            railBar_->show();
            railBar_->raise();
        }
        if (RailSpot* dot = hitDots_.value(g)) {
            dot->setColour(ui::tokensOf(this).accent);
            dot->setVisible(!browsing() && enabled);
        }
        b->update();
    }
    if (railBar_ && !browsing()) railBar_->hide();
    const QString listKey = QStringLiteral("control-palette-list:") + (searching()     ? QStringLiteral("?")
                                                                       : rules_.wire() ? QStringLiteral("~")
                                                                                       : group_);
    list_->setObjectName(listKey);
    list_->set(items_, query_, chosen_, kinds_);
    scroll_->setVisible(n > 0);
    none_->setVisible(n == 0);
    const QString typed = field_ ? field_->text().trimmed() : QString();
    if (!typed.isEmpty()) {
        noneTitle_->setText(tr_.t("control.palette.none", {{"q", typed}}));
        noneAbout_->show();
    } else {
        noneTitle_->setText(tr_.t("control.palette.noneFit"));
        noneAbout_->hide();
    }
    const QString num = QString::number(n);
    if (searching())
        count_->setText(tr_.t("control.palette.found", {{"n", num}}));
    else if (rules_.wire())
        count_->setText(tr_.t("control.palette.fit", {{"n", num}}));
    else
        count_->setText(tr_.plural("control.palette.count", n, {{"n", num}}));
}

std::vector<ui::ListItem::Part> PaletteList::paintedParts() const {
    std::vector<ui::ListItem::Part> out;
    double top = kPaletteInset;
    const auto& rules = layer_->rules();
    for (const auto& i : items_) {
        if (i.head) {
            top += kPaletteHead;
            continue;
        }
        const QRect r(0, static_cast<int>(top), width(), static_cast<int>(kPaletteRow));
        out.push_back(
            {QStringLiteral("control-palette-item:") + i.node->type, r, rules.rowTitle(*i.node, kinds_)});
        if (const auto a = rules.about(*i.node))
            out.push_back(
                {QStringLiteral("control-palette-about:") + i.node->type, r.adjusted(48, 24, 0, 0), *a});
        if (i.pin)
            out.push_back({QStringLiteral("control-palette-lands:") + i.node->type,
                           r.adjusted(r.width() - 120, 0, 0, 0), QStringLiteral("→ ") + i.pin->title});
        top += kPaletteRow;
    }
    return out;
}

void PaletteList::paintEvent(QPaintEvent* e) {
    // Only the rows in the exposed part are painted: the list is as tall as all its rows.
    const QRectF exposed(e->rect());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(this);
    const auto& rules = layer_->rules();
    const QFont title = ui::fontFor(ui::TextStyle::of(13, 600));
    const QFont small = ui::fontFor(ui::TextStyle::of(11.5));
    const auto lit = [&](const QString& text, QPointF at, const QFont& font, const QColor& ink) {
        p.setFont(font);
        const QFontMetricsF fm(font);
        double x = at.x();
        const double limit = width() - 70;
        for (const auto& run : highlightRuns(text, query_)) {
            const QString shown = fm.elidedText(run.text, Qt::ElideRight, std::max(0.0, limit - x));
            const double w = fm.horizontalAdvance(shown);
            if (run.lit) {
                QColor bg = t.accent;
                bg.setAlphaF(0.2);
                p.fillRect(QRectF(x, at.y() - fm.ascent(), w, fm.height()), bg);
            }
            p.setPen(ink);
            p.drawText(QPointF(x, at.y()), shown);
            x += w;
            if (shown != run.text) break;
        }
    };
    double top = kPaletteInset;
    int k = 0;
    for (const auto& i : items_) {
        const double height = i.head ? kPaletteHead : kPaletteRow;
        if (top + height < exposed.top() || top > exposed.bottom()) {
            top += height;
            if (!i.head) ++k;
            continue;
        }
        if (i.head) {
            p.setFont(ui::fontFor(ui::TextStyle::of(11.5, 700)));
            p.setPen(t.step(300));
            const QString text = i.title + QStringLiteral("  ") + QString::number(i.count);
            p.drawText(QRectF(10, top, width() - 20, kPaletteHead), Qt::AlignVCenter | Qt::AlignLeft, text);
            top += kPaletteHead;
            continue;
        }
        const QRectF r(4, top, width() - 8, kPaletteRow);
        if (k == chosen_) {
            QColor bg = t.accent;
            bg.setAlphaF(0.10);
            p.setPen(Qt::NoPen);
            p.setBrush(bg);
            p.drawRoundedRect(r.adjusted(0, 2, 0, -2), 8, 8);
        }
        const QColor node = QColor::fromRgba(contracts::ControlEditorColors::node(i.node));
        QColor tint = node;
        tint.setAlphaF(0.18);
        const QRectF tile(r.left() + 8, r.top() + 9, 28, 28);
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawRoundedRect(tile, 7, 7);
        ui::paintAppIcon(p, tile, controlNodeIcon(i.node->icon), 16, node);
        const auto about = rules.about(*i.node);
        const double titleY = about ? r.top() + 20 : r.top() + 28;
        lit(rules.rowTitle(*i.node, kinds_), QPointF(r.left() + 46, titleY), title, t.text);
        if (about) lit(*about, QPointF(r.left() + 46, r.top() + 37), small, t.step(400));
        double right = r.right() - 8;
        if (k == chosen_) {
            p.setFont(ui::fontFor(ui::TextStyle::of(11)));
            p.setPen(t.step(400));
            p.drawText(QRectF(right - 20, r.top() + 13, 20, 20), Qt::AlignCenter, QStringLiteral("↵"));
            right -= 26;
        }
        if (i.pin) {
            p.setFont(small);
            p.setPen(t.step(300));
            p.drawText(QRectF(right - 110, r.top(), 110, kPaletteRow), Qt::AlignVCenter | Qt::AlignRight,
                       QStringLiteral("→ ") + i.pin->title);
        }
        top += kPaletteRow;
        ++k;
    }
}

void PaletteList::mouseMoveEvent(QMouseEvent* e) {
    layer_->hover(rowAt(e->position().y()));
}

void PaletteList::mousePressEvent(QMouseEvent* e) {
    const int row = rowAt(e->position().y());
    if (row >= 0) layer_->pickRow(row);
}

}  // namespace

QCoro::Task<std::optional<QString>> showNodeSearch(QWidget* context,
                                                   std::shared_ptr<const contracts::ControlCatalog> catalog,
                                                   QStringList kinds, QPointF global, QStringList recentTypes,
                                                   i18n::Translator tr, NodeSearchOptions options) {
    if (!context || !catalog) co_return std::nullopt;
    auto* layer = new PaletteLayer(std::move(catalog), std::move(kinds), std::move(recentTypes), tr,
                                   std::move(options));
    ui::Env& env = ui::envOf(context);
    env.layers().push(layer);
    layer->place(QPointF(layer->mapFromGlobal(global.toPoint())));
    auto outcome = layer->result<QString>();
    co_return co_await outcome;
}

}  // namespace talemo::control
