#include "features/signin/sign_in_fields.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "features/signin/sign_in_metrics.h"
#include "features/signin/sign_in_paint.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/surfaces.h"

namespace talemo::signin {

namespace {

// One bar of the strength meter.
class StrengthBar : public QWidget {
public:
    bool on = false;
    StrengthBar() { setFixedHeight(AuthFieldMetrics::strengthBar); }

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(on ? t.accent : t.step(800));
        painter.drawRoundedRect(QRectF(rect()), AuthFieldMetrics::strengthBarRadius,
                                AuthFieldMetrics::strengthBarRadius);
    }
};

// The rounded box of a phone field: the ground, the border (accent while focused) and the focus glow.
class PhoneFieldBox : public QWidget {
public:
    std::function<bool()> focused;
    QPointer<QLineEdit> field;  // a press on the box's padding focuses it
    static constexpr int glow = AuthFieldMetrics::phoneGlow;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (field && field->isEnabled()) {
            field->setFocus(Qt::MouseFocusReason);
            event->accept();
            return;
        }
        QWidget::mousePressEvent(event);
    }
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(glow, glow, -glow, -glow);
        const bool on = focused && focused();
        if (on) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(ui::tint(t.accent, 0.18));
            QPainterPath outer, inner;
            outer.addRoundedRect(QRectF(rect()), AuthFieldMetrics::phoneBoxRadius + glow,
                                 AuthFieldMetrics::phoneBoxRadius + glow);
            inner.addRoundedRect(box, AuthFieldMetrics::phoneBoxRadius, AuthFieldMetrics::phoneBoxRadius);
            painter.drawPath(outer.subtracted(inner));
        }
        ui::paintRoundedBox(painter, box, AuthFieldMetrics::phoneBoxRadius, ui::tint(t.bg, 0.55),
                            on ? t.accent : t.step(800));
    }
};

QPalette fieldPalette(const ui::Tokens& t) {
    QPalette palette;
    palette.setColor(QPalette::Text, t.text);
    palette.setColor(QPalette::PlaceholderText, t.step(500));
    palette.setColor(QPalette::Highlight, ui::tint(t.accent, 0.35));
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    return palette;
}

}  // namespace

void useBulletMask(QLineEdit* line) {
    ui::useBulletMask(line);
}

KeyboardLink::KeyboardLink(QWidget* content, std::function<void()> action, QWidget* parent)
    : ui::ChromeButton(parent) {
    setRadius(AuthFieldMetrics::keyboardLinkRadius);
    setFeedback(ui::ChromeFeedback::underlay);
    setGroundOf([](const ui::ChromeState&) -> std::optional<QColor> { return std::nullopt; });
    contentLayout()->setContentsMargins(0, 0, 0, 0);
    contentLayout()->addWidget(content);
    setCursor(Qt::PointingHandCursor);
    setOnTap(std::move(action));
}

void FlowText::addWords(const QString& text, const ui::TextStyle& style) {
    const int space = QFontMetrics(ui::fontFor(style)).horizontalAdvance(QLatin1Char(' '));
    QString word;
    for (const QChar c : text) {
        if (c != QLatin1Char(' ')) {
            word += c;
            continue;
        }
        if (!word.isEmpty()) {
            addPiece(new ui::TextBox(word, style.lines(1)), space);
            word.clear();
        } else if (!gaps_.empty()) {
            gaps_.back() += space;
        }
    }
    if (!word.isEmpty()) addPiece(new ui::TextBox(word, style.lines(1)));
}

void FlowText::addPiece(QWidget* piece, int gap) {
    piece->setParent(this);
    pieces_.push_back(piece);
    gaps_.push_back(gap);
    piece->show();
    place(width(), true);
    updateGeometry();
}

void FlowText::clear() {
    for (QWidget* piece : pieces_) {
        piece->hide();
        piece->deleteLater();
    }
    pieces_.clear();
    gaps_.clear();
    updateGeometry();
}

int FlowText::place(int width, bool apply) const {
    // Lines of pieces that fit the width, each line centred (or starting at the left).
    int y = 0;
    std::size_t i = 0;
    while (i < pieces_.size()) {
        int lineWidth = 0, lineHeight = 0;
        std::size_t end = i;
        while (end < pieces_.size()) {
            const QSize s = pieces_[end]->sizeHint();
            if (end > i && lineWidth + s.width() > width) break;
            lineWidth += s.width() + gaps_[end];
            lineHeight = std::max(lineHeight, s.height());
            ++end;
        }
        lineWidth -= gaps_[end - 1];
        if (apply) {
            int x = left_ ? 0 : std::max(0, (width - lineWidth) / 2);
            for (std::size_t k = i; k < end; ++k) {
                const QSize s = pieces_[k]->sizeHint();
                pieces_[k]->setGeometry(x, y + lineHeight - s.height(), s.width(), s.height());
                x += s.width() + gaps_[k];
            }
        }
        y += lineHeight + lineSpacing_;
        i = end;
    }
    return y > 0 ? y - lineSpacing_ : 0;
}

int FlowText::heightForWidth(int width) const {
    return place(width, false);
}

QSize FlowText::sizeHint() const {
    int width = 0;
    for (std::size_t i = 0; i < pieces_.size(); ++i) width += pieces_[i]->sizeHint().width() + gaps_[i];
    if (!gaps_.empty()) width -= gaps_.back();
    return {width, place(this->width() > 0 ? this->width() : width, false)};
}

QSize FlowText::minimumSizeHint() const {
    int width = 0;
    for (const QWidget* piece : pieces_) width = std::max(width, piece->sizeHint().width());
    return {width, place(this->width() > 0 ? this->width() : width, false)};
}

void FlowText::resizeEvent(QResizeEvent* event) {
    place(width(), true);
    if (event->oldSize().width() != width()) updateGeometry();
}

StrengthMeter::StrengthMeter(QWidget* parent) : QWidget(parent) {
    setObjectName("auth-strength");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(AuthFieldMetrics::strengthSpacing);
    for (int i = 0; i < 3; ++i) {
        auto* bar = new StrengthBar;
        bar->setObjectName(QStringLiteral("auth-strength-") + QString::number(i));
        bars_.push_back(bar);
        row->addWidget(bar, 1, Qt::AlignVCenter);
    }
    row->addSpacing(AuthFieldMetrics::strengthWordPull);  // with the row's spacing: 9 before the word
    word_ =
        new ui::TextBox({}, ui::TextStyle::of(AuthFieldMetrics::strengthWord).ink(ui::Ink::n500).lines(1));
    word_->setObjectName("auth-strength-word");
    row->addWidget(word_, 0, Qt::AlignVCenter);
    set(0, {});
}

void StrengthMeter::set(int strength, const QString& word) {
    strength_ = strength;
    for (std::size_t i = 0; i < bars_.size(); ++i) {
        auto* bar = static_cast<StrengthBar*>(bars_[i]);
        const bool on = static_cast<int>(i) < strength;
        if (bar->on != on) {
            bar->on = on;
            bar->update();
        }
    }
    word_->setText(word);
    word_->setVisible(!word.isEmpty());
}

AuthField::AuthField(Setup setup, QWidget* parent) : QWidget(parent), setup_(std::move(setup)) {
    hidden_ = setup_.password;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (setup_.password) {
        eye_ = new ui::ChromeButton;
        eye_->setObjectName("auth-eye");
        eye_->setRadius(AuthFieldMetrics::eyeRadius);
        eye_->setFeedback(ui::ChromeFeedback::underlay);
        const int side = setup_.phone ? AuthFieldMetrics::phoneEye : AuthFieldMetrics::eye;
        eye_->setFixedSize(side, side);
        eyeIcon_ = new ui::AppIcon(ui::AppIconName::eye,
                                   setup_.phone ? AuthFieldMetrics::phoneEyeIcon : AuthFieldMetrics::eyeIcon);
        eyeIcon_->setInk(ui::Ink::n500);
        eye_->contentLayout()->addWidget(eyeIcon_, 0, Qt::AlignCenter);
        eye_->setOnTap([this] { setHiddenText(!hidden_); });
    }
    if (!setup_.phone) {
        ui::InputGroup::Options options;
        options.obscure = setup_.password;
        options.trailing = eye_ ? eye_ : setup_.trailing;
        options.fontSize = AuthFieldMetrics::desktopText;
        label_ = ui::makeModalFieldLabel(setup_.label);
        column->addWidget(label_);
        auto* group = new ui::InputGroup({}, options);
        line_ = qobject_cast<QLineEdit*>(group->field());
        column->addWidget(group);
    } else {
        label_ =
            new ui::TextBox(setup_.label, ui::TextStyle::of(AuthFieldMetrics::phoneLabel).ink(ui::Ink::n500));
        column->addWidget(label_);
        column->addSpacing(AuthFieldMetrics::phoneLabelGap);
        auto* box = new PhoneFieldBox;
        box->setMinimumHeight(AuthFieldMetrics::phoneBoxHeight + 2 * PhoneFieldBox::glow);
        auto* row = new QHBoxLayout(box);
        const int g = PhoneFieldBox::glow;
        row->setContentsMargins(
            AuthFieldMetrics::phoneTextSide + g, g,
            (setup_.password ? AuthFieldMetrics::phoneEyeSide : AuthFieldMetrics::phoneTextSide) + g, g);
        row->setSpacing(0);
        line_ = new QLineEdit;
        line_->setFrame(false);
        line_->setTextMargins(0, 0, 0, 0);
        line_->setAutoFillBackground(false);
        line_->setFont(ui::fontFor(ui::TextStyle::of(AuthFieldMetrics::phoneText)));
        line_->setPalette(fieldPalette(ui::tokensOf(this)));
        if (setup_.password) line_->setEchoMode(QLineEdit::Password);
        row->addWidget(line_, 1, Qt::AlignVCenter);
        if (setup_.trailing) {
            row->addSpacing(AuthFieldMetrics::phoneTrailingGap);
            row->addWidget(setup_.trailing, 0, Qt::AlignVCenter);
        }
        if (eye_) row->addWidget(eye_, 0, Qt::AlignVCenter);
        QPointer<QLineEdit> line = line_;
        box->focused = [line] { return line && line->hasFocus(); };
        box->field = line_;
        line_->installEventFilter(box);
        connect(qApp, &QApplication::focusChanged, box, [box] { box->update(); });
        box->setCursor(Qt::IBeamCursor);
        column->addWidget(box);
    }
    line_->setObjectName(setup_.key);
    if (setup_.password) useBulletMask(line_);
    connect(line_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (setup_.onChanged) setup_.onChanged(text);
    });
    connect(line_, &QLineEdit::returnPressed, this, [this] {
        if (setup_.onSubmitted) setup_.onSubmitted();
    });
    help_ = new ui::TextBox(
        setup_.help,
        ui::TextStyle::of(AuthFieldMetrics::help, 400, AuthFieldMetrics::helpLineHeight).ink(ui::Ink::n500));
    help_->setContentsMargins(0, AuthFieldMetrics::helpAbove, 0, 0);
    help_->setVisible(!setup_.help.isEmpty());
    column->addWidget(help_);
    if (setup_.strength) {
        meter_ = new StrengthMeter;
        meter_->setContentsMargins(0, AuthFieldMetrics::helpAbove, 0, 0);
        column->addWidget(meter_);
    }
    syncEye();
}

QString AuthField::text() const {
    return line_->text();
}

void AuthField::setText(const QString& text) {
    if (line_->text() != text) line_->setText(text);
}

void AuthField::clear() {
    line_->clear();
}

void AuthField::setHiddenText(bool hidden) {
    if (!setup_.password) return;
    hidden_ = hidden;
    line_->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    syncEye();
}

void AuthField::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    syncEye();
}

void AuthField::syncEye() {
    const ui::Tokens& t = ui::tokensOf(this);
    QPalette palette = fieldPalette(t);
    if (setup_.phone) {
        QFont font = ui::fontFor(ui::TextStyle::of(AuthFieldMetrics::phoneText));
        font.setLetterSpacing(QFont::AbsoluteSpacing, hidden_ ? AuthFieldMetrics::hiddenLetterSpacing : 0);
        line_->setFont(font);
        palette.setColor(QPalette::Text, hidden_ ? t.step(300) : t.text);
    }
    if (line_->palette() != palette) line_->setPalette(palette);
    if (!eye_) return;
    eyeIcon_->setIcon(hidden_ ? ui::AppIconName::eye : ui::AppIconName::eyeSlash);
    eye_->setTooltip(hidden_ ? setup_.showLabel : setup_.hideLabel);
    eye_->setAccessibleName(hidden_ ? setup_.showLabel : setup_.hideLabel);
}

void AuthField::setStrength(int strength, const QString& word) {
    if (meter_) meter_->set(strength, word);
}

void AuthField::setLabels(const QString& label, const QString& help, const QString& showLabel,
                          const QString& hideLabel) {
    setup_.label = label;
    setup_.help = help;
    setup_.showLabel = showLabel;
    setup_.hideLabel = hideLabel;
    label_->setText(label);
    help_->setText(help);
    help_->setVisible(!help.isEmpty());
    syncEye();
}

AuthButton::AuthButton(bool primary, bool large, QWidget* parent)
    : ui::ChromeButton(parent), primary_(primary), large_(large) {
    setDimWhenDisabled(false);
    setRadius(large ? AuthButtonMetrics::largeRadius : AuthButtonMetrics::radius);
    setMinimumHeight(large ? AuthButtonMetrics::largeHeight : AuthButtonMetrics::height);
    setCursor(Qt::PointingHandCursor);
    connect(this, &ui::ChromeButton::stateChanged, this, [this] { update(); });
}

void AuthButton::setup(const QString& label, std::function<void()> action, bool busy) {
    busy_ = busy;
    label_ = busy ? QStringLiteral("...") : label;
    setOnTap(busy ? std::function<void()>() : std::move(action));
    setAccessibleName(label_);
    update();
}

void AuthButton::paintEvent(QPaintEvent*) {
    const ui::Tokens& t = ui::tokensOf(this);
    const bool hovered = state().hovered;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (busy_) painter.setOpacity(0.5);
    const qreal radius = large_ ? AuthButtonMetrics::largeRadius : AuthButtonMetrics::radius;
    const std::optional<QColor> fill =
        primary_ ? std::optional<QColor>(ui::tint(t.accent, hovered ? 0.24 : 0.16)) : std::nullopt;
    ui::paintRoundedBox(painter, QRectF(rect()), radius, fill,
                        (primary_ || hovered) ? t.accent : t.step(700));
    const QColor ink = primary_ ? t.accent200 : (hovered ? t.step(200) : t.step(300));
    const ui::TextStyle style =
        ui::TextStyle::of(large_ ? AuthButtonMetrics::largeLabel : AuthButtonMetrics::label, 500)
            .lines(1)
            .aligned(Qt::AlignHCenter);
    const QSizeF size = ui::measureText(label_, style, width() - 2 * AuthButtonMetrics::labelSide);
    ui::paintText(painter,
                  QRectF(AuthButtonMetrics::labelSide, (height() - size.height()) / 2,
                         width() - 2 * AuthButtonMetrics::labelSide, size.height()),
                  label_, style, ink);
}

AuthBanner::AuthBanner(bool error, QWidget* parent) : QWidget(parent), error_(error) {
    setObjectName(error ? "auth-banner-error" : "auth-banner-success");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(AuthBannerMetrics::side, AuthBannerMetrics::topBottom, AuthBannerMetrics::side,
                            AuthBannerMetrics::topBottom);
    row->setSpacing(AuthBannerMetrics::spacing);
    auto* icon = new TokenIcon(error ? ui::AppIconName::warningCircle : ui::AppIconName::checkCircle,
                               AuthBannerMetrics::icon,
                               [error](const ui::Tokens& t) { return error ? t.danger : t.accent; });
    if (error) icon->setContentsMargins(0, 1, 0, 0);
    text_ = new ui::TextBox(
        {}, error ? ui::TextStyle::of(AuthBannerMetrics::text, 400, AuthBannerMetrics::lineHeight)
                        .ink(ui::Ink::dangerInk)
                  : ui::TextStyle::of(AuthBannerMetrics::text).ink(ui::Ink::accent200));
    text_->setObjectName("auth-banner-text");
    const Qt::Alignment align = error ? Qt::AlignTop : Qt::AlignVCenter;
    row->addWidget(icon, 0, align);
    row->addWidget(text_, 1, align);
}

void AuthBanner::setText(const QString& text) {
    text_->setText(text);
}

QString AuthBanner::text() const {
    return text_->text();
}

void AuthBanner::paintEvent(QPaintEvent*) {
    const ui::Tokens& t = ui::tokensOf(this);
    const QColor colour = error_ ? t.danger : t.accent;
    QPainter painter(this);
    ui::paintRoundedBox(painter, QRectF(rect()), AuthBannerMetrics::radius, ui::tint(colour, 0.12),
                        ui::tint(colour, 0.4));
}

DeletionPlaque::DeletionPlaque(QWidget* parent) : QWidget(parent) {
    setObjectName("auth-deletion-plaque");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(AuthBannerMetrics::side, AuthBannerMetrics::plaqueTopBottom,
                            AuthBannerMetrics::side, AuthBannerMetrics::plaqueTopBottom);
    row->setSpacing(AuthBannerMetrics::plaqueSpacing);
    auto* icon = new TokenIcon(ui::AppIconName::hourglassMedium, AuthBannerMetrics::plaqueIcon,
                               [](const ui::Tokens& t) { return t.idleDot; });
    icon->setContentsMargins(0, 1, 0, 0);
    text_ = new ui::TextBox(
        {}, ui::TextStyle::of(AuthBannerMetrics::plaqueText, 400, AuthBannerMetrics::lineHeight)
                .ink(ui::Ink::text));
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(text_, 1, Qt::AlignTop);
}

void DeletionPlaque::setText(const QString& text) {
    text_->setText(text);
}

QString DeletionPlaque::text() const {
    return text_->text();
}

void DeletionPlaque::paintEvent(QPaintEvent*) {
    const ui::Tokens& t = ui::tokensOf(this);
    QPainter painter(this);
    ui::paintRoundedBox(painter, QRectF(rect()), AuthBannerMetrics::radius, ui::tint(t.idleDot, 0.1),
                        ui::tint(t.idleDot, 0.35));
}

}  // namespace talemo::signin
