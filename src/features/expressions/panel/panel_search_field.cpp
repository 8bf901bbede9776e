#include "features/expressions/panel/panel_search_field.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>

#include "core/platform/window_state.h"
#include "features/expressions/expressions_metrics.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/surfaces.h"

namespace talemo::expressions {

PanelSearchField::PanelSearchField(PanelSearchOptions options, std::function<void(const QString&)> onChange,
                                   QWidget* parent)
    : QWidget(parent), options_(std::move(options)), onChange_(std::move(onChange)) {
    const bool large = options_.large;
    const bool framed = options_.framed || large;
    options_.framed = framed;
    using M = PanelSearchMetrics;
    setFixedHeight(options_.height > 0 ? options_.height : large ? M::largeHeight : M::height);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(large ? M::largeLeft : M::left, 0, large ? M::largeRight : M::right, 0);
    row->setSpacing(M::spacing);
    const int iconSize = large ? M::largeIcon : M::icon;
    auto* icon = new ui::AppIcon(ui::AppIconName::search, iconSize, std::nullopt, this);
    icon->setInk(ui::Ink::n400);
    icon->setFixedSize(iconSize, iconSize);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    line_ = new QLineEdit(this);
    line_->setObjectName(options_.fieldKey);
    line_->setFrame(false);
    line_->setPlaceholderText(options_.hint);
    line_->setFont(ui::fontFor(ui::TextStyle::of(large ? M::largeText : M::text)));
    line_->setAttribute(Qt::WA_MacShowFocusRect, false);
    ui::followScheme(line_, [](QWidget* w, const ui::Tokens& t) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Base, Qt::transparent);
        pal.setColor(QPalette::Text, t.text);
        pal.setColor(QPalette::PlaceholderText, t.step(400));
        pal.setColor(QPalette::Highlight, ui::tint(t.accent, 0.4));
        if (pal != w->palette()) w->setPalette(pal);
    });
    line_->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;}"));
    line_->installEventFilter(this);
    row->addWidget(line_, 1);
    clear_ = new ui::ChromeButton(this);
    clear_->setObjectName(QStringLiteral("panel-search-clear"));
    clear_->setRadius(M::clearRadius);
    clear_->setFixedSize(M::clear, M::clear);
    auto* x = new ui::AppIcon(ui::AppIconName::x, M::clearIcon, std::nullopt, clear_);
    x->setInk(ui::Ink::n400);
    x->setFixedSize(M::clearIcon, M::clearIcon);
    clear_->contentLayout()->setContentsMargins(M::clearInset, M::clearInset, M::clearInset, M::clearInset);
    clear_->contentLayout()->addWidget(x);
    clear_->setOnTap([this] {
        line_->clear();
        line_->setFocus();
    });
    row->addWidget(clear_, 0, Qt::AlignVCenter);
    if (options_.trailing) {
        options_.trailing->setParent(this);
        row->addWidget(options_.trailing, 0, Qt::AlignVCenter);
    }
    connect(line_, &QLineEdit::textChanged, this, [this](const QString& text) {
        follow();
        if (onChange_) onChange_(text);
    });
    follow();
}

QString PanelSearchField::text() const {
    return line_->text();
}

void PanelSearchField::setText(const QString& text) {
    line_->setText(text);
    line_->setCursorPosition(static_cast<int>(text.size()));
}

void PanelSearchField::setHint(const QString& hint) {
    line_->setPlaceholderText(hint);
}

void PanelSearchField::follow() {
    const bool showClear = options_.framed && !line_->text().isEmpty();
    clear_->setVisible(showClear);
    if (options_.trailing) options_.trailing->setVisible(!showClear);
    update();
}

void PanelSearchField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(this);
    const bool ring = options_.framed && line_->hasFocus();
    ui::paintRoundedBox(p, QRectF(rect()), PanelSearchMetrics::radius, t.sunken,
                        ring ? std::optional<QColor>(t.accent) : std::nullopt);
}

bool PanelSearchField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == line_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
    return QWidget::eventFilter(watched, event);
}

void PanelSearchField::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The phone shell keeps its keyboard down until the field is tapped.
    if (options_.autofocus && !focusedOnce_ && !platform::isMobileShell(this)) {
        focusedOnce_ = true;
        QTimer::singleShot(0, line_, [l = line_] { l->setFocus(Qt::OtherFocusReason); });
    }
}

ui::ChromeButton* makeCategoryChip(const QString& symbol, const QString& key, QWidget* parent) {
    auto* chip = new ui::ChromeButton(parent);
    chip->setObjectName(key);
    chip->setFixedSize(PanelSearchMetrics::chipWidth, PanelSearchMetrics::chipHeight);
    chip->setRadius(PanelSearchMetrics::chipRadius);
    // The chosen chip is filled; the others show the pointer's tint only.
    chip->setGroundOf([chip](const ui::ChromeState& s) -> std::optional<QColor> {
        if (!s.active) return std::nullopt;
        return ui::tint(ui::tokensOf(chip).text, 0.10);
    });
    chip->contentLayout()->setContentsMargins(0, 0, 0, 0);
    chip->contentLayout()->addWidget(new ui::TextBox(symbol, ui::TextStyle::of(16, 400, 1.0).lines(1)), 0,
                                     Qt::AlignCenter);
    return chip;
}

}  // namespace talemo::expressions
