#include "features/control/control_scenarios/scenario_row.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <cmath>

#include "features/control/control_scenarios/scenario_card_chip.h"
#include "features/control/control_scenarios/scenario_icons.h"
#include "features/control/scenario/scenario_words.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::control {

namespace {

// The part of the row that takes its presses, so that only the drag handle starts a drag.
class RowBody : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
};

ui::ChromeButton* toolButton(ui::AppIconName icon, QWidget* parent, ui::AppIcon** iconOut = nullptr,
                             bool outlined = false) {
    auto* b = new ui::ChromeButton(parent);
    b->setRadius(6);
    if (outlined) b->setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.divider); });
    auto* i = new ui::AppIcon(icon, outlined ? 12 : 15);
    i->setInk(ui::Ink::n400);
    i->setFixedSize(outlined ? 12 : 15, outlined ? 12 : 15);
    b->contentLayout()->setContentsMargins(0, 0, 0, 0);
    b->contentLayout()->addWidget(i, 0, Qt::AlignCenter);
    b->setOnState([i](const ui::ChromeState& s) { i->setInk(s.hovered ? ui::Ink::text : ui::Ink::n400); });
    b->setFixedSize(28, 28);
    if (iconOut) *iconOut = i;
    return b;
}

}  // namespace

ScenarioRow::ScenarioRow(QString id, ScenarioRowActions actions, QWidget* parent)
    : QWidget(parent), id_(std::move(id)), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("control-scenario-row:") + id_);
    handle_ = new QWidget(this);
    handle_->setObjectName(QStringLiteral("control-scenario-drag:") + id_);
    handle_->setCursor(Qt::OpenHandCursor);
    handleIcon_ = new ui::AppIcon(ui::AppIconName::dotsSixVertical, 12, {}, handle_);
    handleIcon_->setFixedSize(12, 12);
    handleIcon_->setInk(ui::Ink::n500);
    body_ = new RowBody(this);
    toggle_ = new ui::ClassicSwitch(false, {}, body_);
    toggle_->setObjectName(QStringLiteral("control-scenario-toggle:") + id_);
    icon_ = new ui::AppIcon(ui::AppIconName::flowArrow, 16, {}, body_);
    icon_->setFixedSize(16, 16);
    name_ = new ui::TextBox({}, ui::TextStyle::of(14, 600).lines(1), body_);
    name_->setObjectName(QStringLiteral("control-scenario-name:") + id_);
    subtitle_ = new ui::TextBox({}, ui::TextStyle::of(13).ink(ui::Ink::n400).lines(1), body_);
    subtitle_->setObjectName(QStringLiteral("control-scenario-subtitle:") + id_);
    errors_ = new ui::TextBox({}, ui::TextStyle::of(13).ink(ui::Ink::danger).lines(1), body_);
    errors_->setObjectName(QStringLiteral("control-scenario-errors:") + id_);
    source_ = new ui::TextBox({}, ui::TextStyle::of(13).ink(ui::Ink::n400).lines(1), body_);
    source_->setObjectName(QStringLiteral("control-scenario-source:") + id_);
    sourceIcon_ = new ui::AppIcon(ui::AppIconName::puzzlePiece, 12, {}, body_);
    sourceIcon_->setFixedSize(12, 12);
    sourceIcon_->setInk(ui::Ink::n400);
    sourceIcon_->hide();
    update_ = new ui::ChromeButton(body_);
    update_->setObjectName(QStringLiteral("control-scenario-update:") + id_);
    update_->setGroundOf([](const ui::ChromeState&) { return std::optional<QColor>(); });
    updateText_ = new ui::TextBox({}, ui::TextStyle::of(13).ink(ui::Ink::accent).lines(1));
    update_->contentLayout()->addWidget(updateText_, 1, Qt::AlignVCenter);
    // Brighter while the pointer is over it.
    update_->setOnState([this](const ui::ChromeState& s) {
        updateText_->setStyle(updateText_->style().ink(s.hovered ? ui::Ink::text : ui::Ink::accent));
    });
    update_->setOnTap([this] {
        if (actions_.update) actions_.update(id_);
    });
    update_->hide();
    for (std::size_t i = 0; i < factDots_.size(); ++i) {
        factDots_[i] =
            new ui::TextBox(QStringLiteral("·"), ui::TextStyle::of(13).ink(ui::Ink::n500).lines(1), body_);
        factDots_[i]->setObjectName(QStringLiteral("control-scenario-fact-dot:%1:").arg(i + 1) + id_);
        factDots_[i]->hide();
    }
    last_ = new ui::ChromeButton(body_);
    last_->setObjectName(QStringLiteral("control-scenario-last-open:") + id_);
    last_->setRadius(0);
    last_->setGroundOf([](const ui::ChromeState&) { return std::optional<QColor>(); });
    last_->contentLayout()->setContentsMargins(0, 0, 0, 0);
    last_->contentLayout()->setSpacing(6);
    lastIcon_ = new ui::AppIcon(ui::AppIconName::checkBold, 13);
    lastIcon_->setFixedSize(13, 13);
    last_->contentLayout()->addWidget(lastIcon_, 0, Qt::AlignVCenter);
    ui::TextStyle mono = ui::TextStyle::of(12).ink(ui::Ink::n400).lines(1);
    mono.mono = true;
    lastWords_ = new ui::TextBox({}, mono);
    lastWords_->setObjectName(QStringLiteral("control-scenario-last:") + id_);
    last_->contentLayout()->addWidget(lastWords_, 1, Qt::AlignVCenter);
    last_->setOnState([this](const ui::ChromeState& s) {
        lastWords_->setStyle(lastWords_->style().ink(s.hovered ? ui::Ink::text : ui::Ink::n400));
    });
    run_ = toolButton(ui::AppIconName::play, body_, &runIcon_, true);
    run_->setObjectName(QStringLiteral("control-scenario-run:") + id_);
    open_ = toolButton(ui::AppIconName::pencilSimple, body_);
    open_->setObjectName(QStringLiteral("control-scenario-open:") + id_);
    open_->setOnTap([this] {
        if (actions_.open) actions_.open(id_);
    });
    menu_ = toolButton(ui::AppIconName::dotsThreeVertical, body_);
    menu_->setObjectName(QStringLiteral("control-scenario-menu:") + id_);
    menu_->setOnTap([this] {
        if (actions_.menu) actions_.menu(id_, menu_);
    });
    setFixedHeight(46);
}

bool ScenarioRow::mayOpen() const {
    if (!in_) return false;
    return in_->control.readsScenarios() || in_->scenario.editableIn(in_->control);
}

bool ScenarioRow::mayRun() const {
    if (!in_) return false;
    const QSet<QString> rights = in_->control.myRights();
    return canRunScenario(in_->scenario, rights) || canRunAsEvent(in_->scenario, rights, in_->features);
}

void ScenarioRow::setInputs(Inputs inputs) {
    // Nothing the row shows changed: no restyle, no layout (a filter keystroke touches every row).
    if (in_ && in_->scenario == inputs.scenario && in_->control == inputs.control &&
        in_->features == inputs.features && in_->phone == inputs.phone &&
        in_->dragIndex == inputs.dragIndex && in_->workshop == inputs.workshop &&
        in_->now.date() == inputs.now.date() && in_->now.time().minute() == inputs.now.time().minute() &&
        in_->tr.language() == inputs.tr.language())
        return;
    in_ = std::move(inputs);
    restyle();
    relayout();
}

void ScenarioRow::restyle() {
    const Inputs& in = *in_;
    const i18n::Translator& tr = in.tr;
    const auto& s = in.scenario;
    const QSet<QString> rights = in.control.myRights();
    const bool editable = s.editableIn(in.control);
    if (!busy_) toggle_->setValue(s.enabled);
    // The switch takes presses only while it may be changed.
    toggle_->setOnTap(editable && !busy_ ? std::function<void()>([this] {
        if (!in_ || busy_) return;
        const bool next = !in_->scenario.enabled;
        busy_ = true;
        restyle();
        toggle_->setValue(next);
        if (actions_.toggle)
            actions_.toggle(id_, next, [self = QPointer<ScenarioRow>(this)] {
                if (!self) return;
                self->busy_ = false;
                if (self->in_) self->restyle();
            });
    })
                                         : std::function<void()>());
    icon_->setIcon(s.events.empty() ? ui::AppIconName::flowArrow : controlEventIcon(s.events.front()));
    icon_->setInk(s.enabled ? ui::Ink::n300 : ui::Ink::n600);
    name_->setText(s.name);
    name_->setStyle(name_->style().ink(s.enabled ? ui::Ink::text : ui::Ink::n500));
    name_->setToolTip(ui::plainToolTip(s.name));
    QString subtitle;
    if (in.phone) {
        QStringList titles;
        for (const QString& e : s.events) titles << controlEventTitle(e);
        QStringList parts;
        if (!titles.isEmpty()) parts << titles.join(QStringLiteral(", "));
        if (s.lastRun) {
            const QString words = lastRunWords(tr, *s.lastRun, in.now);
            if (!words.isEmpty()) parts << words;
        }
        subtitle = parts.join(QStringLiteral(" · "));
    } else {
        subtitle = scenarioSubtitle(tr, s);
    }
    subtitle_->setText(subtitle);
    subtitle_->setToolTip(ui::plainToolTip(subtitle));
    errors_->setVisible(s.errors > 0);
    if (s.errors > 0)
        errors_->setText(tr.plural("control.scenarios.errors", s.errors, {{QStringLiteral("n"), s.errors}}));
    // The card chip is made for the first card the scenario feeds.
    if (s.card && !card_) card_ = new ScenarioCardChip(id_, s.card->name, tr, body_);
    if (card_) {
        card_->setVisible(s.card.has_value());
        if (s.card) card_->setCard(s.card->name, tr);
    }
    source_->setVisible(s.source.has_value());
    sourceIcon_->setVisible(in.phone && s.source.has_value());
    if (s.source) {
        const QString text = tr.t("control.workshop.source", {{QStringLiteral("name"), s.source->itemName}});
        QStringList tip{text};
        if (s.source->version) tip << *s.source->version;
        if (s.source->authorName) tip << *s.source->authorName;
        if (s.source->status == u"hidden") tip << tr.t("control.workshop.status.hidden");
        const QString details = tip.join(QStringLiteral(" · "));
        // The desktop names the source among the facts with its details as tooltip; the phone gives the
        // details their own line.
        source_->setText(in.phone ? details : text);
        ui::TextStyle sourceStyle = source_->style();
        sourceStyle.size = in.phone ? 12 : 13;
        source_->setStyle(sourceStyle);
        source_->setToolTip(ui::plainToolTip(details));
    }
    // A pending update of the source, for a user who may manage the control.
    const bool offersUpdate = in.workshop && actions_.update && s.source && s.source->updateVersion &&
                              in.control.can(u"control_manage");
    update_->setVisible(offersUpdate);
    // A text button among the desktop's facts; a rounded pill on the phone's source line.
    update_->setRadius(in.phone ? 9 : 0);
    update_->setBorderColorOf(in.phone
                                  ? std::function<std::optional<QColor>(const ui::Tokens&)>(
                                        [](const ui::Tokens& t) { return std::optional<QColor>(t.accent); })
                                  : std::function<std::optional<QColor>(const ui::Tokens&)>());
    update_->contentLayout()->setContentsMargins(in.phone ? 8 : 0, 0, in.phone ? 8 : 0, 0);
    ui::TextStyle updateStyle = updateText_->style();
    updateStyle.size = in.phone ? 11.5 : 13;
    updateText_->setStyle(updateStyle);
    if (offersUpdate)
        updateText_->setText(
            tr.t("control.workshop.updateBadge", {{QStringLiteral("version"), *s.source->updateVersion}}));
    // The run button.
    const bool runsAsEvent = canRunAsEvent(s, rights, in.features);
    const bool mayRunNow = canRunScenario(s, rights) || runsAsEvent;
    QString tip;
    if (runsAsEvent)
        tip = tr.t("control.scenarios.runAsEvent");
    else if (mayRunNow)
        tip = tr.t("control.scenarios.runNow");
    else if (!s.enabled)
        tip = tr.t("control.scenarios.runOff");
    else if (s.button)
        tip = tr.t("control.scenarios.runLevel.buttons");
    else if (s.hasCall ||
             std::find(s.events.begin(), s.events.end(), QStringLiteral("on_schedule")) != s.events.end())
        tip = tr.t("control.scenarios.runLevel.console");
    else
        tip = tr.t("control.scenarios.eventOnly");
    run_->setTooltip(tip);
    runIcon_->setInk(mayRunNow ? ui::Ink::text : ui::Ink::n600);
    run_->setOnTap(mayRunNow ? std::function<void()>([this] {
        if (actions_.run) actions_.run(id_);
    })
                             : std::function<void()>());
    // The last run.
    last_->setVisible(!in.phone && s.lastRun.has_value());
    if (s.lastRun) {
        const auto& r = *s.lastRun;
        const bool attention = r.status == u"failed" || r.status == u"interrupted";
        lastIcon_->setIcon(attention ? ui::AppIconName::warning : ui::AppIconName::checkBold);
        lastIcon_->setInk(r.status == u"done"      ? ui::Ink::accent
                          : r.status == u"running" ? ui::Ink::n300
                                                   : ui::Ink::danger);
        last_->setOnTap(r.status == u"running" ? std::function<void()>() : std::function<void()>([this] {
            if (actions_.lastRun) actions_.lastRun(id_);
        }));
    }
    handleIcon_->setInk(hovered_ ? ui::Ink::n200 : ui::Ink::n500);
}

void ScenarioRow::relayout() {
    if (!in_) return;
    const Inputs& in = *in_;
    const auto& s = in.scenario;
    const bool hasLast = s.lastRun.has_value() && !in.phone;
    const bool open = mayOpen() && !in.phone;
    fit_ = scenarioRowFit(open, hasLast, width());
    const int h = in.phone ? 64 : fit_.twoLines ? 60 : 46;
    if (height() != h) {
        setFixedHeight(h);
        if (actions_.resized) actions_.resized();
    }
    const bool drag = in.dragIndex.has_value() && !in.phone;
    handle_->setVisible(drag);
    const int left = drag ? 16 : in.phone ? 14 : 16;
    if (drag) {
        handle_->setGeometry(0, 0, 16, height());
        handleIcon_->move(2, (height() - 12) / 2);
    }
    body_->setGeometry(drag ? 16 : 0, 0, width() - (drag ? 16 : 0), height());
    const int W = body_->width();
    const int mid = height() / 2;
    int x = drag ? 0 : left;
    toggle_->setGeometry(x, mid - 9, 32, 18);
    x += 32 + 12;
    icon_->setVisible(!in.phone);
    if (!in.phone) {
        icon_->move(x, mid - 8);
        x += 16 + 12;
    }
    // The right end, from the right.
    int right = W - (in.phone ? 4 : 8);
    menu_->setVisible(!in.phone);
    open_->setVisible(!in.phone && open && fit_.editor);
    if (in.phone) {
        run_->setFixedSize(44, 44);
        run_->setVisible(mayRun());
        run_->setGeometry(right - 44, mid - 22, 44, 44);
        right -= 44 + 12;
    } else {
        run_->setFixedSize(28, 28);
        run_->setVisible(true);
        menu_->setGeometry(right - 28, mid - 14, 28, 28);
        right -= 28 + 12;
        if (open && fit_.editor) {
            open_->setGeometry(right - 28, mid - 14, 28, 28);
            right -= 28 + 12;
        }
        run_->setGeometry(right - 28, mid - 14, 28, 28);
        right -= 28;
        if (hasLast) {
            const int w = fit_.compactRun ? 70 : 200;
            right -= 12 + w;
            last_->setGeometry(right, mid - 14, w, 28);
            QString words = lastRunWords(in.tr, *s.lastRun, in.now);
            const QString full = words;
            if (fit_.compactRun) words = words.section(QStringLiteral(" · "), 0, 0);
            lastWords_->setText(words);
            const auto& r = *s.lastRun;
            const bool attention = r.status == u"failed" || r.status == u"interrupted";
            last_->setTooltip(attention
                                  ? ui::plainToolTip(r.error.value_or(in.tr.t("control.runOutput.open")))
                              : fit_.compactRun ? ui::plainToolTip(full) + QStringLiteral(" — ") +
                                                      in.tr.t("control.runOutput.open")
                                                : in.tr.t("control.runOutput.open"));
        }
        right -= 12;
    }
    // The name and the description line.
    const int free = std::max(0, right - x);
    const bool two = in.phone || fit_.twoLines;
    const qreal subtitleSize = two ? 12.5 : 13;
    ui::TextStyle subtitleStyle = subtitle_->style();
    subtitleStyle.size = subtitleSize;
    subtitle_->setStyle(subtitleStyle);
    // The phone gives the workshop source its own line under the description.
    const bool sourceLine = in.phone && source_->isVisibleTo(this);
    int lineX;
    int lineY;
    if (sourceLine) {
        const int top = mid - 30;
        name_->setGeometry(x, top, free, 20);
        lineX = x;
        lineY = top + 23;
    } else if (two) {
        name_->setGeometry(x, mid - 20, free, 20);
        lineX = x;
        lineY = mid + 2;
    } else {
        name_->setGeometry(x, mid - 10, std::min(230, free), 20);
        lineX = x + std::min(230, free) + 12;
        lineY = mid - 9;
    }
    const int lineW = std::max(0, right - lineX);
    const auto natural = [this](QWidget* f) {
        if (auto* t = dynamic_cast<ui::TextBox*>(f))
            return static_cast<int>(std::ceil(measureText(t->text(), t->style(), 1e6).width()));
        if (f == update_) {
            const QMargins m = update_->contentLayout()->contentsMargins();
            return static_cast<int>(
                       std::ceil(measureText(updateText_->text(), updateText_->style(), 1e6).width())) +
                   m.left() + m.right();
        }
        return f->sizeHint().width();
    };
    // The facts take their width; the subtitle the rest.
    std::vector<QWidget*> facts;
    for (QWidget* f : {static_cast<QWidget*>(errors_), static_cast<QWidget*>(card_),
                       static_cast<QWidget*>(source_), static_cast<QWidget*>(update_)})
        if (f && f->isVisibleTo(this) && !(sourceLine && (f == source_ || f == update_))) facts.push_back(f);
    // The update button keeps its whole width: the facts before it are cut first (their tooltips keep
    // their words).
    const bool withUpdate = !facts.empty() && facts.back() == update_;
    const int updateW = withUpdate ? std::min(natural(update_), lineW) : 0;
    // The first fact after 10 of space, each further one after a "·" with 5 of space on each side.
    const int dotW =
        static_cast<int>(std::ceil(measureText(factDots_[0]->text(), factDots_[0]->style(), 1e6).width()));
    // The button, with the space before it, first; the subtitle and the other facts share what is left,
    // three parts to two, each part at most as wide as it needs.
    const int updateNeed = withUpdate ? updateW + (facts.size() == 1 ? 10 : 5 + dotW + 5) : 0;
    int restW = 0;
    for (std::size_t i = 0; i + (withUpdate ? 1 : 0) < facts.size(); ++i)
        restW += natural(facts[i]) + (i == 0 ? 10 : 5 + dotW + 5);
    const int factsW = std::min(restW, std::max(0, lineW - updateNeed) * 2 / 5) + updateNeed;
    subtitle_->setGeometry(lineX, lineY, std::max(0, lineW - factsW), 18);
    int fx = lineX + std::max(0, lineW - factsW) + 10;
    const int end = lineX + lineW;
    for (std::size_t i = 0; i < factDots_.size(); ++i) factDots_[i]->setVisible(i + 1 < facts.size());
    for (std::size_t i = 0; i < facts.size(); ++i) {
        if (i > 0) {
            factDots_[i - 1]->setGeometry(fx + 5, lineY, std::min(dotW, std::max(0, end - fx - 5)), 18);
            fx += 5 + dotW + 5;
        }
        QWidget* f = facts[i];
        const bool isUpdate = f == update_;
        const int reserve = withUpdate && !isUpdate ? 5 + dotW + 5 + updateW : 0;
        const int w = isUpdate ? std::min(updateW, std::max(0, end - fx))
                               : std::min(natural(f), std::max(0, end - fx - reserve));
        const int h = f == card_ ? ScenarioCardChip::kHeight : 18;
        f->setGeometry(fx, lineY + (18 - h) / 2, w, h);
        fx += w;
    }
    if (sourceLine) {
        // The source line: the puzzle icon, 5 of space, the details, then 8 of space and the update pill.
        const int sy = lineY + 20;
        sourceIcon_->move(lineX, sy + 3);
        const int textX = lineX + 12 + 5;
        const bool pill = update_->isVisibleTo(this);
        const int pillW = pill ? std::min(natural(update_), std::max(0, end - textX)) : 0;
        const int textW = std::min(natural(source_), std::max(0, end - textX - (pill ? 8 + pillW : 0)));
        source_->setGeometry(textX, sy, textW, 18);
        if (pill) update_->setGeometry(textX + textW + 8, sy, pillW, 18);
    }
}

void ScenarioRow::resizeEvent(QResizeEvent*) {
    relayout();
}

void ScenarioRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ui::Tokens& t = ui::tokensOf(this);
    p.fillRect(QRect(0, height() - 1, width(), 1), t.divider);
}

void ScenarioRow::enterEvent(QEnterEvent*) {
    if (!handle_->isVisible()) return;
    hovered_ = true;
    handleIcon_->setInk(ui::Ink::n200);
}

void ScenarioRow::leaveEvent(QEvent*) {
    if (!hovered_) return;
    hovered_ = false;
    handleIcon_->setInk(ui::Ink::n500);
}

}  // namespace talemo::control
