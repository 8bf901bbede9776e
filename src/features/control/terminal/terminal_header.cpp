#include "features/control/terminal/terminal_header.h"

#include <QHBoxLayout>
#include <QPainter>
#include <cmath>

#include "core/contracts/control/control_connections.h"
#include "features/control/screens/control_widgets.h"
#include "features/control/screens/feed_rows.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::control {

namespace {

constexpr int kRowHeight = 48;
constexpr int kTabsBelowHeight = 36;
constexpr qreal kWordSize = 12.5;
constexpr qreal kTabSize = 13;

ui::TextStyle small() {
    return ui::TextStyle::of(kWordSize).lines(1);
}
ui::TextStyle titleStyle() {
    return ui::TextStyle::of(15, 600).lines(1);
}

}  // namespace

double measureText(const QString& text, const ui::TextStyle& style) {
    return ui::measureText(text, style, 0).width();
}

// ---- tab word

TerminalWord::TerminalWord(const QString& label, int height, std::optional<int> count,
                           const QString& countKey, qreal fontSize, QWidget* parent)
    : ChromeButton(parent), fontSize_(fontSize) {
    setFixedHeight(height);
    setGroundOf([](const ui::ChromeState&) { return std::optional<QColor>(); });
    contentLayout()->setSpacing(6);
    label_ = new ui::TextBox(label, style(fontSize));
    contentLayout()->addWidget(label_, 0, Qt::AlignVCenter);
    count_ = new ui::TextBox({}, style(fontSize).ink(ui::Ink::n500));
    count_->setObjectName(countKey);
    contentLayout()->addWidget(count_, 0, Qt::AlignVCenter);
    setCount(count);
    setOnState([this](const ui::ChromeState&) { restyle(); });
    restyle();
}

ui::TextStyle TerminalWord::style(qreal fontSize, bool bold) {
    return ui::TextStyle::of(fontSize, bold ? 600 : 400).lines(1);
}

double TerminalWord::widthOf(const QString& label, bool bold, std::optional<int> count, qreal fontSize) {
    double w = measureText(label, style(fontSize, bold));
    if (count) w += 6 + measureText(QString::number(*count), style(fontSize));
    return w;
}

void TerminalWord::setOn(bool on) {
    if (on_ == on) return;
    on_ = on;
    restyle();
}

void TerminalWord::setCount(std::optional<int> count) {
    count_->setVisible(count.has_value());
    count_->setText(count ? QString::number(*count) : QString());
}

void TerminalWord::setCountKey(const QString& key) {
    count_->setObjectName(key);
}

void TerminalWord::setLabel(const QString& label) {
    label_->setText(label);
}

QString TerminalWord::label() const {
    return label_->text();
}

void TerminalWord::restyle() {
    const ui::Ink ink = on_ ? ui::Ink::text : state().hovered ? ui::Ink::n300 : ui::Ink::n400;
    label_->setStyle(style(fontSize_, on_).ink(ink));
    update();
}

void TerminalWord::paintEvent(QPaintEvent* e) {
    ChromeButton::paintEvent(e);
    if (!on_) return;
    QPainter p(this);
    p.fillRect(QRect(0, height() - 2, width(), 2), ui::tokensOf(this).accent);
}

// ---- header

TerminalHeader::TerminalHeader(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    title_ = new ui::TextBox({}, titleStyle().ink(ui::Ink::text), this);
    title_->setObjectName(QStringLiteral("control-header-name"));
    none_ = new ui::TextBox({}, small().ink(ui::Ink::n400), this);
    none_->setObjectName(QStringLiteral("control-header-none"));
    hostSep_ = new ui::TextBox(QStringLiteral("·"), small().ink(ui::Ink::n600), this);
    host_ = new ui::TextBox({}, small().ink(ui::Ink::n400), this);
    host_->setObjectName(QStringLiteral("control-header-host"));
    tabs_ = new QWidget(this);
    tabs_->setObjectName(QStringLiteral("control-tabs"));
    console_ = new TerminalWord({}, kRowHeight, {}, {}, kTabSize, tabs_);
    console_->setObjectName(QStringLiteral("control-tab-console"));
    scenarios_ = new TerminalWord({}, kRowHeight, {}, {}, kTabSize, tabs_);
    scenarios_->setObjectName(QStringLiteral("control-tab-scenarios"));
    terminal_ = new TerminalWord({}, kRowHeight, {}, {}, kTabSize, tabs_);
    terminal_->setObjectName(QStringLiteral("control-tab-terminal"));
    settings_ = new ControlHeaderButton(ui::AppIconName::gearSix, {}, 32, 17, this);
    settings_->setObjectName(QStringLiteral("control-settings"));
    menu_ = new ControlHeaderButton(ui::AppIconName::dotsThreeVertical, {}, 32, 17, this);
    menu_->setObjectName(QStringLiteral("control-header-menu"));
    for (auto [word, index] : {std::pair{console_, 0}, std::pair{scenarios_, 1}, std::pair{terminal_, 2}})
        word->setOnTap([this, index = index] {
            if (in_.onTab) in_.onTab(index);
        });
}

void TerminalHeader::setInputs(Inputs inputs) {
    // Actions and leads that are no longer given are hidden (their owner keeps them for later).
    for (const QPointer<QWidget>& a : ownedActions_) {
        if (!a) continue;
        if (std::find(inputs.actions.begin(), inputs.actions.end(), a.data()) == inputs.actions.end())
            a->hide();
    }
    ownedActions_.clear();
    for (QWidget* a : inputs.actions) {
        if (a->parentWidget() != this) a->setParent(this);
        a->show();
        ownedActions_.emplace_back(a);
    }
    for (QPointer<QWidget>* old : {&lead_, &compactLead_})
        if (*old && old->data() != inputs.lead && old->data() != inputs.compactLead) (*old)->hide();
    lead_ = inputs.lead;
    compactLead_ = inputs.compactLead;
    for (QWidget* w : {inputs.lead, inputs.compactLead})
        if (w && w->parentWidget() != this) w->setParent(this);
    in_ = std::move(inputs);
    title_->setText(in_.title);
    const i18n::Translator& tr = in_.tr;
    console_->setLabel(tr.t("control.tab.console"));
    scenarios_->setLabel(tr.t("control.tab.scenarios"));
    terminal_->setLabel(tr.t("control.tab.terminal"));
    scenarios_->setCount(in_.scenarioCount);
    scenarios_->setCountKey(in_.scenarioCount ? QStringLiteral("control-tab-count:%1").arg(*in_.scenarioCount)
                                              : QString());
    console_->setOn(in_.tab == 0);
    scenarios_->setOn(in_.tab == 1);
    terminal_->setOn(in_.tab == 2);
    terminal_->setVisible(in_.terminalTab);
    settings_->setTooltip(tr.t("control.header.settings"));
    settings_->setTap(in_.onSettings);
    settings_->setVisible(static_cast<bool>(in_.onSettings));
    menu_->setTooltip(tr.t("control.header.more"));
    menu_->setTapAt(in_.onMenu);
    menu_->setVisible(static_cast<bool>(in_.onMenu));
    none_->setText(tr.t("control.header.noConnections"));
    rebuildConnections();
    place();
    updateGeometry();
}

void TerminalHeader::rebuildConnections() {
    QStringList kinds;
    json::List<contracts::ControlConnectionPayload> ordered;
    if (in_.control) ordered = contracts::orderedConnections(*in_.control);
    for (const auto& c : ordered) kinds << c.kind;
    if (kinds != kinds_) {
        for (Conn& c : conns_) {
            delete c.dot;
            delete c.label;
            delete c.separator;
        }
        conns_.clear();
        kinds_ = kinds;
        for (const auto& c : ordered) {
            Conn conn;
            conn.kind = c.kind;
            if (!conns_.empty())
                conn.separator = new ui::TextBox(QStringLiteral("·"), small().ink(ui::Ink::n600), this);
            conn.dot = new ControlDot(7, this);
            conn.dot->setObjectName(QStringLiteral("control-header-dot:") + c.kind);
            conn.label = new ui::TextBox(connectionKindLabel(c.kind), small().ink(ui::Ink::n400), this);
            conns_.push_back(conn);
        }
    }
    for (std::size_t i = 0; i < conns_.size(); ++i)
        conns_[i].dot->setState(ordered[i].state, connectionStateWords(in_.tr, ordered[i]));
    host_->setText(in_.control ? feedDisplayText(in_.control->host.value_or(QString())) : QString());
}

HeaderWidths TerminalHeader::widths() const {
    HeaderWidths w;
    const double dot = measureText(QStringLiteral("·"), small());
    const std::size_t n = conns_.size();
    if (n == 0) {
        w.words = in_.control ? measureText(none_->text(), small()) : 0;
        w.dots = w.words;
        w.host = w.words;
    } else {
        for (const Conn& c : conns_) w.words += measureText(c.label->text(), small()) + 13;
        w.words += static_cast<double>(n - 1) * (dot + 12);
        w.dots = 13.0 * static_cast<double>(n) - 6;
        w.host = host_->text().isEmpty() ? w.words : w.words + 12 + dot + measureText(host_->text(), small());
    }
    const i18n::Translator& tr = in_.tr;
    w.tabs = TerminalWord::widthOf(tr.t("control.tab.console"), in_.tab == 0, {}, kTabSize) + 20 +
             TerminalWord::widthOf(tr.t("control.tab.scenarios"), in_.tab == 1, in_.scenarioCount, kTabSize);
    if (in_.terminalTab)
        w.tabs += 20 + TerminalWord::widthOf(tr.t("control.tab.terminal"), in_.tab == 2, {}, kTabSize);
    w.name = std::ceil(measureText(in_.title, titleStyle()));
    if (in_.lead) {
        w.host = in_.leadWidth;
        w.dots = w.words = in_.compactLead ? in_.compactLeadWidth : in_.leadWidth;
    }
    w.buttons = static_cast<int>(in_.actions.size()) + (in_.onSettings ? 1 : 0) + (in_.onMenu ? 1 : 0);
    w.extra = in_.actionsExtraWidth;
    w.available = width() - 1;
    return w;
}

void TerminalHeader::place() {
    if (width() <= 0) return;
    const HeaderWidths w = widths();
    fit_ = headerFit(w);
    const int rowMid = kRowHeight / 2;
    auto centre = [&](QWidget* widget, double x, double wide, int h) {
        widget->setGeometry(static_cast<int>(std::round(x)), rowMid - h / 2,
                            static_cast<int>(std::ceil(wide)), h);
        widget->show();
    };
    double x = 16 + 18 + 10;
    const double nameW = fit_.nameWidth ? std::min(*fit_.nameWidth, w.name) : w.name;
    centre(title_, x, nameW, 20);
    x += nameW;

    // The middle part.
    none_->hide();
    host_->hide();
    hostSep_->hide();
    for (Conn& c : conns_) {
        c.dot->hide();
        c.label->hide();
        if (c.separator) c.separator->hide();
    }
    if (lead_) lead_->hide();
    if (compactLead_) compactLead_->hide();
    const int textH = 18;
    if (in_.lead) {
        if (in_.leadWidth > 0) {
            QWidget* shown = fit_.host || !in_.compactLead ? in_.lead : in_.compactLead;
            const double lw = shown == in_.lead ? in_.leadWidth : in_.compactLeadWidth;
            x += 16;
            centre(shown, x, lw, 32);
            x += lw;
        }
    } else if (in_.control && conns_.empty()) {
        x += 16;
        const double nw = measureText(none_->text(), small());
        centre(none_, x, nw, textH);
        x += nw;
    } else if (!conns_.empty()) {
        x += 16;
        const double dotW = measureText(QStringLiteral("·"), small());
        for (Conn& c : conns_) {
            if (c.separator) {
                if (fit_.connWords) {
                    x += 6;
                    centre(c.separator, x, dotW, textH);
                    x += dotW + 6;
                } else {
                    x += 6;
                }
            }
            c.dot->move(static_cast<int>(std::round(x)), rowMid - 3);
            c.dot->show();
            x += 7;
            if (fit_.connWords) {
                x += 6;
                const double lw = measureText(c.label->text(), small());
                centre(c.label, x, lw, textH);
                x += lw;
            }
        }
        if (fit_.host && !host_->text().isEmpty()) {
            x += 6;
            centre(hostSep_, x, dotW, textH);
            x += dotW + 6;
            const double hw = measureText(host_->text(), small());
            centre(host_, x, hw, textH);
            x += hw;
        }
    }

    // The tabs.
    double tx = 0;
    for (TerminalWord* word : {console_, scenarios_, terminal_}) {
        if (word == terminal_ && !in_.terminalTab) continue;
        const bool on = word->on();
        const std::optional<int> count = word == scenarios_ ? in_.scenarioCount : std::nullopt;
        const double ww = TerminalWord::widthOf(word->label(), on, count, kTabSize);
        if (tx > 0) tx += 20;
        word->setFixedHeight(fit_.tabsBelow ? kTabsBelowHeight : kRowHeight);
        word->setGeometry(static_cast<int>(std::round(tx)), 0, static_cast<int>(std::ceil(ww)) + 1,
                          fit_.tabsBelow ? kTabsBelowHeight : kRowHeight);
        tx += ww;
    }
    if (fit_.tabsBelow) {
        tabs_->setGeometry(16, kRowHeight, static_cast<int>(std::ceil(tx)) + 2, kTabsBelowHeight);
    } else {
        x += 34;
        tabs_->setGeometry(static_cast<int>(std::round(x)), 0, static_cast<int>(std::ceil(tx)) + 2,
                           kRowHeight);
    }
    tabs_->show();

    // The trailing items, from the right.
    int right = width() - 8;
    auto trail = [&](QWidget* widget) {
        if (!widget || widget->isHidden()) return;
        const int ww = widget->width() > 0 ? widget->width() : widget->sizeHint().width();
        right -= ww;
        widget->move(right, rowMid - widget->height() / 2);
        right -= 4;
    };
    trail(menu_);
    trail(settings_);
    for (auto it = in_.actions.rbegin(); it != in_.actions.rend(); ++it) {
        QWidget* a = *it;
        if (a->width() <= 0 || a->height() <= 0) a->resize(a->sizeHint().expandedTo(QSize(32, 32)));
        trail(a);
    }
}

QSize TerminalHeader::sizeHint() const {
    return {600, kRowHeight + (fit_.tabsBelow ? kTabsBelowHeight : 0) + 1};
}

QSize TerminalHeader::minimumSizeHint() const {
    return {0, sizeHint().height()};
}

void TerminalHeader::resizeEvent(QResizeEvent*) {
    const bool below = fit_.tabsBelow;
    place();
    if (below != fit_.tabsBelow) {
        setFixedHeight(sizeHint().height());
        updateGeometry();
    }
}

void TerminalHeader::paintEvent(QPaintEvent*) {
    const ui::Tokens& t = ui::tokensOf(this);
    QPainter p(this);
    const QColor ground = ui::over(t.surface, t.bg, 0.4);
    p.fillRect(rect(), ground);
    ui::paintAppIcon(p, QRectF(16, kRowHeight / 2.0 - 9, 18, 18), ui::AppIconName::terminalWindow, 18,
                     t.step(300));
    QColor divider = t.text;
    divider.setAlphaF(0.08f);
    p.fillRect(QRect(0, height() - 1, width(), 1), divider);
}

}  // namespace talemo::control
