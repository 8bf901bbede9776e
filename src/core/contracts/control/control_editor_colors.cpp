#include "core/contracts/control/control_editor_colors.h"

#include "core/contracts/control/control_catalog.gen.h"
#include "core/theme/scheme_steps.h"

namespace talemo::contracts {

namespace {

constexpr QRgb kNeutral = 0xFF83868C;  // "flow", and any group not named
constexpr QRgb kText = 0xFFE48CC8;     // strings and arrays
constexpr QRgb kTalemo = 0xFF7F64AB;   // the service's own nodes and channel values

}  // namespace

QRgb ControlEditorColors::node(const CatalogNode* node) {
    if (node == nullptr) return kNeutral;
    const QString& group = node->group;
    if (group == u"events") return 0xFFB54A46;
    if (group == u"connections") return node->requires_ == QStringLiteral("rcon") ? 0xFF4378AD : 0xFF228A8F;
    for (QStringView data : {u"data", u"variables", u"types", u"arrays", u"strings", u"logic"}) {
        if (group == data) return 0xFF32856C;
    }
    if (group == u"scenarios") return 0xFF5F8F54;
    if (group == u"talemo") return kTalemo;
    if (group == u"machine") return 0xFFA0783E;
    return kNeutral;
}

QRgb ControlEditorColors::pin(QStringView type, const theme::SchemeSteps& steps) {
    if (type == u"exec") return steps.inkStep(1);
    if (type == u"string" || type == u"array") return kText;
    if (type == u"number") return 0xFF6CCEA6;
    if (type == u"boolean") return 0xFFED756E;
    if (type == u"json") return 0xFFB0C888;
    if (type == u"channel") return kTalemo;
    return steps.inkStep(4);
}

}  // namespace talemo::contracts
