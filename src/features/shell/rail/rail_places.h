#pragma once

// The servers and folders of the rail, one place under the other in rail order: a server opens it (again:
// scrolls its channel list to the top), a folder opens or closes, its menu opens on a right click, and a
// server or a whole folder is carried to a new place with the mouse (Escape cancels).

#include <QPointer>
#include <QRectF>
#include <QString>
#include <map>
#include <memory>
#include <optional>

#include "features/shell/rail/rail_carrier.h"
#include "features/shell/rail/rail_carry.h"
#include "shared/widgets/kit/keyed.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::ui {
class DragSession;
}  // namespace talemo::ui

namespace talemo::shell {

class RailPlace;
using RailBoxRegistry = std::map<QString, QPointer<QWidget>>;

class RailPlaces : public ui::Screen {
public:
    explicit RailPlaces(QWidget* parent);
    ~RailPlaces() override;

    // The current carry, none when idle.
    const std::optional<RailCarry>& carry() const { return carrier_->carry(); }

    // The box registry: the live widget of a box key ("s:", "f:", "h:", "i:" keys). The boxes hold it
    // weakly, so that they may outlive this widget while its children are deleted.
    const std::shared_ptr<RailBoxRegistry>& registry() const { return registry_; }
    // The boxes laid out now, in this widget's coordinates.
    RailBoxes boxes() const;
    // What the target walk runs on now (the carry hooks).
    RailCarryField carryField() const;

    // Starts a carry of a server or a folder from a press on `handle`; false while one runs.
    bool beginCarry(QWidget* handle, QPoint pressPos, std::optional<QString> itemId,
                    std::optional<QString> folderKey);

protected:
    void refresh() override;

private:
    void apply(RailCarry carry, RailDrop drop);

    std::unique_ptr<ui::KeyedList<RailPlace>> places_;
    std::shared_ptr<RailBoxRegistry> registry_ = std::make_shared<RailBoxRegistry>();
    std::unique_ptr<RailCarrier> carrier_;
};

}  // namespace talemo::shell
