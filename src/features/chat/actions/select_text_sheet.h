#pragma once

// The phone's select-text sheet: a message's text in a bottom sheet where any part of it can be selected
// and copied (route and key "message-select-sheet").

#include <QString>

class QWidget;

namespace talemo::ui {
class Layer;
}

namespace talemo::chat {

ui::Layer* showSelectTextSheet(QWidget* context, const QString& text);

}  // namespace talemo::chat
