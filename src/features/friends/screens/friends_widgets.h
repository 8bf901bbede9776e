#pragma once

// The small widgets the friends screens share: the search box, the add-friend tag field, the person row with
// its avatar and two lines, the friend row with its status line and its action circles, and the colour of a
// status line's tone.

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/contracts/user.gen.h"
#include "features/friends/dm_status.h"
#include "features/friends/peer_voice.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"

class QLineEdit;
class QHBoxLayout;

namespace talemo::ui {
class TextBox;
class MenuHold;
class Layer;
struct Tokens;
}  // namespace talemo::ui

namespace talemo::friends {

// The colour of a status line of a tone.
QColor peerToneColour(const ui::Tokens& tokens, PeerTone tone);

// A search box: the search icon and a one-line field; a press anywhere on it focuses the field, and its
// outline takes the accent colour while the field has focus. Escape in a field with text clears it (and
// counts as handled); in an empty field it is left to others.
class SearchBox : public QWidget {
public:
    SearchBox(const QString& hint, const QString& fieldKey, std::function<void()> onChange, int height = 38,
              QWidget* parent = nullptr);
    QLineEdit* edit() const { return edit_; }
    QString text() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* edit_;
    std::function<void()> onChange_;
};

// The add-friend field: a 44 px box with a one-line field keyed "friends-add-field"; Enter submits. The
// outline is in the error colour while an error shows, accent while focused.
class TagField : public QWidget {
public:
    TagField(const QString& hint, std::function<void()> onChange, std::function<void()> onSubmit,
             QWidget* parent = nullptr);
    QLineEdit* edit() const { return edit_; }
    void setError(bool error);
    bool error() const { return error_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* edit_;
    bool error_ = false;
};

// A row of a person: the avatar (the picture at `avatarUrl`, letters without one), the name over an
// optional subtitle, then the trailing widgets, with a divider line above it.
class PersonRow : public QWidget {
public:
    PersonRow(const contracts::UserPayload& user, const QString& name, const QString& subtitle,
              const std::vector<QWidget*>& trailing, const QString& avatarUrl, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// A round button with an icon in the middle and its label as tooltip; drawn pressed while held.
class ActionCircle : public ui::ChromeButton {
public:
    ActionCircle(ui::AppIconName icon, const QString& label, const QString& key, std::function<void()> onTap,
                 qreal size = 36, QWidget* parent = nullptr);
};

struct FriendRowData {
    contracts::UserPayload user;
    QString name;
    QString avatarUrl;  // the friend's picture; empty: letters
    std::optional<FriendInVoice> seat;
    bool dimmed = false;
    PeerStatus line;
    QString messageLabel, callLabel, moreLabel;  // the tooltips of the three circles
    bool phone = false;                          // the phone shell's form of the row
    bool operator==(const FriendRowData&) const = default;
};

// A friend of the roster: the avatar with its voice badge or presence dot, the name over the status line,
// and the message, call and more circles. A tap opens the chat; a secondary click opens the friend menu at
// the pointer and keeps the row lit until it closes. The phone form has the plain avatar with its dot and
// one "more" button, and a long press opens the friend menu at the press.
class FriendRow : public ui::ChromeButton {
public:
    struct Actions {
        std::function<void()> open;
        std::function<void()> call;
        // Opens the friend menu beside a rectangle or at a point (global); returns its layer.
        std::function<ui::Layer*(std::optional<QRectF> anchor, std::optional<QPoint> at)> menu;
    };
    FriendRow(const FriendRowData& data, Actions actions, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ui::MenuHold* rowHold_;
    ui::MenuHold* moreHold_ = nullptr;
    bool phone_ = false;
    bool longPressed_ = false;  // the press that opened the menu does not also open the chat
};

}  // namespace talemo::friends
