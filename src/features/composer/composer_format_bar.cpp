#include "features/composer/composer_format_bar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "features/composer/composer_metrics.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/surfaces.h"

namespace talemo::composer {

using markdown::MarkdownWrapResult;
using markdown::TextSelection;

QString composerFormatName(ComposerFormat format) {
    switch (format) {
        case ComposerFormat::bold:
            return QStringLiteral("bold");
        case ComposerFormat::italic:
            return QStringLiteral("italic");
        case ComposerFormat::underline:
            return QStringLiteral("underline");
        case ComposerFormat::strike:
            return QStringLiteral("strike");
        case ComposerFormat::code:
            return QStringLiteral("code");
        case ComposerFormat::codeBlock:
            return QStringLiteral("codeBlock");
        case ComposerFormat::quote:
            return QStringLiteral("quote");
    }
    return {};
}

ui::AppIconName composerFormatGlyph(ComposerFormat format) {
    switch (format) {
        case ComposerFormat::bold:
            return ui::AppIconName::textB;
        case ComposerFormat::italic:
            return ui::AppIconName::textItalic;
        case ComposerFormat::underline:
            return ui::AppIconName::textUnderline;
        case ComposerFormat::strike:
            return ui::AppIconName::textStrikethrough;
        case ComposerFormat::code:
            return ui::AppIconName::code;
        case ComposerFormat::codeBlock:
            return ui::AppIconName::codeBlock;
        case ComposerFormat::quote:
            return ui::AppIconName::quotes;
    }
    return ui::AppIconName::textB;
}

MarkdownWrapResult toggleComposerFormat(const QString& text, TextSelection selection, ComposerFormat format) {
    switch (format) {
        case ComposerFormat::quote:
            return markdown::toggleQuote(text, selection);
        case ComposerFormat::codeBlock:
            return markdown::toggleCodeBlock(text, selection);
        case ComposerFormat::bold:
            return markdown::wrapSelection(text, selection, QStringLiteral("**"));
        case ComposerFormat::italic:
            return markdown::wrapSelection(text, selection, QStringLiteral("*"));
        case ComposerFormat::underline:
            return markdown::wrapSelection(text, selection, QStringLiteral("__"));
        case ComposerFormat::strike:
            return markdown::wrapSelection(text, selection, QStringLiteral("~~"));
        case ComposerFormat::code:
            return markdown::wrapSelection(text, selection, QStringLiteral("`"));
    }
    return {text, selection};
}

bool composerFormatActive(const QString& text, TextSelection selection, ComposerFormat format) {
    if (selection.base < 0 || selection.extent < 0 || selection.base == selection.extent) return false;
    return toggleComposerFormat(text, selection, format).text.size() < text.size();
}

MarkdownWrapResult applyComposerFormat(const QString& text, TextSelection selection, ComposerFormat format) {
    std::optional<ComposerFormat> counterpart;
    if (format == ComposerFormat::code) counterpart = ComposerFormat::codeBlock;
    if (format == ComposerFormat::codeBlock) counterpart = ComposerFormat::code;
    MarkdownWrapResult value{text, selection};
    if (counterpart && !composerFormatActive(text, selection, format) &&
        composerFormatActive(text, selection, *counterpart)) {
        value = toggleComposerFormat(value.text, value.selection, *counterpart);
    }
    return toggleComposerFormat(value.text, value.selection, format);
}

QPoint composerFormatBarPosition(const QRect& firstLine, const QRect& lastLine, const QRect& composerBox,
                                 const QSize& bar) {
    const int left = composerBox.left() + 8;
    const int right = std::max(left, composerBox.left() + composerBox.width() - 8 - bar.width());
    const int centred = firstLine.left() + firstLine.width() / 2 - bar.width() / 2;
    const int x = std::clamp(centred, left, right);
    constexpr int gap = ComposerFormatBarMetrics::selectionGap;
    int y = firstLine.top() - gap - bar.height();
    if (y < gap) y = lastLine.top() + lastLine.height() + gap;
    return {x, y};
}

namespace {

// The thin line between the bar's groups.
class BarDivider : public QWidget {
public:
    explicit BarDivider(QWidget* parent) : QWidget(parent) {
        setFixedSize(1, ComposerFormatBarMetrics::dividerHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), ui::tokensOf(this).divider);
    }
};

}  // namespace

// The bar's pop-up shadow: a sibling just under the bar that takes no pointer events, so the shadow around
// the bar never keeps a click from the text beneath it.
class ComposerFormatBar::Shadow : public QWidget {
public:
    explicit Shadow(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("composer-format-bar-shadow"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }
    int reach() const { return int(std::ceil(ui::ringShadowReach(ui::tokensOf(this).panelShadow))); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const int r = reach();
        ui::paintRingShadow(p, QRectF(rect().adjusted(r, r, -r, -r)), ComposerFormatBarMetrics::shadowRadius,
                            ui::tokensOf(this).panelShadow);
    }
};

ComposerFormatBar::ComposerFormatBar(std::function<void(ComposerFormat)> onFormat, QWidget* parent)
    : QWidget(parent), onFormat_(std::move(onFormat)) {
    setObjectName(QStringLiteral("composer-format-bar"));
    setFocusPolicy(Qt::NoFocus);
    auto* row = new QHBoxLayout(this);
    using M = ComposerFormatBarMetrics;
    row->setContentsMargins(M::padding, M::padding, M::padding, M::padding);
    row->setSpacing(0);
    for (std::size_t i = 0; i < composerFormats.size(); ++i) {
        const ComposerFormat format = composerFormats[i];
        if (format == ComposerFormat::code || format == ComposerFormat::quote) {
            row->addSpacing(M::dividerGap);
            row->addWidget(new BarDivider(this), 0, Qt::AlignVCenter);
            row->addSpacing(M::dividerGap);
        }
        auto* b = new ui::ChromeButton(this);
        b->setObjectName(QStringLiteral("composer-format:") + composerFormatName(format));
        b->setFocusPolicy(Qt::NoFocus);
        b->setFixedSize(M::button, M::button);
        b->setRadius(M::buttonRadius);
        auto* glyph = new ui::AppIcon(composerFormatGlyph(format), M::glyph);
        glyph->setFixedSize(M::glyph, M::glyph);
        b->contentLayout()->setContentsMargins(0, 0, 0, 0);
        b->contentLayout()->addWidget(glyph, 0, Qt::AlignCenter);
        b->setOnTap([this, format] {
            if (onFormat_) onFormat_(format);
        });
        b->setOnState([this, i](const ui::ChromeState&) { restyle(i); });
        b->setGroundOf([this, format, b](const ui::ChromeState& s) -> std::optional<QColor> {
            const ui::Tokens& t = ui::tokensOf(b);
            if (active_.count(format)) return ui::over(t.accent, t.surface, M::activeTint);
            if (s.hovered) return ui::over(t.text, t.surface, M::hoverTint);
            return std::nullopt;
        });
        buttons_[i] = b;
        glyphs_[i] = glyph;
        row->addWidget(b, 0, Qt::AlignVCenter);
        restyle(i);
    }
    setFixedHeight(M::height);
    setFixedWidth(sizeHint().width());
    if (parent) shadow_ = new Shadow(parent);
}

ComposerFormatBar::~ComposerFormatBar() {
    if (shadow_) delete shadow_.data();
}

void ComposerFormatBar::followShadow() {
    if (!shadow_) return;
    const int r = static_cast<Shadow*>(shadow_.data())->reach();
    shadow_->setGeometry(geometry().adjusted(-r, -r, r, r));
    shadow_->setVisible(isVisible());
    shadow_->stackUnder(this);
}

void ComposerFormatBar::moveEvent(QMoveEvent*) {
    followShadow();
}

void ComposerFormatBar::resizeEvent(QResizeEvent*) {
    followShadow();
}

void ComposerFormatBar::showEvent(QShowEvent*) {
    followShadow();
}

void ComposerFormatBar::hideEvent(QHideEvent*) {
    if (shadow_) shadow_->hide();
}

void ComposerFormatBar::restyle(std::size_t index) {
    ui::ChromeButton* b = buttons_[index];
    ui::AppIcon* glyph = glyphs_[index];
    if (!b || !glyph) return;
    if (active_.count(composerFormats[index])) {
        glyph->setInk(ui::Ink::accent200);
    } else if (b->state().hovered) {
        glyph->setInk(ui::Ink::text);
    } else {
        glyph->setInk(ui::Ink::n400);
    }
    b->update();
}

void ComposerFormatBar::setActive(const std::set<ComposerFormat>& active) {
    if (active == active_) return;
    active_ = active;
    for (std::size_t i = 0; i < buttons_.size(); ++i) restyle(i);
}

void ComposerFormatBar::setTooltips(const std::function<QString(ComposerFormat)>& tipOf) {
    for (std::size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->setTooltip(tipOf(composerFormats[i]));
}

void ComposerFormatBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(this);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(t.surface);
    p.setPen(QPen(t.divider, 1));
    p.drawRoundedRect(box, ComposerFormatBarMetrics::radius, ComposerFormatBarMetrics::radius);
}

}  // namespace talemo::composer
