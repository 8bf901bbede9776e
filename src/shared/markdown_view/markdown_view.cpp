#include "shared/markdown_view/markdown_view.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "core/i18n/translator.h"
#include "shared/markdown_view/custom_emoji_tap.h"
#include "shared/markdown_view/link_context_menu.h"
#include "shared/markdown_view/message_code_block.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::markdown {

MarkdownView::MarkdownView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("message-markdown"));
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The menu's "Open" takes the client's own links the way a tap does (the host's onLink); without one
    // they go to the route of an enclosing host.
    onLinkMenu = [this](const QString& href, QPointF global) {
        std::function<void(const QString&)> inside;
        if (onLink) {
            inside = [view = QPointer<MarkdownView>(this)](const QString& link) {
                if (view && view->onLink) view->onLink(link);
            };
        }
        showLinkContextMenu(this, global, href, {}, std::move(inside));
    };
}

MarkdownView::~MarkdownView() = default;

void MarkdownView::setMessage(const QString& text, MarkdownStyle style, MarkdownNames names) {
    layout_ = std::make_unique<MarkdownLayout>(text, std::move(style), std::move(names));
    anchor_ = caret_ = -1;
    hoveredCode_ = -1;
    updateGeometry();
    update();
}

void MarkdownView::bindCodeBlocks() {
    if (!layout_) return;
    const ui::Env& env = ui::envOf(this);
    for (int i = 0; i < layout_->codeBlockCount(); ++i) {
        MessageCodeBlock* block = layout_->codeBlock(i);
        block->setLabels({env.text(i18n::trKey("copy")), env.text(i18n::trKey("message.code.expand")),
                          env.text(i18n::trKey("message.code.collapse"))});
        block->setOnChanged([this](bool relayout) {
            if (relayout && layout_) {
                layout_->invalidate();
                updateGeometry();
            }
            update();
        });
    }
}

int MarkdownView::heightForWidth(int width) const {
    if (!layout_) return 0;
    auto* self = const_cast<MarkdownView*>(this);
    const int height = layout_->layout(width, ui::tokensOf(this));
    self->bindCodeBlocks();
    return height;
}

QSize MarkdownView::sizeHint() const {
    return QSize(width() > 0 ? width() : 400, heightForWidth(width() > 0 ? width() : 400));
}

void MarkdownView::resizeEvent(QResizeEvent*) {
    if (layout_) heightForWidth(width());
}

void MarkdownView::paintEvent(QPaintEvent*) {
    if (!layout_) return;
    QPainter painter(this);
    heightForWidth(width());
    layout_->paint(painter, QPointF(0, 0), ui::tokensOf(this), selectionStart(), selectionEnd());
}

void MarkdownView::setHoveredCode(int index) {
    if (hoveredCode_ == index || !layout_) return;
    if (hoveredCode_ >= 0 && hoveredCode_ < layout_->codeBlockCount())
        layout_->codeBlock(hoveredCode_)->setHovered(false);
    hoveredCode_ = index;
    if (index >= 0) layout_->codeBlock(index)->setHovered(true);
}

void MarkdownView::mousePressEvent(QMouseEvent* event) {
    if (!layout_) return;
    pressAt_ = event->position();
    if (event->button() == Qt::LeftButton) {
        anchor_ = caret_ = layout_->positionAt(event->position());
        dragging_ = true;
        update();
    }
}

void MarkdownView::mouseMoveEvent(QMouseEvent* event) {
    if (!layout_) return;
    const MarkdownHit hit = layout_->hitTest(event->position());
    setHoveredCode(hit.codeBlock);
    const bool tappable = hit.kind == MarkdownHitKind::link || hit.kind == MarkdownHitKind::user ||
                          hit.kind == MarkdownHitKind::channel || hit.kind == MarkdownHitKind::codeCopy ||
                          hit.kind == MarkdownHitKind::codeToggle ||
                          (hit.kind == MarkdownHitKind::picture && customEmojiTokenParts(hit.target));
    setCursor(tappable                            ? Qt::PointingHandCursor
              : hit.kind == MarkdownHitKind::text ? Qt::IBeamCursor
                                                  : Qt::ArrowCursor);
    if (dragging_ && (event->buttons() & Qt::LeftButton)) {
        caret_ = layout_->positionAt(event->position());
        update();
    }
}

void MarkdownView::mouseReleaseEvent(QMouseEvent* event) {
    if (!layout_) return;
    dragging_ = false;
    const bool click = (event->position() - pressAt_).manhattanLength() < 4;
    if (!click) return;
    const MarkdownHit hit = layout_->hitTest(event->position());
    const QPointF global = event->globalPosition();
    if (event->button() == Qt::RightButton) {
        if (hit.kind == MarkdownHitKind::link && !hit.target.isEmpty() && onLinkMenu)
            onLinkMenu(hit.target, global);
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    anchor_ = caret_ = -1;
    update();
    switch (hit.kind) {
        case MarkdownHitKind::link:
            if (!hit.target.isEmpty() && onLink) onLink(hit.target);
            break;
        case MarkdownHitKind::channel:
            if (onChannelTap) onChannelTap(hit.target);
            break;
        case MarkdownHitKind::user:
            if (onUserTap) {
                const QRectF rect(mapToGlobal(hit.rect.topLeft().toPoint()), hit.rect.size());
                onUserTap(hit.target, global, rect);
            }
            break;
        case MarkdownHitKind::codeCopy: {
            layout_->codeBlock(hit.codeBlock)->copy();
            ui::ToastOptions options;
            options.kind = ui::StatusToastKind::success;
            ui::showStatusToast(this, ui::envOf(this).text(i18n::trKey("message.code.copied")), options);
            break;
        }
        case MarkdownHitKind::codeToggle:
            layout_->codeBlock(hit.codeBlock)->toggleExpanded();
            break;
        case MarkdownHitKind::picture:
            // A custom emoji opens the card of its pack below it, as in the message list.
            if (const auto token = customEmojiTokenParts(hit.target)) {
                auto copy = onCopyMessage;
                if (!copy)
                    copy = [](const QString& readable, const QString&) {
                        if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(readable);
                    };
                const QRectF rect(mapToGlobal(hit.rect.topLeft()), hit.rect.size());
                openCustomEmojiCard(this, {.mediaId = token->first,
                                           .format = token->second,
                                           .anchor = rect,
                                           .copy = std::move(copy)});
            }
            break;
        default:
            break;
    }
}

void MarkdownView::leaveEvent(QEvent*) {
    setHoveredCode(-1);
}

void MarkdownView::selectAll() {
    if (!layout_) return;
    anchor_ = 0;
    caret_ = int(layout_->readingText().size());
    update();
}

QString MarkdownView::selectedText() const {
    if (!layout_ || selectionEnd() <= selectionStart()) return {};
    return layout_->selectedText(selectionStart(), selectionEnd());
}

void MarkdownView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        if (auto* clipboard = QGuiApplication::clipboard(); clipboard && !selectedText().isEmpty())
            clipboard->setText(selectedText());
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace talemo::markdown
