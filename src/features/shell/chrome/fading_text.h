#pragma once

// A line of plain text that cross-fades to a new text over 240 ms (a jump under reduced motion).

#include <QWidget>
#include <memory>

#include "shared/widgets/kit/text.h"

namespace talemo::ui {
class Tween;
}

namespace talemo::shell {

class FadingText : public QWidget {
public:
    FadingText(ui::TextStyle style, QWidget* parent = nullptr);
    ~FadingText() override;

    void setText(const QString& text);
    const QString& text() const { return text_; }
    // At most this wide (0: the text's natural width); taller when the text wraps.
    void setMaxWidth(qreal width);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QSizeF measure(const QString& text) const;

    ui::TextStyle style_;
    QString text_, previous_;
    qreal maxWidth_ = 0;
    qreal fade_ = 1;
    std::unique_ptr<ui::Tween> tween_;
};

}  // namespace talemo::shell
