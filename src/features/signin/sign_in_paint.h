#pragma once

// Small painted pieces whose colours are scheme colours outside the kit's inks, resolved when painting.

#include <QWidget>
#include <functional>

#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::signin {

using TokenColour = std::function<QColor(const ui::Tokens&)>;

// An icon in a colour taken from the tokens at paint time (inside the widget's contents margins).
class TokenIcon : public QWidget {
public:
    TokenIcon(ui::AppIconName icon, qreal size, TokenColour colour, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ui::AppIconName icon_;
    qreal size_;
    TokenColour colour_;
};

// A text box whose ink is taken from the tokens at paint time.
class TokenText : public ui::TextBox {
public:
    TokenText(const QString& text, ui::TextStyle style, TokenColour colour, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TokenColour colour_;
};

}  // namespace talemo::signin
