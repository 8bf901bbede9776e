#pragma once

// The tabs of the phone shell and what the shell gives each tab's content: the selected tab, the select
// function and the report function of the bottom chrome's heights.

#include <QObject>
#include <QString>
#include <cstddef>
#include <functional>

class QWidget;

namespace talemo::shell {

// In the tab bar's order, left to right.
enum class MobileTab { chats, servers, ai, me };
const char* mobileTabName(MobileTab tab);  // "chats"
QString mobileTabText(MobileTab tab);      // "MobileTab.chats"

// The heights (logical units) of a tab root's bottom chrome: the bar (tab bar with its inset, plus the
// ribbon) with the keyboard's current inset; the total with the floating part; the resting total as if the
// keyboard were down.
struct MobileChromeReport {
    qreal barHeight = 0;
    qreal totalHeight = 0;
    qreal restingHeight = 0;
    bool operator==(const MobileChromeReport&) const = default;
    std::size_t hash() const;
};

// Published by the phone shell to the tab roots inside it (a child object of the shell screen).
class MobileTabScope : public QObject {
    Q_OBJECT
public:
    MobileTabScope(QWidget* owner, std::function<void(MobileTab)> select,
                   std::function<void(MobileTab, MobileChromeReport)> report);
    MobileTab selected() const { return selected_; }
    void setSelected(MobileTab tab);
    void select(MobileTab tab) const { select_(tab); }
    void report(MobileTab tab, MobileChromeReport report) const { report_(tab, report); }

    // The scope of the nearest enclosing phone shell, or none.
    static MobileTabScope* maybeOf(const QWidget* widget);

Q_SIGNALS:
    void selectedChanged(MobileTab tab);

private:
    MobileTab selected_ = MobileTab::chats;
    std::function<void(MobileTab)> select_;
    std::function<void(MobileTab, MobileChromeReport)> report_;
};

}  // namespace talemo::shell
