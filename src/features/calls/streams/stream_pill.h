#pragma once

// A rounded pill drawn over video: an optional icon, a gap and a label in light ink on a dark fill, with
// the kit's hover and press response.

#include <QAbstractButton>
#include <QColor>
#include <optional>

#include "shared/widgets/app_icon.h"

namespace talemo::calls {

class StreamPill : public QAbstractButton {
public:
    struct Look {
        std::optional<ui::AppIconName> icon = std::nullopt;
        QString label = {};
        QColor fill = QColor(0, 0, 0, 166);
        QColor ink = QColor(0xFFF2F3F5);
        int iconSize = 18;
        int textPx = 12;
        int height = 32;
        int radius = 16;
    };
    StreamPill(const QString& key, QWidget* parent);
    void setLook(Look look);
    const Look& look() const { return look_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Look look_;
};

}  // namespace talemo::calls
