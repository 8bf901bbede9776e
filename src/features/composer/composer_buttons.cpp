#include "features/composer/composer_buttons.h"

#include <QHBoxLayout>

#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::composer {

namespace {

ui::ChromeButton* roundButton(const QString& key, ui::AppIconName icon, int face, qreal glyph,
                              QWidget* parent, ui::AppIcon** iconOut) {
    auto* b = new ui::ChromeButton(parent);
    b->setObjectName(key);
    b->setCircle(true);
    b->setFixedSize(face, face);
    auto* i = new ui::AppIcon(icon, glyph);
    i->setFixedSize(qRound(glyph), qRound(glyph));
    b->contentLayout()->setContentsMargins(0, 0, 0, 0);
    b->contentLayout()->addWidget(i, 0, Qt::AlignCenter);
    if (iconOut) *iconOut = i;
    return b;
}

}  // namespace

ui::ChromeButton* capsuleIconButton(const QString& key, ui::AppIconName icon, int face, qreal glyph,
                                    QWidget* parent, ui::AppIcon** iconOut) {
    ui::AppIcon* i = nullptr;
    ui::ChromeButton* b = roundButton(key, icon, face, glyph, parent, &i);
    i->setInk(ui::Ink::n400);
    b->setOnState([i](const ui::ChromeState& s) {
        i->setInk(s.active || ((s.hovered || s.pressed) && s.enabled) ? ui::Ink::text : ui::Ink::n400);
    });
    if (iconOut) *iconOut = i;
    return b;
}

ui::ChromeButton* composerSendButton(const QString& key, int face, qreal glyph, QWidget* parent,
                                     ui::AppIcon** iconOut) {
    ui::AppIcon* i = nullptr;
    ui::ChromeButton* b = roundButton(key, ui::AppIconName::paperPlaneRightFill, face, glyph, parent, &i);
    b->setBackgroundOf([](const ui::Tokens& t) -> std::optional<QColor> { return t.accent; });
    i->setInk(ui::Ink::bg);
    if (iconOut) *iconOut = i;
    return b;
}

}  // namespace talemo::composer
