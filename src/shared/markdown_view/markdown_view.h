#pragma once

// A widget around one MarkdownLayout, for screens that show message text outside the message list: it
// paints the layout, follows the pointer (links, mentions, code block buttons), selects by dragging in
// reading order, copies with Ctrl+C, reports taps to its host, and opens a pressed custom emoji's card.

#include <QWidget>
#include <functional>
#include <memory>

#include "shared/markdown_view/markdown_layout.h"

namespace talemo::markdown {

class MarkdownView : public QWidget {
public:
    explicit MarkdownView(QWidget* parent = nullptr);
    ~MarkdownView() override;

    void setMessage(const QString& text, MarkdownStyle style = {}, MarkdownNames names = {});
    MarkdownLayout* markdown() const { return layout_.get(); }

    std::function<void(const QString& href)> onLink;
    // Default: the link context menu at the pointer.
    std::function<void(const QString& href, QPointF globalPosition)> onLinkMenu;
    std::function<void(const QString& channelId)> onChannelTap;
    std::function<void(const QString& userId, QPointF globalPosition, QRectF globalRect)> onUserTap;
    // The clipboard of the custom emoji card opened from this text (readable text beside the message
    // text); default: the readable text alone.
    std::function<void(const QString& readable, const QString& wire)> onCopyMessage;

    int selectionStart() const { return std::min(anchor_, caret_); }
    int selectionEnd() const { return std::max(anchor_, caret_); }
    void selectAll();
    QString selectedText() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void bindCodeBlocks();
    void setHoveredCode(int index);

    std::unique_ptr<MarkdownLayout> layout_;
    int anchor_ = -1;
    int caret_ = -1;
    bool dragging_ = false;
    QPointF pressAt_;
    int hoveredCode_ = -1;
};

}  // namespace talemo::markdown
