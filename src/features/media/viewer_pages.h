#pragma once

// The pages of the desktop media viewer: a photo page (wheel zoom around the pointer up to 5×, panning
// while zoomed, a vertical drag of 120 that closes, a click beside the picture that closes) and a video
// page.

#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

#include "core/i18n/translator.h"
#include "features/media/viewer_items.h"

namespace talemo::media_ui {

class MediaPictures;
class MediaViewer;

// A text of the viewers by key, in the language of the widget's window (the key itself where the window
// has no translations).
QString viewerText(const QWidget* widget, const char* key, const i18n::TrArgs& args = {});
// An author's avatar as the viewers draw it: the first letter of the name on a colour of the id.
class LetterAvatar : public QWidget {
public:
    LetterAvatar(int pixelSize, QWidget* parent);
    void setAuthor(const QString& name, const QString& id);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int pixelSize_;
    QString name_, id_;
};

// The account's attachment pictures of the widget's window, or none.
std::shared_ptr<MediaPictures> pagePictures(const QWidget* widget);

class ViewerPage : public QWidget {
public:
    ViewerPage(MediaViewer* viewer, int index, MediaViewerItem item);
    int index() const { return index_; }

protected:
    MediaViewer* viewer() const;
    QPointer<MediaViewer> viewer_;
    int index_;
    MediaViewerItem item_;
};

// The photo page's zoom and pan, readable by tests.
class PhotoPage : public ViewerPage {
public:
    PhotoPage(MediaViewer* viewer, int index, MediaViewerItem item);
    double scale() const { return scale_; }
    QPointF offset() const { return offset_; }
    double dragOffset() const { return drag_; }
    // The picture's rectangle at rest (page coordinates), once its size is known.
    std::optional<QRectF> pictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString url() const;
    void setZoom(QPointF offset, double scale);

    std::optional<QSizeF> natural_;
    double scale_ = 1;
    QPointF offset_;
    double drag_ = 0;
    std::optional<QPointF> pressAt_;
    QPointF lastAt_;
    bool panning_ = false, dragging_ = false;
};

ViewerPage* makeViewerPage(MediaViewer* viewer, int index, const MediaViewerItem& item,
                           std::optional<std::chrono::milliseconds> start);

}  // namespace talemo::media_ui
