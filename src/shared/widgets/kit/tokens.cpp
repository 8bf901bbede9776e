#include "shared/widgets/kit/tokens.h"

#include <QEvent>
#include <QWidget>
#include <vector>

#include "core/theme/color_schemes.h"
#include "core/theme/talemo_theme.h"
#include "core/theme/talemo_tokens.h"
#include "shared/widgets/kit/env.h"

namespace talemo::ui {

namespace {

QColor rgb(QRgb c) {
    return QColor::fromRgba(c);
}

RingShadow ringOf(const theme::RingShadow& r) {
    return {r.ring, r.shadow.color, r.shadow.offset, r.shadow.blurRadius, 0};
}

}  // namespace

Tokens Tokens::fromTheme(const theme::TalemoTokens& theme) {
    const theme::SchemeSteps& s = theme.steps;
    Tokens t;
    t.light = s.light;
    t.bg = rgb(s.bg);
    t.text = rgb(s.text);
    t.accent = rgb(s.accent);
    t.danger = rgb(s.danger);
    t.surface = rgb(s.surface);
    t.headerSurface = over(t.surface, t.bg, 0.40);
    t.divider = rgb(s.divider);
    t.sunken = rgb(s.sunk);
    for (std::size_t i = 0; i < 9; ++i) t.n[i] = rgb(s.ink[i]);
    t.accent100 = rgb(s.accent100);
    t.accent200 = rgb(s.accent200);
    t.accent300 = rgb(s.accent300);
    t.accent700 = over(t.accent, t.bg, 0.55);
    t.accent800 = over(t.accent, t.bg, 0.34);
    t.accent900 = over(t.accent, t.bg, 0.18);
    t.dangerInk = rgb(s.dangerInk);
    t.onDanger = rgb(s.onDanger);
    t.online = rgb(s.online);
    t.afk = rgb(s.afk);
    t.idleDot = rgb(s.idleInk);
    t.panelShadow = ringOf(theme.cardShadow);
    t.smallShadow = ringOf(theme.ringShadow);
    t.steps_ = s;
    return t;
}

Tokens Tokens::dark() {
    static const Tokens tokens = fromTheme(theme::buildTalemoTheme(*theme::presetById(u"steel")).tokens);
    return tokens;
}
Tokens Tokens::light_() {
    static const Tokens tokens = fromTheme(theme::buildTalemoTheme(*theme::presetById(u"fog")).tokens);
    return tokens;
}

QColor tint(const QColor& colour, qreal factor) {
    QColor c = colour;
    c.setAlphaF(static_cast<float>(colour.alphaF() * factor));
    return c;
}

QColor over(const QColor& colour, const QColor& ground, qreal share) {
    auto lerp = [share](int a, int b) { return qBound(0, qRound(a + (b - a) * share), 255); };
    return QColor(lerp(ground.red(), colour.red()), lerp(ground.green(), colour.green()),
                  lerp(ground.blue(), colour.blue()), lerp(ground.alpha(), colour.alpha()));
}

QColor blend(const QColor& top, const QColor& ground) {
    const qreal a = top.alphaF();
    const qreal b = ground.alphaF() * (1 - a);
    const qreal out = a + b;
    if (out <= 0) return QColor(0, 0, 0, 0);
    auto ch = [&](qreal t, qreal g) { return qBound(0, qRound((t * a + g * b) / out * 255), 255); };
    return QColor(ch(top.redF(), ground.redF()), ch(top.greenF(), ground.greenF()),
                  ch(top.blueF(), ground.blueF()), qRound(out * 255));
}

QColor pillInk(const Tokens& tokens, const QColor& colour, const QColor& under, qreal share) {
    return QColor::fromRgba(tokens.steps().pillInk(colour.rgba(), under.rgba(), false, share));
}

const Tokens& tokensOf(const QWidget* widget) {
    return envOf(widget).tokens();
}

namespace {

// Applies its widget's scheme-bound looks again, in the order they were asked for, on the events after which
// the widget's tokens may differ.
class SchemeFollower : public QObject {
public:
    explicit SchemeFollower(QWidget* widget) : QObject(widget), widget_(widget) {
        setObjectName(QStringLiteral("talemo-scheme-follower"));
        widget->installEventFilter(this);
    }

    void add(std::function<void(QWidget*, const Tokens&)> apply) {
        applies_.push_back(std::move(apply));
        applies_.back()(widget_, tokensOf(widget_));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_) {
            const QEvent::Type type = event->type();
            if (type == QEvent::Show || type == QEvent::ParentChange || type == QEvent::ThemeChange) {
                const Tokens& tokens = tokensOf(widget_);
                for (const auto& apply : applies_) apply(widget_, tokens);
            }
        }
        return false;
    }

private:
    QWidget* widget_;
    std::vector<std::function<void(QWidget*, const Tokens&)>> applies_;
};

}  // namespace

void followScheme(QWidget* widget, std::function<void(QWidget*, const Tokens&)> apply) {
    if (!widget || !apply) return;
    // One follower a widget (found by its name: the class has no meta-object of its own).
    QObject* found =
        widget->findChild<QObject*>(QStringLiteral("talemo-scheme-follower"), Qt::FindDirectChildrenOnly);
    auto* follower = found ? static_cast<SchemeFollower*>(found) : new SchemeFollower(widget);
    follower->add(std::move(apply));
}

}  // namespace talemo::ui
