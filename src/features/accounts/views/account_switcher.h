#pragma once

// The views through which the user sees the accounts stored on this machine, switches to another one, signs
// one out and adds a further one: the accounts block of the desktop (`DesktopAccountsSection`, shown in the
// account switcher popover) and the grouped card of the phone (`PhoneAccountsGroup`, in the accounts sheet).
// Both follow the accounts state of the graph and act through the accounts hub.

#include <QCoroTask>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "features/accounts/accounts_state.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/keyed.h"
#include "shared/widgets/kit/screen.h"

class QTimer;
class QVBoxLayout;

namespace talemo::i18n {
class Translator;
}
namespace talemo::ui {
class Avatar;
class Layer;
class AppIcon;
class CountBadge;
class TextBox;
}  // namespace talemo::ui

namespace talemo::accounts {

// The one entry to switching from these views. While the user is in a voice channel or call it asks first
// (a modal keyed "accounts-switch-confirm") and leaves the call before switching. `none` when no stored
// account has the id, the confirmation was declined or the window went away.
QCoro::Task<AccountSwitch> switchAccountFrom(QWidget* context, QString userId);

// The note under an account's name: "accounts.current" for the active one, "accounts.unread" for another
// with unread messages, none otherwise.
std::optional<QString> accountRowNote(const i18n::Translator& tr, const AccountsState& state,
                                      const StoredAccount& account);

// The row menu of an account (keyed "accounts-menu:" + id) at a screen position: one sign-out row
// ("accounts-menu:logout"). Completes after the menu closed and the chosen sign-out ran.
QCoro::Task<> openAccountRowMenu(QWidget* context, QString userId, QPoint globalPos);

// Sizes of one layout of the rows.
struct AccountRowLook {
    bool phone = false;
    int minHeight = 40;
    qreal avatar = 28;
    qreal name = 13.5;
    qreal note = 11.5;
    qreal check = 16;
    qreal badgeSize = 20, badgeFont = 11, badgePadding = 6;
    int addMinHeight = 40;
    qreal addName = 13.5;
    qreal addIcon = 14;
    int radius = 6;
    int side = 8;       // inside a row, left and right
    int topBottom = 6;  // inside an account's row, above and below (the add row keeps `addTopBottom`)
    int spacing = 10;   // between the avatar, the texts and the marks
    static constexpr int addTopBottom = 6;
    static constexpr int nameGap = 1;       // between the name and the note
    static constexpr qreal addLeft = 11.5;  // the desktop add row's "n left" text
    static AccountRowLook desktop() { return {}; }
    static AccountRowLook touch() {
        return {true, 56, 36, 15.5, 12.5, 18, 22, 12, 7, 52, 15, 16, 0, 14, 8, 12};
    }
};

// One stored account ("accounts-row:" + user id). A right click (desktop) or a long press (phone) opens its
// menu; the active account's row and every row during a switch are inert.
class AccountRow : public ui::ChromeButton {
public:
    struct Setup {
        StoredAccount account;
        QString displayName;  // known for the signed-in account only; the others show their user name
        QString imageUrl;
        std::optional<QString> note;
        bool current = false;
        std::int64_t unread = 0;
        std::function<void()> onSwitch;      // none disables the row
        std::function<void(QPoint)> onMenu;  // a screen position
        bool divider = false;                // phone: a line above the row, under the names
    };
    explicit AccountRow(AccountRowLook look, QWidget* parent = nullptr);
    ~AccountRow() override;
    void setup(Setup setup);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    AccountRowLook look_;
    Setup setup_;
    ui::Avatar* avatar_;
    ui::TextBox* name_;
    ui::TextBox* note_;
    ui::AppIcon* check_;
    ui::CountBadge* badge_;
    std::optional<QPoint> lastDown_;
    bool held_ = false;
    std::unique_ptr<QTimer> hold_;
};

// The add row ("accounts-add"): a dashed circle with a plus, "accounts.add" and, on the desktop, how many
// accounts can still be added ("accounts-add-left").
class AccountAddRow : public ui::ChromeButton {
public:
    explicit AccountAddRow(AccountRowLook look, QWidget* parent = nullptr);
    void setup(const QString& label, const QString& left, std::function<void()> onAdd, bool divider);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    AccountRowLook look_;
    ui::TextBox* label_;
    ui::TextBox* left_ = nullptr;
    bool divider_ = false;
};

// The rows of every stored account in list order and, while fewer than three are stored, the add row. It
// binds to the accounts state when first shown, so it may be made before its menu or sheet is in a window.
class AccountRowsScreen : public ui::Screen {
public:
    AccountRowsScreen(AccountRowLook look, std::function<void()> onLeave, QWidget* parent);

protected:
    void refresh() override;
    void showEvent(QShowEvent*) override;

private:
    bool bound_ = false;
    AccountRowLook look_;
    std::function<void()> onLeave_;
    QVBoxLayout* rows_;
    ui::KeyedList<AccountRow> list_;
    AccountAddRow* add_;
};

// The accounts block of the desktop ("accounts-section"): its rows reach 8 beyond its left and right edges
// (they are laid out as a sibling over the block's box widened by 8 on each side).
class DesktopAccountsSection : public QWidget {
public:
    static constexpr int bleed = 8;
    // `onLeave` runs before a switch or an add starts (the popover closes itself). `parent` is required:
    // the rows sit beside the block in it.
    DesktopAccountsSection(std::function<void()> onLeave, QWidget* parent);
    ~DesktopAccountsSection() override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    QPointer<AccountRowsScreen> rows_;
    QObject* rowsObject_ = nullptr;  // compared only, never used
};

// The grouped card of the phone ("accounts-group"), with the heading "accounts.title" when asked.
class PhoneAccountsGroup : public QWidget {
public:
    PhoneAccountsGroup(bool showTitle, std::function<void()> onLeave, QWidget* parent);

protected:
    void showEvent(QShowEvent*) override;

private:
    class Card;
    ui::TextBox* title_ = nullptr;
};

// The accounts sheet of the phone's "me" tab; completes when it closes.
QCoro::Task<> showAccountsSheet(QWidget* context);

// The desktop account switcher: a popover ("accounts-popover") beside `from` with the heading
// "accounts.title" and the accounts block; it closes before a switch or an add starts. Returns its layer.
ui::Layer* openAccountSwitcher(QWidget* from);

}  // namespace talemo::accounts
