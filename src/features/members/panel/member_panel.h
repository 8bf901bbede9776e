#pragma once

// The server member panel of the desktop right panel: the members who may see the open channel in hoisted
// groups, a search that waits for typing to pause, further pages as the list nears its end, and a row's
// profile card (click) or member menu (right click).

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/contracts/user.gen.h"
#include "features/preferences/local_name.h"
#include "shared/widgets/kit/screen.h"

class QLineEdit;

namespace talemo::i18n {
class Translator;
}
namespace talemo::state {
class ClockTimer;
}

namespace talemo::ui {
class ChromeButton;
class TextBox;
class VirtualList;
}  // namespace talemo::ui

namespace talemo::members {

class MemberListSource;

// How the panel looks: the desktop's header and rows, or the phone panel's header with a close button, an
// always visible search field and the phone rows.
enum class MemberListLook { desktop, phonePanel };

class ServerMemberPanel : public ui::Screen {
public:
    // Without a look, the phone panel on the phone shell and the desktop look elsewhere; `onClose` is the
    // phone header's close action (no close button without one).
    explicit ServerMemberPanel(int bottomInset, QWidget* parent = nullptr,
                               std::optional<MemberListLook> look = std::nullopt,
                               std::function<void()> onClose = {});
    MemberListLook look() const { return look_; }
    ~ServerMemberPanel() override;

    ui::VirtualList* list() const { return list_; }
    bool searchOpen() const { return searchOpen_; }
    const std::optional<QString>& engaged() const { return engaged_; }
    // The row keys shown now, in order ("group:<id>", "member:<id>", "footer").
    std::vector<QString> rowKeys() const;

    void openSearch();
    void closeSearch();
    // Opens the member's card or menu as a click or right click on its row would.
    void openCard(const QString& userId);
    void openMenu(const QString& userId, QPoint globalPos);

protected:
    void refresh() override;
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutHeader();
    void searchChanged();
    // Fills a phone row's voice marks (the entry is this file's row record).
    using MemberEntryRef = void*;
    void followVoice(MemberEntryRef entry, const i18n::Translator& tr);
    void runSearch();
    void onScrolled();
    void engage(const QString& userId, bool menu, QPoint globalPos);
    std::optional<QRectF> besidePanel(const QString& userId) const;
    const contracts::ServerMemberPayload* shownMember(const QString& userId) const;

    int headerHeight() const;
    bool phone() const { return look_ == MemberListLook::phonePanel; }

    MemberListLook look_ = MemberListLook::desktop;
    std::function<void()> onClose_;
    ui::ChromeButton* close_ = nullptr;
    int bottomInset_;
    QWidget* header_ = nullptr;
    ui::TextBox* title_ = nullptr;
    ui::TextBox* count_ = nullptr;
    ui::ChromeButton* searchButton_ = nullptr;
    QWidget* searchBox_ = nullptr;
    QLineEdit* field_ = nullptr;
    ui::ChromeButton* searchClose_ = nullptr;
    ui::VirtualList* list_ = nullptr;
    std::unique_ptr<MemberListSource> source_;
    std::unique_ptr<state::ClockTimer> debounce_;
    bool searchOpen_ = false;
    std::optional<QString> engaged_;
    std::optional<QString> shownServer_;
    preferences::ShownNames shownNames_;  // the members whose nickname the rows follow
};

}  // namespace talemo::members
