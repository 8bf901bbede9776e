#pragma once

// The pins section of the server rail, below the servers: the scenario buttons the user pinned and their
// folders in stored order. A pinned button runs its scenario (a running one offers to stop), shows how its
// last run ended and toasts a failure of a run it started; its menu opens the output or the control, puts it
// into a folder or unpins it. A closed folder opens on a click; an open one shows its buttons on a coloured
// track under its head. Pins and folders are carried along the section like servers, and a button pulled
// out of a console's row lands here.

#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "features/control/pins/control_pins.h"
#include "features/shell/rail/rail_carrier.h"
#include "features/shell/rail/rail_carry.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/screen.h"

class QVBoxLayout;

namespace talemo::state {
class ClockTimer;
}  // namespace talemo::state

namespace talemo::ui {
class DragSession;
}  // namespace talemo::ui

namespace talemo::shell {
class RailHoverHint;
}  // namespace talemo::shell

namespace talemo::control {

class PinRunMark;

// What a pinned button knows of its runs; kept by the section per scenario, so that it outlives the
// button widgets the section makes again.
struct PinPressState {
    std::optional<QString> seenRun;     // the last run taken into account ("startedAt|status")
    std::optional<QString> watchedRun;  // the run this button started, until its end is seen
    bool busy = false;                  // a press is going through the run flow
    std::unique_ptr<state::ClockTimer> doneTimer;
    bool started = false;
};

// One pinned button: the tile's letters on its colour, the server's corner, the run marks.
class RailPinButton : public ui::ChromeButton {
public:
    explicit RailPinButton(std::shared_ptr<PinPressState> press, QWidget* parent = nullptr);
    void setTile(const PinTile& tile, bool canStop);
    const PinTile& tile() const { return tile_; }
    bool busy() const { return press_->busy; }
    bool doneShown() const;
    // While a carried pin would land on this one: the preview of the folder the drop makes, in its place.
    void setPreview(const std::optional<PinTile>& carried);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void press();
    void watchEnd(const std::optional<contracts::ControlRunPayload>& run);
    void menu(QPoint at);
    void syncMark();
    // The section this button stands in: it outlives the button when the section is drawn anew.
    QPointer<QWidget> section();
    // Where the server's corner is drawn on the face.
    QRectF serverCorner() const;

    PinTile tile_;
    bool hasTile_ = false;
    std::shared_ptr<PinPressState> press_;
    PinRunMark* mark_ = nullptr;
    std::optional<PinTile> preview_;
    QWidget* previewKey_ = nullptr;
    QWidget* lettersKey_ = nullptr;
    QWidget* serverKey_ = nullptr;
};

class RailPins : public ui::Screen {
public:
    explicit RailPins(QWidget* parent = nullptr);
    ~RailPins() override;

    const std::optional<shell::RailCarry>& carry() const { return carrier_->carry(); }
    // Takes over a button pulled out of a console's row; false while the pins are not loaded or a carry runs.
    // `done` is called once when that carry ends, however it ends.
    bool carryIn(const contracts::ControlPinPayload& pin, const PinTile& tile, QPoint global,
                 std::function<void()> done = {});

protected:
    void refresh() override;

private:
    QWidget* tileCell(const PinTile& tile, const QString& place, bool inFolder);
    QWidget* folderCell(const PinFolderEntry& entry, bool open);
    bool beginCarry(QWidget* handle, QPoint pressPos, std::optional<QString> itemId,
                    std::optional<QString> folderKey);
    void carryApply(const shell::RailCarry& carry, const rail::RailDrop& drop);
    // Ends a running carry without applying it.
    void disposeCarry();
    shell::RailCarryField carryField() const;

    QVBoxLayout* column_ = nullptr;
    std::vector<QWidget*> cells_;
    QString signature_;
    std::map<QString, QPointer<QWidget>> boxes_;
    std::map<QString, std::shared_ptr<PinPressState>> presses_;
    std::vector<std::pair<QPointer<RailPinButton>, PinTile>> pendingTiles_;
    std::map<QString, QPointer<RailPinButton>> pinButtons_;
    std::map<QString, QPointer<QWidget>> folderTiles_;
    QPointer<QWidget> emptyPlace_;
    std::map<QString, QPointer<shell::RailHoverHint>> folderHints_;
    std::optional<std::pair<contracts::ControlPinPayload, PinTile>> carriedIn_;
    std::function<void()> carriedInDone_;
    QWidget* pullFace_ = nullptr;
    std::shared_ptr<PinRailDock> dock_;
    std::unique_ptr<shell::RailCarrier> carrier_;
};

// Registers the section as the rail's pins slot.
void registerRailPins();

}  // namespace talemo::control
