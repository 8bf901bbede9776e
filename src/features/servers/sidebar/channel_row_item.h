#pragma once

// The channel row of the server sidebar drawn without widgets: one item of a painted list that shows a
// ChannelRowLook exactly as the ChannelRow widget does (its ground, the unread pill, icon, name, marks and
// the hover buttons), lays itself out once per width and look, and tells what lies under the pointer.

#include <QRect>
#include <QString>
#include <vector>

#include "features/servers/sidebar/channel_row.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::servers {

class ChannelRowItem final : public ui::ListItem {
public:
    // The parts of the row a pointer can be over.
    enum class Part { none, row, settings, openChat };

    explicit ChannelRowItem(ChannelRowLook look);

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

    // The height of the row: 2 above a 36 high button (48 on the phone).
    static int heightFor(bool phone);

private:
    // One mark at the row's end, in item coordinates.
    enum class Mark { dot, mentions, limit, since, hidden, eye, failed, lock, bell };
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

private:
    QString text_;
    bool phone_ = false;
};

// The header row of a control block, painted as ControlBlockRow shows it: caret, block name in capitals
// and member count on a 32 high button 2 below the row's top; a tap folds it.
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

private:
    QString name_;
    int count_ = 0;
    bool collapsed_ = false;
    int width_ = 0;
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

private:
    QRect body() const;
    QRect addBox() const;  // empty without an add action
    Shown shown_;
    int width_ = 0;
    Part pointerPart_ = Part::none;
};

}  // namespace talemo::servers
