#include "features/messages/list/rows/message_row_item.h"

#include <QFontMetrics>
#include <QPainter>

#include "shared/widgets/kit/tokens.h"

namespace talemo::messages {

namespace {

// A plain row: the author and the text on one line each, until the bubble rows take its place.
class PlainMessageItem final : public MessageListItem {
public:
    PlainMessageItem(MessageRow row, std::shared_ptr<const MessageRowEnv> env)
        : row_(std::move(row)), env_(std::move(env)) {}

    int layout(int width) override {
        width_ = width;
        const QFontMetrics metrics{QFont()};
        return metrics.lineSpacing() * 2 + 8;
    }

    void paint(QPainter& painter, const QRect& rect, const ui::ItemState&, const ui::Tokens& tokens) override {
        painter.setPen(tokens.text);
        painter.drawText(rect.adjusted(32, 4, -32, 0), Qt::AlignLeft | Qt::AlignTop,
                         row_.message.authorDisplayName + QStringLiteral("\n") + row_.message.content);
    }

    QString accessibleName() const override {
        return row_.message.authorDisplayName + QStringLiteral(": ") + row_.message.content;
    }

    QRect elementRect(const QString& elementKey) const override {
        if (elementKey == QStringLiteral("bubble:") + row_.key) return {0, 0, width_, 1};
        return {};
    }
    QString elementAt(QPoint) const override { return QStringLiteral("bubble:") + row_.key; }

private:
    MessageRow row_;
    std::shared_ptr<const MessageRowEnv> env_;
    int width_ = 0;
};

}  // namespace

std::unique_ptr<MessageListItem> makeMessageRowItem(const MessageRow& row, const MessageBubbleSpec&,
                                                    std::shared_ptr<const MessageRowEnv> env) {
    return std::make_unique<PlainMessageItem>(row, std::move(env));
}

}  // namespace talemo::messages
