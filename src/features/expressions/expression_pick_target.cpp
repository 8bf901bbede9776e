#include "features/expressions/expression_pick_target.h"

#include <QWidget>

namespace talemo::expressions {

ExpressionPickTarget::~ExpressionPickTarget() = default;

ExpressionPickTarget* ExpressionPickTarget::find(QWidget* from) {
    for (QWidget* w = from; w; w = w->parentWidget())
        if (auto* target = dynamic_cast<ExpressionPickTarget*>(w)) return target;
    return nullptr;
}

}  // namespace talemo::expressions
