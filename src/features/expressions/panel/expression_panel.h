#pragma once

// The composer's chooser of emoji, stickers and GIFs: tab chips over one of three pages, as a floating
// card above the composer. A pick goes to the composer (ExpressionPickTarget): an emoji is inserted, a
// sticker or a GIF is sent at once; every accepted pick closes the panel, and so do Escape and a tap
// outside the card. The same opener shows the stand-alone emoji picker beside a line edit (the channel name
// fields), which inserts the picked emoji at the cursor.

#include <QPointer>
#include <QRectF>
#include <functional>
#include <optional>

#include "core/contracts/gif.gen.h"
#include "core/contracts/sticker.gen.h"
#include "features/expressions/expression_pick_target.h"
#include "shared/widgets/kit/screen.h"

class QStackedLayout;

namespace talemo::ui {
class ChromeButton;
}

namespace talemo::expressions {

enum class ExpressionTab { gif, stickers, emoji };

struct ExpressionPanelParams {
    std::function<void(const QString&)> onEmoji{};
    std::function<void(const contracts::StickerPayload&)> onSticker{};
    std::function<void(const contracts::GifPayload&)> onGif{};
    std::function<void()> onSettings{};    // none: no settings button
    std::function<void()> onCreatePack{};  // none: no create tile
    ExpressionOffer offer{};
    ExpressionTab tab = ExpressionTab::emoji;
};

class ExpressionPanel : public ui::Screen {
public:
    explicit ExpressionPanel(ExpressionPanelParams params, QWidget* parent = nullptr);

    ExpressionTab tab() const { return tab_; }
    void setTab(ExpressionTab tab);
    QWidget* page() const { return page_; }

protected:
    void refresh() override;

private:
    void updateChips();

    ExpressionPanelParams params_;
    ExpressionTab tab_;
    QWidget* chips_ = nullptr;
    QStackedLayout* pages_ = nullptr;
    QWidget* page_ = nullptr;
    QWidget* emojiPage_ = nullptr;
    QWidget* stickerPage_ = nullptr;
    QWidget* gifPage_ = nullptr;
};

// The floating card over the window: placed above `anchor`, closed by Escape, a tap outside or a pick.
class ExpressionPopup : public QWidget {
public:
    ExpressionPopup(QWidget* anchor, QWidget* window, QSize size, bool beside);
    ~ExpressionPopup() override;

    QWidget* card() const { return card_; }
    void setContent(QWidget* content);
    void close();
    bool closing() const { return closing_; }
    // The open popup of the window, if any.
    static ExpressionPopup* openIn(const QWidget* window);

protected:
    void mousePressEvent(QMouseEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void place();

    QPointer<QWidget> anchor_;
    QRectF anchorRect_;
    QWidget* card_ = nullptr;
    QSize size_;
    bool beside_ = false;
    bool closing_ = false;
};

// Opens the expression panel for the composer that `from` belongs to, or the emoji picker beside the line
// edit named by `from`'s "line" property; a second open closes the panel.
void openExpressionPanel(QWidget* from);

// Registers the shell's emoji panel opener.
void registerExpressionPanel();

}  // namespace talemo::expressions
