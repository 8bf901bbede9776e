#pragma once

// The list of every pinned message of the open conversation, dropped down below the title bar's pin
// plaque: a row opens its message in the list (and closes the panel), its unpin button (shown while the
// row is hovered) unpins it. A tap outside the card, the close button, Escape, a menu or dialog opening
// over the title bar, or another conversation closes the panel.

#include <QPointer>
#include <memory>

#include "shared/widgets/title_bar_panel.h"

class QScrollArea;

namespace talemo::ui {
class KeyedRows;
class TextBox;
}  // namespace talemo::ui

namespace talemo::chat {

struct PinRowLook;

class PinnedPanel : public ui::TitleBarPanel {
public:
    // Covers `window` and drops the card below `anchor` (its global rectangle at the time of opening).
    PinnedPanel(QString conversationId, bool directChat, QWidget* anchor, QWidget* window);
    ~PinnedPanel() override;

    const QString& conversationId() const { return conversationId_; }
    void close();

    // Opens the panel of the open conversation below `anchor`, or closes the open one. Nothing opens while
    // no channel or direct chat is open.
    static void toggle(state::ProviderContainer& container, QWidget* anchor);
    // The open panel of the window, if any.
    static PinnedPanel* openIn(const QWidget* window);

protected:
    void refresh() override;
    void dismiss() override { close(); }
    void place() override;

private:
    void rebuildRows();
    QWidget* makeRow(const PinRowLook& look, const QString& unpinTip, QWidget* list);
    void openPin(const QString& messageId);
    void unpin(const QString& messageId);

    QString conversationId_;
    bool directChat_;
    QRectF anchorRect_;
    QWidget* card_ = nullptr;
    QWidget* body_ = nullptr;
    // The rows (kept by key) and the hint shown instead of them while nothing is pinned.
    QScrollArea* scroll_ = nullptr;
    QWidget* emptyWrap_ = nullptr;
    ui::TextBox* emptyHint_ = nullptr;
    std::unique_ptr<ui::KeyedRows> rows_;
    std::optional<QString> openView_;
};

}  // namespace talemo::chat
