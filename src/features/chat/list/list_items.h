#pragma once

// The painted items of a message list that are not messages (the date divider, the "new messages" line, the
// page spinner or header at the top, the bottom tail), and the holder of a message row item, which notes
// every height the list lays out so that the list can answer distances without asking its widget.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <unordered_map>

#include "features/chat/list/rows/message_row_item.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::chat {

// The heights of the list's items as last laid out, by key, with the width they were laid out for.
class HeightBook {
public:
    void note(const QString& key, int width, int height) { heights_[key] = {width, height}; }
    // The height for `width`, or -1 when not laid out for it.
    int heightOf(const QString& key, int width) const {
        auto found = heights_.find(key);
        return found != heights_.end() && found->second.first == width ? found->second.second : -1;
    }
    void forget(const QString& key) { heights_.erase(key); }
    void clear() { heights_.clear(); }
    bool knows(const QString& key) const { return heights_.count(key) > 0; }

private:
    std::unordered_map<QString, std::pair<int, int>> heights_;
};

// The column metrics of non-message items: the side inset and the wide layout (where service items keep to
// the first 648 px).
struct FeedColumn {
    bool voiceChat = false;
    bool phone = false;
    int sideInset() const { return phone ? 10 : voiceChat ? 12 : 32; }
    bool wideAt(int width) const { return !phone && !voiceChat && width >= 1015; }
    // The span a service item is laid out in: the first min(width, 648) px in the wide layout, else all.
    int serviceWidth(int width, int inset = 0) const {
        return wideAt(width) ? std::max(0, std::min(width, 648) - 2 * inset) : width;
    }
};

// Keys of the list's own items.
inline const QString kListTopKey = QStringLiteral("list-top");
inline const QString kListTailKey = QStringLiteral("list-tail");

// Date divider: the day label on a rounded chip keyed "date-chip:" + label.
class DateDividerItem final : public ui::ListItem {
public:
    DateDividerItem(QString key, QString label, FeedColumn column, std::shared_ptr<HeightBook> book);
    int layout(int width) override;
    void paint(QPainter& painter, const QRect& rect, const ui::ItemState& state,
               const ui::Tokens& tokens) override;
    QString accessibleName() const override { return label_; }
    const QString& label() const { return label_; }
    // The chip (item coordinates, after layout).
    QRect chipRect() const { return chip_; }

private:
    QString key_;
    QString label_;
    FeedColumn column_;
    std::shared_ptr<HeightBook> book_;
    QRect chip_;
};

// "New messages" line: 1 px lines either side of the label, in the accent colour.
class UnreadDividerItem final : public ui::ListItem {
public:
    UnreadDividerItem(QString key, QString label, FeedColumn column, std::shared_ptr<HeightBook> book);
    int layout(int width) override;
    void paint(QPainter& painter, const QRect& rect, const ui::ItemState& state,
               const ui::Tokens& tokens) override;
    QString accessibleName() const override { return label_; }
    // The label (item coordinates, after layout): "new-messages-label".
    QRect labelRect() const { return labelRect_; }

private:
    QString key_;
    QString label_;
    FeedColumn column_;
    std::shared_ptr<HeightBook> book_;
    QRect labelRect_;
    int width_ = 0;
};

// The host's header above the oldest message (the welcome of a channel or a direct chat): a widget the
// host makes, live over the top item while it shows. Heights come from one hidden copy of the widget.
class ListHeaderBlock final : public ui::RowBlock {
public:
    using Maker = std::function<QWidget*(QWidget* parent)>;
    ListHeaderBlock(QString key, Maker maker, QPointer<QWidget> measure);
    QSize sizeFor(int width) const override;
    void paintStatic(QPainter& painter, const QRect& rect, const ui::Tokens& tokens) const override;
    QString liveKind() const override;
    QWidget* createLive(QWidget* parent) const override;
    const QString& key() const { return key_; }

private:
    QString key_;
    Maker maker_;
    QPointer<QWidget> measure_;
};

// The item at either end: the page spinner while a page may be loaded there, else the top's header (the
// host's header block, else an empty box) or the bottom tail.
class ListEndItem final : public ui::ListItem {
public:
    enum class Look { spinner, header, empty, tail };
    // `fill`: room added above the item (the top item of a conversation shorter than the viewport, so that
    // its messages stand at the bottom).
    ListEndItem(QString key, Look look, bool phone, std::shared_ptr<HeightBook> book, int fill = 0,
                std::shared_ptr<const ListHeaderBlock> header = {});
    int layout(int width) override;
    void paint(QPainter& painter, const QRect& rect, const ui::ItemState& state,
               const ui::Tokens& tokens) override;
    QString accessibleName() const override;
    int blockCount() const override;
    const ui::RowBlock* block(int index) const override;
    QRect blockRect(int index) const override;
    Look look() const { return look_; }

private:
    QString key_;
    Look look_;
    bool phone_;
    std::shared_ptr<HeightBook> book_;
    int fill_ = 0;
    std::shared_ptr<const ListHeaderBlock> header_;
    QRect headerRect_;
};

// A message row: the row item of the rows' feature, its heights noted, its accessible text the author,
// the time and the plain text of the message.
class MessageHolderItem final : public ui::ListItem {
public:
    MessageHolderItem(QString key, std::unique_ptr<MessageListItem> inner, QString accessible,
                      std::shared_ptr<HeightBook> book);
    int layout(int width) override;
    void paint(QPainter& painter, const QRect& rect, const ui::ItemState& state,
               const ui::Tokens& tokens) override;
    void forgetLayout() override { inner_->forgetLayout(); }
    ui::ItemHit hitTest(QPoint local) const override { return inner_->hitTest(local); }
    // A control card reads as its name, lamp word and values (its first named piece).
    QString accessibleName() const override {
        const std::vector<Part> named = inner_->parts();
        return named.empty() || named.front().text.isEmpty() ? accessible_ : named.front().text;
    }
    int accessibleRole() const override { return inner_->accessibleRole(); }
    std::vector<Part> parts() const override { return inner_->parts(); }
    int blockCount() const override { return inner_->blockCount(); }
    const ui::RowBlock* block(int index) const override { return inner_->block(index); }
    QRect blockRect(int index) const override { return inner_->blockRect(index); }
    MessageListItem& inner() const { return *inner_; }
    // A swipe to reply in progress: the row drawn `dx` (≤ 0) to the left, the reply arrow shown by
    // `progress` (0 … 1) in the room it leaves.
    void setSwipe(double dx, double progress) {
        swipeDx_ = dx;
        swipeProgress_ = progress;
    }

private:
    QString key_;
    double swipeDx_ = 0;
    double swipeProgress_ = 0;
    std::unique_ptr<MessageListItem> inner_;
    QString accessible_;
    std::shared_ptr<HeightBook> book_;
};

// "Anna, 14:05, the text": what assistive technology reads for a message row.
QString accessibleMessageText(const conversations::UiMessage& message);

}  // namespace talemo::chat
