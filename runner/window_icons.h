#pragma once

#include <QIcon>
#include <QImage>

namespace talemo::runner {

// The window icon as the host draws it: the application's (or the scheme's) icon with the unread badge in
// its lower right corner, painted with QPainter at each size a window manager may ask for.
class WindowIcons {
public:
    // The unread badge alone, on a transparent square of `size` pixels: a red disc with the count (1 to 9,
    // "9+" above) in bold white, or with a white dot when the count is 0 and `dot` is set.
    static QImage badge(int count, bool dot, int size);
    // `base` at `size` pixels with `badge` over its lower right corner (none: the base alone).
    static QImage compose(const QIcon& base, int count, bool dot, int size);

    // The icon of every window from now on: the last scheme icon (or the one the application set), with the
    // current badge.
    void setBase(const QIcon& base);
    void setBadge(int count, bool dot);
    QIcon current() const;

private:
    void apply() const;

    QIcon base_;
    int count_ = 0;
    bool dot_ = false;
};

}  // namespace talemo::runner
