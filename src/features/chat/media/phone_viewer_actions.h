#pragma once

// What the phone viewer lets the user do with the shown attachment (`ViewerDeeds`), and the actions row of
// its bottom panel: reply, forward, save or share (open with another application for a sealed file) and
// react. The share button's glyph turns into a progress ring while a share has run for 150 ms.

#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "features/chat/media/media_metrics.h"
#include "features/chat/media/viewer_items.h"

namespace talemo::chat {

struct ViewerDeeds {
    bool reply = false;
    bool forward = false;
    bool share = false;
    bool sealed = false;
    bool react = false;
    bool inChat = false;
    bool copy = false;
    bool remove = false;  // delete an own message
    bool operator==(const ViewerDeeds&) const = default;
};

// The deeds of an item for the signed-in user `selfId` (none: nobody signed in).
ViewerDeeds viewerDeedsOf(const MediaViewerItem& item, const std::optional<QString>& selfId);

// The save-or-share glyph: the export icon, or a progress ring once a share has been busy for 150 ms.
class ViewerShareGlyph : public QWidget {
public:
    ViewerShareGlyph(int size, QWidget* parent);
    bool ringShown() const { return ring_ != nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow(bool busy);
    int size_;
    QTimer timer_;
    QWidget* ring_ = nullptr;
};

// The reply, forward and save-or-share buttons the deeds allow, at icon size 22, for the video bar in
// landscape (the caller gives them a parent).
std::vector<QWidget*> makeViewerBarActions(const QWidget* context, const ViewerDeeds& deeds,
                                           std::function<void()> onReply, std::function<void()> onForward,
                                           std::function<void(QRect globalRect)> onShare);

class ViewerActionsRow : public QWidget {
public:
    explicit ViewerActionsRow(QWidget* parent = nullptr);
    void setDeeds(const ViewerDeeds& deeds);
    void setReactOpen(bool open);
    std::function<void()> onReply;
    std::function<void()> onForward;
    std::function<void(QRect globalRect)> onShare;
    std::function<void()> onReact;
    QSize sizeHint() const override {
        return QSize(ViewerActionsMetrics::width, ViewerActionsMetrics::height);
    }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    ViewerDeeds deeds_;
    class RowButton* reply_ = nullptr;
    class RowButton* forward_ = nullptr;
    class RowButton* share_ = nullptr;
    class RowButton* react_ = nullptr;
};

}  // namespace talemo::chat
