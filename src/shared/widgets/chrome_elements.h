#pragma once

#include <QMargins>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/text.h"

class QVBoxLayout;

namespace talemo::ui {

class CountBadge;
class TextBox;

// The full-window screen shown while a session is settled: the logo, a turning spinner, the product name and
// an optional note (with its detail; a detail without a note is not shown), over a light snowfall.
class LoadingScreen : public QWidget {
public:
    LoadingScreen(const QString& note = {}, const QString& detail = {}, QWidget* parent = nullptr);

    // Shows another note and detail in place.
    void setNote(const QString& note, const QString& detail = {});
    // Off where the window's glow lies behind the screen: then it paints no ground of its own.
    void setPaintsGround(bool paints);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QVBoxLayout* column_ = nullptr;
    QWidget* snow_ = nullptr;
    TextBox* note_ = nullptr;
    TextBox* detail_ = nullptr;
    QWidget* noteGap_ = nullptr;
    QWidget* detailGap_ = nullptr;
    bool ground_ = true;
};

// The wrapper around the root application; on this platform it is open from the start.
class WebFirstFrameGate : public QWidget {
public:
    explicit WebFirstFrameGate(QWidget* child, bool hold = false, QWidget* parent = nullptr);
    bool isOpen() const { return open_; }

private:
    bool open_;
};

// A sidebar's title block: the title (19, w500) with its actions, and an optional subtitle.
class SidebarHeader : public QWidget {
public:
    SidebarHeader(const QString& title, const QString& subtitle, int bottomPadding,
                  const std::vector<QWidget*>& actions, QWidget* parent = nullptr);
};

// A 36 × 36 icon button of a sidebar with an optional counter (6 from the top, 4 from the right).
class SidebarIconButton : public ChromeButton {
public:
    SidebarIconButton(AppIconName icon, const QString& tooltip, std::function<void()> onTap,
                      qreal iconSize = 18, int badgeCount = 0, const QString& badgeKey = {},
                      QWidget* parent = nullptr);
    void setBadgeCount(int count);
    CountBadge* badge() const { return badge_; }

private:
    CountBadge* badge_ = nullptr;
    QString badgeKey_;
};

// An upper-case section label with an optional "add" button centred on the end of its row.
class SidebarSectionLabel : public QWidget {
public:
    SidebarSectionLabel(const QString& label, std::function<void()> onAdd, const QString& addTooltip,
                        QMargins padding, QWidget* parent = nullptr);
    ChromeButton* addButton() const { return add_; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    ChromeButton* add_ = nullptr;
    QMargins padding_;
};

// The "no results" line of a sidebar search (its text from the env's translation of
// "messageSearch.noResults").
class SidebarSearchEmpty : public QWidget {
public:
    explicit SidebarSearchEmpty(QWidget* parent = nullptr);
};

// Holds a header's content: the texts inside grow with the interface scale only up to 120 % (at a scale of
// 1.4 they are drawn at 1.2 / 1.4 of their size, so 120 % on the screen).
class HeaderTextScale : public QWidget {
public:
    static constexpr double kCap = kLowestTextScaleCap;
    explicit HeaderTextScale(QWidget* child, QWidget* parent = nullptr);
    // Measures its texts again after the interface scale changed (UiScale calls it for every one).
    void followScale();
};

// The bar above the content area: 56 high on the desktop (48 or the given height in the phone shell),
// headerSurface with a divider below; its child inside a HeaderTextScale.
class CenterHeaderBar : public QWidget {
public:
    CenterHeaderBar(QWidget* child, QMargins padding, int height = 56, bool phone = false,
                    QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool phone_;
};

// Switches between successive lines (typing indicators, status lines under titles) with a cross-fade of
// 120 ms (a jump under reduced motion); the lines are stacked at the start edge, vertically centred, the
// newest on top.
class HeaderLineFade : public QWidget {
public:
    explicit HeaderLineFade(QWidget* parent = nullptr);
    ~HeaderLineFade() override;
    // Shows `line` (taking it) and fades out the one shown before.
    void setLine(QWidget* line);
    QWidget* line() const { return current_; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void place(QWidget* line);
    QPointer<QWidget> current_;
    QPointer<QWidget> outgoing_;
    std::unique_ptr<class Tween> tween_;
};

// A small icon button of the title bar (28 × 24 content) with an optional dot.
class TitleBarPlaque : public ChromeButton {
public:
    struct Options {
        std::optional<AppIconName> activeIcon;
        bool active = false;
        std::optional<QColor> dotColor;
        QString dotKey;
        // The dot blinks with a period of 1600 ms (steady under reduced motion).
        bool dotPulsing = false;
        // The plaque's own glyph in the given ink, centred, in place of the icon; made again when the ink
        // changes (hover, press, active). None, or a builder that gives none: the icon.
        std::function<QWidget*(const QColor& ink)> iconBuilder;
    };
    TitleBarPlaque(AppIconName icon, const QString& tooltip, std::function<void()> onTap, Options options,
                   QWidget* parent = nullptr);
    // Highlights the plaque (the panel it opens is showing) or not.
    void setPlaqueActive(bool active);
    bool plaqueActive() const { return options_.active; }
    // Shows the dot in `color` under the key (none: no dot).
    void setDot(std::optional<QColor> color, const QString& key = {});

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor ink() const;
    void syncGlyph();
    void syncDot();

    AppIconName icon_;
    Options options_;
    QPointer<QWidget> glyph_;  // from iconBuilder
    QPointer<QWidget> dot_;
    QColor glyphInk_;
};

}  // namespace talemo::ui
