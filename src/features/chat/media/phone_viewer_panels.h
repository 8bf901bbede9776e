#pragma once

// Pieces of the phone viewer's panels: the album strip (the current thumbnail 44 × 44 with a light border,
// the others 40 × 40 and faded, kept centred on the current place) and the zoom factor chip.

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "core/contracts/message.gen.h"
#include "features/chat/media/media_metrics.h"

namespace talemo::ui {
class Tween;
}

namespace talemo::chat {

// The zoom factor as the chip writes it: to one decimal, the whole number without one ("2.5×", "2×").
QString viewerScaleLabel(double factor);

// The strip's side inset for `count` thumbnails in `width`: centred when they fit, else half the width
// less half a thumbnail so the first and last can come to the middle.
double albumStripInset(int count, double width);
// The scroll offset that brings `place` to the middle, within the strip's scroll range.
double albumStripTarget(int place, int count, double width);

class ViewerAlbumStrip : public QWidget {
public:
    explicit ViewerAlbumStrip(QWidget* parent = nullptr);
    ~ViewerAlbumStrip() override;
    // The album and the current place; a new place scrolls there after the next frame (220 ms).
    void setAlbum(std::vector<contracts::AttachmentPayload> items, int place);
    std::function<void(int place)> onGoTo;
    double scroll() const { return scroll_; }
    QSize sizeHint() const override {
        return QSize(PhoneViewerPanelsMetrics::stripWidth, PhoneViewerPanelsMetrics::stripHeight);
    }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutThumbs();
    void scrollTo(double target, bool animate);

    std::vector<contracts::AttachmentPayload> items_;
    int place_ = -1;
    double scroll_ = 0;
    bool framed_ = false;
    std::vector<QWidget*> thumbs_;
    std::unique_ptr<ui::Tween> tween_;
};

// The caption of the shown item: at most 6 lines ending in an ellipsis; a tap shows every line, scrolling
// inside at most 40 % of the screen's height; a different text folds it again.
class ViewerCaption : public QWidget {
public:
    explicit ViewerCaption(QWidget* parent = nullptr);
    void setText(const QString& text);
    void setScreenHeight(int height);
    bool expanded() const { return expanded_; }
    int lineCount() const;   // the lines of the whole text at the current width
    int shownLines() const;  // the lines drawn (collapsed: at most 6)
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    int scroll() const { return scroll_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Lines;
    Lines layout(int width) const;
    void refit();

    QString text_;
    bool expanded_ = false;
    int screenHeight_ = 800;
    int scroll_ = 0;
};

class ViewerScaleChip : public QWidget {
public:
    explicit ViewerScaleChip(QWidget* parent = nullptr);
    void setFactor(double factor);
    QString text() const { return text_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

}  // namespace talemo::chat
