#include "shared/widgets/phone_sheet.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "shared/widgets/context_menu.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/phone_insets.h"
#include "shared/widgets/phone_menu.h"
#include "shared/widgets/surfaces.h"

namespace talemo::ui {

namespace {

int heightAt(const QWidget* w, int width) {
    if (!w) return 0;
    int h = 0;
    const QLayout* layout = w->layout();
    if (w->hasHeightForWidth())
        h = w->heightForWidth(width);
    else if (layout && layout->hasHeightForWidth())
        h = layout->totalHeightForWidth(width);
    else
        h = w->sizeHint().height();
    // A widget without a hint of its own (a fixed-height box) counts with its minimum.
    return std::min(std::max(h, w->minimumHeight()), w->maximumHeight());
}

class GrabHandle : public QWidget {
public:
    GrabHandle() {
        setObjectName(QStringLiteral("phone-sheet-handle"));
        setFixedHeight(4);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ui::tokensOf(this).step(700));
        painter.drawRoundedRect(QRectF((width() - 36) / 2.0, 0, 36, 4), 2, 2);
    }
};

class FootBox : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRectF(0, 0, width(), 1), ui::tokensOf(this).divider);
    }
};

// The phone sheet's page: the sheet's height follows its content, up to a share of the room above the
// keyboard.
class PhoneSheetLayer : public BottomSheetPage {
public:
    explicit PhoneSheetLayer(const QString& name) : BottomSheetPage(name) {}
    void setPhoneSheet(PhoneSheet* sheet) {
        phoneSheet_ = sheet;
        heightFor = [this](qreal above) {
            if (!phoneSheet_) return 0;
            phoneSheet_->setBottomRoom(phoneSheetBottomRoom(phoneInsetsOf(this)));
            const int maxH =
                static_cast<int>(std::floor(std::max<qreal>(0, above) * phoneSheet_->maxFraction()));
            return std::min(phoneSheet_->wantedHeight(width()), maxH);
        };
        setSheet(sheet);
        // A body that grows or shrinks (an error line shows, rows come and go) gets its height again.
        if (sheet->body()) sheet->body()->installEventFilter(this);
    }
    void setScope(PhoneKeyboardScope* scope) {
        if (scope) connect(scope, &PhoneKeyboardScope::insetsChanged, this, [this] { place(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (phoneSheet_ && watched == phoneSheet_->body() && event->type() == QEvent::LayoutRequest) place();
        return BottomSheetPage::eventFilter(watched, event);
    }

private:
    PhoneSheet* phoneSheet_ = nullptr;
};

struct KindLook {
    std::optional<QColor> fill, border;
    QColor ink;
    int weight;
};

KindLook lookOf(const ui::Tokens& t, PhoneSheetButtonKind kind) {
    switch (kind) {
        case PhoneSheetButtonKind::text:
            return {std::nullopt, std::nullopt, t.step(200), 400};
        case PhoneSheetButtonKind::main:
            return {ui::tint(t.accent, 0.12), t.accent, t.accent200, 500};
        case PhoneSheetButtonKind::outline:
            return {std::nullopt, t.step(700), t.step(200), 400};
        case PhoneSheetButtonKind::danger:
            return {ui::tint(t.danger, 0.12), t.danger, t.dangerInk, 500};
    }
    return {};
}

ui::TextStyle buttonStyle(PhoneSheetButtonKind kind) {
    const bool medium = kind == PhoneSheetButtonKind::main || kind == PhoneSheetButtonKind::danger;
    return ui::TextStyle::of(15, medium ? 500 : 400, 1.55).lines(1);
}

}  // namespace

ui::Layer* openPhoneSheet(QWidget* context, const PhoneSheetPart& body, const QString& routeName,
                          PhoneSheetOptions options) {
    ui::LayerHost& host = ui::envOf(context).layers();
    auto* layer = new PhoneSheetLayer(routeName);
    layer->dismissible = options.dismissible;
    layer->cornerRadius = options.cornerRadius;
    host.push(layer);  // first, so that screens in the content find the window
    QWidget* head = options.head ? options.head(*layer) : nullptr;
    QWidget* foot = options.foot ? options.foot(*layer) : nullptr;
    auto* sheet = new PhoneSheet(body(*layer), head, foot, options.maxFraction, layer);
    sheet->setFrame(options.sidePadding, options.cornerRadius);
    layer->setPhoneSheet(sheet);
    layer->setScope(findPhoneKeyboardScope(context));
    sheet->show();
    layer->place();
    return layer;
}

void presentAdaptiveMenusAsSheets() {
    ui::phoneMenuPresenter.set([](QWidget* context, ui::MenuRows rows, const ui::MenuOptions& options) {
        PhoneSheetOptions sheet;
        if (!options.sheetTitle.isEmpty()) {
            const QString title = options.sheetTitle;
            sheet.head = [title](ui::Layer&) -> QWidget* {
                // A menu's title: small and quiet above its rows.
                auto* box = new QWidget;
                auto* column = new QVBoxLayout(box);
                column->setContentsMargins(0, 0, 0, 6);
                auto* t =
                    new ui::TextBox(title, ui::TextStyle::of(13, 500, 1.55).ink(ui::Ink::n400).lines(1));
                t->setObjectName(QStringLiteral("phone-sheet-title"));
                column->addWidget(t);
                return box;
            };
        }
        auto body = [rows](ui::Layer& layer) -> QWidget* {
            auto* column = new QWidget;
            column->setObjectName(QStringLiteral("menu-sheet"));
            auto* v = new QVBoxLayout(column);
            v->setContentsMargins(0, 0, 0, 0);
            v->setSpacing(0);
            for (QWidget* row : rows(layer)) v->addWidget(row);
            return column;
        };
        return openPhoneSheet(context, body, QStringLiteral("adaptive-menu"), sheet);
    });
}

PhoneSheet::PhoneSheet(QWidget* body, QWidget* head, QWidget* foot, qreal maxFraction, QWidget* parent)
    : QWidget(parent), body_(body), head_(head), foot_(foot), maxFraction_(maxFraction) {
    setObjectName(QStringLiteral("phone-sheet"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* top = new QWidget;
    column_ = new QVBoxLayout(top);
    column_->setContentsMargins(18, 10, 18, 32);
    column_->setSpacing(0);
    column_->addWidget(new GrabHandle);
    column_->addSpacing(16);
    if (head_) {
        column_->addWidget(head_);
        column_->addSpacing(16);
    }
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("phone-sheet-scroll"));
    ui::makePlainScroll(scroll);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // a touch drag or the wheel scrolls it
    // The sheet measures its body itself; the scroll view takes what is left and never squeezes the foot.
    scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    scroll->setWidget(body_);
    body_->setAutoFillBackground(false);
    column_->addWidget(scroll, 1);
    outer->addWidget(top, 1);
    if (foot_) {
        footBox_ = new FootBox;
        footBox_->setObjectName(QStringLiteral("phone-sheet-foot"));
        footColumn_ = new QVBoxLayout(footBox_);
        footColumn_->setContentsMargins(18, 10, 18, 32);
        footColumn_->addWidget(foot_);
        outer->addWidget(footBox_);
    }
}

void PhoneSheet::setFrame(int sidePadding, qreal cornerRadius) {
    side_ = sidePadding;
    radius_ = cornerRadius;
    const QMargins m = column_->contentsMargins();
    column_->setContentsMargins(side_, m.top(), side_, m.bottom());
    if (footColumn_) {
        const QMargins f = footColumn_->contentsMargins();
        footColumn_->setContentsMargins(side_, f.top(), side_, f.bottom());
    }
    update();
}

void PhoneSheet::setBottomRoom(qreal room) {
    const int b = qRound(room);
    column_->setContentsMargins(side_, 10, side_, foot_ ? 0 : b);
    if (footColumn_) footColumn_->setContentsMargins(side_, 10, side_, b);
}

int PhoneSheet::wantedHeight(int width) const {
    const int inner = std::max(0, width - 2 * side_);
    const QMargins m = column_->contentsMargins();
    int h = m.top() + 4 + 16 + m.bottom();
    if (head_) h += heightAt(head_, inner) + 16;
    h += heightAt(body_, inner);
    if (footColumn_) {
        const QMargins f = footColumn_->contentsMargins();
        h += f.top() + f.bottom() + heightAt(foot_, inner);
    }
    return h;
}

void PhoneSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintPhoneSheetGround(painter, QRectF(rect()), ui::tokensOf(this), radius_);
}

void paintPhoneSheetGround(QPainter& painter, const QRectF& box, const ui::Tokens& t, qreal r) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal d = 2 * r;
    QPainterPath path;
    path.moveTo(box.left(), box.bottom() + 1);
    path.lineTo(box.left(), box.top() + r);
    path.arcTo(QRectF(box.left(), box.top(), d, d), 180, -90);
    path.lineTo(box.right() - r, box.top());
    path.arcTo(QRectF(box.right() - d, box.top(), d, d), 90, -90);
    path.lineTo(box.right(), box.bottom() + 1);
    path.closeSubpath();
    painter.fillPath(path, t.surface);
    QPainterPath edge;
    edge.moveTo(box.left() + 0.5, box.bottom() + 1);
    edge.lineTo(box.left() + 0.5, box.top() + r);
    edge.arcTo(QRectF(box.left() + 0.5, box.top() + 0.5, d - 1, d - 1), 180, -90);
    edge.lineTo(box.right() - r, box.top() + 0.5);
    edge.arcTo(QRectF(box.right() - d + 0.5, box.top() + 0.5, d - 1, d - 1), 90, -90);
    edge.lineTo(box.right() - 0.5, box.bottom() + 1);
    painter.setPen(QPen(t.divider, 1));
    painter.drawPath(edge);
    painter.restore();
}

// ---- the page under a bottom sheet

BottomSheetPage::BottomSheetPage(const QString& name) : Layer(name) {}

void BottomSheetPage::setSheet(QWidget* sheet) {
    sheet_ = sheet;
    sheet->installEventFilter(this);
}

void BottomSheetPage::place() {
    if (!sheet_) return;
    const PhoneInsets insets = phoneInsetsOf(this);
    const qreal above = height() - insets.keyboard;
    const int h = heightFor ? std::max(0, heightFor(above)) : 0;
    sheet_->setGeometry(0, static_cast<int>(above - h + drag_), width(), h);
    update();
}

bool BottomSheetPage::eventFilter(QObject* watched, QEvent* event) {
    // Presses on the sheet's own ground (not taken by its parts) drag it.
    if (sheet_ && watched == sheet_) {
        const auto y = [event] { return static_cast<QMouseEvent*>(event)->globalPosition().y(); };
        switch (event->type()) {
            case QEvent::MouseButtonPress:
                pressY_ = y();
                return true;
            case QEvent::MouseMove:
                if (!pressY_) return false;
                drag_ = std::max<qreal>(0, y() - *pressY_);
                place();
                return true;
            case QEvent::MouseButtonRelease: {
                if (!pressY_) return false;
                const qreal offset = y() - *pressY_;
                pressY_.reset();
                if (dismissible && !(heldOpen && *heldOpen) && offset > sheet_->height() / 3.0) {
                    close();
                    return true;
                }
                drag_ = 0;
                place();
                return true;
            }
            default:
                break;
        }
    }
    return Layer::eventFilter(watched, event);
}

void BottomSheetPage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ui::tint(phoneScrimBase(), 0.62));
    if (sheet_) {
        painter.setRenderHint(QPainter::Antialiasing);
        ui::paintRingShadow(painter, QRectF(sheet_->geometry()), cornerRadius,
                            ui::tokensOf(this).panelShadow);
    }
}

void BottomSheetPage::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (sheet_ && sheet_->geometry().contains(event->position().toPoint())) return;
    if (dismissible) close();
}

void BottomSheetPage::resizeEvent(QResizeEvent*) {
    place();
}

void BottomSheetPage::showEvent(QShowEvent*) {
    place();
}

const char* phoneSheetButtonKindName(PhoneSheetButtonKind kind) {
    switch (kind) {
        case PhoneSheetButtonKind::text:
            return "PhoneSheetButtonKind.text";
        case PhoneSheetButtonKind::main:
            return "PhoneSheetButtonKind.main";
        case PhoneSheetButtonKind::outline:
            return "PhoneSheetButtonKind.outline";
        case PhoneSheetButtonKind::danger:
            return "PhoneSheetButtonKind.danger";
    }
    return "";
}

PhoneSheetButton::PhoneSheetButton(QString label, PhoneSheetButtonKind kind, std::function<void()> onTap,
                                   std::optional<ui::AppIconName> icon, qreal iconSize, QWidget* parent)
    : QWidget(parent),
      label_(std::move(label)),
      kind_(kind),
      onTap_(std::move(onTap)),
      icon_(icon),
      iconSize_(iconSize) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(label_);
}

void PhoneSheetButton::setBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    if (busy_ && !spinner_) {
        spinner_ = new ui::SpinningIcon(ui::AppIconName::circleNotch, 18,
                                        lookOf(ui::tokensOf(this), kind_).ink, std::chrono::seconds(1), this);
        spinner_->setObjectName(QStringLiteral("phone-sheet-button-spinner"));
        spinner_->setGeometry((width() - 18) / 2, (height() - 18) / 2, 18, 18);
    }
    if (spinner_) spinner_->setVisible(busy_);
    update();
}

void PhoneSheetButton::setOnTap(std::function<void()> onTap) {
    onTap_ = std::move(onTap);
    update();
}

void PhoneSheetButton::setLabel(const QString& label) {
    if (label == label_) return;
    label_ = label;
    setAccessibleName(label_);
    updateGeometry();
    update();
}

int PhoneSheetButton::leastWidth() const {
    const qreal text = ui::measureText(label_, buttonStyle(kind_), 0).width();
    const qreal icon = icon_ ? iconSize_ + 8 : 0;
    return static_cast<int>(std::ceil(text + icon + 36));
}

QSize PhoneSheetButton::sizeHint() const {
    return {leastWidth(), 44};
}
QSize PhoneSheetButton::minimumSizeHint() const {
    return {44, 44};
}

void PhoneSheetButton::paintEvent(QPaintEvent*) {
    const ui::Tokens& t = ui::tokensOf(this);
    const KindLook look = lookOf(t, kind_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!onTap_) painter.setOpacity(0.45);
    std::optional<QColor> fill = look.fill;
    if (pressed_ && enabledForTap()) fill = ui::blend(ui::tint(look.ink, 0.1), fill.value_or(t.surface));
    ui::paintRoundedBox(painter, QRectF(rect()), 8, fill, look.border);
    if (spinner_) spinner_->setGeometry((width() - 18) / 2, (height() - 18) / 2, 18, 18);
    if (busy_) return;
    const ui::TextStyle style = buttonStyle(kind_);
    const qreal side = look.border ? 17 : 18;
    const qreal iconW = icon_ ? iconSize_ + 8 : 0;
    const qreal textW = std::min(ui::measureText(label_, style, 0).width() + 1,
                                 std::max<qreal>(0, width() - 2 * side - iconW));
    const QSizeF textSize = ui::measureText(label_, style, textW);
    qreal x = (width() - iconW - textW) / 2;
    if (icon_) {
        ui::paintAppIcon(painter, QRectF(x, (height() - iconSize_) / 2, iconSize_, iconSize_), *icon_,
                         iconSize_, look.ink);
        x += iconW;
    }
    ui::paintText(painter, QRectF(x, (height() - textSize.height()) / 2, textW, textSize.height()), label_,
                  style.ink(look.ink), look.ink);
}

void PhoneSheetButton::mousePressEvent(QMouseEvent* event) {
    event->accept();
    pressed_ = true;
    update();
}

void PhoneSheetButton::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    const bool was = pressed_;
    pressed_ = false;
    update();
    if (was && rect().contains(event->position().toPoint()) && enabledForTap()) {
        auto tap = onTap_;
        tap();
    }
}

void PhoneSheetButton::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
        enabledForTap()) {
        auto tap = onTap_;
        tap();
        return;
    }
    QWidget::keyPressEvent(event);
}

QWidget* makePhoneSheetButtonPair(PhoneSheetButton* cancel, PhoneSheetButton* confirm, int width) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("phone-sheet-buttons"));
    const bool fit = std::max(cancel->leastWidth(), confirm->leastWidth()) * 2 + 10 <= width;
    if (fit) {
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        row->addWidget(cancel, 1);
        row->addWidget(confirm, 1);
    } else {
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        column->addWidget(confirm);
        column->addWidget(cancel);
    }
    return box;
}

PhoneSheetHeader::PhoneSheetHeader(QWidget* leading, const QString& title, const QString& subtitle,
                                   QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("phone-sheet-header"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* lead = new QWidget;
    lead->setFixedSize(44, 44);
    if (leading) {
        auto* l = new QHBoxLayout(lead);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(leading, 0, Qt::AlignCenter);
    }
    row->addWidget(lead);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addStretch();
    auto* t = new ui::TextBox(title, ui::TextStyle::of(18, 500, 1.55).ink(ui::Ink::text).lines(1));
    t->setObjectName(QStringLiteral("phone-sheet-title"));
    texts->addWidget(t);
    if (!subtitle.isEmpty()) {
        auto* s = new ui::TextBox(subtitle, ui::TextStyle::of(12.5).ink(ui::Ink::n400).lines(1));
        s->setObjectName(QStringLiteral("phone-sheet-subtitle"));
        texts->addWidget(s);
    }
    texts->addStretch();
    row->addLayout(texts, 1);
}

PhoneSheetField::PhoneSheetField(PhoneSheetFieldSetup setup, QWidget* parent)
    : QWidget(parent), setup_(std::move(setup)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* label = new ui::TextBox(setup_.label, ui::TextStyle::of(12, 400, 1.55).ink(ui::Ink::n300).lines(1));
    label->setFixedHeight(19);
    column->addWidget(label);
    column->addSpacing(6);
    box_ = new QWidget;
    box_->setFixedHeight(44);
    box_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    auto* row = new QHBoxLayout(box_);
    row->setContentsMargins(14, 0, 12, 0);
    row->setSpacing(8);
    edit_ = new QLineEdit;
    if (!setup_.key.isEmpty()) edit_->setObjectName(setup_.key);
    edit_->setFrame(false);
    edit_->setPlaceholderText(setup_.hint);
    edit_->setEchoMode(setup_.secret ? QLineEdit::Password : QLineEdit::Normal);
    if (setup_.secret || setup_.privateInput)
        edit_->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    QFont font = ui::fontFor(ui::TextStyle::of(15.5));
    if (setup_.secret) font.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    edit_->setFont(font);
    ui::followScheme(edit_, [secret = setup_.secret](QWidget* w, const ui::Tokens& t) {
        QPalette palette = w->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, secret ? t.step(200) : t.text);
        palette.setColor(QPalette::PlaceholderText, t.step(400));
        if (palette != w->palette()) w->setPalette(palette);
    });
    edit_->installEventFilter(this);
    if (setup_.onSubmit) connect(edit_, &QLineEdit::returnPressed, this, [this] { setup_.onSubmit(); });
    row->addWidget(edit_, 1);
    if (setup_.trailing) row->addWidget(setup_.trailing);
    column->addWidget(box_);
    errorGap_ = new QWidget;
    errorGap_->setFixedHeight(qRound(setup_.errorGap));
    column->addWidget(errorGap_);
    errorLine_ = new ui::TextBox({}, ui::TextStyle::of(12.5).ink(ui::Ink::dangerInk));
    if (!setup_.errorKey.isEmpty()) errorLine_->setObjectName(setup_.errorKey);
    errorLine_->setContentsMargins(2, 0, 0, 0);
    column->addWidget(errorLine_);
    setError({});
}

void PhoneSheetField::setError(const QString& error) {
    error_ = error;
    errorLine_->setText(error);
    errorLine_->setVisible(!error.isEmpty());
    errorGap_->setVisible(!error.isEmpty());
    update();
}

QColor PhoneSheetField::outline() const {
    const ui::Tokens& t = ui::tokensOf(this);
    if (!error_.isEmpty()) return t.danger;
    if (edit_->hasFocus()) return t.accent;
    return t.divider;
}

void PhoneSheetField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    ui::paintRoundedBox(painter, QRectF(box_->geometry()), 8, ui::tokensOf(this).bg, outline());
}

bool PhoneSheetField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
    return QWidget::eventFilter(watched, event);
}

PhoneConfirmSheetBody::PhoneConfirmSheetBody(ui::AppIconName icon, const QString& title,
                                             const QString& message, PhoneSheetButton* left,
                                             PhoneSheetButton* right, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("phone-confirm-body"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(0);
    class Disc : public QWidget {
    public:
        explicit Disc(ui::AppIconName icon) : icon_(icon) { setFixedSize(56, 56); }

    protected:
        void paintEvent(QPaintEvent*) override {
            const ui::Tokens& t = ui::tokensOf(this);
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(ui::tint(t.danger, 0.16));
            painter.drawEllipse(QRectF(rect()));
            ui::paintAppIcon(painter, QRectF(15, 15, 26, 26), icon_, 26, t.danger);
        }

    private:
        ui::AppIconName icon_;
    };
    column->addWidget(new Disc(icon), 0, Qt::AlignHCenter);
    column->addSpacing(10);
    auto* t =
        new ui::TextBox(title, ui::TextStyle::of(18, 500, 1.55).ink(ui::Ink::text).aligned(Qt::AlignHCenter));
    t->setObjectName(QStringLiteral("phone-confirm-title"));
    column->addWidget(t);
    column->addSpacing(10);
    // The message is at most 222.75 wide: its height is measured at that width too.
    class Message : public ui::TextBox {
    public:
        using TextBox::TextBox;
        int heightForWidth(int width) const override { return TextBox::heightForWidth(std::min(width, 223)); }
    };
    auto* m =
        new Message(message, ui::TextStyle::of(13.5, 400, 1.45).ink(ui::Ink::n300).aligned(Qt::AlignHCenter));
    m->setObjectName(QStringLiteral("phone-confirm-message"));
    m->setMaximumWidth(223);
    column->addWidget(m, 0, Qt::AlignHCenter);
    column->addSpacing(4 + 16);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addWidget(left, 1);
    buttons->addWidget(right, 1);
    column->addLayout(buttons);
}

}  // namespace talemo::ui
