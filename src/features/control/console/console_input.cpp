#include "features/control/console/console_input.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTimer>
#include <QToolTip>
#include <cmath>

#include "core/net/gateway/gateway_exception.h"
#include "core/platform/window_state.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/provider.h"
#include "core/state/spawn.h"
#include "features/control/console/console_menus.h"
#include "features/control/control_grounds.h"
#include "features/control/screens/control_widgets.h"
#include "shared/error_texts/control_error_text.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::control {

namespace {

constexpr int kRowHeight = 30;
constexpr int kPhoneRowHeight = 40;
constexpr int kFooterHeight = 28;
constexpr int kMaxLines = 6;

ui::TextStyle monoStyle(qreal size) {
    ui::TextStyle s = ui::TextStyle::of(size);
    s.mono = true;
    return s;
}

QString sourceLabel(const i18n::Translator& tr, const ConsoleHint& hint, const QString& gameTitle) {
    switch (hint.source) {
        case ConsoleHintSource::history:
            return tr.t("control.console.source.history");
        case ConsoleHintSource::quick:
            return tr.t("control.console.source.quick");
        case ConsoleHintSource::bridge:
            return tr.t("control.console.source.bridge");
        case ConsoleHintSource::game:
            return gameTitle;
    }
    return {};
}

}  // namespace

QString consoleSendErrorText(const i18n::Translator& tr, const QString& kind,
                             const std::exception_ptr& failure) {
    // The line left: the game server may have run it. A second send would run it twice.
    if (state::caughtAs<net::GatewayAckLost>(failure)) return tr.t("control.error.maybeSent");
    if (state::caughtAs<net::GatewayNotConnected>(failure)) return tr.t("control.error.notSent");
    const QString code = error_texts::controlErrorCode(failure);
    if (code == u"control_down" && kind != u"rcon")
        return tr.t("control.error.linkDown", {{QStringLiteral("kind"), connectionKindLabel(kind)}});
    return error_texts::controlErrorText(tr, code);
}

// ---- key cap

ControlKeyCap::ControlKeyCap(QString label, QWidget* parent, bool compact, std::optional<QColor> ink)
    : QWidget(parent), label_(std::move(label)), compact_(compact), ink_(ink) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

namespace {
QFont keyCapFont() {
    QFont f = ui::fontFor(ui::TextStyle::of(11));
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    return f;
}
}  // namespace

QSize ControlKeyCap::sizeHint() const {
    const QFontMetricsF fm(keyCapFont());
    const int side = compact_ ? 5 : 6;
    return QSize(static_cast<int>(std::ceil(fm.horizontalAdvance(label_))) + 2 * side, compact_ ? 18 : 20);
}

void ControlKeyCap::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(this);
    const qreal radius = compact_ ? 4 : 5;
    // The border: the cap drawn in the border colour, then its face 1 px in at the top and sides and 2 px
    // up from the bottom.
    const QRectF outer(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(t.step(600));
    p.drawRoundedRect(outer, radius, radius);
    p.setBrush(t.surface);
    p.drawRoundedRect(outer.adjusted(1, 1, -1, -2), radius - 1, radius - 1);
    p.setBrush(ui::tint(t.text, 0.04));
    p.drawRoundedRect(outer.adjusted(1, 1, -1, -2), radius - 1, radius - 1);
    p.setFont(keyCapFont());
    p.setPen(ink_.value_or(t.step(400)));
    p.drawText(outer.adjusted(0, 0, 0, -1), Qt::AlignCenter | Qt::TextSingleLine, label_);
}

// ---- field

ConsoleField::ConsoleField(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("control-console-input"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    setFont(ui::fontFor(monoStyle(13)));
    document()->setDocumentMargin(2);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_InputMethodEnabled);
    setMultiLine(false);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        fitHeight();
        if (!putting_ && onEdited) onEdited();
    });
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        if (!putting_ && onEdited) onEdited();
    });
}

void ConsoleField::setMultiLine(bool multi) {
    multi_ = multi;
    setLineWrapMode(multi ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    if (!multi && toPlainText().contains(u'\n')) putText(toPlainText().replace(u'\n', u' '));
    fitHeight();
}

void ConsoleField::fitHeight() {
    const QFontMetrics fm(font());
    int lines = 1;
    if (multi_) {
        lines = static_cast<int>(document()->documentLayout()->documentSize().height());
        lines = std::clamp(lines, 1, kMaxLines);
    }
    const int h = fm.lineSpacing() * lines + 2 * static_cast<int>(document()->documentMargin()) + 2;
    if (height() != h) setFixedHeight(h);
}

void ConsoleField::putText(const QString& text, int caret) {
    putting_ = true;
    if (toPlainText() != text) setPlainText(text);
    QTextCursor c = textCursor();
    c.setPosition(caret < 0 ? static_cast<int>(text.size()) : std::min(caret, static_cast<int>(text.size())));
    setTextCursor(c);
    putting_ = false;
}

int ConsoleField::caretAt() const {
    return textCursor().position();
}

int ConsoleField::anchorAt() const {
    return textCursor().anchor();
}

void ConsoleField::setGhost(const QString& rest) {
    if (rest == ghost_) return;
    ghost_ = rest;
    viewport()->update();
}

bool ConsoleField::event(QEvent* event) {
    // Tab reaches the key handler before it moves the focus: the hints may take it.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab &&
        !(static_cast<QKeyEvent*>(event)->modifiers() &
          (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (onKey && onKey(key) != ConsoleKeyResult::ignored) {
            key->accept();
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

void ConsoleField::keyPressEvent(QKeyEvent* event) {
    if (onKey) {
        const ConsoleKeyResult r = onKey(event);
        if (r != ConsoleKeyResult::ignored) {
            event->accept();
            return;
        }
    }
    if (!multi_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->accept();
        if (!isReadOnly() && onSubmit) onSubmit();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ConsoleField::inputMethodEvent(QInputMethodEvent* event) {
    composing_ = !event->preeditString().isEmpty();
    QPlainTextEdit::inputMethodEvent(event);
    viewport()->update();
    if (onEdited) onEdited();
}

void ConsoleField::insertFromMimeData(const QMimeData* source) {
    if (multi_ || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    // One line: pasted line breaks become spaces.
    QString text = source->text();
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ').replace(u'\r', u' ');
    insertPlainText(text);
}

void ConsoleField::paintEvent(QPaintEvent* event) {
    QPlainTextEdit::paintEvent(event);
    if (ghost_.isEmpty() || composing_) return;
    QPainter p(viewport());
    const QRect caret = cursorRect();
    const QFontMetricsF fm(font());
    const qreal width = fm.horizontalAdvance(ghost_);
    if (caret.left() + width > viewport()->width() - 2) return;
    p.setFont(font());
    QColor dim = ui::tokensOf(this).text;
    dim.setAlphaF(0.38);
    p.setPen(dim);
    const QTextBlock block = textCursor().block();
    const qreal baseline = caret.top() + fm.ascent() + (caret.height() - fm.height()) / 2;
    Q_UNUSED(block);
    p.drawText(QPointF(caret.left() + 1, baseline), ghost_);
}

void ConsoleField::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    if (onFocus) onFocus(true);
}

void ConsoleField::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    if (onFocus) onFocus(false);
}

// ---- hint list

ConsoleHintList::ConsoleHintList(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("control-console-hints"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    hide();
}

void ConsoleHintList::setHints(std::vector<ConsoleHint> hints, int selected, QString query, QString gameTitle,
                               const i18n::Translator& tr) {
    hints_ = std::move(hints);
    selected_ = selected;
    query_ = std::move(query);
    gameTitle_ = std::move(gameTitle);
    tr_ = tr;
    update();
}

namespace {

// The fonts and inks of the hint rows: the command in the monospace face, the rest in the plain one, dimmed.
struct HintInks {
    HintInks(const ui::Tokens& t, qreal monoSize, qreal plainSize)
        : mono(ui::fontFor(monoStyle(monoSize))),
          plain(ui::fontFor(ui::TextStyle::of(plainSize))),
          monoFm(mono),
          plainFm(plain),
          dim(t.text) {
        dim.setAlphaF(0.55);
        const ControlGrounds& g = ControlGrounds::of(t.steps());
        danger = QColor::fromRgba(g.signal(g.steps().danger));
    }
    QFont mono, plain;
    QFontMetricsF monoFm, plainFm;
    QColor dim, danger;
};

}  // namespace

void ConsoleHintList::setPhone(bool phone) {
    if (phone_ == phone) return;
    phone_ = phone;
    updateGeometry();
    update();
}

QRect ConsoleHintList::rowRect(int i) const {
    const int h = phone_ ? kPhoneRowHeight : kRowHeight;
    return QRect(1, 4 + i * h, width() - 2, h);
}

QSize ConsoleHintList::sizeHint() const {
    if (phone_) return QSize(600, static_cast<int>(hints_.size()) * kPhoneRowHeight + 8);
    return QSize(600, static_cast<int>(hints_.size()) * kRowHeight + kFooterHeight + 8);
}

bool ConsoleHintList::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && phone_) {
        // A dangerous hint's mark tells why.
        auto* help = static_cast<QHelpEvent*>(event);
        for (std::size_t i = 0; i < hints_.size(); ++i)
            if (hints_[i].dangerous && rowRect(static_cast<int>(i)).contains(help->pos())) {
                QToolTip::showText(help->globalPos(),
                                   ui::plainToolTip(tr_.t("control.console.dangerousHint")), this);
                return true;
            }
        QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void ConsoleHintList::paintPhoneRows(QPainter& p) {
    const ui::Tokens& t = ui::tokensOf(this);
    const HintInks ink(t, 13, 12.5);
    const QFont &mono = ink.mono, &plain = ink.plain;
    const QFontMetricsF &monoFm = ink.monoFm, &plainFm = ink.plainFm;
    const QColor &dim = ink.dim, &danger = ink.danger;
    for (std::size_t i = 0; i < hints_.size(); ++i) {
        const ConsoleHint& h = hints_[i];
        const QRectF row(rowRect(static_cast<int>(i)));
        if (static_cast<int>(i) == selected_) p.fillRect(row, ui::tint(t.accent, 0.14));
        const qreal base = row.top() + (row.height() + monoFm.ascent() - monoFm.descent()) / 2;
        qreal right = row.right() - 12;
        // The danger mark at the right: a warning icon and its word.
        if (h.dangerous) {
            const QString label = tr_.t("control.console.dangerous");
            const qreal dw = plainFm.horizontalAdvance(label);
            p.setFont(plain);
            p.setPen(danger);
            p.drawText(QPointF(right - dw, base), label);
            ui::paintAppIcon(p, QRectF(right - dw - 20, row.center().y() - 7, 14, 14),
                             ui::AppIconName::warning, 14, danger);
            right -= dw + 28;
        }
        // The text with its args, then the description, sharing the free width 5 to 6.
        const qreal left = row.left() + 12;
        const qreal free = std::max<qreal>(0, right - left - 10);
        const qreal textW = free * 5 / 11;
        QString text = h.text;
        if (h.args && !h.args->isEmpty()) text += u' ' + *h.args;
        p.setFont(mono);
        p.setPen(t.text);
        p.drawText(QPointF(left, base), monoFm.elidedText(text, Qt::ElideRight, textW));
        if (!h.description.isEmpty()) {
            p.setFont(plain);
            p.setPen(dim);
            p.drawText(QPointF(left + textW + 10, base),
                       plainFm.elidedText(h.description, Qt::ElideRight, free - textW));
        }
    }
}

void ConsoleHintList::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(this);
    const ControlGrounds& g = ControlGrounds::of(t.steps());
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(t.step(700), 1));
    p.setBrush(QColor::fromRgba(g.card));
    p.drawRoundedRect(box, 8, 8);
    if (phone_) {
        paintPhoneRows(p);
        return;
    }
    const HintInks ink(t, 12.5, 12);
    const QFont &mono = ink.mono, &plain = ink.plain;
    const QFontMetricsF &monoFm = ink.monoFm, &plainFm = ink.plainFm;
    const QColor &dim = ink.dim, &danger = ink.danger;
    for (std::size_t i = 0; i < hints_.size(); ++i) {
        const ConsoleHint& h = hints_[i];
        const QRectF row(1, 4 + static_cast<qreal>(i) * kRowHeight, width() - 2, kRowHeight);
        if (static_cast<int>(i) == selected_) {
            p.fillRect(row, ui::tint(t.accent, 0.14));
            p.fillRect(QRectF(row.left(), row.top(), 2, row.height()), t.accent);
        }
        const qreal base = row.top() + (row.height() + monoFm.ascent() - monoFm.descent()) / 2;
        // The text column: the matching head in the accent, the rest, then the args dimmed.
        p.save();
        p.setClipRect(QRectF(row.left() + 10, row.top(), 190, row.height()));
        p.setFont(mono);
        qreal x = row.left() + 10;
        qsizetype head = 0;
        if (!query_.isEmpty() && h.text.startsWith(query_, Qt::CaseInsensitive)) head = query_.size();
        p.setPen(t.accent);
        p.drawText(QPointF(x, base), h.text.left(head));
        x += monoFm.horizontalAdvance(h.text.left(head));
        p.setPen(t.text);
        p.drawText(QPointF(x, base), h.text.mid(head));
        x += monoFm.horizontalAdvance(h.text.mid(head));
        if (h.args && !h.args->isEmpty()) {
            p.setPen(dim);
            p.drawText(QPointF(x, base), u' ' + *h.args);
        }
        p.restore();
        // The source label at the right, the danger mark before it, the description between.
        p.setFont(plain);
        const QString source = sourceLabel(tr_, h, gameTitle_);
        qreal right = row.right() - 10;
        p.setPen(dim);
        const qreal sw = plainFm.horizontalAdvance(source);
        p.drawText(QPointF(right - sw, base), source);
        right -= sw + (source.isEmpty() ? 0 : 12);
        if (h.dangerous) {
            const QString label = tr_.t("control.console.dangerous");
            const qreal dw = plainFm.horizontalAdvance(label);
            p.setPen(danger);
            p.drawText(QPointF(right - dw, base), label);
            p.setBrush(danger);
            p.setPen(Qt::NoPen);
            p.drawEllipse(QPointF(right - dw - 7, row.center().y()), 2.5, 2.5);
            right -= dw + 18;
        }
        const qreal from = row.left() + 10 + 190 + 12;
        if (right > from && !h.description.isEmpty()) {
            p.setPen(dim);
            p.drawText(QPointF(from, base), plainFm.elidedText(h.description, Qt::ElideRight, right - from));
        }
    }
    // The footer with the keys.
    const qreal top = 4 + static_cast<qreal>(hints_.size()) * kRowHeight;
    p.setPen(QPen(t.step(700), 1));
    p.drawLine(QPointF(1, top + 0.5), QPointF(width() - 1, top + 0.5));
    const QFont capFont = ui::fontFor(monoStyle(10.5));
    const QFontMetricsF capFm(capFont);
    qreal x = 10;
    const std::pair<const char*, const char*> keys[] = {
        {"Tab", i18n::trKey("control.console.key.complete")},
        {"↑↓", i18n::trKey("control.console.key.choose")},
        {"Enter", i18n::trKey("control.console.key.take")},
        {"Esc", i18n::trKey("control.console.key.hide")},
    };
    for (const auto& [cap, key] : keys) {
        const QString capText = QString::fromUtf8(cap);
        const QRectF capBox(x, top + 5, capFm.horizontalAdvance(capText) + 10, 18);
        p.setPen(QPen(t.step(600), 1));
        p.setBrush(ui::tint(t.text, 0.05));
        p.drawRoundedRect(capBox, 4, 4);
        p.setFont(capFont);
        p.setPen(t.step(300));
        p.drawText(capBox, Qt::AlignCenter, capText);
        x = capBox.right() + 6;
        p.setFont(plain);
        p.setPen(dim);
        const QString words = tr_.t(key);
        p.drawText(QPointF(x, top + 5 + 9 + plainFm.ascent() / 2 - 1), words);
        x += plainFm.horizontalAdvance(words) + 16;
    }
}

void ConsoleHintList::mousePressEvent(QMouseEvent* event) {
    const int i = static_cast<int>((event->position().y() - 4) / (phone_ ? kPhoneRowHeight : kRowHeight));
    if (event->position().y() >= 4 && i >= 0 && i < static_cast<int>(hints_.size()) && onPick) {
        const ConsoleHint hint = hints_[i];
        onPick(hint);
    }
    event->accept();
}

// ---- input row

ConsoleInput::ConsoleInput(QWidget* overlay, state::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container), overlay_(overlay) {
    setObjectName(QStringLiteral("control-console-input-row"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 5, 6, 5);
    row->setSpacing(8);
    pill_ = new ui::ChromeButton(this);
    pill_->setObjectName(QStringLiteral("control-console-kind"));
    pill_->setRadius(6);
    pill_->setFixedHeight(26);
    pill_->setFocusPolicy(Qt::NoFocus);
    pill_->setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.step(700)); });
    pill_->contentLayout()->setContentsMargins(8, 0, 8, 0);
    pill_->contentLayout()->setSpacing(5);
    pillDot_ = new ControlDot(7);
    pill_->contentLayout()->addWidget(pillDot_, 0, Qt::AlignVCenter);
    pillLabel_ = new ui::TextBox({}, ui::TextStyle::of(12, 600).lines(1).ink(ui::Ink::n200));
    pill_->contentLayout()->addWidget(pillLabel_, 0, Qt::AlignVCenter);
    auto* caret = new ui::AppIcon(ui::AppIconName::caretDown, 10);
    caret->setFixedSize(10, 10);
    caret->setInk(ui::Ink::n400);
    pillCaret_ = caret;
    pill_->contentLayout()->addWidget(caret, 0, Qt::AlignVCenter);
    row->addWidget(pill_, 0, Qt::AlignVCenter);
    auto* prompt = new ui::TextBox(QStringLiteral("›"), monoStyle(15).lines(1).ink(ui::Ink::accent));
    prompt->setObjectName(QStringLiteral("control-console-prompt"));
    row->addWidget(prompt, 0, Qt::AlignVCenter);
    field_ = new ConsoleField(this);
    row->addWidget(field_, 1, Qt::AlignVCenter);
    tabCap_ = new ControlKeyCap(QStringLiteral("Tab"), this);
    tabCap_->setObjectName(QStringLiteral("control-console-tab-cap"));
    row->addWidget(tabCap_, 0, Qt::AlignVCenter);
    quick_ = new ui::ChromeButton(this);
    quick_->setObjectName(QStringLiteral("control-console-quick"));
    quick_->setFocusPolicy(Qt::NoFocus);
    quick_->setRadius(6);
    quick_->setFixedSize(28, 28);
    auto* bolt = new ui::AppIcon(ui::AppIconName::lightning, 16);
    bolt->setFixedSize(16, 16);
    bolt->setInk(ui::Ink::n300);
    quick_->contentLayout()->setContentsMargins(6, 0, 6, 0);
    quick_->contentLayout()->addWidget(bolt, 0, Qt::AlignCenter);
    quick_->setOnTap([this] {
        model_.openQuick();
        focusInput();
        sync();
    });
    row->addWidget(quick_, 0, Qt::AlignVCenter);
    sendButton_ = new ui::ChromeButton(this);
    sendButton_->setObjectName(QStringLiteral("control-console-send"));
    sendButton_->setFocusPolicy(Qt::NoFocus);
    sendButton_->setRadius(7);
    sendButton_->setFixedSize(30, 30);
    sendButton_->setBackgroundOf([](const ui::Tokens& t) { return std::optional<QColor>(t.accent); });
    auto* arrow = new ui::AppIcon(ui::AppIconName::arrowUp, 16);
    arrow->setFixedSize(16, 16);
    arrow->setColor(QColor(Qt::white));
    sendButton_->contentLayout()->setContentsMargins(7, 0, 7, 0);
    sendButton_->contentLayout()->addWidget(arrow, 0, Qt::AlignCenter);
    row->addWidget(sendButton_, 0, Qt::AlignVCenter);

    hints_ = new ConsoleHintList(overlay);
    hints_->onPick = [this](const ConsoleHint& hint) {
        model_.pickHint(hint);
        // The field shows what the model took, caret at its end.
        field_->putText(model_.text);
        focusInput();
        sync();
    };

    field_->onKey = [this](QKeyEvent* e) {
        model_.caret = field_->caretAt();
        model_.anchor = field_->anchorAt();
        model_.composing = field_->composing();
        ConsoleKeyPress key;
        key.key = e->key();
        key.shift = (e->modifiers() & Qt::ShiftModifier) != 0;
        key.control = (e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) != 0;
        key.autoRepeat = e->isAutoRepeat();
        const QString before = model_.text;
        const int hintAt = model_.hintAt;
        const ConsoleKeyResult r = model_.onKey(key);
        if (r == ConsoleKeyResult::send) {
            runSend();
        } else if (r == ConsoleKeyResult::handled) {
            if (model_.text != before || model_.caret != field_->caretAt())
                field_->putText(model_.text, model_.caret);
            Q_UNUSED(hintAt);
            sync();
        }
        return r;
    };
    field_->onSubmit = [this] {
        if (model_.sending) return;
        if (model_.submit()) {
            runSend();
        } else {
            field_->putText(model_.text);
            sync();
        }
    };
    field_->onEdited = [this] { fromField(); };
    field_->onFocus = [this](bool focus) {
        model_.focusChanged(focus);
        sync();
    };
}

ConsoleInput::~ConsoleInput() {
    *alive_ = false;
    if (hints_) hints_->deleteLater();
}

void ConsoleInput::fromField() {
    const QString text = field_->toPlainText();
    model_.composing = field_->composing();
    model_.edited(text, field_->caretAt());
    model_.anchor = field_->anchorAt();
    sync();
}

void ConsoleInput::focusInput() {
    if (field_->isEnabled()) field_->setFocus(Qt::OtherFocusReason);
    model_.focused = field_->hasFocus() || model_.focused;
}

void ConsoleInput::setInputs(Inputs in) {
    in_ = std::move(in);
    model_.sources = in_.sources;
    model_.sourcesChanged();
    model_.takes = in_.takes;
    model_.offer(in_.kinds);
    field_->setEnabled(in_.takes);
    field_->setMultiLine(model_.kind == u"http");
    sync();
}

void ConsoleInput::syncPlaceholder() {
    const i18n::Translator& tr = in_.tr;
    bool down = false;
    for (const auto& c : in_.connections)
        if (c.kind == model_.kind) {
            down = c.state == u"down";
            pillDot_->setState(c.state);
            break;
        }
    const bool phone = platform::isMobileShell(this);
    QString text;
    if (!phone && down) {
        text = tr.t("control.input.down", {{QStringLiteral("kind"), connectionKindLabel(model_.kind)}});
    } else if (model_.kind == u"http") {
        text = tr.t("control.input.placeholder.http");
    } else if (model_.kind == u"ws") {
        text = tr.t("control.input.placeholder.ws");
    } else {
        text = phone ? tr.t("control.input.placeholder") : tr.t("control.console.placeholder");
    }
    field_->setPlaceholder(text);
    pillLabel_->setText(connectionKindLabel(model_.kind));
    // Inks by role: the label takes them from the scheme when it paints, so a scheme chosen later repaints
    // it.
    pillLabel_->setStyle(ui::TextStyle::of(12, 600).lines(1).ink(down ? ui::Ink::danger : ui::Ink::n200));
}

void ConsoleInput::pickKind() {
    if (in_.kinds.size() < 2 || pill_->width() <= 0) return;
    ui::MenuOptions options;
    options.anchorRect = QRectF(QRect(pill_->mapToGlobal(QPoint(0, 0)), pill_->size()));
    const QStringList kinds = in_.kinds;
    ui::openAdaptiveMenu(
        this,
        [this, kinds](ui::Layer& menu) {
            ui::Layer* layer = &menu;
            std::vector<QWidget*> rows;
            for (const QString& kind : kinds)
                rows.push_back(ui::contextMenuItem({.label = connectionKindLabel(kind),
                                                    .onTap =
                                                        [this, layer, kind] {
                                                            layer->close();
                                                            model_.kind = kind;
                                                            field_->setMultiLine(kind == u"http");
                                                            sync();
                                                            focusInput();
                                                        },
                                                    .checked = model_.kind == kind,
                                                    .key = QStringLiteral("control-console-kind:") + kind}));
            return rows;
        },
        options);
}

void ConsoleInput::sync() {
    const i18n::Translator& tr = in_.tr;
    syncPlaceholder();
    const bool several = in_.kinds.size() > 1;
    pillCaret_->setVisible(several);
    if (several) {
        pill_->setOnTap([this] { pickKind(); });
    } else {
        pill_->setOnTap({});
    }
    field_->setReadOnly(model_.sending);
    tabCap_->setVisible(model_.text.isEmpty() && model_.takes);
    quick_->setVisible(model_.takes && !in_.sources.quick.empty());
    quick_->setTooltip(tr.t("control.quick.title"));
    sendButton_->setTooltip(model_.kind == u"http" ? tr.t("control.input.hint.http")
                                                   : tr.t("control.input.hint"));
    if (model_.takes && !model_.sending) {
        sendButton_->setOnTap([this] { runSend(); });
    } else {
        sendButton_->setOnTap({});
    }
    // Hints and ghost.
    std::vector<ConsoleHint> shown = model_.shownHints();
    field_->setGhost(model_.ghostRest().value_or(QString()));
    if (shown.empty()) {
        hints_->hide();
        return;
    }
    hints_->setPhone(platform::isMobileShell(this));
    hints_->setHints(std::move(shown), model_.hintAt, model_.quickOpen ? QString() : model_.text,
                     in_.gameTitle, tr);
    placeHints();
    hints_->show();
    hints_->raise();
}

void ConsoleInput::placeHints() {
    if (!overlay_ || (!hints_->isVisible() && hints_->hints().empty())) return;
    const QPoint top = mapTo(overlay_, QPoint(0, 0));
    const int left = top.x() + pill_->width() + 44;
    const int right = overlay_->width() - 16;
    const int width = std::min(600, right - left);
    const int height = hints_->sizeHint().height();
    hints_->setGeometry(left, top.y() - height - 6, std::max(width, 200), height);
}

namespace {

QCoro::Task<> sendLine(QPointer<ConsoleInput> self, std::shared_ptr<bool> alive, ui::StatusToasts* toasts,
                       i18n::Translator tr, QString kind, QCoro::Task<> sending,
                       std::function<void(bool)> done) {
    bool ok = false;
    try {
        // The send belongs to the account, not to the console: its failure is told also when the console
        // has gone, and nothing at all happens once the account's toaster is gone.
        auto waiting = state::owned(toasts->aliveToken(), std::move(sending));
        co_await waiting;
        ok = true;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        toasts->show(consoleSendErrorText(tr, kind, std::current_exception()));
    }
    if (*alive && self) done(ok);
}

}  // namespace

void ConsoleInput::chooseKind(const QString& kind) {
    if (!in_.kinds.contains(kind)) return;
    model_.kind = kind;
    field_->setMultiLine(kind == u"http");
}

void ConsoleInput::repeat(const QString& kind, const QString& text) {
    if (model_.sending || !model_.takes || !in_.kinds.contains(kind)) return;
    chooseKind(kind);
    field_->putText(text);
    model_.setText(text);
    sync();
    runSend();
}

void ConsoleInput::putIntoField(const QString& kind, const QString& text) {
    if (!in_.kinds.contains(kind)) return;
    chooseKind(kind);
    model_.dismissedText = text;
    field_->putText(text);
    model_.setText(text);
    focusInput();
    sync();
}

namespace {

QCoro::Task<> askThenSend(QPointer<ConsoleInput> self, i18n::Translator tr, QString text,
                          std::function<void(bool)> done) {
    auto asked = confirmDangerousSend(self, tr, text);
    const bool yes = co_await std::move(asked);
    if (self) done(yes);
}

}  // namespace

void ConsoleInput::runSend() {
    const QString text = field_->toPlainText();
    if (text.trimmed().isEmpty() || model_.sending || !send || !model_.takes) return;
    const QString kind = model_.kind;
    if (!consoleCommandDangerous(text, kind, in_.sources.commands, in_.sources.game)) {
        sendNow(kind, text);
        return;
    }
    // A command marked dangerous goes only after the user said yes.
    model_.sending = true;
    sync();
    QPointer<ConsoleInput> self(this);
    state::spawnFor(this)(askThenSend(self, in_.tr, text,
                                      [self, kind, text](bool yes) {
                                          if (!self) return;
                                          self->model_.sending = false;
                                          if (yes) {
                                              self->sendNow(kind, text);
                                          } else {
                                              self->sync();
                                              self->focusInput();
                                          }
                                      }),
                          QStringLiteral("control.console.confirm"));
}

void ConsoleInput::sendNow(const QString& kind, const QString& text) {
    model_.sending = true;
    sync();
    ui::StatusToasts* toasts = &container_.read(ui::statusToastsProvider.notifier());
    QPointer<ConsoleInput> self(this);
    auto task = sendLine(self, alive_, toasts, in_.tr, kind, send(kind, text), [self](bool ok) {
        if (!self) return;
        self->model_.sending = false;
        if (ok) {
            self->model_.sent();
            self->field_->putText(QString());
        }
        self->sync();
        QTimer::singleShot(0, self, [self] {
            if (self && self->model_.takes) self->focusInput();
        });
    });
    state::spawnFor(this)(std::move(task), QStringLiteral("control.console.send"));
}

}  // namespace talemo::control
