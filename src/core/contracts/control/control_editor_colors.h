#pragma once

#include <QRgb>
#include <QStringView>

namespace talemo::theme {
struct SchemeSteps;
}

namespace talemo::contracts {

struct CatalogNode;

// The base colours of the scenario editor: nodes by their catalog group, pins, wires and type marks by their
// value type. Opaque ARGB values; surfaces may lighten or mix them with the theme's grounds.
struct ControlEditorColors {
    // The colour of a catalog node (none: the colour of "flow"). Groups compare as exact words.
    static QRgb node(const CatalogNode* node);
    // The colour of a value type; "exec" and unknown types follow the scheme's ink (steps 1 and 4).
    static QRgb pin(QStringView type, const theme::SchemeSteps& steps);
};

}  // namespace talemo::contracts
