#pragma once

// The phone shell's tab bar: four cells (chats, servers, AI, me) with their unread badges and marks. The
// chats and servers cells are coins that turn when their face changes (the faces live in MobileCoins).

#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "core/state/provider.h"
#include "features/shell/phone/mobile_tab_scope.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/screen.h"

class QPainter;

namespace talemo::ui {
class Tween;
}

namespace talemo::shell {

struct MobileTabBadges {
    int dmUnread = 0;
    int friendRequests = 0;
    int serverMentions = 0;
    bool serverUnread = false;  // a server that is not muted has unread messages
    int supportUnread = 0;
    bool othersUnread = false;  // the background accounts have unread messages
    bool operator==(const MobileTabBadges&) const = default;
    std::size_t hash() const;
};

extern const state::Provider<MobileTabBadges> mobileTabBadgesProvider;
// Unread support replies; nothing in this build counts them yet, so none.
extern const state::Provider<int> supportUnreadCountProvider;

// "99+" from 100 on, else the number.
QString tabBadgeText(int count);
// The platform asks for no animations.
bool phoneReduceMotion();

// The turning of one coin: half turns, the two faces and the angles, fed with the face and the flip count.
class CoinTurn {
public:
    CoinTurn(QString face, int flips) : front_(std::move(face)), lastFlips_(flips) {}
    // A new face and flip count; returns true when an animated turn should run (motion allowed and a turn
    // was taken), after which advance() moves the controller value from 0 to 1.
    bool update(const QString& face, int flips, bool motion);
    void advance(double t);  // the controller value in [0, 1]
    void rest();
    double angle() const;
    const QString& visibleFace() const { return halfTurns_ % 2 == 0 ? front_ : back_; }
    // The face shown now by the drawing (front while cos >= 0, else back).
    const QString& labelFace() const;
    const QString& front() const { return front_; }
    const QString& back() const { return back_; }
    int halfTurns() const { return halfTurns_; }
    bool animating() const { return t_ < 1; }

private:
    int halfTurns_ = 0;
    QString front_, back_;
    int lastFlips_;
    double start_ = 0, end_ = 0, t_ = 1;
};

// The coin's symbol: the faces drawn turning about the vertical axis.
class CoinRotor : public QWidget {
public:
    using FacePainter = std::function<void(QPainter&, const QRectF&, const QString& face, bool selected)>;
    CoinRotor(QString face, int flips, FacePainter painter, QWidget* parent = nullptr);
    ~CoinRotor() override;
    void setInput(const QString& face, int flips, bool selected, FacePainter painter);
    const CoinTurn& turn() const { return turn_; }
    std::function<void()> onTurned;  // each animation step (the label follows the shown face)

protected:
    void paintEvent(QPaintEvent*) override;

private:
    CoinTurn turn_;
    FacePainter painter_;
    bool selected_ = false;
    std::unique_ptr<ui::Tween> tween_;
};

class TabCell;

// A cell's unread badge (key "mobile-tab-badge:" and the tab's name): a danger pill with the count,
// "99+" from 100 on.
class TabBadge : public QWidget {
public:
    explicit TabBadge(QWidget* parent = nullptr);
    void setCount(int count);
    int count() const { return count_; }
    QString text() const { return text_(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_() const;
    int count_ = -1;
};

// The bar (key "mobile-tab-bar"): a 1-unit line on top, 8/6/8 and the bottom inset around a centred row
// of at most 386 of the four cells ("mobile-tab-" and the tab's name).
class MobileTabBar : public ui::Screen {
public:
    MobileTabBar(MobileTab selected, std::function<void(MobileTab)> select, qreal bottomInset,
                 QWidget* parent = nullptr);
    ~MobileTabBar() override;
    void setSelected(MobileTab tab);
    void setBottomInset(qreal inset);
    // Badges given by an enclosing owner instead of the provider (none: the provider's).
    void setBadgesOverride(std::optional<MobileTabBadges> badges);
    TabCell* cell(MobileTab tab) const;

protected:
    void refresh() override;
    void paintEvent(QPaintEvent*) override;

private:
    MobileTab selected_;
    std::function<void(MobileTab)> select_;
    std::optional<MobileTabBadges> override_;
    std::vector<TabCell*> cells_;
};

// One cell: the symbol with its marks in a 22 × 24 box, 3, the label (10.5, one line, at most 86 wide).
class TabCell : public QWidget {
public:
    TabCell(MobileTab tab, QWidget* parent = nullptr);
    struct Setup {
        ui::AppIconName icon = ui::AppIconName::user;
        ui::AppIconName selectedIcon = ui::AppIconName::userFill;
        QString label = {};
        bool coin = false;
        int badge = 0;
        bool dot = false;
        bool accountsMark = false;
        QString face = {};  // coins only
        int flips = 0;
        CoinRotor::FacePainter facePainter = nullptr;
        std::function<QString(const QString& face)> faceLabel = nullptr;
        QString hint = {};
    };
    void apply(Setup setup, bool selected);
    MobileTab tab() const { return tab_; }
    QString label() const;
    const QString& hint() const { return setup_.hint; }
    CoinRotor* rotor() const { return rotor_; }
    std::function<void()> onTap;
    std::function<void()> onLongPress;

protected:
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void place();
    void syncLabel();
    MobileTab tab_;
    Setup setup_;
    bool selected_ = false;
    QWidget* box_;
    ui::AppIcon* icon_ = nullptr;
    CoinRotor* rotor_ = nullptr;
    TabBadge* badge_ = nullptr;
    QWidget* dot_ = nullptr;
    QWidget* accounts_ = nullptr;
    ui::TextBox* label_;
    std::unique_ptr<QObject> holdTimer_;
    bool longPressed_ = false;
};

}  // namespace talemo::shell
