#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include "message_rows_fixture.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::chat {
namespace {

using namespace test;

// A fixed list of message rows for a VirtualList.
class RowsSource final : public ui::VirtualListSource {
public:
    RowsSource(std::vector<ShownRow> rows, BubbleFeed feed, std::shared_ptr<const MessageRowEnv> env)
        : rows_(std::move(rows)), feed_(std::move(feed)), env_(std::move(env)) {}
    std::size_t count() const override { return rows_.size(); }
    QString keyAt(std::size_t i) const override { return rows_[i].row.key; }
    std::optional<std::size_t> indexOf(const QString& key) const override {
        for (std::size_t i = 0; i < rows_.size(); ++i)
            if (rows_[i].row.key == key) return i;
        return std::nullopt;
    }
    std::unique_ptr<ui::ListItem> makeItem(const QString& key) override {
        const ShownRow& shown = rows_[*indexOf(key)];
        return makeMessageRowItem(shown.row, shown.message, MessageBubbleSpec::of(shown.row, feed_, false),
                                  env_);
    }

private:
    std::vector<ShownRow> rows_;
    BubbleFeed feed_;
    std::shared_ptr<const MessageRowEnv> env_;
};

TEST(MessageRowsListTest, ElementRectanglesInAVirtualList) {
    ui::loadAppFonts();
    const BubbleFeed feed = BubbleFeed::serverChannel();
    std::vector<ShownRow> rows;
    rows.push_back(rowOf(textMessage(QStringLiteral("1"), QStringLiteral("u2"), QStringLiteral("First")),
                         BubbleGroup::first, true, false));
    rows.push_back(rowOf(textMessage(QStringLiteral("2"), QStringLiteral("u2"), QStringLiteral("Second one")),
                         BubbleGroup::last, false, true));
    rows.push_back(rowOf(textMessage(QStringLiteral("3"), QStringLiteral("me"), QStringLiteral("Mine"))));
    conversations::UiMessage failed =
        textMessage(QStringLiteral("c:k"), QStringLiteral("me"), QStringLiteral("Lost"));
    failed.editRare().clientId = QStringLiteral("k");
    failed.sendState = conversations::MessageSendState::failed;
    rows.push_back(rowOf(failed));
    RowsSource source(rows, feed, envFor(feed));

    ui::VirtualList list;
    list.resize(800, 600);
    list.setSource(&source);
    list.show();
    QApplication::processEvents();

    // Every row is on screen; the first message of the run carries the author line, the last the avatar.
    for (const ShownRow& shown : rows)
        ASSERT_FALSE(list.itemRect(shown.row.key).isEmpty()) << shown.row.key.toStdString();
    auto* first = dynamic_cast<MessageListItem*>(list.visibleItem(QStringLiteral("1")));
    auto* second = dynamic_cast<MessageListItem*>(list.visibleItem(QStringLiteral("2")));
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->elementRect(QStringLiteral("bubble-author:1")).isEmpty());
    EXPECT_TRUE(second->elementRect(QStringLiteral("bubble-author:2")).isEmpty());
    EXPECT_TRUE(first->elementRect(QStringLiteral("bubble-avatar:1")).isEmpty()) << "the slot stays empty";
    const QRect avatar = second->elementRect(QStringLiteral("bubble-avatar:2"));
    const QRect bubble2 = second->elementRect(QStringLiteral("bubble:2"));
    EXPECT_EQ(avatar.size(), QSize(36, 36));
    EXPECT_EQ(avatar.bottom(), bubble2.bottom()) << "the avatar stands at the bottom of the run";
    EXPECT_EQ(bubble2.top(), 3) << "a middle or last bubble sits 3 below the one above";

    // The element rectangles lie inside the items: the viewport point of an element maps back to it.
    const QRect rowRect = list.itemRect(QStringLiteral("c:k"));
    auto* unsent = dynamic_cast<MessageListItem*>(list.visibleItem(QStringLiteral("c:k")));
    ASSERT_TRUE(unsent);
    const QRect retry = unsent->elementRect(QStringLiteral("unsent-retry:c:k"));
    ASSERT_FALSE(retry.isEmpty());
    EXPECT_LE(retry.bottom(), rowRect.height());
    const QPoint viewportPoint = rowRect.topLeft() + retry.center();
    EXPECT_EQ(list.keyAt(viewportPoint), std::optional<QString>(QStringLiteral("c:k")));
    EXPECT_EQ(unsent->elementAt(viewportPoint - rowRect.topLeft()), QStringLiteral("unsent-retry:c:k"));

    // A narrower list lays the rows out again: the own bubble follows the right inset.
    list.resize(500, 600);
    QApplication::processEvents();
    auto* mine = dynamic_cast<MessageListItem*>(list.visibleItem(QStringLiteral("3")));
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->elementRect(QStringLiteral("bubble:3")).right() + 1, list.viewport()->width() - 32);
}

}  // namespace
}  // namespace talemo::chat
