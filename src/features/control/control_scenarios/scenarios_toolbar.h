#pragma once

// The one-line bar above the scenario list on the desktop: the search (a permanent field, or a button that
// opens one), the filter words "all" and "enabled" with their counts, the workshop button with its updates
// (a chip, or a badge on the icon when the chip does not fit), the more menu (upload a file) and the create
// button. What fits is chosen by toolbarFit from the widths of the parts; the bar owns no data.

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "features/control/scenario/scenario_fits.h"

class QLineEdit;

namespace talemo::ui {
class ChromeButton;
class TextBox;
}  // namespace talemo::ui

namespace talemo::control {

class TerminalWord;

class ScenariosToolbar : public QWidget {
public:
    struct Inputs {
        QString searchHint;
        QString allLabel;
        QString enabledLabel;
        int allCount = 0;
        int enabledCount = 0;
        bool onlyEnabled = false;
        std::function<void(bool)> onFilter;
        QString moreTip;
        std::optional<QString> uploadLabel;
        std::function<void()> onUpload;
        std::optional<QString> createLabel;
        std::function<void()> onCreate;
        // Every change of the search text.
        std::function<void(const QString&)> onQuery;
        // The workshop button's label (shown while it fits, else its tooltip) and its action (none: no
        // workshop button, no divider, no updates).
        QString workshopLabel;
        std::function<void()> onWorkshop;
        // The channel's workshop updates: a chip beside the workshop button while it fits, else a badge on
        // its icon; 0 shows neither.
        int updateCount = 0;
        QString updatesLabel;
        std::function<void()> onUpdates;
        // Publishing a set of scenarios, in the more menu (none: not offered).
        std::optional<QString> publishSetLabel;
        std::function<void()> onPublishSet;
    };

    explicit ScenariosToolbar(QWidget* parent = nullptr);
    void setInputs(Inputs inputs);
    QString query() const;
    // The layout drawn now, and whether the field counts as opened from the button.
    ToolbarFit fit() const { return fit_; }
    bool searchOpen() const { return open_; }
    bool filtersHidden() const { return filtersHidden_; }
    QSize sizeHint() const override { return {600, 44}; }

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void relayout();
    void openSearch();
    void closeSearch();
    void more();

    Inputs in_;
    bool open_ = false;
    bool filtersHidden_ = false;
    ToolbarFit fit_;
    QWidget* searchBox_;
    QLineEdit* field_;
    ui::ChromeButton* searchButton_;
    QWidget* divider_;
    ui::ChromeButton* workshop_ = nullptr;
    ui::TextBox* workshopText_;
    ui::ChromeButton* updates_;
    ui::TextBox* updatesText_;
    QWidget* badge_;
    TerminalWord* all_;
    TerminalWord* enabled_;
    ui::ChromeButton* more_;
    ui::ChromeButton* create_;
    ui::TextBox* createText_;
    QWidget* createPlus_;
};

}  // namespace talemo::control
