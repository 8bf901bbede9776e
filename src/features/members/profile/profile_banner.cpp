#include "features/members/profile/profile_banner.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>

#include "core/theme/color.h"
#include "shared/widgets/color_from_id.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::members {

namespace {

double bannerHue(const std::optional<QString>& roleColor, bool self, const ui::Tokens& tokens,
                 const QString& id) {
    std::optional<QColor> colour = roleColor ? ui::hexColor(*roleColor) : std::nullopt;
    if (!colour) colour = self ? tokens.accent : ui::avatarColorsFor(id).bg;
    return theme::toOklch(theme::fromQColor(*colour)).h;
}

}  // namespace

ProfileBanner::ProfileBanner(int height, QWidget* parent) : QWidget(parent) {
    setFixedHeight(height);
}

void ProfileBanner::setLook(std::optional<QString> roleColor, bool self, QString id) {
    roleColor_ = std::move(roleColor);
    self_ = self;
    id_ = std::move(id);
    update();
}

void ProfileBanner::paintEvent(QPaintEvent*) {
    const double hue = bannerHue(roleColor_, self_, ui::tokensOf(this), id_);
    const QColor first = theme::oklchToColor(0.45, 0.14, hue).toQColor();
    const QColor second = theme::oklchToColor(0.30, 0.08, std::fmod(hue - 30 + 360, 360)).toQColor();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, 16), 15, 15);
    p.setClipPath(clip);
    // As a CSS linear gradient at 120 degrees runs: along the angle, across the box's projected length.
    const double s = std::sin(120 * std::numbers::pi / 180), c = std::cos(120 * std::numbers::pi / 180);
    const double w = width(), h = height();
    const double d = (std::abs(s) * w + std::abs(c) * h) / 2;
    const QPointF centre(w / 2, h / 2), towards(s * d, -c * d);
    QLinearGradient gradient(centre - towards, centre + towards);
    gradient.setColorAt(0, first);
    gradient.setColorAt(1, second);
    p.fillRect(rect(), gradient);
}

}  // namespace talemo::members
