#pragma once

// The chrome of every phone tab root: the content, an optional floating part (an input dock), the voice
// ribbon while a voice session runs, and the tab bar. It reports its heights to the phone shell after a
// frame in which they changed. Outside the phone shell it is only the content (and the floating part).
//
// Also here: the header parts of phone tab roots and pages (header button, back button, search field).

#include <QPointer>
#include <functional>
#include <optional>

#include "features/shell/phone/mobile_tab_scope.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/screen.h"

class QLineEdit;
class QVBoxLayout;

namespace talemo::ui {
class CountBadge;
class TextBox;
}  // namespace talemo::ui

namespace talemo::shell {

class MobileTabBar;
class MobileVoiceBar;

class MobileRootChrome : public ui::Screen {
public:
    // Made inside the phone shell's tab (its parent chain finds the shell's tab scope).
    MobileRootChrome(MobileTab tab, QWidget* content, QWidget* floating, QWidget* parent);
    ~MobileRootChrome() override;

    MobileTab tab() const { return tab_; }
    // The heights of the current frame; none outside a phone shell.
    std::optional<MobileChromeReport> currentReport() const;
    const std::optional<MobileChromeReport>& lastReport() const { return lastReport_; }
    MobileTabBar* tabBar() const { return tabBar_; }
    qreal floatingHeight() const { return floatingHeight_; }

protected:
    void refresh() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool ribbonShown() const;
    qreal lostRowHeight() const;
    MobileTab tab_;
    QPointer<MobileTabScope> scope_;
    QWidget* floating_;
    QWidget* lostRow_ = nullptr;
    MobileVoiceBar* ribbon_ = nullptr;
    MobileTabBar* tabBar_ = nullptr;
    qreal floatingHeight_ = 61;  // until the first measurement
    std::optional<MobileChromeReport> lastReport_;
};

// A 44-high header button of the given width with the icon centred, a circular ink, and an unread badge
// 6 below the top and 4 from the right when the count is above 0.
struct MobileHeaderButtonSetup {
    ui::AppIconName icon = ui::AppIconName::x;
    QString label = {};
    std::function<void()> onTap = nullptr;
    int badge = 0;
    QString badgeKey = {};
    qreal iconSize = 22;
    std::optional<ui::Ink> ink = std::nullopt;  // the header icon ink when none
    int width = 44;
};

class MobileHeaderButton : public ui::ChromeButton {
public:
    explicit MobileHeaderButton(MobileHeaderButtonSetup setup, QWidget* parent = nullptr);
    void setBadge(int count);

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    MobileHeaderButtonSetup setup_;
    ui::CountBadge* badge_ = nullptr;
};

// The back button: a caret (count below 1), or the caret and a count chip ("mobile-back-count").
class MobileBackButton : public ui::ChromeButton {
public:
    MobileBackButton(const QString& label, std::function<void()> onTap, int width = 44, int count = 0,
                     QWidget* parent = nullptr);
    QString countText() const;

private:
    ui::TextBox* chip_ = nullptr;
};

struct MobileSearchFieldSetup {
    QString hint = {};
    std::function<void()> onChange = nullptr;
    QString fieldKey = {};
    QString clearKey = {};
    bool autofocus = false;
    ui::AppIconName icon = ui::AppIconName::search;
    bool active = false;
    bool showClear = false;
    std::function<void()> onClear = nullptr;
};

// A 40-high search box (radius 8, raised surface; an accent outline while it has text or is active), the
// leading icon, the field and a clear button while it has text.
class MobileSearchField : public QWidget {
public:
    explicit MobileSearchField(MobileSearchFieldSetup setup, QWidget* parent = nullptr);
    QLineEdit* edit() const { return edit_; }
    bool highlighted() const;
    void setActive(bool active);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void sync();
    MobileSearchFieldSetup setup_;
    QLineEdit* edit_;
    ui::ChromeButton* clear_;
};

}  // namespace talemo::shell
