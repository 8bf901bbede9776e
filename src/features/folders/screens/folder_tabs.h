#pragma once

// The strip of direct-chat folder tabs above the chat list of the home sidebar: the all-chats tab, then one
// tab per folder in folder order. A tap chooses the folder; a right click (a long press on the phone)
// opens the tab's menu; on the desktop the folder tabs reorder by dragging. The strip keeps the chosen tab
// in view and fades an edge while tabs are hidden beyond it.

#include <QCoroTask>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/social.gen.h"
#include "shared/widgets/kit/screen.h"

class QScrollArea;
class QHBoxLayout;

namespace talemo::state {
class ProviderContainer;
}  // namespace talemo::state

namespace talemo::ui {
class ReorderableList;
class Tween;
}  // namespace talemo::ui

namespace talemo::folders {

class FolderTab;

struct DmFolderTabsMetrics {
    int height;
    int gap;
    int tabHeight;
    int tabPadding;
    qreal labelSize;
    qreal emojiSize;
    int fadeWidth;
    static const DmFolderTabsMetrics& of(bool phone);

    // Both forms.
    static constexpr int tabRadius = 8;
    static constexpr int tabSpacing = 6;  // between a tab's emoji, title and badge
    static constexpr int stripSide = 12;  // before the first tab and after the last
    static constexpr int menuWidth = 220;
    // The phone tab menu: 240 wide, kept 12 from the window's sides, 2 under the strip, rows of 46.
    static constexpr int phoneMenuWidth = 240;
    static constexpr int phoneMenuEdge = 12;
    static constexpr int phoneMenuGap = 2;
    static constexpr int phoneMenuRowHeight = 46;
    static constexpr int deleteConfirmWidth = 440;
};

enum class DmFolderTabAction { edit, readAll, order, manage, delete_ };
// "edit", "readAll", "order", "manage", "delete".
QString dmFolderTabActionName(DmFolderTabAction action);
// The entries of a tab's menu: `folder` false for the all-chats tab.
std::vector<DmFolderTabAction> dmFolderTabActions(bool folder, bool phone);

// Where the phone tab menu (240 wide) opens, in global coordinates: at the tab's left edge kept 12 from
// either side of the window, spanning the strip's height.
QRectF phoneTabMenuAnchor(const QRect& window, const QRect& strip, const QRect& tab);

// The ids after moving the one at `from` to the final index `to` (clamped); the same list when equal.
QStringList movedIds(QStringList ids, int from, int to);

class DmFolderTabs : public ui::Screen {
public:
    explicit DmFolderTabs(QWidget* parent);
    ~DmFolderTabs() override;

    QScrollArea* scroll() const { return scroll_; }
    bool canBack() const { return canBack_; }
    bool canForward() const { return canForward_; }
    // The folder whose menu is open ("" for the all-chats tab), none when no menu is open.
    const std::optional<QString>& menuOpen() const { return menuOpen_; }

protected:
    void refresh() override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const DmFolderTabsMetrics& metrics() const;
    void rebuild(const json::List<contracts::DmFolderPayload>& folders);
    void fitTabs();
    void syncFades();
    void reveal(std::optional<QString> id, bool animate);
    void onReorder(int from, int to);
    void openMenu(std::optional<QString> id, std::optional<QPoint> at);
    FolderTab* tabOf(const std::optional<QString>& id) const;
    void holdForMenu(FolderTab* tab, std::optional<QString> id);
    static QCoro::Task<std::optional<DmFolderTabAction>> showPhoneTabMenu(
        QPointer<DmFolderTabs> self, std::vector<DmFolderTabAction> actions, QString menuId, QRect tabRect);
    static QCoro::Task<> runMenu(QPointer<DmFolderTabs> self,
                                 std::optional<contracts::DmFolderPayload> folder, std::optional<QPoint> at,
                                 QRect tabRect);

    QScrollArea* scroll_;
    QWidget* content_;
    FolderTab* all_;
    ui::ReorderableList* list_;
    QWidget* fadeStart_;
    QWidget* fadeEnd_;
    std::unique_ptr<ui::Tween> slide_;
    std::vector<QPointer<FolderTab>> tabs_;
    QStringList shownIds_;
    std::vector<QString> shownLooks_;
    std::optional<QString> selected_;
    std::optional<QString> menuOpen_;
    bool canBack_ = false;
    bool canForward_ = false;
    bool firstShown_ = false;
    bool pendingRebuild_ = false;
};

// Asks whether to delete the folder, then deletes it; true when it was deleted. Refusals are explained.
QCoro::Task<bool> confirmDeleteDmFolder(QPointer<QWidget> context, contracts::DmFolderPayload folder);

// Reads every unread chat of the folder (none: the all-chats tab), at most four at a time.
QCoro::Task<> markFolderRead(state::ProviderContainer* container,
                             std::optional<contracts::DmFolderPayload> folder);

// Runs one menu action for the folder (none: the all-chats tab) as it is listed now.
QCoro::Task<> runDmFolderTabAction(QPointer<QWidget> context, std::optional<QString> folderId,
                                   DmFolderTabAction action);

// Saves the new order of the folders without waiting; a refusal is explained ("folders.orderFailed").
void saveFolderOrder(state::ProviderContainer& container, QStringList ids);

// Opens the settings at the folders section.
void openDmFoldersScreen(QWidget* context);

}  // namespace talemo::folders
