#pragma once

// The pages of the desktop media viewer: a photo page (wheel zoom around the pointer up to 5×, panning
// while zoomed, a vertical drag of 120 that closes, a click beside the picture that closes; in the phone
// shell a double tap zooms 2.5× around the tapped point, or back, over 200 ms, and a long press opens the
// menu where it is held) and a video page.

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

#include "core/i18n/translator.h"
#include "features/chat/media/viewer_items.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::ui {
class Tween;
}

class QPainter;

namespace talemo::chat {

class MediaPictures;
struct MediaPicture;
class MediaViewer;

// A text of the viewers by key, in the language of the widget's window (the key itself where the window
// has no translations).
QString viewerText(const QWidget* widget, const char* key, const i18n::TrArgs& args = {});
// An author's avatar as the viewers draw it: the picture at `setPicture`'s address once it has loaded, else
// the first letter of the name on a colour of the id.
class LetterAvatar : public QWidget {
public:
    LetterAvatar(int pixelSize, QWidget* parent);
    void setAuthor(const QString& name, const QString& id);
    void setPicture(QString url);
    const QString& picture() const { return url_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int pixelSize_;
    QString name_, id_, url_;
};

// The address of an author's avatar on the account's REST endpoint, or empty.
QString avatarUrlOf(const QWidget* widget, const std::optional<QString>& avatarId);
// The name the viewers show for an author: the user's own nickname for that person, else the display name,
// else the username.
QString viewerAuthorName(const contracts::MessageAuthor& author);

// A point and a rectangle as the viewer's log lines write them ("none" for no rectangle).
QString pointText(QPointF p);
QString rectText(const std::optional<QRectF>& r);

// The account's attachment pictures of the widget's window, or none.
std::shared_ptr<MediaPictures> pagePictures(const QWidget* widget);

class ViewerPage : public QWidget {
public:
    ViewerPage(MediaViewer* viewer, int index, MediaViewerItem item);
    int index() const { return index_; }
    // Whether the page is the viewer's current one (a video plays only there).
    virtual void setActive(bool active) { active_ = active; }
    bool active() const { return active_; }

protected:
    MediaViewer* viewer() const;
    bool active_ = false;
    QPointer<MediaViewer> viewer_;
    int index_;
    MediaViewerItem item_;
};

// The photo page's zoom and pan, readable by tests.
class PhotoPage : public ViewerPage {
public:
    PhotoPage(MediaViewer* viewer, int index, MediaViewerItem item);
    ~PhotoPage() override;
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
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString url() const;
    void setZoom(QPointF offset, double scale);
    void onTap(QPointF at);
    void onDoubleTap(QPointF at);
    void animateTo(QPointF offset, double scale);
    void paintShadow(QPainter& p, const QRectF& drawn, const ui::RingShadow& shadow);
    // The whole picture of a sealed attachment, opened on this device while its safe is open.
    MediaPicture sealedPicture();

    std::optional<QSizeF> natural_;
    QWidget* unreadable_ = nullptr;  // a sealed picture's plate, shown while it does not open
    double scale_ = 1;
    QPointF offset_;
    double drag_ = 0;
    std::optional<QPointF> pressAt_;
    QPointF lastAt_;
    bool panning_ = false, dragging_ = false;
    // The zoom animation runs from one zoom to another; in the phone shell a tap waits for the double tap.
    std::unique_ptr<ui::Tween> zoomAnim_;
    QPointF fromOffset_, toOffset_;
    double fromScale_ = 1, toScale_ = 1;
    QTimer tapTimer_;
    QPointF tapAt_;
    // In the phone shell a press held still opens the menu there.
    QTimer holdTimer_;
    QPointF holdGlobal_;
    bool held_ = false;
};

ViewerPage* makeViewerPage(MediaViewer* viewer, int index, const MediaViewerItem& item,
                           std::optional<std::chrono::milliseconds> start);

}  // namespace talemo::chat
