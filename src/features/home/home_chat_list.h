#pragma once

// The chats side of the home sidebar as one painted list: the service chats, the pinned group, the other
// chats, the archive row and the archived chats (or, while searching or in a folder, the rows found), each
// a view object drawn by a VirtualList. Chat rows are painted straight from their data in the look of the
// row widget (`HomeChatRowPaint`); the few other rows (archive, friend found, label, nothing found) keep the
// look of their widgets: one hidden widget of each kind is set to an item's data and drawn into that item's
// cached picture. A change draws only the rows it touched.

#include <QColor>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/social.gen.h"
#include "core/contracts/user.gen.h"
#include "features/home/home_rows.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::friends {
class DmListModel;
}  // namespace talemo::friends

namespace talemo::home {

// The kinds of rows the chats side shows.
enum class HomeRowKind { chat, archive, friendResult, label, searchEmpty };

// The hidden row widgets the items are drawn with, one per kind, kept under a hidden holder.
class HomeRowStamps {
public:
    explicit HomeRowStamps(QWidget* parent);
    ~HomeRowStamps();
    QWidget* stamp(HomeRowKind kind);

private:
    QPointer<QWidget> holder_;
    std::vector<std::pair<HomeRowKind, QPointer<QWidget>>> stamps_;
};

// One row of the chats side.
class HomeRowItem final : public ui::ListItem {
public:
    // `configure` sets the kind's row widget to this row's data; `height` is the row's own height (the item
    // adds the 2 px under it).
    HomeRowItem(HomeRowStamps* stamps, HomeRowKind kind, int height, std::function<void(QWidget*)> configure,
                QString accessible);
    // A direct-chat row: painted straight from its data, without a row widget.
    HomeRowItem(HomeChatRowData data, const i18n::Translator& tr);
    ~HomeRowItem() override;

    int layout(int width) override;
    void paint(QPainter& painter, const QRect& rect, const ui::ItemState& state,
               const ui::Tokens& tokens) override;
    ui::ItemHit hitTest(QPoint local) const override;
    QString accessibleName() const override;
    std::vector<Part> parts() const override;

    HomeRowKind kind() const { return kind_; }
    // The chat row's data (chat rows only).
    std::optional<HomeChatRowData> chat;
    // The named pieces of the row as last drawn (empty until drawn once).
    const std::vector<HomeRowElement>& elements() const;
    const HomeRowElement* element(const QString& key) const;
    // The row's box in the item (the item less its side margins and the gap under it).
    QRect rowRect() const { return QRect(kSide, 0, width_ - 2 * kSide, height_); }

    static constexpr int kSide = 8;
    static constexpr int kGap = 2;

private:
    void draw(bool hovered, qreal dpr) const;

    HomeRowStamps* stamps_ = nullptr;
    std::unique_ptr<HomeChatRowPaint> painted_;  // chat rows
    HomeRowKind kind_;
    int height_;
    std::function<void(QWidget*)> configure_;
    QString accessible_;
    int width_ = 0;
    mutable QPixmap picture_;
    mutable bool pictureHovered_ = false;
    mutable bool pictureAwaitsFace_ = false;  // drawn with letters while the peer's picture loads
    QColor pictureGround_, pictureText_;      // the scheme the picture was drawn in
    mutable std::vector<HomeRowElement> elements_;
    mutable bool drawn_ = false;
};

// The rows of the chats side in order. Outside a search and a folder it reads the keyed list's orders in
// place (no copy of the chats): the service chats, the pinned group and the other chats outside the
// archive (the own notes-to-self chats skipped), the archive row, and the archived chats while it is open.
// Otherwise it holds the keys of the rows found.
class HomeChatsSource final : public ui::VirtualListSource {
public:
    using Make = std::function<std::unique_ptr<ui::ListItem>(const QString& key)>;
    HomeChatsSource(std::shared_ptr<friends::DmListModel> model, Make make);

    // The keyed layout: recounts the leading runs of the order (a look at the service, own and pinned
    // chats only).
    void useModel(bool archiveOpen);
    // Explicit rows (search results, a folder's chats); `pinnedFrom`..`pinnedTo` is the pinned group.
    void useKeys(std::vector<QString> keys, std::size_t pinnedFrom, std::size_t pinnedTo);
    bool keyed() const { return keyed_; }
    // Recounts the keyed layout after the store changed.
    void recount();
    // Holds the keyed layout's rows in the places they have now (the pointer is over the list or presses
    // it, and a click must open the chat it was aimed at): their data follow the store, their order does
    // not, until release(). Listing other rows (useModel, useKeys) lets go too.
    void hold();
    void release();
    bool held() const { return held_; }
    // While held, after chats came: the rows the store shows now that the held ones lack are put after
    // them, so that no held row moves; gives those rows. Nothing (and nothing changes) when a held row is
    // no longer shown.
    std::optional<std::vector<QString>> holdAdding();

    std::size_t count() const override;
    QString keyAt(std::size_t index) const override;
    std::optional<std::size_t> indexOf(const QString& key) const override;
    std::unique_ptr<ui::ListItem> makeItem(const QString& key) override;

    // The pinned group's rows [from, to) and their conversation ids in order.
    std::size_t pinnedFrom() const { return pinnedFrom_; }
    std::size_t pinnedTo() const { return pinnedTo_; }
    QStringList pinnedIds() const;
    bool archiveRow() const { return archiveRow_; }

    // A change set of the keyed list (conversation ids) as one of the rows (row keys).
    static state::KeyedChanges<QString> rowChangesOf(const state::KeyedChanges<QString>& changes);
    static QString rowKey(const QString& conversationId);
    // The conversation id of a chat row's key, empty for other rows.
    static QString conversationOf(const QString& key);
    // The same from the keys made once per chat: a row's key is built on its chat's first look and shared
    // afterwards, so finding rows on each change builds no text. The removed chats' keys are let go.
    state::KeyedChanges<QString> rowChanges(const state::KeyedChanges<QString>& changes);
    QString keyOf(const QString& conversationId) const;
    QString idOf(const QString& key) const;

private:
    std::shared_ptr<friends::DmListModel> model_;
    Make make_;
    bool keyed_ = true;
    bool archiveOpen_ = false;
    // The keyed layout: rows [0, system) are order[0, system), rows [system, ...) are order[self, active).
    std::size_t system_ = 0;
    std::size_t selfEnd_ = 0;
    std::size_t active_ = 0;
    std::size_t archived_ = 0;
    bool archiveRow_ = false;
    std::vector<QString> keys_;
    // The rows as they were when the hold began, and their places.
    bool held_ = false;
    std::vector<QString> heldKeys_;
    QHash<QString, std::size_t> heldAt_;
    // Row key by conversation id and back, for the keyed layout's chats.
    mutable QHash<QString, QString> rowKeys_;
    mutable QHash<QString, QString> ids_;
    std::size_t pinnedFrom_ = 0;
    std::size_t pinnedTo_ = 0;
};

}  // namespace talemo::home
