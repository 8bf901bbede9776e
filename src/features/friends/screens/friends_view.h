#pragma once

// The friends home: a header with the four tabs (online, all, pending, blocked) and the add-friend button,
// then the panel of the chosen tab: the roster split into present and offline friends, the pending tab with
// the add-friend card and the requests in both directions, or the blocked users. The roster and blocked tabs
// share one search text.

#include <QPointer>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "core/contracts/server.gen.h"
#include "features/friends/screens/friends_tab.h"
#include "features/preferences/local_name.h"
#include "shared/widgets/kit/screen.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace talemo::state {
class ClockTimer;
}  // namespace talemo::state

namespace talemo::ui {
class AppButton;
class AppIcon;
class ChromeButton;
class CountBadge;
class KeyedRows;
class TextBox;
}  // namespace talemo::ui

namespace talemo::friends {

class SearchBox;
class TagField;

// The stages of the desktop header, from the roomiest to the most compact.
enum class HeaderFold { full, compactButton, tightTabs, noTitle, bare };
struct HeaderFlags {
    bool icon = true;
    bool title = true;
    bool compactButton = false;
    bool tightTabs = false;
};
HeaderFlags headerFlagsOf(HeaderFold fold);
// The width a stage needs: the four tab labels, the pending badge for `incoming` requests, the icon and
// title, and the add button.
qreal desktopHeaderNeeds(HeaderFold fold, const std::vector<QString>& tabLabels, int incoming,
                         const QString& title, const QString& addLabel);
// The first stage that fits in `width`, else the last.
HeaderFold headerFoldFor(qreal width, const std::vector<QString>& tabLabels, int incoming,
                         const QString& title, const QString& addLabel);

class FriendsView : public ui::Screen {
public:
    explicit FriendsView(QWidget* parent = nullptr);
    ~FriendsView() override;

    // Switches to the pending tab and focuses the add-friend field after the next frame.
    void showAddForm();
    HeaderFold fold() const { return fold_; }
    // The phone shell's form: the scrollable strip of tabs with counts, phone rows, the phone ground.
    bool phone() const { return phone_; }

protected:
    void refresh() override;
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void buildHeader();
    void buildPhoneBar();
    void syncPhoneBar(int present, int all);
    void buildAddCard();
    void placeHeader();
    // Puts the rows of the shown tab in place by key: a row whose look is unchanged is kept as it is (its
    // hover, focus and held menu survive), a changed one is made again, rows of keys that went are deleted.
    void rebuildList();
    template <class D, class Make>
    void put(const QString& key, D look, Make make);
    void putGap(const QString& key, int height);
    void rosterPanel(bool all);
    void pendingPanel();
    void blockedPanel();
    void addEmpty(const QString& key, const QString& text);
    void addGroupHeader(const QString& key, const QString& label, int count, bool second);
    void sendRequest();
    void copyTag(const QString& tag);
    void syncAddCard();
    void openDm(const QString& userId);
    void mutualFor(const QString& userId);

    bool phone_ = false;
    FriendsTabKind tab_ = FriendsTabKind::online;
    HeaderFold fold_ = HeaderFold::full;
    int incoming_ = 0;
    ui::AppIcon* headerIcon_ = nullptr;
    ui::TextBox* title_ = nullptr;
    std::vector<ui::ChromeButton*> tabs_;
    std::vector<ui::TextBox*> tabLabels_;
    ui::CountBadge* pendingBadge_ = nullptr;
    std::vector<ui::TextBox*> tabCounts_;  // the phone strip's counts (none on the blocked tab)
    ui::ChromeButton* add_ = nullptr;
    ui::TextBox* addLabel_ = nullptr;
    SearchBox* search_ = nullptr;
    QWidget* searchRow_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* column_ = nullptr;  // the add card (pending tab), then the rows
    QVBoxLayout* rows_ = nullptr;
    std::unique_ptr<ui::KeyedRows> keyed_;
    preferences::ShownNames names_;  // the people whose nickname the rows follow

    QWidget* addCard_ = nullptr;
    QWidget* selfTagRow_ = nullptr;
    ui::ChromeButton* selfTag_ = nullptr;
    ui::TextBox* selfTagText_ = nullptr;
    TagField* tagField_ = nullptr;
    ui::TextBox* addErrorLine_ = nullptr;
    std::optional<const char*> addError_;
    bool tagCopied_ = false;
    bool sending_ = false;
    std::unique_ptr<state::ClockTimer> copyTimer_;
    // Mutual servers of the senders of incoming requests: none while loading or after a failure.
    std::map<QString, std::optional<std::vector<contracts::MutualServerPayload>>> mutual_;
};

}  // namespace talemo::friends
