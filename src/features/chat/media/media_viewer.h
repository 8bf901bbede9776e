#pragma once

// The desktop media viewer: the pages of a list of viewer items over the whole window, one at a time, with
// a header (author, file name, counter, save, open, menu and close), arrows and a strip of thumbnails for
// lists of more than one item, and the arrow keys to page; a page change slides the pages over 220 ms
// (a jump under reduced motion). Photo pages zoom with the wheel and pan while
// zoomed, a vertical drag pulls a picture away to close the viewer, and a click beside the picture closes
// it. Video pages play through the account's video handle.

#include <QPointer>
#include <QSizeF>
#include <QStringList>
#include <chrono>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "features/chat/media/viewer_items.h"
#include "shared/widgets/kit/layers.h"

namespace talemo::ui {
class Tween;
}

namespace talemo::chat {

class MediaPictures;
class ViewerButton;
class ViewerPage;

class MediaViewer : public ui::Layer {
    Q_OBJECT
public:
    MediaViewer(std::vector<MediaViewerItem> items, int index,
                std::optional<std::chrono::milliseconds> position = {});
    ~MediaViewer() override;

    // Shows the first page and the header; called once the viewer is in its window.
    void begin();
    int index() const { return index_; }
    int count() const { return int(items_.size()); }
    const MediaViewerItem& current() const { return items_.at(std::size_t(index_)); }
    // Pages by `step`, within the list: the pages slide over 220 ms through every page between (the index
    // follows the page nearest the middle), or jump under reduced motion.
    void go(int step);
    // Whether the pages are sliding to another page.
    bool sliding() const;
    // The drawn width of a page's picture in the pages area, when its size is known.
    std::optional<double> drawnWidth(int index, QSizeF area) const;
    QRect pagesArea() const;

    // Reports of the pages.
    void onDecoded(int index, QSizeF natural);
    void setZoomed(bool zoomed);
    void setDragProgress(double progress);
    void showMenuAt(QPoint globalPos);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build();
    ViewerPage* makePage(int index);
    void slideTo(int target);
    void onSlide(double progress);
    // Lays the pages out at the pager's position (in pages): the one or two in view exist, the others go.
    void placePages();
    void followMiddle();
    void keepNearPictures();
    void relayout();
    void refreshChrome();
    // The pictures of the current page and the pages beside it, as the viewer's pictures name them.
    QStringList nearPictureUrls(const MediaPictures& pictures, int around) const;

    std::vector<MediaViewerItem> items_;
    int index_ = 0;
    std::optional<std::chrono::milliseconds> position_;
    bool zoomed_ = false;
    double dragProgress_ = 0;
    std::map<int, QSizeF> decoded_;
    bool pressedOnBackdrop_ = false;
    bool begun_ = false;

    std::weak_ptr<MediaPictures> pictures_;  // whose whole pictures the viewer keeps
    QWidget* pager_ = nullptr;               // clips the pages to the pages area
    // The pages in view by index; the position runs through every page between two on a jump.
    std::map<int, QPointer<ViewerPage>> pages_;
    double pos_ = 0;
    double slideFrom_ = 0;
    int slideTarget_ = 0;
    std::unique_ptr<ui::Tween> slide_;
    QWidget* header_ = nullptr;
    class ViewerText* author_ = nullptr;
    class ViewerText* counter_ = nullptr;
    class LetterAvatar* avatar_ = nullptr;
    QWidget* backdrop_ = nullptr;
    ViewerButton* download_ = nullptr;
    ViewerButton* open_ = nullptr;
    ViewerButton* menu_ = nullptr;
    ViewerButton* close_ = nullptr;
    ViewerButton* prev_ = nullptr;
    ViewerButton* next_ = nullptr;
    QWidget* strip_ = nullptr;
    std::vector<ViewerButton*> thumbs_;
};

// Opens the viewer over the window of `from` at `index` (clamped into the list); nothing for an empty list.
// In the phone shell the phone viewer opens instead, and none is returned.
MediaViewer* showMediaViewer(QWidget* from, int index, std::vector<MediaViewerItem> items,
                             std::optional<std::chrono::milliseconds> position = {});

// Opens a person's avatar picture at `url` full size: one page, with the person as its author.
void showAvatarFullSize(QWidget* from, const QString& userId, const QString& username,
                        const QString& discriminator, const QString& shownName,
                        const std::optional<QString>& avatarId, const QString& url);

}  // namespace talemo::chat
