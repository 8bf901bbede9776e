// The capture sources of an X11 display: screens from QScreen, windows from the window manager's
// _NET_CLIENT_LIST with their _NET_WM_NAME (or WM_NAME) titles, thumbnails grabbed and scaled on a worker.
// Compiled on its own: Xlib's headers define macros that clash with Qt and our names.

#include "features/calls/share/screen_share_source_catalog.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <functional>
#include <memory>
#include <mutex>

// Last: Xlib defines macros (None, Bool, Status) that Qt's and our headers must not see.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace talemo::calls {

namespace {

// Nothing of a failed request (a window that went away, one not shown) ends the process: the request
// answers nothing instead.
int ignoreXError(Display*, XErrorEvent*) {
    return 0;
}

// The catalog's own display connection, used by one listing at a time on a worker.
struct X11Lister {
    Display* display = nullptr;
    std::mutex mutex;
    ~X11Lister() {
        if (display) XCloseDisplay(display);
    }

    // The pixels of `area` of a drawable, scaled smoothly to fit `size`; none when it cannot be read.
    QImage grab(Drawable drawable, const QRect& area, QSize size) {
        if (area.isEmpty()) return {};
        XImage* image = XGetImage(display, drawable, area.x(), area.y(), unsigned(area.width()),
                                  unsigned(area.height()), AllPlanes, ZPixmap);
        if (!image) return {};
        QImage pixels;
        if (image->bits_per_pixel == 32)
            pixels = QImage(reinterpret_cast<const uchar*>(image->data), image->width, image->height,
                            image->bytes_per_line, QImage::Format_RGB32)
                         .scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        XDestroyImage(image);
        return pixels;
    }

    QImage grabWindow(Window w, QSize size) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, w, &attributes) || attributes.map_state != IsViewable) return {};
        return grab(w, QRect(0, 0, attributes.width, attributes.height), size);
    }

    // The window manager's client list; on a display without one, the mapped children of the root.
    std::vector<Window> clientWindows() {
        const Window root = DefaultRootWindow(display);
        std::vector<Window> windows;
        const Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", True);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (clientList != 0 &&
            XGetWindowProperty(display, root, clientList, 0, 4096, False, XA_WINDOW, &type, &format, &count,
                               &after, &data) == Success &&
            data) {
            const Window* list = reinterpret_cast<const Window*>(data);
            windows.assign(list, list + count);
            XFree(data);
            return windows;
        }
        Window rootOut = 0, parent = 0;
        Window* children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(display, root, &rootOut, &parent, &children, &n)) return windows;
        for (unsigned int i = 0; i < n; ++i) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, children[i], &attributes) &&
                attributes.map_state == IsViewable && !attributes.override_redirect) {
                windows.push_back(children[i]);
            }
        }
        if (children) XFree(children);
        return windows;
    }

    QString titleOf(Window w) {
        const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after,
                               &data) == Success &&
            data) {
            const QString name =
                QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count));
            XFree(data);
            if (!name.isEmpty()) return name;
        }
        char* legacy = nullptr;
        if (XFetchName(display, w, &legacy) && legacy) {
            const QString name = QString::fromLocal8Bit(legacy);
            XFree(legacy);
            return name;
        }
        return {};
    }
};

// A screen as the UI thread knows it: its id, name and area of the root window in device pixels.
struct ScreenArea {
    QString id, name;
    QRect area;
};

class X11SourceCatalog final : public ScreenShareSourceCatalog {
public:
    X11SourceCatalog() : lister_(std::make_shared<X11Lister>()) {
        XSetErrorHandler(&ignoreXError);
        lister_->display = XOpenDisplay(nullptr);
    }
    bool listsSources() const override { return true; }

protected:
    std::vector<CaptureSource> listNow(QSize size) override { return listOnWorker(size)(); }

    // The screens are read here; the grabs, their scaling and the window list run on the worker, over the
    // catalog's own display connection.
    std::function<std::vector<CaptureSource>()> listOnWorker(QSize size) override {
        std::vector<ScreenArea> screens;
        const QList<QScreen*> all = QGuiApplication::screens();
        for (int i = 0; i < all.size(); ++i) {
            QScreen* s = all[i];
            const qreal dpr = s->devicePixelRatio();
            const QRect g = s->geometry();
            screens.push_back({QStringLiteral("screen:") + QString::number(i),
                               s->name().isEmpty() ? QStringLiteral("Screen %1").arg(i + 1) : s->name(),
                               QRect(QPoint(int(g.x() * dpr), int(g.y() * dpr)),
                                     QSize(int(g.width() * dpr), int(g.height() * dpr)))});
        }
        return [lister = lister_, screens = std::move(screens), size] {
            std::vector<CaptureSource> out;
            std::lock_guard lock(lister->mutex);
            Display* display = lister->display;
            for (const ScreenArea& s : screens)
                out.push_back({s.id, s.name, QStringLiteral("screen"),
                               display ? lister->grab(DefaultRootWindow(display), s.area, size) : QImage()});
            if (!display) return out;
            for (Window w : lister->clientWindows()) {
                const QString title = lister->titleOf(w);
                if (title.isEmpty()) continue;
                out.push_back({QStringLiteral("window:") + QString::number(static_cast<qulonglong>(w)), title,
                               QStringLiteral("window"), lister->grabWindow(w, size)});
            }
            return out;
        };
    }

private:
    std::shared_ptr<X11Lister> lister_;
};

class NoSourceCatalog final : public ScreenShareSourceCatalog {
public:
    bool listsSources() const override { return false; }

protected:
    std::vector<CaptureSource> listNow(QSize) override { return {}; }
};

}  // namespace

std::shared_ptr<ScreenShareSourceCatalog> makePlatformSourceCatalog() {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) return std::make_shared<X11SourceCatalog>();
    return std::make_shared<NoSourceCatalog>();
}

}  // namespace talemo::calls
