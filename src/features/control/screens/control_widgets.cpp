#include "features/control/screens/control_widgets.h"

#include "features/control/screens/feed_rows.h"

#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

#include "core/contracts/control/control.gen.h"
#include "core/contracts/control/control_connections.h"
#include "core/i18n/translator.h"
#include "core/state/clock.h"
#include "shared/widgets/control_state_dot.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::control {

QScrollArea* makeChipStrip(QWidget* parent, const QString& key, int height, const QMargins& margins,
                           QHBoxLayout*& row) {
    auto* strip = new QScrollArea(parent);
    strip->setObjectName(key);
    strip->setFrameShape(QFrame::NoFrame);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setWidgetResizable(true);
    strip->setFixedHeight(height);
    strip->viewport()->setAutoFillBackground(false);
    auto* host = new QWidget;
    host->setAutoFillBackground(false);
    row = new QHBoxLayout(host);
    row->setContentsMargins(margins);
    row->setSpacing(6);
    strip->setWidget(host);
    return strip;
}

namespace {
constexpr QStringView kAdviceSeparator = u" \u2014 ";
}

QString connectionKindShort(const QString& kind) {
    if (kind == u"ws") return QStringLiteral("WS");
    return connectionKindLabel(kind);
}

QString connectionFailReason(const QString& lastError) {
    const qsizetype at = lastError.indexOf(kAdviceSeparator);
    return at < 0 ? lastError : lastError.left(at);
}

QString connectionStateWords(const i18n::Translator& tr, const QString& kind, const QString& state,
                             const QString& lastError) {
    QString word;
    if (state == u"connected") {
        word = tr.t("control.state.connected");
    } else if (state == u"connecting") {
        word = tr.t("control.state.connecting");
    } else if (state == u"down") {
        word = tr.t("control.state.down");
    } else {
        word = tr.t("control.state.off");
    }
    QString text = connectionKindLabel(kind) + QStringLiteral(" · ") + word;
    if (state == u"down") {
        const QString reason = connectionFailReason(lastError);
        if (!reason.isEmpty()) text += kAdviceSeparator.toString() + reason;
    }
    return text;
}

QString connectionStateWords(const i18n::Translator& tr, const contracts::ControlConnectionPayload& c) {
    return connectionStateWords(tr, c.kind, c.state, c.lastError.value_or(QString()));
}

ui::AppIconName connectionKindIcon(const QString& kind) {
    if (kind == u"ws") return ui::AppIconName::plugsConnected;
    if (kind == u"http") return ui::AppIconName::globe;
    if (kind == u"webhook") return ui::AppIconName::arrowSquareIn;
    return ui::AppIconName::terminalWindow;
}

// ---- state dot

ControlDot::ControlDot(int size, QWidget* parent) : QWidget(parent) {
    setFixedSize(size, size);
    state_ = QStringLiteral("off");
}

void ControlDot::setState(const QString& state, const QString& tooltip) {
    const QString value = tooltip.isEmpty() ? state : tooltip;
    if (state == state_ && accessibleDescription() == value) return;
    state_ = state;
    ui::setPlainToolTip(this, tooltip);
    setAccessibleDescription(value);
    setAccessibleName(value);
    update();
}

void ControlDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    ui::paintControlStateDot(p, QRectF(rect()), ui::tokensOf(this), state_);
}

// ---- icon tile

ControlTile::ControlTile(int size, qreal radius, ui::AppIconName icon, QWidget* parent)
    : QWidget(parent), radius_(radius), icon_(icon) {
    setFixedSize(size, size);
}

void ControlTile::paintEvent(QPaintEvent*) {
    const ui::Tokens& t = ui::tokensOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(t.step(800));
    p.drawRoundedRect(QRectF(rect()), radius_, radius_);
    ui::paintAppIcon(p, QRectF(rect()), icon_, 18, t.step(200));
}

// ---- pulse

ControlPulse::ControlPulse(int size, QWidget* parent) : QWidget(parent) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

ControlPulse::~ControlPulse() = default;

bool ControlPulse::ticking() const {
    return timer_ && timer_->isActive();
}

void ControlPulse::sync() {
    if (ui::reducedMotion() || !isVisible()) {
        timer_.reset();
        if (dim_) {
            dim_ = false;
            update();
        }
        return;
    }
    if (timer_) return;
    timer_ = ui::kitClock().createTimer([this] {
        dim_ = !dim_;
        update();
    });
    timer_->start(std::chrono::seconds(1), true);
}

void ControlPulse::showEvent(QShowEvent*) {
    sync();
}

void ControlPulse::hideEvent(QHideEvent*) {
    timer_.reset();
}

void ControlPulse::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ui::tint(ui::tokensOf(this).accent, dim_ ? 0.35 : 1.0));
    p.drawEllipse(QRectF(rect()));
}

// ---- header buttons

ControlHeaderButton::ControlHeaderButton(ui::AppIconName icon, const QString& tip, int side, qreal iconSize,
                                         QWidget* parent)
    : ChromeButton(parent) {
    setFixedSize(side, side);
    setRadius(8);
    setFeedback(ui::ChromeFeedback::underlay);
    icon_ = new ui::AppIcon(icon, iconSize);
    icon_->setFixedSize(static_cast<int>(std::ceil(iconSize)), static_cast<int>(std::ceil(iconSize)));
    icon_->setInk(ui::Ink::n400);
    contentLayout()->addWidget(icon_, 0, Qt::AlignCenter);
    setTooltip(tip);
    setOnState(
        [this](const ui::ChromeState& s) { icon_->setInk(s.hovered ? ui::Ink::n100 : ui::Ink::n400); });
}

void ControlHeaderButton::setTap(std::function<void()> onTap) {
    setOnTap(std::move(onTap));
}

void ControlHeaderButton::setTapAt(std::function<void(QRect)> onTapAt) {
    if (!onTapAt) {
        setOnTap({});
        return;
    }
    setOnTap([this, onTapAt = std::move(onTapAt)] {
        if (width() <= 0 || height() <= 0) return;  // not laid out yet
        onTapAt(QRect(mapToGlobal(QPoint(0, 0)), size()));
    });
}

// ---- fold button

ControlFoldButton::ControlFoldButton(const QString& label, bool up, bool small, std::function<void()> onTap,
                                     QWidget* parent)
    : ChromeButton(parent) {
    setRadius(6);
    setFixedHeight(small ? 22 : 26);
    setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.step(700)); });
    contentLayout()->setContentsMargins(small ? 7 : 9, 0, small ? 7 : 9, 0);
    contentLayout()->setSpacing(5);
    auto* text = new ui::TextBox(label, ui::TextStyle::of(small ? 11.5 : 12).lines(1).ink(ui::Ink::n300));
    contentLayout()->addWidget(text, 0, Qt::AlignVCenter);
    auto* caret = new ui::AppIcon(up ? ui::AppIconName::caretUp : ui::AppIconName::caretDown, 11);
    caret->setFixedSize(11, 11);
    caret->setInk(ui::Ink::n400);
    contentLayout()->addWidget(caret, 0, Qt::AlignVCenter);
    setOnTap(std::move(onTap));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// ---- banner strip

BannerStrip::BannerStrip(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 6, 0);
    row->setSpacing(8);
    icon_ = new ui::AppIcon(ui::AppIconName::info, 15);
    icon_->setFixedSize(15, 15);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    text_ = new ui::TextBox({}, ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n200));
    text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(text_, 1, Qt::AlignVCenter);
    link_ = new ui::ChromeButton;
    link_->setRadius(6);
    link_->contentLayout()->setContentsMargins(6, 2, 6, 2);
    linkText_ = new ui::TextBox({}, ui::TextStyle::of(12.5, 500).lines(1).ink(ui::Ink::accent));
    link_->contentLayout()->addWidget(linkText_);
    row->addWidget(link_, 0, Qt::AlignVCenter);
    action_ = new ui::ChromeButton;
    action_->setRadius(6);
    action_->setFixedHeight(24);
    action_->contentLayout()->setContentsMargins(8, 0, 9, 0);
    action_->contentLayout()->setSpacing(5);
    actionIcon_ = new ui::AppIcon(ui::AppIconName::arrowsClockwise, 12);
    actionIcon_->setFixedSize(12, 12);
    actionIcon_->setInk(ui::Ink::n200);
    action_->contentLayout()->addWidget(actionIcon_, 0, Qt::AlignVCenter);
    actionText_ = new ui::TextBox({}, ui::TextStyle::of(12, 500).lines(1).ink(ui::Ink::n100));
    action_->contentLayout()->addWidget(actionText_, 0, Qt::AlignVCenter);
    row->addWidget(action_, 0, Qt::AlignVCenter);
    setFixedHeight(34);
}

void BannerStrip::setSpec(StripSpec spec) {
    spec_ = std::move(spec);
    setObjectName(spec_.key);
    icon_->setIcon(spec_.icon);
    icon_->setColor(spec_.tone);
    // Server texts (a connection's last error) are shown as plain text with control characters as symbols.
    text_->setText(feedDisplayText(spec_.text));
    ui::setPlainToolTip(text_, feedDisplayText(spec_.text));
    link_->setObjectName(spec_.linkKey);
    link_->setVisible(!spec_.link.isEmpty());
    linkText_->setText(spec_.link);
    link_->setOnTap(spec_.link.isEmpty() ? std::function<void()>{} : spec_.onLink);
    action_->setObjectName(spec_.actionKey);
    action_->setVisible(!spec_.action.isEmpty());
    actionIcon_->setIcon(spec_.actionIcon);
    actionIcon_->setVisible(!spec_.busy);
    actionText_->setText(spec_.busy ? QStringLiteral("…") : spec_.action);
    action_->setOnTap(spec_.busy || spec_.action.isEmpty() ? std::function<void()>{} : spec_.onAction);
    action_->setBorderColor(ui::tint(spec_.tone, 0.5));
    update();
}

void BannerStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(ui::tint(spec_.tone, 0.35), 1));
    p.setBrush(ui::tint(spec_.tone, 0.08));
    p.drawRoundedRect(box, 8, 8);
}

// ---- phone header

ControlConnectionsLine::ControlConnectionsLine(QWidget* parent) : QWidget(parent) {
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
    setFixedHeight(20);
}

void ControlConnectionsLine::setControl(const i18n::Translator& tr,
                                        const contracts::ControlPayload* control) {
    QStringList kinds;
    json::List<contracts::ControlConnectionPayload> ordered;
    if (control) ordered = contracts::orderedConnections(*control);
    for (const auto& c : ordered) kinds << c.kind;
    if (kinds != kinds_ || had_ != (control != nullptr) || !row_->count()) {
        kinds_ = kinds;
        had_ = control != nullptr;
        while (QLayoutItem* item = row_->takeAt(0)) {
            if (item->widget()) item->widget()->deleteLater();
            delete item;
        }
        const ui::TextStyle style = ui::TextStyle::of(12.5, 400, 1.55).lines(1).ink(ui::Ink::n400);
        if (control && ordered.empty()) {
            auto* none = new ui::TextBox(tr.t("control.header.noConnections"), style);
            none->setObjectName(QStringLiteral("control-header-none"));
            row_->addWidget(none);
        }
        for (std::size_t i = 0; i < ordered.size(); ++i) {
            if (i > 0) {
                row_->addSpacing(6);
                row_->addWidget(new ui::TextBox(QStringLiteral("·"), style.ink(ui::Ink::n600)), 0,
                                Qt::AlignVCenter);
                row_->addSpacing(6);
            }
            auto* dot = new ControlDot(7);
            dot->setObjectName(QStringLiteral("control-header-dot:") + ordered[i].kind);
            row_->addWidget(dot, 0, Qt::AlignVCenter);
            row_->addSpacing(6);
            row_->addWidget(new ui::TextBox(connectionKindLabel(ordered[i].kind), style), 0,
                            Qt::AlignVCenter);
        }
        row_->addStretch(1);
    }
    for (const auto& c : ordered)
        if (auto* dot = findChild<ControlDot*>(QStringLiteral("control-header-dot:") + c.kind))
            dot->setState(c.state, connectionStateWords(tr, c));
}

PhoneControlHeader::PhoneControlHeader(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 0, 8, 8);
    column->setSpacing(0);
    auto* head = new QWidget;
    head->setFixedHeight(56);
    auto* row = new QHBoxLayout(head);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new ControlTile(36, 10, ui::AppIconName::terminalWindow), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    name_ = new ui::TextBox({}, ui::TextStyle::of(16, 500).lines(1).ink(ui::Ink::text));
    name_->setObjectName(QStringLiteral("control-header-name"));
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(name_);
    line_ = new ControlConnectionsLine;
    texts->addWidget(line_);
    row->addLayout(texts, 1);
    settings_ = new ControlHeaderButton(ui::AppIconName::dotsThreeVertical, {}, 44, 22);
    settings_->setObjectName(QStringLiteral("control-settings"));
    row->addWidget(settings_, 0, Qt::AlignVCenter);
    settingsRoom_ = new QWidget;
    settingsRoom_->setFixedSize(44, 44);
    row->addWidget(settingsRoom_, 0, Qt::AlignVCenter);
    column->addWidget(head);
    auto* tabs = new QWidget;
    tabs->setObjectName(QStringLiteral("control-tabs"));
    tabs->setFixedHeight(40);
    auto* tabRow = new QHBoxLayout(tabs);
    tabRow->setContentsMargins(0, 0, 0, 0);
    tabRow->setSpacing(4);
    static const char* const kKeys[] = {"control-tab-console", "control-tab-scenarios"};
    for (int i = 0; i < 2; ++i) {
        auto* tab = new ui::ChromeButton;
        tab->setObjectName(QString::fromLatin1(kKeys[i]));
        tab->setRadius(10);
        tab->setFixedHeight(40);
        tabTexts_[i] = new ui::TextBox(
            {}, ui::TextStyle::of(13.5, 500).lines(1).ink(ui::Ink::n200).aligned(Qt::AlignHCenter));
        tab->contentLayout()->addWidget(tabTexts_[i], 1, Qt::AlignCenter);
        tab->setOnTap([this, i] {
            if (onTab_) onTab_(i);
        });
        tabs_[i] = tab;
        tabRow->addWidget(tab, 1);
    }
    column->addWidget(tabs);
}

void PhoneControlHeader::set(const i18n::Translator& tr, const QString& name,
                             const contracts::ControlPayload* control, int tab,
                             std::function<void(int)> onTab, std::function<void()> onSettings) {
    name_->setText(name);
    line_->setControl(tr, control);
    settings_->setTap(onSettings);
    settings_->setVisible(static_cast<bool>(onSettings));
    settingsRoom_->setVisible(!onSettings);
    onTab_ = std::move(onTab);
    // The phone has no terminal tab: a stored terminal tab shows the console.
    tab_ = tab == 1 ? 1 : 0;
    tabTexts_[0]->setText(tr.t("control.tab.console"));
    tabTexts_[1]->setText(tr.t("control.tab.scenarios"));
    for (int i = 0; i < 2; ++i) {
        const bool on = i == tab_;
        tabs_[i]->setActive(on);
        tabs_[i]->setBackgroundOf([on](const ui::Tokens& t) {
            return on ? std::optional<QColor>(ui::tint(t.accent, 0.16)) : std::optional<QColor>();
        });
        tabs_[i]->setBorderColorOf([on](const ui::Tokens& t) {
            return std::optional<QColor>(on ? ui::tint(t.accent, 0.6) : t.step(800));
        });
    }
}

// ---- empty state

namespace {

class EmptyKindRow : public ui::ChromeButton {
public:
    EmptyKindRow(const QString& kind, const QString& label, std::function<void()> onTap) {
        setObjectName(QStringLiteral("control-empty-add:") + kind);
        setRadius(8);
        setMinimumHeight(44);
        setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.step(700)); });
        contentLayout()->setContentsMargins(12, 0, 12, 0);
        contentLayout()->setSpacing(10);
        auto* icon = new ui::AppIcon(connectionKindIcon(kind), 17);
        icon->setFixedSize(17, 17);
        icon->setInk(ui::Ink::n300);
        contentLayout()->addWidget(icon, 0, Qt::AlignVCenter);
        auto* name = new ui::TextBox(connectionKindLabel(kind),
                                     ui::TextStyle::of(13.5, 500).lines(1).ink(ui::Ink::text));
        contentLayout()->addWidget(name, 0, Qt::AlignVCenter);
        auto* text = new ui::TextBox(label, ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n400));
        text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        contentLayout()->addWidget(text, 1, Qt::AlignVCenter);
        auto* plus = new ui::AppIcon(ui::AppIconName::plus, 14);
        plus->setFixedSize(14, 14);
        plus->setInk(ui::Ink::n400);
        contentLayout()->addWidget(plus, 0, Qt::AlignVCenter);
        setOnTap(std::move(onTap));
    }
};

}  // namespace

EmptyConnections::EmptyConnections(const i18n::Translator& tr, bool canManage,
                                   std::function<void(QString kind)> onAdd, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("control-empty"));
    setMaximumWidth(380);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 40, 24, 40);
    column->setSpacing(0);
    column->addWidget(new ControlTile(34, 9, ui::AppIconName::plugs), 0, Qt::AlignHCenter);
    column->addSpacing(14);
    auto* title = new ui::TextBox(tr.t("control.empty.title"),
                                  ui::TextStyle::of(16, 600).ink(ui::Ink::text).aligned(Qt::AlignHCenter));
    title->setObjectName(QStringLiteral("control-empty-title"));
    column->addWidget(title);
    column->addSpacing(6);
    auto* body = new ui::TextBox(
        tr.t(canManage ? i18n::trKey("control.empty.body") : i18n::trKey("control.empty.bodyView")),
        ui::TextStyle::of(13, 400, 1.45).ink(ui::Ink::n400).aligned(Qt::AlignHCenter));
    body->setObjectName(QStringLiteral("control-empty-body"));
    column->addWidget(body);
    if (canManage) {
        column->addSpacing(16);
        static const char* const kKinds[] = {"rcon", "http", "ws"};
        static const char* const kKeys[] = {i18n::trKey("control.empty.kind.rcon"),
                                            i18n::trKey("control.empty.kind.http"),
                                            i18n::trKey("control.empty.kind.ws")};
        for (int i = 0; i < 3; ++i) {
            const QString kind = QString::fromLatin1(kKinds[i]);
            column->addWidget(new EmptyKindRow(kind, tr.t(kKeys[i]), [onAdd, kind] {
                if (onAdd) onAdd(kind);
            }));
            column->addSpacing(6);
        }
    }
}

NoConnectionBar::NoConnectionBar(const i18n::Translator& tr, bool canManage, std::function<void()> onAdd,
                                 QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("control-no-connection-bar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 4, 16, 14);
    row->setSpacing(8);
    auto* icon = new ui::AppIcon(ui::AppIconName::plugs, 16);
    icon->setFixedSize(16, 16);
    icon->setInk(ui::Ink::n400);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* text =
        new ui::TextBox(tr.t("control.empty.bar"), ui::TextStyle::of(13).lines(2).ink(ui::Ink::n300));
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(text, 1, Qt::AlignVCenter);
    if (canManage) {
        auto* add = new ui::ChromeButton;
        add->setObjectName(QStringLiteral("control-no-connection-add"));
        add->setRadius(7);
        add->setFixedHeight(28);
        add->setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.step(600)); });
        add->contentLayout()->setContentsMargins(9, 0, 11, 0);
        add->contentLayout()->setSpacing(5);
        auto* plus = new ui::AppIcon(ui::AppIconName::plus, 13);
        plus->setFixedSize(13, 13);
        plus->setInk(ui::Ink::n200);
        add->contentLayout()->addWidget(plus, 0, Qt::AlignVCenter);
        add->contentLayout()->addWidget(
            new ui::TextBox(tr.t("control.empty.add"),
                            ui::TextStyle::of(12.5, 500).lines(1).ink(ui::Ink::n100)),
            0, Qt::AlignVCenter);
        add->setOnTap(std::move(onAdd));
        row->addWidget(add, 0, Qt::AlignVCenter);
    }
}

// ---- dock

TerminalDock::TerminalDock(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("control-dock"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TerminalDock::setContent(QWidget* content) {
    if (content_ == content) return;
    if (content_) content_->removeEventFilter(this);
    content_ = content;
    if (content_) {
        content_->setParent(this);
        content_->show();
    }
    updateGeometry();
}

int TerminalDock::contentHeight(int width) const {
    if (!content_ || content_->isHidden()) return 0;
    const int inner = std::max(0, width - kLeft - kRight);
    int h = content_->hasHeightForWidth() ? content_->heightForWidth(inner) : content_->sizeHint().height();
    h = std::max(h, content_->minimumHeight());
    return std::max(0, h);
}

int TerminalDock::heightForWidth(int width) const {
    const int h = contentHeight(width);
    return h > 0 ? h + kTop + 1 + kBottom : 0;
}

QSize TerminalDock::sizeHint() const {
    const int w = width() > 0 ? width() : 400;
    return {w, heightForWidth(w)};
}

QSize TerminalDock::minimumSizeHint() const {
    return {0, heightForWidth(width() > 0 ? width() : 400)};
}

void TerminalDock::resizeEvent(QResizeEvent*) {
    if (!content_) return;
    const int h = contentHeight(width());
    content_->setGeometry(kLeft, kTop + 1, std::max(0, width() - kLeft - kRight), h);
    const int want = heightForWidth(width());
    if (height() != want) setFixedHeight(want);
}

bool TerminalDock::event(QEvent* e) {
    if (e->type() == QEvent::LayoutRequest && content_) {
        const int want = heightForWidth(width());
        if (height() != want) setFixedHeight(want);
        content_->setGeometry(kLeft, kTop + 1, std::max(0, width() - kLeft - kRight), contentHeight(width()));
    }
    return QWidget::event(e);
}

void TerminalDock::paintEvent(QPaintEvent*) {
    if (height() <= 0) return;
    QPainter p(this);
    const ui::Tokens& t = ui::tokensOf(this);
    p.fillRect(rect(), ui::over(t.surface, t.bg, 0.4));
    p.fillRect(QRect(0, 0, width(), 1), ui::tint(t.text, 0.08));
}

// ---- terminal buttons

namespace {
ui::TextStyle closeLabelStyle() {
    return ui::TextStyle::of(12.5).lines(1);
}
}  // namespace

TerminalCloseButton::TerminalCloseButton(const QString& label, std::function<void()> onTap, QWidget* parent)
    : ChromeButton(parent) {
    setObjectName(QStringLiteral("control-term-close"));
    setRadius(8);
    setFixedHeight(32);
    setBorderColorOf([this](const ui::Tokens& t) {
        return std::optional<QColor>(state().hovered ? t.step(500) : t.step(700));
    });
    contentLayout()->setContentsMargins(9, 0, 11, 0);
    contentLayout()->setSpacing(6);
    auto* cross = new ui::AppIcon(ui::AppIconName::x, 13);
    cross->setFixedSize(13, 13);
    cross->setInk(ui::Ink::n300);
    contentLayout()->addWidget(cross, 0, Qt::AlignVCenter);
    contentLayout()->addWidget(new ui::TextBox(label, closeLabelStyle().ink(ui::Ink::n200)), 0,
                               Qt::AlignVCenter);
    setOnTap(std::move(onTap));
    setFixedWidth(widthOf(label));
}

int TerminalCloseButton::widthFor(qreal labelWidth) {
    return static_cast<int>(std::ceil(labelWidth)) + 41;
}

int TerminalCloseButton::widthOf(const QString& label) {
    return widthFor(ui::measureText(label, closeLabelStyle(), 0).width());
}

TerminalKeysHint::TerminalKeysHint(const QString& label, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("control-term-keys"));
    setFixedSize(32, 32);
    ui::setPlainToolTip(this, label);
}

void TerminalKeysHint::paintEvent(QPaintEvent*) {
    QPainter p(this);
    ui::paintAppIcon(p, QRectF(rect()), ui::AppIconName::keyboard, 17, ui::tokensOf(this).step(400));
}

}  // namespace talemo::control
