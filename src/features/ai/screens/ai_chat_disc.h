#pragma once

// The assistant's disc: a circle 44 across in the scheme's accent tint with the sparkle at 20.

#include <QWidget>

namespace talemo::ai {

class AiChatDisc : public QWidget {
public:
    explicit AiChatDisc(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace talemo::ai
