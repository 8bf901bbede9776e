#pragma once

// The catalogue of the workshop screen: the search field and sort choice, the filter chips and the tiles
// with the "more" button. Filters live as long as the showcase; each change runs a search at once, typing
// after a 300 ms pause.

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "core/contracts/workshop.gen.h"
#include "shared/widgets/kit/screen.h"

class QScrollArea;
class QVBoxLayout;

namespace talemo::state {
class ClockTimer;
}

namespace talemo::ui {
class AppButton;
class AppSelectField;
class InputGroup;
class TextBox;
class WrapLayout;
}  // namespace talemo::ui

namespace talemo::control {

class WorkshopCardTile;
class WorkshopChip;

class WorkshopShowcase : public ui::Screen {
public:
    WorkshopShowcase(QString channelId, std::function<void(const QString&)> onOpen,
                     QWidget* parent = nullptr);
    ~WorkshopShowcase() override;

    // The query of the current filters.
    contracts::WorkshopQuery query() const;
    // The search a new opening makes: the popular items for the control.
    static contracts::WorkshopQuery openingQuery(const QString& channelId);
    QScrollArea* scroll() const { return scroll_; }

protected:
    void bind() override;
    void refresh() override;

private:
    void apply();
    void set(const std::function<void()>& change);
    void typed();
    void syncChips();
    void syncResults();
    WorkshopChip* chip(const QString& key);

    QString channelId_;
    std::function<void(const QString&)> onOpen_;
    bool phone_ = false;
    // Filters.
    bool mine_ = false;
    bool forControl_ = true;
    QString sort_ = QStringLiteral("popular");
    std::optional<QString> kind_;
    QSet<QString> connections_;
    QSet<QString> purposes_;
    QStringList games_;  // in the order chosen

    QScrollArea* scroll_ = nullptr;
    ui::InputGroup* search_ = nullptr;
    ui::AppSelectField* sortField_ = nullptr;
    QWidget* chipsBox_ = nullptr;
    ui::WrapLayout* chips_ = nullptr;
    QStringList chipOrder_;
    QHash<QString, WorkshopChip*> chipOf_;
    QWidget* spinner_ = nullptr;
    ui::TextBox* empty_ = nullptr;
    ui::TextBox* errorBar_ = nullptr;
    QWidget* tilesBox_ = nullptr;
    ui::WrapLayout* tiles_ = nullptr;
    QVBoxLayout* tilesColumn_ = nullptr;
    QStringList tileOrder_;
    QHash<QString, WorkshopCardTile*> tileOf_;
    ui::AppButton* more_ = nullptr;
    std::unique_ptr<state::ClockTimer> typing_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace talemo::control
