#include "features/servers/category_fold.h"

#include <QtGlobal>
#include <algorithm>
#include <cmath>

#include "core/logging/app_logger.h"
#include "core/platform/preferences.h"

namespace talemo::servers {

namespace {

const QString kFoldsKey = QStringLiteral("talemo_collapsed_categories");

std::optional<QSet<QString>>& preloaded() {
    static std::optional<QSet<QString>> set;
    return set;
}

}  // namespace

const state::NotifierProvider<CollapsedCategories> collapsedCategoriesProvider("collapsedCategoriesProvider");
const state::NotifierProvider<CategoryDrag> categoryDragProvider("categoryDragProvider");

void CollapsedCategories::preload() {
    try {
        const std::optional<QStringList> stored = platform::Preferences::instance().textList(kFoldsKey);
        preloaded() = stored ? QSet<QString>(stored->begin(), stored->end()) : QSet<QString>();
    } catch (const std::exception& e) {
        logging::AppLogger::root().warning(QStringLiteral("collapsedCategories.preload.error: ") +
                                           QString::fromUtf8(e.what()));
    }
}

QSet<QString> CollapsedCategories::build() {
    return preloaded().value_or(QSet<QString>());
}

void CollapsedCategories::toggle(const QString& categoryId) {
    QSet<QString> next = state();
    if (!next.remove(categoryId)) next.insert(categoryId);
    save(std::move(next));
}

void CollapsedCategories::setAll(const QStringList& categoryIds, bool collapsed) {
    QSet<QString> next = state();
    for (const QString& id : categoryIds) {
        if (collapsed) {
            next.insert(id);
        } else {
            next.remove(id);
        }
    }
    save(std::move(next));
}

QStringList storedFolds(const QSet<QString>& folds) {
    QStringList list(folds.begin(), folds.end());
    std::sort(list.begin(), list.end());
    if (list.size() > kStoredFoldsLimit) list = list.mid(list.size() - kStoredFoldsLimit);
    return list;
}

void CollapsedCategories::save(QSet<QString> next) {
    const QStringList list = storedFolds(next);
    setState(std::move(next));
    // The preference store writes at once, so writes reach it in the order of the changes.
    if (!platform::Preferences::instance().setTextList(kFoldsKey, list)) {
        logging::AppLogger::root().warning(QStringLiteral("collapsedCategories.write.error: not stored"));
    }
}

QPointF CategoryDrag::lifted() {
    travel_ = QPointF();
    return *travel_;
}

void CategoryDrag::moved(const QString& serverId, const QString& categoryId, QPointF delta) {
    if (!travel_ || flying()) return;
    *travel_ += delta;
    if (std::hypot(travel_->x(), travel_->y()) > kCategoryLiftTravel) start(serverId, categoryId);
}

void CategoryDrag::start(const QString& serverId, const QString& categoryId) {
    setState(CategoryFlight{.categoryId = categoryId, .serverId = serverId});
}

bool CategoryDrag::onKey(int key, bool down) {
    if (!down || key != Qt::Key_Escape || !flying()) return false;
    cancel();
    return true;
}

void CategoryDrag::hover(std::optional<int> place) {
    if (!flying() || state()->hover == place) return;
    CategoryFlight next = *state();
    next.hover = place;
    setState(std::move(next));
}

std::optional<int> CategoryDrag::end() {
    const std::optional<int> place = flying() ? state()->hover : std::nullopt;
    cancel();
    return place;
}

void CategoryDrag::cancel() {
    travel_.reset();
    setState(std::nullopt);
}

std::optional<int> categoryDropDelta(int from, std::optional<int> hover, int count) {
    if (!hover || from < 0 || from >= count || *hover < 0 || *hover > count) return std::nullopt;
    const int place = from < *hover ? *hover - 1 : *hover;
    if (place == from) return std::nullopt;
    return place - from;
}

}  // namespace talemo::servers
