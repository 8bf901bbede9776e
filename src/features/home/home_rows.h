#pragma once

// The rows of the home sidebar: the direct-chat row with its avatar, name, badges, time, ticks, preview and
// mark, the frame the rows share, and the special rows (archive, friend, favourites starter, new
// notes-to-self chat, safe, new safe).

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "core/contracts/social.gen.h"
#include "core/contracts/user.gen.h"
#include "features/friends/dm_status.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/chrome_button.h"

namespace talemo::i18n {
class Translator;
}  // namespace talemo::i18n

namespace talemo::ui {
struct Tokens;
class AppIcon;
class Layer;
class CountBadge;
class MenuHold;
class TextBox;
}  // namespace talemo::ui

namespace talemo::safes {
class SafeStateLine;
}

namespace talemo::home {

enum class HomeChatMark { none, count, manualUnread, failed, pinned };

// What a direct-chat row shows, derived from the chat and the state around it.
struct HomeChatRowData {
    QString conversationId;
    QString name;
    bool nameDimmed = false;  // a deleted peer
    bool self = false;
    bool selfDefault = false;  // the untitled notes-to-self chat
    bool system = false;
    QString peerId;
    QString peerStatus;
    QString peerAvatarUrl;  // the peer's picture; empty: letters
    bool peerDeleted = false;
    bool muted = false;
    bool selected = false;
    bool sending = false;
    bool callLive = false;
    std::optional<bool> ticks;  // true read, false sent
    QString time;
    friends::DmRowPreview preview = friends::DmPreviewEmpty{};
    HomeChatMark mark = HomeChatMark::none;
    int unread = 0;
    bool unreadReactions = false;  // reactions to the user's messages not seen yet: a heart before the mark
    bool operator==(const HomeChatRowData&) const = default;
};

// The inputs of a row other than the chat.
struct HomeChatRowInputs {
    std::optional<QString> ownId;
    bool selected = false;
    bool muted = false;
    int unread = 0;
    bool sending = false;
    bool failed = false;
    std::optional<friends::TypingKind> typing;
    std::optional<QString> draft;
    QString time;  // the list time of the last message
    bool unreadReactions = false;
    QString avatarUrl;      // the address of the peer's picture (none: letters)
    bool callLive = false;  // a call runs in the chat (the direct calls know of it)
};

HomeChatMark homeChatMark(const contracts::DmPayload& chat, const HomeChatRowInputs& in, bool self,
                          bool selfDefault);
HomeChatRowData homeChatRowData(const contracts::DmPayload& chat, const HomeChatRowInputs& in,
                                const i18n::Translator& tr);

// A named piece of a painted row (a mark, the typing line, the avatar) where it was drawn, with its text:
// what tests and the accessibility name read instead of child widgets.
struct HomeRowElement {
    QString key;
    QRect rect;  // in the row item
    QString text;
    QString toolTip;
};

// A direct-chat row painted without widgets, in the look of HomeChatRow (same boxes, texts and marks): laid
// out once for its data and width, then painted straight into a list's painter. Its named pieces are made
// only when asked for (tests, assistive technology).
class HomeChatRowPaint {
public:
    HomeChatRowPaint(HomeChatRowData data, const i18n::Translator& tr);
    ~HomeChatRowPaint();
    const HomeChatRowData& data() const { return data_; }
    // Lays the row out in a box `width` wide and 62 high.
    void layout(int width);
    // Paints the laid-out row with its top-left at `origin`; `lit`: the pointer's (or the keyboard's) row.
    // `requester` is repainted when the peer's picture arrives (the painter's widget when none is given).
    void paint(QPainter& painter, QPoint origin, const ui::Tokens& tokens, bool lit,
               QWidget* requester = nullptr) const;
    // The peer's picture at `dpr` as the row draws it: null while it loads, when it failed or when the row
    // has none; a load is asked for once and `requester` repainted when it arrives.
    QImage face(qreal dpr, QWidget* requester) const;
    // The named pieces, their boxes moved by `offset`.
    std::vector<HomeRowElement> elements(QPoint offset) const;

private:
    struct Boxes;
    HomeChatRowData data_;
    std::unique_ptr<Boxes> boxes_;
};

// The shared layout of the home rows: avatar 44, 12, a column with the title line (name, badges, the end
// of the line) and the preview line (preview, its end); 62 high inside 10 of margin, corners of 8.
class HomeChatRowFrame : public ui::ChromeButton {
public:
    explicit HomeChatRowFrame(QWidget* parent = nullptr);
    ~HomeChatRowFrame() override;

    void setAvatar(QWidget* avatar);
    ui::TextBox* name() const { return name_; }
    ui::TextBox* preview() const { return preview_; }
    // The row's pieces after the name, at the end of the title line and at the end of the preview line.
    QHBoxLayout* badges() const { return badges_; }
    QHBoxLayout* titleEnd() const { return titleEnd_; }
    QHBoxLayout* previewEnd() const { return previewEnd_; }
    void setPreviewShown(bool shown);
    void setSelected(bool selected);
    bool selected() const { return selected_; }
    // A secondary click opens the row's menu at its global position and holds the row (it looks hovered)
    // until the menu closes; `open` returns the menu's layer.
    void setMenu(std::function<ui::Layer*(QPoint)> open);

private:
    std::function<ui::Layer*(QPoint)> openMenu_;
    std::unique_ptr<ui::MenuHold> hold_;
    QWidget* avatarSlot_;
    QWidget* avatar_ = nullptr;
    ui::TextBox* name_;
    ui::TextBox* preview_;
    QWidget* previewLine_;
    QHBoxLayout* badges_;
    QHBoxLayout* titleEnd_;
    QHBoxLayout* previewEnd_;
    bool selected_ = false;
};

// A direct-chat (or notes-to-self) row, updated in place.
class HomeChatRow : public HomeChatRowFrame {
public:
    explicit HomeChatRow(QWidget* parent = nullptr);
    ~HomeChatRow() override;
    void setData(const HomeChatRowData& data, const i18n::Translator& tr);
    const HomeChatRowData& data() const { return data_; }

protected:
    bool event(QEvent* event) override;

private:
    // Rings the presence dot with the row's ground of the moment (the scheme's, or the selected fill).
    void syncCutout();
    std::optional<ui::VoiceCornerAvatar::Spec> peerLook_;
    HomeChatRowData data_;
    bool first_ = true;
    ui::AppIcon* seal_;
    ui::AppIcon* mutedIcon_;
    ui::AppIcon* callLive_;
    ui::AppIcon* sending_;
    ui::AppIcon* ticks_;
    ui::TextBox* time_;
    ui::AppIcon* reactionMark_;
    ui::CountBadge* count_;
    ui::AppIcon* failed_;
    ui::AppIcon* pin_;
    ui::AppIcon* previewIcon_;
};

// The row that folds the archived chats.
class HomeArchiveRow : public HomeChatRowFrame {
public:
    explicit HomeArchiveRow(QWidget* parent = nullptr);
    void setCount(int count, const QString& label);
};

// A friend without a chat, found by a search; a tap starts the chat.
class HomeFriendRow : public HomeChatRowFrame {
public:
    explicit HomeFriendRow(QWidget* parent = nullptr);
    void setUser(const contracts::UserPayload& user);

private:
    std::optional<contracts::UserPayload> user_;
};

// The row that creates the default notes-to-self chat.
class HomeFavoritesStarterRow : public HomeChatRowFrame {
public:
    HomeFavoritesStarterRow(const QString& name, const QString& hint, QWidget* parent = nullptr);
};

// A row that starts something new: a circle with a plus, and a text (56 high).
class HomeNewRow : public ui::ChromeButton {
public:
    HomeNewRow(bool dashed, const QString& text, QWidget* parent = nullptr);
    // With a circle of the caller's (the new safe's).
    HomeNewRow(QWidget* circle, const QString& text, QWidget* parent = nullptr);
};

// A safe: its disc (open or locked), its title, its state line, the time and its pin.
class HomeSafeRow : public HomeChatRowFrame {
public:
    explicit HomeSafeRow(QWidget* parent = nullptr);
    void setSafe(const contracts::DmPayload& safe, bool unlocked, bool selected, const QString& time,
                 const QString& stateLine);

private:
    ui::TextBox* time_;
    ui::AppIcon* pin_;
    safes::SafeStateLine* state_;
    std::optional<std::pair<bool, bool>> disc_;
};

// A round disc with one icon (the service account, the archive, a safe).
class IconDisc : public QWidget {
public:
    enum class Tone { accent, quiet, sunken };
    IconDisc(ui::AppIconName icon, qreal size, qreal iconSize, Tone tone, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // The disc in `box` painted straight into a painter (a painted list's row).
    static void paint(QPainter& p, const QRectF& box, ui::AppIconName icon, qreal iconSize, Tone tone,
                      const ui::Tokens& tokens);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ui::AppIconName icon_;
    qreal size_, iconSize_;
    Tone tone_;
};

}  // namespace talemo::home
