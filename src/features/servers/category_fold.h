#pragma once

// The folded categories of all servers (kept across restarts) and the state of a category being dragged.

#include <QPointF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/state/notifier.h"

namespace talemo::servers {

inline constexpr int kStoredFoldsLimit = 500;

// The set of folded category ids.
class CollapsedCategories : public state::Notifier<QSet<QString>> {
public:
    // Reads the stored set once, before the first screen; later containers start from it.
    static void preload();
    QSet<QString> build() override;
    void toggle(const QString& categoryId);
    void setAll(const QStringList& categoryIds, bool collapsed);

private:
    void save(QSet<QString> next);
};

// The stored form of a fold set: sorted as text, the greatest `kStoredFoldsLimit` ids kept.
QStringList storedFolds(const QSet<QString>& folds);

extern const state::NotifierProvider<CollapsedCategories> collapsedCategoriesProvider;

struct CategoryFlight {
    QString categoryId = {};
    std::optional<int> hover = std::nullopt;  // drop place 0..n over the category places
    QString serverId = {};

    bool operator==(const CategoryFlight&) const = default;
};

inline constexpr double kCategoryLiftTravel = 18.0;

// A category header being dragged: lifted (phone long press) → flying → ended or cancelled.
class CategoryDrag : public state::Notifier<std::optional<CategoryFlight>> {
public:
    std::optional<CategoryFlight> build() override { return std::nullopt; }
    QPointF lifted();
    void moved(const QString& serverId, const QString& categoryId, QPointF delta);
    void start(const QString& serverId, const QString& categoryId);
    // The Escape handler while flying: whether the key was handled.
    bool onKey(int key, bool down);
    void hover(std::optional<int> place);
    std::optional<int> end();
    void cancel();
    bool flying() const { return state().has_value(); }

private:
    std::optional<QPointF> travel_;
};

// The move a drop makes: the delta for `moveCategory`, or none when the category stays where it is.
std::optional<int> categoryDropDelta(int from, std::optional<int> hover, int count);

extern const state::NotifierProvider<CategoryDrag> categoryDragProvider;

}  // namespace talemo::servers
