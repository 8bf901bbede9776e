#pragma once

// The channel row of the server sidebar drawn without widgets: one item of a painted list that shows a
// ChannelRowLook exactly as the ChannelRow widget does (its ground, the unread pill, icon, name, marks and
// the hover buttons), lays itself out once per width and look, and tells what lies under the pointer.

#include <QRect>
#include <QString>
#include <memory>
#include <vector>

#include "features/servers/sidebar/channel_row.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::servers {

class ChannelRowItem final : public ui::ListItem {
public:
    // The parts of the row a pointer can be over.
    enum class Part { none, row, settings, openChat };

    explicit ChannelRowItem(ChannelRowLook look);
    ~ChannelRowItem() override;

    // What is shown under the row (a voice channel's people): a block `height` high, with its live widget.
    void setBelow(std::unique_ptr<ui::RowBlock> block, int height);
    int belowHeight() const { return below_ ? belowHeight_ : 0; }
    // Shrunk to nothing (while a category is dragged).
    void setCollapsed(bool collapsed) { collapsed_ = collapsed; }
    bool collapsed() const { return collapsed_; }

    const ChannelRowLook& look() const { return look_; }
    // A new look; false when it is the same (nothing to lay out or paint again).
    bool setLook(const ChannelRowLook& look);
    // The row's menu is open: the row keeps the ground it has while hovered.
    void setMenuOpen(bool open) { menuOpen_ = open; }
    bool menuOpen() const { return menuOpen_; }
    // The part under the pointer (item coordinates), for the hover buttons' own hover look; false when
    // it did not change.
    bool setPointer(std::optional<QPoint> local);
    Part partAt(QPoint local, bool hovered = true) const;
    // The call's time is shown and changes every second: the row is repainted on the second.
    bool ticking() const { return look_.occupancy == ChannelOccupancy::since && look_.since.has_value(); }

    int layout(int width) override;
    void paint(QPainter& painter, const QRect& rect, const ui::ItemState& state,
               const ui::Tokens& tokens) override;
    ui::ItemHit hitTest(QPoint local) const override;
    QString accessibleName() const override;
    int accessibleRole() const override;
    // "channel-row:<id>" (the button, with the name), "channel-pill:<id>", each mark by the key its widget
    // had ("channel-mentions:<id>", "voice-active-since:<count>", "room-count:<id>", "channel-muted:<id>",
    // ...) and, while the pointer is over the row, the hover buttons ("channel-gear:<id>",
    // "channel-open-chat:<id>").
    std::vector<ui::ListItem::Part> parts() const override;
    int blockCount() const override { return below_ ? 1 : 0; }
    const ui::RowBlock* block(int index) const override { return index == 0 ? below_.get() : nullptr; }
    QRect blockRect(int index) const override;
    // The button's box in the item.
    QRect buttonRect() const { return rest_.button; }
    bool hovered() const { return pointerPart_ != Part::none || pointerInside_; }

    // The height of the row: 2 above a 36 high button (48 on the phone).
    static int heightFor(bool phone);

private:
    // One mark at the row's end, in item coordinates.
    enum class Mark { dot, reactions, mentions, limit, since, hidden, eye, failed, lock, bell };
    struct Placed {
        Mark mark;
        QRect box;
    };
    struct Geometry {
        QRect button;
        QRect icon;
        QRect name;
        std::vector<Placed> marks;
        QRect settings, openChat;  // empty: not shown
    };
    Geometry place(bool hovered) const;
    QString sinceText() const;

    ChannelRowLook look_;
    int width_ = -1;
    Geometry rest_, hover_;  // laid out without and with the hover buttons
    bool menuOpen_ = false;
    Part pointerPart_ = Part::none;
    bool pointerInside_ = false;
    bool collapsed_ = false;
    std::unique_ptr<ui::RowBlock> below_;
    int belowHeight_ = 0;
};

// "category.empty" under an unfolded category without channels, painted as EmptyCategoryRow shows it (32
// high, the text aligned with the channel names; 40 high on the phone).
class EmptyCategoryItem final : public ui::ListItem {
public:
    EmptyCategoryItem(QString text, bool phone) : text_(std::move(text)), phone_(phone) {}
    int layout(int width) override;
    void paint(QPainter& painter, const QRect& rect, const ui::ItemState& state,
               const ui::Tokens& tokens) override;
    QString accessibleName() const override { return text_; }
    int accessibleRole() const override;
    // "category-empty:<category id>".
    std::vector<Part> parts() const override;
    void setKey(QString key) { key_ = std::move(key); }
    void setCollapsed(bool collapsed) { collapsed_ = collapsed; }

private:
    QString text_;
    bool phone_ = false;
    QString key_;
    int width_ = 0;
    bool collapsed_ = false;
};

// The face of a control block's row inside `button` (its ground is the caller's): the stack icon, the
// block name on one line with an ellipsis, the member count in tabular figures and the caret at the end,
// right while folded and down while open. ControlBlockItem and ControlBlockRow both paint it.
void paintControlBlockFace(QPainter& painter, const QRect& button, const QString& name, int count,
                           bool collapsed, bool phone, const ui::Tokens& tokens);
int controlBlockHeight(bool phone);

// The header row of a control block on a 36 high button (48 on the phone) 2 below the row's top; a tap
// folds it.
class ControlBlockItem final : public ui::ListItem {
public:
    ControlBlockItem(QString name, int count, bool collapsed)
        : name_(std::move(name)), count_(count), collapsed_(collapsed) {}
    int layout(int width) override;
    void paint(QPainter& painter, const QRect& rect, const ui::ItemState& state,
               const ui::Tokens& tokens) override;
    ui::ItemHit hitTest(QPoint local) const override;
    QString accessibleName() const override { return name_; }
    int accessibleRole() const override;
    // "control-block:<name>": the button, with the name and the count.
    std::vector<Part> parts() const override;
    void setShrunk(bool shrunk) { shrunk_ = shrunk; }
    void setPhone(bool phone) { phone_ = phone; }

private:
    QString name_;
    int count_ = 0;
    bool collapsed_ = false;
    int width_ = 0;
    bool shrunk_ = false;
    bool phone_ = false;
};

// A caption of the sidebar painted as its widgets show it: a category's header (CategoryHeader: the caret
// while folded or hovered, the gaps a dragged category opens, lifted while it flies) or a plain section
// caption (SectionCaption), each with the add button at the end of its line when there is an add action;
// desktop and phone.
class CaptionItem final : public ui::ListItem {
public:
    enum class Part { none, row, add };
    struct Shown {
        QString label;
        bool category = false;  // a category's header (else a plain caption)
        bool collapsed = false;
        bool canAdd = false;
        QString addTooltip;
        bool phone = false;
        bool first = false;  // the list's first caption
        int gapAbove = 0, gapBelow = 0;
        bool lifted = false;
        QString key;     // the caption's own part ("category:<id>"; none for a plain caption)
        QString addKey;  // the add button's ("category-add:<id>", "sidebar-section-add:<kind>")
        bool operator==(const Shown&) const = default;
    };
    explicit CaptionItem(Shown shown) : shown_(std::move(shown)) {}
    const Shown& shown() const { return shown_; }
    bool setPointer(std::optional<QPoint> local);
    Part partAt(QPoint local) const;

    int layout(int width) override;
    void paint(QPainter& painter, const QRect& rect, const ui::ItemState& state,
               const ui::Tokens& tokens) override;
    ui::ItemHit hitTest(QPoint local) const override;
    QString accessibleName() const override { return shown_.label; }
    int accessibleRole() const override;
    std::vector<ui::ListItem::Part> parts() const override;
    // The caption's box in the item.
    QRect bodyRect() const { return body(); }

private:
    QRect body() const;
    QRect addBox() const;  // empty without an add action
    Shown shown_;
    int width_ = 0;
    Part pointerPart_ = Part::none;
};

// The row that starts a new call room, under the showcase's rooms: a plus in a circle and "callRoom.create"
// on a button 2 below the row's top (36 high, 48 on the phone, with a larger icon and text), the text and
// icon stronger while hovered; on the desktop it carries a tooltip.
class CallRoomEntryItem final : public ui::ListItem {
public:
    CallRoomEntryItem(QString text, QString toolTip, bool phone)
        : text_(std::move(text)), toolTip_(std::move(toolTip)), phone_(phone) {}
    int layout(int width) override;
    void paint(QPainter& painter, const QRect& rect, const ui::ItemState& state,
               const ui::Tokens& tokens) override;
    ui::ItemHit hitTest(QPoint local) const override;
    QString accessibleName() const override { return text_; }
    int accessibleRole() const override;
    // "call-room-new": the button, with its text.
    std::vector<Part> parts() const override;

private:
    QRect button() const;
    QString text_;
    QString toolTip_;
    bool phone_ = false;
    int width_ = 0;
};

}  // namespace talemo::servers
