// The capture sources of an X11 display: screens from QScreen, windows from the window manager's
// _NET_CLIENT_LIST with their _NET_WM_NAME (or WM_NAME) titles, thumbnails grabbed by the screen.
// Compiled on its own: Xlib's headers define macros that clash with Qt and our names.

#include "features/call_screens/share/screen_share_source_catalog.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

// Last: Xlib defines macros (None, Bool, Status) that Qt's and our headers must not see.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace talemo::call_screens {

namespace {

QImage thumbnailOf(QScreen* screen, WId window, QSize size, const QRect& area = {}) {
    if (!screen) return {};
    QPixmap grab = area.isNull()
                       ? screen->grabWindow(window)
                       : screen->grabWindow(window, area.x(), area.y(), area.width(), area.height());
    if (grab.isNull()) return {};
    return grab.toImage().scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

class X11SourceCatalog final : public ScreenShareSourceCatalog {
public:
    X11SourceCatalog() : display_(XOpenDisplay(nullptr)) {}
    ~X11SourceCatalog() override {
        if (display_) XCloseDisplay(display_);
    }
    bool listsSources() const override { return true; }

protected:
    std::vector<CaptureSource> listNow(QSize size) override {
        std::vector<CaptureSource> out;
        const QList<QScreen*> screens = QGuiApplication::screens();
        for (int i = 0; i < screens.size(); ++i) {
            QScreen* s = screens[i];
            out.push_back({QStringLiteral("screen:") + QString::number(i),
                           s->name().isEmpty() ? QStringLiteral("Screen %1").arg(i + 1) : s->name(),
                           QStringLiteral("screen"), thumbnailOf(s, 0, size, s->geometry())});
        }
        if (!display_) return out;
        const std::vector<Window> windows = clientWindows();
        QScreen* primary = QGuiApplication::primaryScreen();
        for (Window w : windows) {
            const QString title = titleOf(w);
            if (title.isEmpty()) continue;
            out.push_back({QStringLiteral("window:") + QString::number(static_cast<qulonglong>(w)), title,
                           QStringLiteral("window"), thumbnailOf(primary, static_cast<WId>(w), size)});
        }
        return out;
    }

private:
    // The window manager's client list; on a display without one, the mapped children of the root.
    std::vector<Window> clientWindows() {
        const Window root = DefaultRootWindow(display_);
        std::vector<Window> windows;
        const Atom clientList = XInternAtom(display_, "_NET_CLIENT_LIST", True);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (clientList != 0 &&
            XGetWindowProperty(display_, root, clientList, 0, 4096, False, XA_WINDOW, &type, &format, &count,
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
        if (!XQueryTree(display_, root, &rootOut, &parent, &children, &n)) return windows;
        for (unsigned int i = 0; i < n; ++i) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display_, children[i], &attributes) &&
                attributes.map_state == IsViewable && !attributes.override_redirect) {
                windows.push_back(children[i]);
            }
        }
        if (children) XFree(children);
        return windows;
    }

    QString titleOf(Window w) {
        const Atom netName = XInternAtom(display_, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after,
                               &data) == Success &&
            data) {
            const QString name =
                QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count));
            XFree(data);
            if (!name.isEmpty()) return name;
        }
        char* legacy = nullptr;
        if (XFetchName(display_, w, &legacy) && legacy) {
            const QString name = QString::fromLocal8Bit(legacy);
            XFree(legacy);
            return name;
        }
        return {};
    }

    Display* display_;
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

}  // namespace talemo::call_screens
