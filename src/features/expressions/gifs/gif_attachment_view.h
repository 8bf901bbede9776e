#pragma once

// The live parts of a GIF in a message: over the painted GIF, the round star that saves it to the user's
// GIFs or takes it out again (shown on the desktop while the pointer is over the GIF, when the server
// offers GIFs); and the catalog card block shown under the user's message whose GIF entered the catalog.

#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "core/state/provider_container.h"
#include "core/state/scoped_subscription.h"
#include "features/expressions/expression_pictures.h"

namespace talemo::ui {
class ChromeButton;
class AppIcon;
class RowBlock;
}  // namespace talemo::ui

namespace talemo::expressions {

// The star of a GIF (26 by 26, dark translucent ground, filled while saved).
class GifStarButton;

// Laid over a GIF block while its row is on screen. It takes no presses itself outside the star, so a
// press on the GIF reaches the list (open, the row menu).
class GifAttachmentOverlay : public QWidget {
public:
    explicit GifAttachmentOverlay(QWidget* parent = nullptr);
    ~GifAttachmentOverlay() override;

    void bind(const GifBlockSpec& spec, ExpressionEnv env);
    void unbind();
    GifStarButton* star() const { return star_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The row menu is the list's: a secondary press here is handed to the widget under it as its menu
    // request (the toolkit's own request for this widget is then dropped).
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void sync();
    void toggle();

    GifBlockSpec spec_;
    ExpressionEnv env_;
    bool hovered_ = false;
    GifStarButton* star_ = nullptr;
    state::ScopedSubscription watch_;
};

// The row block of the catalog card under the user's GIF message (at most 380 wide).
std::shared_ptr<ui::RowBlock> makeGifCardBlock(QString conversationId, QString messageId, ExpressionEnv env);

}  // namespace talemo::expressions
