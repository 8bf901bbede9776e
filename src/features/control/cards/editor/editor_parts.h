#pragma once

// Pieces the cards pane and the card editor share: the kit button's options as they give them, and the
// rounded, half-filled frame of their boxes and rows.

#include <QWidget>
#include <optional>

#include "shared/widgets/app_button.h"

namespace talemo::control {

inline ui::AppButton::Options cardButtonOptions(ui::AppButtonKind kind, ui::AppButtonSize size,
                                                std::optional<ui::AppIconName> icon = std::nullopt) {
    ui::AppButton::Options o;
    o.kind = kind;
    o.size = size;
    o.icon = icon;
    return o;
}

// The raised ground at half opacity with a hairline border and rounded corners.
class CardFrame : public QWidget {
public:
    explicit CardFrame(qreal radius, QWidget* parent = nullptr) : QWidget(parent), radius_(radius) {}

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal radius_;
};

}  // namespace talemo::control
