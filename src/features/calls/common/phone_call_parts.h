#pragma once

// The small parts both phone call pages draw with: the stadium buttons of their controls and headers, a
// one-line text, and the clip of a tile to its rounded corners.

#include <QColor>
#include <QString>
#include <functional>
#include <optional>

#include "shared/widgets/app_icon.h"

class QWidget;

namespace talemo::ui {
class ChromeButton;
class TextBox;
}  // namespace talemo::ui

namespace talemo::calls {

// A round or stadium button (`width` × `height`, rounded by half its height): the fill, the border, the
// icon in `ink`; without an action it is disabled and its icon drawn at 40 %. A label is its tooltip and
// accessible name; with `iconKey` the icon is named so and lets presses through to the button.
ui::ChromeButton* phoneCallButton(QWidget* parent, const QString& key, ui::AppIconName icon, int iconSize,
                                  int width, int height, QColor fill, QColor ink, std::function<void()> onTap,
                                  const QString& label = {}, std::optional<QColor> border = std::nullopt,
                                  const QString& iconKey = {});
// One line of text at `size` and `weight` in `ink`.
ui::TextBox* phoneCallText(const QString& text, qreal size, int weight, QColor ink, QWidget* parent,
                           Qt::Alignment align = Qt::AlignLeft);
// Clips a tile and its children to its rounded corners.
void clipToRoundedCorners(QWidget* tile, qreal radius);

}  // namespace talemo::calls
