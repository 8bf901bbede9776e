#pragma once

// MessageColorPanel: the desktop picker of a message colour, opened from the composer's colour button. A
// title with a reset button, then the swatches (none first, then the palette) in rows of six; the chosen
// one is ringed in the accent.

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace talemo::composer {

class MessageColorPanel : public QWidget {
public:
    struct Texts {
        QString title;
        QString resetLabel;
        QString hint;
    };
    MessageColorPanel(std::optional<QString> selected, std::function<void(std::optional<QString>)> onPick,
                      std::function<void()> onReset, const Texts& texts, int width,
                      QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace talemo::composer
