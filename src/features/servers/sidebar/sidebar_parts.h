#pragma once

// The parts of the server sidebar around the channel rows: the server header, a category header (its
// caption, caret, add button and drop gaps), the empty-category row, a control block row, a plain section
// caption and the card that follows the pointer while a category is dragged.

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "features/servers/servers_state.h"
#include "features/servers/sidebar/sidebar_metrics.h"

namespace talemo::ui {
class AppIcon;
class ChromeButton;
class ContextPress;
class SidebarIconButton;
class TextBox;
}  // namespace talemo::ui

namespace talemo::servers {

// The bar above the channel list: the server's name as the button that opens the server menu, and the
// invite button.
class ServerSidebarHeader : public QWidget {
public:
    explicit ServerSidebarHeader(QWidget* parent = nullptr);
    void set(DetailPtr detail, std::optional<QString> serverId, const QString& title, bool callRoom);
    bool menuOpen() const { return menuOpen_; }
    ui::ChromeButton* titleButton() const { return title_; }
    // Opens the server menu as a tap on the title does.
    void openMenu();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void restyleCaret();
    DetailPtr detail_;
    std::optional<QString> serverId_;
    QString titleText_;
    QString language_;  // of the tooltips
    bool plain_ = true;
    bool made_ = false;
    bool menuOpen_ = false;
    bool pressedOrHovered_ = false;
    ui::ChromeButton* title_;
    ui::TextBox* titleLabel_;
    ui::AppIcon* caret_;
    ui::SidebarIconButton* invite_ = nullptr;
};

// A caption of the phone layout (keyed "phone-section-label"): the text in capitals on one line (16 high,
// 10 below the top for the first caption of the list and 14 otherwise, 8 from the left), and a plus button
// at the end of the line when there is an add action.
class PhoneSectionLabel : public QWidget {
public:
    PhoneSectionLabel(const QString& label, bool first, std::function<void()> onAdd,
                      const QString& addTooltip, QWidget* parent = nullptr);
    ui::ChromeButton* addButton() const { return add_; }
    static int topInset(bool first) { return ServerSidebarMetrics::phoneCaptionTop(first); }
    static constexpr int kLeftInset = ServerSidebarMetrics::phoneCaptionLeft;
    static constexpr int kLineHeight = ServerSidebarMetrics::phoneCaptionLine;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    ui::ChromeButton* add_ = nullptr;
    bool first_ = false;
};

// A category's caption row inside its drop slot: gaps open above (and, for the last category, below) while
// a dragged category hovers there.
class CategoryHeader : public QWidget {
public:
    struct Shown {
        QString categoryId;
        QString label;
        bool collapsed = false;
        bool first = false;
        bool canAdd = false;
        QString addTooltip;
        bool phone = false;
        bool longPressMenu = false;  // phone: a long press opens the menu (when it does not drag)
        bool operator==(const Shown&) const = default;
    };
    explicit CategoryHeader(QWidget* parent = nullptr);
    void set(const Shown& shown);
    const Shown& shown() const { return shown_; }
    void setGaps(int above, int below);
    void setLifted(bool lifted);
    QWidget* body() const { return body_; }

    std::function<void()> onTap;
    std::function<void()> onAdd;
    std::function<void(QPoint globalPos)> onMenu;
    // A left press that may become a drag: the press point in this widget.
    std::function<void(QPoint pos)> onPress;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void rebuildLabel();
    void place();
    void syncCaret();
    int topGap() const;
    Shown shown_;
    ui::ContextPress* longPress_ = nullptr;
    bool made_ = false;
    bool hovered_ = false;
    bool pressed_ = false;
    int above_ = 0, below_ = 0;
    QWidget* body_;
    QPointer<QWidget> label_;
    ui::AppIcon* caret_;
};

// "category.empty" under an unfolded category without channels (32 high, aligned with the channel names;
// 40 high on the phone).
class EmptyCategoryRow : public QWidget {
public:
    explicit EmptyCategoryRow(QWidget* parent = nullptr);
    void set(const QString& categoryId, const QString& text, bool phone = false);
    void setCollapsed(bool collapsed);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    ui::TextBox* text_;
    bool collapsed_ = false;
    bool phone_ = false;
};

// The header row of a control block (paintControlBlockFace): stack icon, block name, member count and
// caret; a tap folds it.
class ControlBlockRow : public QWidget {
public:
    explicit ControlBlockRow(QWidget* parent = nullptr);
    void set(const QString& name, int count, bool collapsed, bool phone = false);
    void setCollapsed(bool collapsed);
    std::function<void()> onTap;
    std::function<void(QPoint globalPos)> onMenu;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    ui::ChromeButton* button() const { return button_; }

private:
    ui::ChromeButton* button_;
    QWidget* face_;
    bool collapsed_ = false;
    bool phone_ = false;
};

// A caption of the sidebar (the text and voice sections, the call-room showcase).
class SectionCaption : public QWidget {
public:
    explicit SectionCaption(QWidget* parent = nullptr);
    // On the phone a PhoneSectionLabel (`first`: the list's first caption).
    void set(const QString& label, bool canAdd, const QString& addTooltip, bool phone = false,
             bool first = false);
    std::function<void()> onAdd;

private:
    QString label_;
    bool canAdd_ = false;
    bool phone_ = false, first_ = false;
    bool made_ = false;
    QString tooltip_;
    QPointer<QWidget> inner_;
};

// The card that follows the pointer while a category is dragged (keyed "category-flight", 31 high).
class CategoryFlightCard : public QWidget {
public:
    // `phone`: the label's letters spaced wider (1.4 instead of 0.6).
    CategoryFlightCard(const QString& label, const QString& count, int width, QWidget* parent,
                       bool phone = false);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString label_, count_;
    bool phone_ = false;
};

}  // namespace talemo::servers
