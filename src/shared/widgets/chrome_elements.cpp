#include "shared/widgets/chrome_elements.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "core/i18n/translator.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/visual_margin.h"
#include "shared/widgets/surfaces.h"

namespace talemo::ui {

namespace {

// The loading spinner: a 28 × 28 arc of stroke 3 in `accent`, a quarter open, turning once a second; it
// keeps turning under reduced motion (it shows that work goes on).
class Spinner : public QWidget {
public:
    Spinner() : ticker_(this, std::chrono::milliseconds(1000), [this] { update(); }) {
        setFixedSize(28, 28);
        setObjectName("loading-spinner");
        ticker_.start();
    }
    // The arc's start, in degrees clockwise from the top.
    double angle() const { return 360.0 * ticker_.value(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(tokensOf(this).accent, 3, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(QRectF(1.5, 1.5, 25, 25), qRound((90 - angle()) * 16), -270 * 16);
    }

private:
    PhaseTicker ticker_;
};

TextBox* keyed(TextBox* box, const char* key) {
    box->setObjectName(key);
    return box;
}

}  // namespace

LoadingScreen::LoadingScreen(const QString& note, const QString& detail, QWidget* parent) : QWidget(parent) {
    setObjectName("loading-screen");
    snow_ = new IconSnowfall(this);
    snow_->setObjectName("loading-snowfall");
    auto* outer = new QVBoxLayout(this);
    outer->addStretch(1);
    column_ = new QVBoxLayout;
    column_->setSpacing(0);
    column_->addWidget(new AppLogo(72, true), 0, Qt::AlignHCenter);
    column_->addSpacing(20);
    column_->addWidget(new Spinner, 0, Qt::AlignHCenter);
    column_->addSpacing(18);
    column_->addWidget(
        new TextBox(QStringLiteral("talemo"), TextStyle::of(28, 800).spacing(2).ink(Ink::text).lines(1)), 0,
        Qt::AlignHCenter);
    outer->addLayout(column_);
    outer->addStretch(1);
    setNote(note, detail);
    snow_->lower();
}

void LoadingScreen::setNote(const QString& note, const QString& detail) {
    const QString shownDetail = note.isEmpty() ? QString() : detail;
    auto drop = [](auto*& widget) {
        delete widget;
        widget = nullptr;
    };
    if (shownDetail.isEmpty()) {
        drop(detail_);
        drop(detailGap_);
    }
    if (note.isEmpty()) {
        drop(note_);
        drop(noteGap_);
        return;
    }
    auto gap = [](int height) {
        auto* w = new QWidget;
        w->setFixedHeight(height);
        return w;
    };
    if (!note_) {
        noteGap_ = gap(14);
        column_->addWidget(noteGap_);
        note_ = keyed(new TextBox(note, TextStyle::of(13, 400, 1.4).ink(Ink::n400).aligned(Qt::AlignHCenter)),
                      "loading-note");
        note_->setMaximumWidth(320);
        column_->addWidget(note_, 0, Qt::AlignHCenter);
    } else {
        note_->setText(note);
    }
    if (shownDetail.isEmpty()) return;
    if (!detail_) {
        detailGap_ = gap(6);
        column_->addWidget(detailGap_);
        detail_ = keyed(
            new TextBox(shownDetail, TextStyle::of(11, 400, 1.3).ink(Ink::n500).aligned(Qt::AlignHCenter)),
            "loading-detail");
        detail_->setMaximumWidth(320);
        column_->addWidget(detail_, 0, Qt::AlignHCenter);
    } else {
        detail_->setText(shownDetail);
    }
}

void LoadingScreen::setPaintsGround(bool paints) {
    ground_ = paints;
    update();
}

void LoadingScreen::resizeEvent(QResizeEvent*) {
    snow_->setGeometry(rect());
}

void LoadingScreen::paintEvent(QPaintEvent*) {
    if (!ground_) return;
    const Tokens& t = tokensOf(this);
    QPainter painter(this);
    // The window's gradient: the background lifted 12 %, the background, the background toward the accent.
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, over(t.light ? QColor(Qt::black) : QColor(Qt::white), t.bg, 0.12));
    gradient.setColorAt(0.44, t.bg);
    gradient.setColorAt(1, over(t.accent, t.bg, 0.10));
    painter.fillRect(rect(), gradient);
}

WebFirstFrameGate::WebFirstFrameGate(QWidget* child, bool hold, QWidget* parent)
    : QWidget(parent), open_(true) {
    Q_UNUSED(hold);  // no first-frame hold on this platform
    setObjectName("first-frame-gate");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
}

SidebarHeader::SidebarHeader(const QString& title, const QString& subtitle, int bottomPadding,
                             const std::vector<QWidget*>& actions, QWidget* parent)
    : QWidget(parent) {
    setObjectName("sidebar-header");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 8, bottomPadding);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    auto* titleBox = new TextBox(title, TextStyle::of(19, 500).spacing(-0.19).ink(Ink::text).lines(1));
    titleBox->setObjectName("sidebar-title");
    titleBox->setMinimumHeight(36);
    row->addWidget(titleBox, 1, Qt::AlignVCenter);
    for (QWidget* action : actions) row->addWidget(action, 0, Qt::AlignVCenter);
    column->addLayout(row);
    if (!subtitle.isEmpty()) {
        column->addSpacing(2);
        auto* subtitleBox = new TextBox(subtitle, TextStyle::of(12.5).ink(Ink::n400).lines(1));
        subtitleBox->setObjectName("sidebar-subtitle");
        column->addWidget(subtitleBox);
    }
}

SidebarIconButton::SidebarIconButton(AppIconName icon, const QString& tooltip, std::function<void()> onTap,
                                     qreal iconSize, int badgeCount, const QString& badgeKey, QWidget* parent)
    : ChromeButton(parent), badgeKey_(badgeKey) {
    setTooltip(tooltip);
    setRadius(8);
    setFixedSize(36, 36);
    auto* glyph = new AppIcon(icon, iconSize);
    contentLayout()->addWidget(glyph, 0, Qt::AlignCenter);
    setOnState([this, glyph](const ChromeState& s) {
        const Tokens& t = tokensOf(this);
        glyph->setColor(s.enabled && !s.active && (s.hovered || s.pressed) ? t.text : t.step(300));
    });
    setOnTap(std::move(onTap));
    setBadgeCount(badgeCount);
}

void SidebarIconButton::setBadgeCount(int count) {
    if (count <= 0) {
        if (badge_) badge_->hide();
        return;
    }
    if (!badge_) {
        badge_ = new CountBadge(count, CountBadge::Look{16, 10, 4, false, std::nullopt, 2}, this);
        if (!badgeKey_.isEmpty()) badge_->setObjectName(badgeKey_);
    }
    badge_->setCount(count);
    badge_->move(width() - 4 - badge_->width(), 6);
    badge_->show();
    badge_->raise();
}

SidebarSectionLabel::SidebarSectionLabel(const QString& label, std::function<void()> onAdd,
                                         const QString& addTooltip, QMargins padding, QWidget* parent)
    : QWidget(parent), padding_(padding) {
    setObjectName("sidebar-section-label");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(padding);
    row->setSpacing(0);
    // The caption is centred on its 21.7-high line, as the caret beside it and the add button are.
    auto* text = new TextBox(label, TextStyle::of(10, 400, 2.17).spacing(1.2).caps().ink(Ink::n500).lines(1));
    text->setFixedHeight(22);
    row->addWidget(text, 1);
    if (onAdd) {
        row->addSpacing(14);
        add_ = new ChromeButton(this);
        add_->setObjectName("sidebar-section-add");
        add_->setFixedSize(32, 32);
        add_->setRadius(8);
        add_->setTooltip(addTooltip);
        auto* plus = new AppIcon(AppIconName::plus, 14);
        add_->contentLayout()->addWidget(plus, 0, Qt::AlignCenter);
        add_->setOnState([this, plus](const ChromeState& s) {
            const Tokens& t = tokensOf(this);
            plus->setColor(s.enabled && !s.active && (s.hovered || s.pressed) ? t.text : t.step(500));
        });
        add_->setOnTap(std::move(onAdd));
    }
}

void SidebarSectionLabel::resizeEvent(QResizeEvent*) {
    // Centred on the middle of the label row and on the 14 of space at its end, overlapping the padding.
    if (add_) add_->move(width() - padding_.right() - 7 - 16, qRound(padding_.top() + 10.85 - 16));
}

SidebarSearchEmpty::SidebarSearchEmpty(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 24, 12, 24);
    auto* text = new TextBox(envOf(parent).text(i18n::trKey("messageSearch.noResults")),
                             TextStyle::of(13, 400, 1.4).ink(Ink::n500).aligned(Qt::AlignHCenter));
    text->setObjectName("sidebar-search-empty");
    layout->addWidget(text);
}

CenterHeaderBar::CenterHeaderBar(QWidget* child, QMargins padding, int height, bool phone, QWidget* parent)
    : QWidget(parent), phone_(phone) {
    if (!phone) setObjectName("center-header");
    setFixedHeight(phone ? height : 56);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(padding.left(), padding.top(), padding.right(), padding.bottom() + 1);
    if (child) layout->addWidget(new HeaderTextScale(child));
}

HeaderTextScale::HeaderTextScale(QWidget* child, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("header-text-scale"));
    setProperty(kTextScaleCapProperty, kCap);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child) layout->addWidget(child);
}

void HeaderTextScale::followScale() {
    for (QWidget* child : findChildren<QWidget*>()) {
        if (!dynamic_cast<TextBox*>(child)) continue;
        child->updateGeometry();
        child->update();
    }
}

void CenterHeaderBar::paintEvent(QPaintEvent*) {
    const Tokens& t = tokensOf(this);
    QPainter painter(this);
    if (!phone_) painter.fillRect(rect(), t.headerSurface);
    painter.fillRect(QRect(0, height() - 1, width(), 1), t.divider);
}

HeaderLineFade::HeaderLineFade(QWidget* parent) : QWidget(parent) {
    setObjectName("header-line-fade");
    tween_ = std::make_unique<Tween>([this](double t) {
        if (current_ && current_->graphicsEffect()) {
            static_cast<QGraphicsOpacityEffect*>(current_->graphicsEffect())->setOpacity(t);
        }
        if (outgoing_ && outgoing_->graphicsEffect()) {
            static_cast<QGraphicsOpacityEffect*>(outgoing_->graphicsEffect())->setOpacity(1 - t);
        }
        if (t >= 1) {
            if (outgoing_) outgoing_->deleteLater();
            outgoing_ = nullptr;
            if (current_) current_->setGraphicsEffect(nullptr);
        }
    });
}

HeaderLineFade::~HeaderLineFade() = default;

void HeaderLineFade::setLine(QWidget* line) {
    if (outgoing_) delete outgoing_.data();
    outgoing_ = current_;
    current_ = line;
    line->setParent(this);
    place(line);
    line->show();
    line->raise();
    if (outgoing_) outgoing_->setGraphicsEffect(new QGraphicsOpacityEffect(outgoing_));
    line->setGraphicsEffect(new QGraphicsOpacityEffect(line));
    tween_->start(0, 1, kShortTransition, curves::easeOut);
    updateGeometry();
}

QSize HeaderLineFade::sizeHint() const {
    return current_ ? current_->sizeHint() : QSize(0, 0);
}

void HeaderLineFade::place(QWidget* line) {
    const QSize hint = line->sizeHint();
    const int h = std::min(hint.height(), height());
    line->setGeometry(0, (height() - h) / 2, std::min(hint.width(), width()), h);
}

void HeaderLineFade::resizeEvent(QResizeEvent*) {
    if (current_) place(current_);
    if (outgoing_) place(outgoing_);
}

TitleBarPlaque::TitleBarPlaque(AppIconName icon, const QString& tooltip, std::function<void()> onTap,
                               Options options, QWidget* parent)
    : ChromeButton(parent), icon_(icon), options_(std::move(options)) {
    setTooltip(tooltip);
    setActive(options_.active);
    setRadius(6);
    setFixedSize(28, 24);
    setBackgroundOf([this](const Tokens& t) -> std::optional<QColor> {
        if (options_.active) return t.surface;
        return std::nullopt;
    });
    setOnState([this](const ChromeState&) {
        syncGlyph();
        update();
    });
    setOnTap(std::move(onTap));
    syncGlyph();
    syncDot();
}

void TitleBarPlaque::setDot(std::optional<QColor> color, const QString& key) {
    if (color == options_.dotColor && key == options_.dotKey) return;
    options_.dotColor = color;
    options_.dotKey = key;
    syncDot();
}

void TitleBarPlaque::syncDot() {
    delete dot_.data();
    if (!options_.dotColor) return;
    auto* dot = new VisualMargin(this, QMargins(0, 0, 0, 0), [this](QPainter& painter, const QRectF& box) {
        if (!options_.dotColor) return;
        const QRectF circle(box.right() - 4 - 7, box.top() + 3, 7, 7);
        painter.setPen(QPen(tokensOf(this).sunken, 1.5));
        painter.setBrush(*options_.dotColor);
        painter.drawEllipse(circle);
    });
    if (!options_.dotKey.isEmpty()) dot->setObjectName(options_.dotKey);
    dot->setAttribute(Qt::WA_TransparentForMouseEvents);
    dot->show();
    if (options_.dotPulsing) (new MrecPulse(dot, std::chrono::milliseconds(1600)))->setActive(true);
    dot_ = dot;
}

QColor TitleBarPlaque::ink() const {
    const Tokens& t = tokensOf(this);
    const ChromeState s = state();
    const bool strong = options_.active || (s.enabled && !s.active && (s.hovered || s.pressed));
    return strong ? t.text : t.step(400);
}

void TitleBarPlaque::syncGlyph() {
    if (!options_.iconBuilder) return;
    const QColor wanted = ink();
    if (glyph_ && wanted == glyphInk_) return;
    delete glyph_.data();
    glyphInk_ = wanted;
    glyph_ = options_.iconBuilder(wanted);
    if (!glyph_) return;
    glyph_->setParent(this);
    glyph_->setAttribute(Qt::WA_TransparentForMouseEvents);
    const QSize size = glyph_->sizeHint().boundedTo(QSize(28, 24)).expandedTo(QSize(1, 1));
    glyph_->setGeometry(QRect(QPoint((28 - size.width()) / 2, (24 - size.height()) / 2), size));
    glyph_->lower();
    glyph_->show();
}

void TitleBarPlaque::setPlaqueActive(bool active) {
    if (active == options_.active) return;
    options_.active = active;
    setActive(active);
    syncGlyph();
    update();
}

void TitleBarPlaque::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    QPainter painter(this);
    paintChrome(painter);
    if (glyph_) return;
    const AppIconName shown = options_.active && options_.activeIcon ? *options_.activeIcon : icon_;
    paintAppIcon(painter, QRectF(rect()), shown, 15, ink());
}

}  // namespace talemo::ui
