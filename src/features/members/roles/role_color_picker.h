#pragma once

// The colour of a role: a row of circles for no colour, the six palette colours and a custom colour, and
// the colour dialog the custom circle opens.

#include <QColor>
#include <QCoroTask>
#include <QString>
#include <QWidget>
#include <functional>

#include <optional>
#include "features/settings/kit/scheme_color_dialog.h"

namespace talemo::members {

using settings::schemeHex;

// Circles keyed `keyPrefix` + ":0" (no colour) to ":6", the custom one `keyPrefix` + "-custom"; the chosen
// circle (by `rolePaletteSlot` of the current colour, the custom one for any other colour) is marked with a
// ring in `ground` then the accent and keyed `keyPrefix` + "-chosen". Without `pick` the row is dimmed and
// inert; without `custom` the custom circle is inert.
class RoleColorPicker : public QWidget {
public:
    struct Options {
        QString label;
        std::optional<QString> current;
        QColor ground;
        std::function<void(std::optional<QString>)> pick;
        std::function<void()> custom;
        int circle = 28;
        int gap = 10;
        QString keyPrefix = QStringLiteral("role-color");
    };
    RoleColorPicker(Options options, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;
};

// The scheme colour dialog titled `title`, without live changes. Its result is the chosen colour, none when
// closed without one.
QCoro::Task<std::optional<QColor>> showSchemeColorDialog(QWidget* context, QColor initial, QString title);

}  // namespace talemo::members
