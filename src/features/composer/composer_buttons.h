#pragma once

// The buttons of a composer's input row, shared by the conversation composer and the AI prompt: a round
// icon button (the glyph muted, in the text ink while active, hovered or pressed) and the round send
// button (the accent with the paper plane in the ground's ink).

#include <QString>

#include "shared/widgets/app_icon.h"

class QWidget;

namespace talemo::ui {
class ChromeButton;
}  // namespace talemo::ui

namespace talemo::composer {

ui::ChromeButton* capsuleIconButton(const QString& key, ui::AppIconName icon, int face, qreal glyph,
                                    QWidget* parent, ui::AppIcon** iconOut = nullptr);
ui::ChromeButton* composerSendButton(const QString& key, int face, qreal glyph, QWidget* parent,
                                     ui::AppIcon** iconOut = nullptr);

}  // namespace talemo::composer
