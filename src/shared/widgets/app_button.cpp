#include "shared/widgets/app_button.h"

#include <QEvent>
#include <QPainter>
#include <cmath>

#include "core/platform/window_state.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/surfaces.h"

namespace talemo::ui {

namespace {

struct KindColours {
    std::optional<QColor> ground, border;
    QColor ink;
};

KindColours coloursOf(const Tokens& t, AppButtonKind kind) {
    switch (kind) {
        case AppButtonKind::primary:
            return {t.accent, t.accent, t.bg};
        case AppButtonKind::outline:
            return {std::nullopt, t.step(700), t.step(200)};
        case AppButtonKind::text:
            return {std::nullopt, std::nullopt, t.step(300)};
        case AppButtonKind::danger:
            return {tint(t.danger, 0.16), tint(t.danger, 0.45), pillInk(t, t.danger, t.surface)};
        case AppButtonKind::dangerOutline:
            return {std::nullopt, tint(t.danger, 0.45), t.dangerInk};
        case AppButtonKind::accentOutline:
            return {std::nullopt, t.accent, t.accent300};
        case AppButtonKind::accentRim:
            return {std::nullopt, t.accent, t.accent100};
    }
    return {};
}

TextStyle labelStyle(const AppButton::Options& o, const AppButtonMetrics& m) {
    return TextStyle::of(o.fontSize.value_or(m.fontSize), isMainKind(o.kind) ? 500 : 400, 1.21).lines(1);
}

}  // namespace

bool isMainKind(AppButtonKind kind) {
    return kind == AppButtonKind::primary || kind == AppButtonKind::danger;
}

AppButtonMetrics metricsOf(AppButtonKind kind, AppButtonSize size) {
    const qreal wide = isMainKind(kind) ? 18 : 16;
    switch (size) {
        case AppButtonSize::regular:
            return {40, wide, 14};
        case AppButtonSize::field:
            return {44, wide, 14};
        case AppButtonSize::compact:
            return {38, wide, 14};
        case AppButtonSize::medium:
            return {36, wide, 14};
        case AppButtonSize::row:
            return {36, 14, 13};
        case AppButtonSize::small:
            return {34, 12, 13};
        case AppButtonSize::tiny:
            return {32, 12, 12.5};
        case AppButtonSize::slim:
            return {32, 14, 13};
        case AppButtonSize::mini:
            return {28, 10, 12};
        case AppButtonSize::chip:
            return {30, 12, 12.5};
    }
    return {40, wide, 14};
}

AppButton::AppButton(const QString& label, std::function<void()> onPressed, Options options, QWidget* parent)
    : ChromeButton(parent), label_(label), options_(options) {
    setRadius(8);
    setKind(options.kind);
    setOnTap(std::move(onPressed));
    syncHeight();
    setOnState([this](const ChromeState&) { update(); });
}

int AppButton::buttonHeight() const {
    if (platform::isMobileShell(this)) return 48;
    return static_cast<int>(metricsOf(options_.kind, options_.size).height);
}

void AppButton::syncHeight() {
    const int height = buttonHeight();
    if (minimumHeight() != height || maximumHeight() != height) setFixedHeight(height);
}

bool AppButton::event(QEvent* event) {
    // The shell mode comes from the ancestors: known once the button is placed.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) syncHeight();
    return ChromeButton::event(event);
}

void AppButton::setKind(AppButtonKind kind) {
    options_.kind = kind;
    setFeedback(kind == AppButtonKind::primary ? ChromeFeedback::overlay : ChromeFeedback::underlay);
    setBackgroundOf([kind](const Tokens& t) { return coloursOf(t, kind).ground; });
    updateGeometry();
    update();
}

void AppButton::setLabel(const QString& label) {
    if (label_ == label) return;
    label_ = label;
    updateGeometry();
    update();
}

int AppButton::leastWidth() const {
    const AppButtonMetrics m = metricsOf(options_.kind, options_.size);
    qreal width = measureText(label_, labelStyle(options_, m), 0).width();
    if (options_.icon) width += options_.iconSize + 8;
    width += 2 * options_.sidePadding.value_or(m.sidePadding);
    if (options_.kind != AppButtonKind::text) width += 2;
    return static_cast<int>(std::ceil(width));
}

QSize AppButton::sizeHint() const {
    return QSize(leastWidth(), buttonHeight());
}

void AppButton::paintEvent(QPaintEvent*) {
    // The ground comes from the chrome button; the kind's colours are read now, so a scheme change shows.
    const Tokens& t = tokensOf(this);
    const KindColours colours = coloursOf(t, options_.kind);
    QPainter painter(this);
    paintChrome(painter);
    const QRectF box(rect());
    if (colours.border) paintRoundedBox(painter, box, 8, std::nullopt, colours.border);
    const AppButtonMetrics m = metricsOf(options_.kind, options_.size);
    const TextStyle style = labelStyle(options_, m);
    const qreal pad = options_.sidePadding.value_or(m.sidePadding);
    const qreal room = box.width() - 2 * pad;
    const qreal textWidth =
        std::min(measureText(label_, style, 0).width(), room - (options_.icon ? options_.iconSize + 8 : 0));
    const qreal content = textWidth + (options_.icon ? options_.iconSize + 8 : 0);
    qreal x = box.left() + (box.width() - content) / 2;
    if (options_.icon) {
        paintAppIcon(painter, QRectF(x, 0, options_.iconSize, box.height()), *options_.icon,
                     options_.iconSize, colours.ink);
        x += options_.iconSize + 8;
    }
    const qreal lineHeight = style.size * style.height;
    paintText(painter, QRectF(x, (box.height() - lineHeight) / 2, textWidth, lineHeight), label_, style,
              colours.ink);
}

AppButton* makePrimaryButton(const QString& label, std::function<void()> onPressed, bool danger,
                             std::optional<AppIconName> icon) {
    AppButton::Options o;
    o.kind = danger ? AppButtonKind::danger : AppButtonKind::primary;
    o.icon = icon;
    return new AppButton(label, std::move(onPressed), o);
}

AppButton* makeSecondaryButton(const QString& label, std::function<void()> onPressed,
                               std::optional<bool> outlined, std::optional<AppIconName> icon) {
    AppButton::Options o;
    o.kind = outlined.value_or(true) ? AppButtonKind::outline : AppButtonKind::text;
    o.icon = icon;
    auto* button = new AppButton(label, std::move(onPressed), o);
    // Without an explicit choice the footer decides (text beside a main button).
    button->setProperty("talemo.secondaryAuto", !outlined.has_value());
    return button;
}

}  // namespace talemo::ui
