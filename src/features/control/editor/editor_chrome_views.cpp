#include "features/control/editor/editor_chrome_views.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "core/contracts/control/control_editor_colors.h"
#include "features/control/control_grounds.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/surfaces.h"

namespace talemo::control {

QWidget* editorSectionHead(const SectionHeadOptions& o) {
    auto* wrap = new QWidget;
    auto* row = new QHBoxLayout(wrap);
    row->setContentsMargins(0, 0, o.gap, 0);
    row->setSpacing(0);
    auto* fold = new ui::ChromeButton;
    fold->setObjectName(QStringLiteral("control-editor-fold:") + o.key);
    fold->setRadius(6);
    fold->setFixedHeight(28);
    fold->contentLayout()->setContentsMargins(o.indent, 0, 6, 0);
    fold->contentLayout()->setSpacing(6);
    auto* caret = new ui::AppIcon(o.folded ? ui::AppIconName::caretRight : ui::AppIconName::caretDown, 11);
    caret->setInk(ui::Ink::n400);
    caret->setFixedSize(11, 11);
    fold->contentLayout()->addWidget(caret);
    fold->contentLayout()->addWidget(
        new ui::TextBox(o.title, ui::TextStyle::of(12.5, 600).lines(1).ink(ui::Ink::n200)), 0);
    if (o.count) {
        auto* count = new ui::TextBox(*o.count, ui::TextStyle::of(12).lines(1).ink(ui::Ink::n500));
        count->setObjectName(QStringLiteral("control-editor-count:") + o.key);
        fold->contentLayout()->addWidget(count);
    }
    fold->contentLayout()->addStretch(1);
    const auto toggle = o.onToggle;
    fold->setOnTap([toggle] {
        if (toggle) toggle();
    });
    row->addWidget(fold, 1);
    if (o.onAdd) {
        auto* plus = new ui::ChromeButton;
        if (!o.addKey.isEmpty()) plus->setObjectName(o.addKey);
        plus->setRadius(7);
        plus->setFixedSize(24, 24);
        plus->contentLayout()->setContentsMargins(5, 5, 5, 5);
        auto* sign = new ui::AppIcon(ui::AppIconName::plus, 14);
        sign->setInk(ui::Ink::n300);
        sign->setFixedSize(14, 14);
        plus->contentLayout()->addWidget(sign);
        plus->setTooltip(o.addTip);
        const auto add = o.onAdd;
        plus->setOnTap([add] { add(); });
        row->addWidget(plus);
    }
    return wrap;
}

namespace {
class DividerLine : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), ui::tokensOf(this).divider); }
};
}  // namespace

QWidget* editorSectionLine(int margin, int above, int below) {
    auto* wrap = new QWidget;
    auto* l = new QVBoxLayout(wrap);
    l->setContentsMargins(margin, above, margin, below);
    auto* line = new DividerLine;
    line->setFixedHeight(1);
    l->addWidget(line);
    return wrap;
}

KeptRows::KeptRows(int spacing, QMargins margins, bool stretch, QWidget* parent)
    : QWidget(parent), column_(new QVBoxLayout(this)), stretch_(stretch ? 1 : 0) {
    column_->setContentsMargins(margins);
    column_->setSpacing(spacing);
    if (stretch) column_->addStretch(1);
}

void KeptRows::fill(const QString& signature, const std::function<std::vector<QWidget*>()>& rows) {
    if (signature == signature_) return;
    signature_ = signature;
    // A focused widget among the rows hands its focus on: to its successor of the same key (with the caret
    // where it was), else to the fallback, never down the window's focus chain.
    QWidget* focused = QApplication::focusWidget();
    if (focused && !isAncestorOf(focused)) focused = nullptr;
    QString focusKey;
    std::optional<int> caret;
    if (focused) {
        focusKey = focused->objectName();
        if (auto* line = qobject_cast<QLineEdit*>(focused)) caret = line->cursorPosition();
        if (auto* box = qobject_cast<QTextEdit*>(focused)) caret = box->textCursor().position();
        if (auto* box = qobject_cast<QPlainTextEdit*>(focused)) caret = box->textCursor().position();
        if (focusFallback_)
            focusFallback_->setFocus(Qt::OtherFocusReason);
        else
            focused->clearFocus();
    }
    while (column_->count() > stretch_) {
        QLayoutItem* item = column_->takeAt(0);
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    int at = 0;
    for (QWidget* w : rows()) {
        column_->insertWidget(at++, w);
        // Shown now (unless hidden on purpose), so the focus can go to a new row at once.
        if (focused && !(w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide))) w->show();
    }
    if (!focused || focusKey.isEmpty()) return;
    QWidget* successor = nullptr;
    for (QWidget* w : findChildren<QWidget*>(focusKey))
        if (w->isVisibleTo(this) && w->focusPolicy() != Qt::NoFocus && w->isEnabled()) {
            successor = w;
            break;
        }
    if (!successor) return;
    successor->setFocus(Qt::OtherFocusReason);
    if (!caret) return;
    if (auto* line = qobject_cast<QLineEdit*>(successor)) line->setCursorPosition(*caret);
    const auto place = [&](auto* box) {
        QTextCursor c = box->textCursor();
        c.setPosition(std::clamp(*caret, 0, static_cast<int>(box->document()->characterCount()) - 1));
        box->setTextCursor(c);
    };
    if (auto* box = qobject_cast<QTextEdit*>(successor)) place(box);
    if (auto* box = qobject_cast<QPlainTextEdit*>(successor)) place(box);
}

PanelRows::PanelRows(QWidget* parent, const QString& key) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    inner_ = new KeptRows(2, QMargins(8, 6, 8, 8), true);
    if (!key.isEmpty()) inner_->setObjectName(key);
    setWidget(inner_);
    viewport()->setAutoFillBackground(false);
    inner_->setAutoFillBackground(false);
    // The platform's bar is light whatever the scheme: a thin one in the panel's colours.
    ui::styleThinScrollBar(verticalScrollBar(), ui::tokensOf(this).step(700));
}

void PanelRows::fill(const QString& signature, const std::function<std::vector<QWidget*>()>& rows) {
    // Without a fallback of its own the focus stays in the panel (the scroll area) rather than going on.
    if (!fallbackSet_) inner_->setFocusFallback(this);
    inner_->fill(signature, rows);
}

void PanelRows::setFocusFallback(QWidget* fallback) {
    fallbackSet_ = true;
    inner_->setFocusFallback(fallback);
}

QColor editorHoverSurface(const ui::Tokens& t) {
    QColor hover = t.text;
    hover.setAlphaF(t.light ? 0.08f : 0.12f);
    return ui::blend(hover, t.bg);
}

QColor editorPanelGround(const ui::Tokens& t) {
    return ui::over(editorHoverSurface(t), t.bg, 0.4);
}

namespace {

const char* const kPillNames[] = {"saved", "unsaved", "readOnly"};

QColor muted(const ui::Tokens& t) {
    return t.step(400);
}

}  // namespace

// ---- state pill

StatePill::StatePill(PillLook look, const QString& text, QWidget* parent) : QWidget(parent), look_(look) {
    setFixedHeight(22);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setSpacing(0);
    check_ = new ui::AppIcon(ui::AppIconName::check, 11, std::nullopt, this);
    check_->setFixedSize(11, 11);
    row->addWidget(check_, 0, Qt::AlignVCenter);
    dot_ = new QWidget(this);
    dot_->setFixedSize(6, 6);
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    text_ = new ui::TextBox({}, ui::TextStyle::of(12, 400, 1.2).lines(1), this);
    text_->setObjectName(QStringLiteral("control-editor-saved"));
    row->addWidget(text_, 0, Qt::AlignVCenter);
    set(look, text);
}

void StatePill::set(PillLook look, const QString& text) {
    look_ = look;
    setObjectName(QStringLiteral("control-editor-state:") +
                  QLatin1String(kPillNames[static_cast<int>(look)]));
    text_->setText(text);
    auto* row = static_cast<QHBoxLayout*>(layout());
    check_->setVisible(look == PillLook::saved);
    dot_->setVisible(look == PillLook::unsaved);
    const int left = look == PillLook::saved ? 7 : look == PillLook::unsaved ? 8 : 9;
    row->setContentsMargins(left, 0, 9, 0);
    // The gap after the check (5) or the dot (6) sits between them and the text.
    row->setSpacing(look == PillLook::saved ? 5 : look == PillLook::unsaved ? 6 : 0);
    restyle();
}

void StatePill::restyle() {
    const ui::Tokens& t = ui::tokensOf(this);
    const ControlGrounds& g = ControlGrounds::of(t.steps());
    QColor ink;
    switch (look_) {
        case PillLook::saved:
            ink = QColor::fromRgba(g.success(0.35));
            check_->setColor(t.online);
            break;
        case PillLook::unsaved:
            ink = QColor::fromRgba(g.signal(t.afk.rgba()));
            break;
        case PillLook::readOnly:
            ink = muted(t);
            break;
    }
    text_->setStyle(ui::TextStyle::of(12, 400, 1.2).lines(1).ink(ink));
    update();
}

void StatePill::showEvent(QShowEvent*) {
    restyle();
}

void StatePill::paintEvent(QPaintEvent*) {
    const ui::Tokens& t = ui::tokensOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QColor ground = look_ == PillLook::saved     ? ui::tint(t.online, 0.10)
                          : look_ == PillLook::unsaved ? ui::tint(t.afk, 0.10)
                                                       : ui::tint(t.text, 0.06);
    p.setBrush(ground);
    p.drawRoundedRect(rect(), 11, 11);
    if (look_ == PillLook::unsaved) {
        const ControlGrounds& g = ControlGrounds::of(t.steps());
        p.setBrush(QColor::fromRgba(g.signal(t.afk.rgba())));
        p.drawEllipse(QRectF(dot_->geometry()));
    }
}

// ---- top button

TopButton::TopButton(TopButtonOptions options, QWidget* parent) : ChromeButton(parent) {
    setFixedHeight(32);
    setRadius(8);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFeedback(ui::ChromeFeedback::underlay);
    setDimWhenDisabled(false);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    icon_ = new ui::AppIcon(ui::AppIconName::play, 13, std::nullopt, this);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    row->addSpacing(7);
    label_ = new ui::TextBox({}, ui::TextStyle::of(13).lines(1), this);
    row->addWidget(label_, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    hint_ = new ui::TextBox({}, ui::TextStyle::of(11, 500).lines(1), this);
    row->addWidget(hint_, 0, Qt::AlignVCenter);
    contentLayout()->setContentsMargins(0, 0, 0, 0);
    contentLayout()->addLayout(row, 1);
    set(std::move(options));
}

void TopButton::set(TopButtonOptions options) {
    options_ = std::move(options);
    label_->setText(options_.label);
    icon_->setVisible(options_.icon.has_value());
    if (options_.icon) {
        icon_->setIcon(*options_.icon);
        icon_->setSize(options_.iconSize);
        icon_->setFixedSize(qCeil(options_.iconSize), qCeil(options_.iconSize));
    }
    hint_->setVisible(options_.shortcut.has_value());
    hint_->setText(options_.shortcut.value_or(QString()));
    auto* row = static_cast<QHBoxLayout*>(contentLayout()->itemAt(0)->layout());
    // The spacers after the icon (index 1) and before the hint (index 3) go with what they separate.
    row->itemAt(1)->spacerItem()->changeSize(options_.icon ? 7 : 0, 0);
    row->itemAt(3)->spacerItem()->changeSize(options_.shortcut ? 8 : 0, 0);
    int left = 14;
    int right = 14;
    switch (options_.look) {
        case TopLook::outlined:
            left = options_.icon ? 11 : 14;
            break;
        case TopLook::flat:
            left = right = 10;
            break;
        case TopLook::quiet:
            break;
        case TopLook::primary:
        case TopLook::dimmed:
            left = right = 18;
            break;
    }
    row->setContentsMargins(left, 0, right, 0);
    row->invalidate();
    setTooltip(options_.tooltip.value_or(QString()));
    if (live()) {
        setOnTap([this] {
            if (live()) options_.action();
        });
    } else {
        setOnTap(nullptr);
    }
    setEnabled(live());
    const TopLook look = options_.look;
    setBackgroundOf([look](const ui::Tokens& t) -> std::optional<QColor> {
        if (look == TopLook::primary) return t.accent;
        if (look == TopLook::dimmed) return t.step(600);
        return std::nullopt;
    });
    setBorderColorOf([look](const ui::Tokens& t) -> std::optional<QColor> {
        if (look == TopLook::outlined) return t.step(600);
        if (look == TopLook::quiet) return t.divider;
        return std::nullopt;
    });
    restyle();
    updateGeometry();
}

void TopButton::restyle() {
    const ui::Tokens& t = ui::tokensOf(this);
    QColor ink = t.text;
    qreal size = 13;
    int weight = 400;
    switch (options_.look) {
        case TopLook::outlined:
            break;
        case TopLook::flat:
            ink = t.step(300);
            break;
        case TopLook::quiet:
            ink = muted(t);
            break;
        case TopLook::primary:
        case TopLook::dimmed:
            ink = t.bg;
            size = 13.5;
            weight = 600;
            break;
    }
    label_->setStyle(ui::TextStyle::of(size, weight).lines(1).ink(ink));
    icon_->setColor(options_.iconColour.value_or(ink));
    hint_->setStyle(ui::TextStyle::of(11, 500).lines(1).ink(ui::over(t.accent, t.bg, 0.45)));
}

void TopButton::showEvent(QShowEvent* e) {
    ChromeButton::showEvent(e);
    restyle();
}

// ---- type squares

TypeSquare::TypeSquare(const QString& type, int box, qreal side, qreal radius, bool tinted, QWidget* parent)
    : QWidget(parent), type_(type), side_(side), radius_(radius), tinted_(tinted) {
    setFixedSize(box, box);
}

QColor TypeSquare::colour() const {
    const ui::Tokens& t = ui::tokensOf(this);
    const QRgb base = contracts::ControlEditorColors::pin(type_, t.steps());
    if (!tinted_ || type_ == QLatin1String("exec")) return QColor::fromRgba(base);
    return QColor::fromRgba(ControlGrounds::of(t.steps()).data(base));
}

void TypeSquare::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour());
    const qreal at = (width() - side_) / 2;
    p.drawRoundedRect(QRectF(at, at, side_, side_), radius_, radius_);
}

TypeDot::TypeDot(const QString& type, QWidget* parent) : TypeSquare(type, 8, 8, 2.5, true, parent) {}

TypeMark::TypeMark(const QString& type, QWidget* parent) : TypeSquare(type, 26, 10, 3, false, parent) {}

// ---- side panel grip

SidePanelGrip::SidePanelGrip(std::function<void(qreal)> onStart, std::function<void(qreal)> onDrag,
                             std::function<void()> onEnd, std::function<void()> onReset, QWidget* parent)
    : QWidget(parent),
      onStart_(std::move(onStart)),
      onDrag_(std::move(onDrag)),
      onEnd_(std::move(onEnd)),
      onReset_(std::move(onReset)) {
    setCursor(Qt::SizeHorCursor);
    // Draws nothing, yet every pointer event over it is its own.
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(false);
}

void SidePanelGrip::mousePressEvent(QMouseEvent* e) {
    e->accept();
    if (e->button() != Qt::LeftButton) return;
    dragging_ = true;
    if (onStart_) onStart_(e->globalPosition().x());
}

void SidePanelGrip::mouseMoveEvent(QMouseEvent* e) {
    e->accept();
    if (dragging_ && onDrag_) onDrag_(e->globalPosition().x());
}

void SidePanelGrip::mouseReleaseEvent(QMouseEvent* e) {
    e->accept();
    if (e->button() == Qt::LeftButton) finish();
}

void SidePanelGrip::mouseDoubleClickEvent(QMouseEvent* e) {
    e->accept();
    if (e->button() != Qt::LeftButton) return;
    finish();
    if (onReset_) onReset_();
}

void SidePanelGrip::hideEvent(QHideEvent*) {
    finish();
}

void SidePanelGrip::finish() {
    if (!dragging_) return;
    dragging_ = false;
    if (onEnd_) onEnd_();
}

}  // namespace talemo::control
