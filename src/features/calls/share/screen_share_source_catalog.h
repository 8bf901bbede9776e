#pragma once

// The sources the share picker offers: every screen and every top-level window, each with a thumbnail.
// A catalog lists them once and, on each refresh, lists again and tells what changed by comparing the two
// listings (sources added, removed, renamed, new thumbnails). On X11 the screens come from QScreen and
// the windows from the window manager's client list with their titles; where the platform cannot list
// (Wayland, offscreen), the catalog lists nothing and the desktop portal chooses instead.

#include <QCoroTask>
#include <QImage>
#include <QSize>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/state/provider.h"

namespace talemo::calls {

struct CaptureSource {
    QString id;    // "screen:<n>" or "window:<decimal XID>"
    QString name;  // the screen's name or the window's title
    QString type;  // "screen" or "window"
    QImage thumbnail;
};
using CaptureSourcePtr = std::shared_ptr<const CaptureSource>;

class ScreenShareSourceCatalog {
public:
    enum class Change { added, removed, renamed, thumbnail };
    using Listener = std::function<void(Change, const CaptureSourcePtr&)>;

    virtual ~ScreenShareSourceCatalog() { *alive_ = false; }
    // Whether this platform lists sources at all; when not, a share without a source id is chosen by the
    // platform's own picker.
    virtual bool listsSources() const = 0;
    // Whether the platform has a picker of its own (a desktop portal) for a share without a source id;
    // this build has none, so a desktop without listing offers nothing to share.
    virtual bool offersPlatformPicker() const { return false; }
    // Every screen and window with thumbnails fitting `thumbnail`; fails when the platform returns nothing.
    QCoro::Task<std::vector<CaptureSourcePtr>> list(QSize thumbnail);
    // Lists again and tells the listeners what changed since the last listing; false when listing failed
    // or a listing is already under way.
    QCoro::Task<bool> refresh();
    // Until the returned function is called.
    std::function<void()> subscribe(Listener listener);

protected:
    // One listing, made on the UI thread (a catalog that lists nothing; a test's).
    virtual std::vector<CaptureSource> listNow(QSize thumbnail) = 0;
    // A listing that may wait (grabs, smooth scaling): whatever it needs of the UI thread is taken now and
    // the returned job runs on a worker. None (the default): listNow on the UI thread.
    virtual std::function<std::vector<CaptureSource>()> listOnWorker(QSize thumbnail) {
        static_cast<void>(thumbnail);
        return nullptr;
    }

private:
    QCoro::Task<std::vector<CaptureSource>> listing(QSize thumbnail);

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool listing_ = false;
    std::vector<CaptureSourcePtr> last_;
    QSize thumbnail_{320, 180};
    std::map<int, Listener> listeners_;
    int nextListener_ = 0;
};

// The X11 catalog of this display (nothing listed elsewhere).
std::shared_ptr<ScreenShareSourceCatalog> makePlatformSourceCatalog();

extern const state::Provider<std::shared_ptr<ScreenShareSourceCatalog>> screenShareSourceCatalogProvider;

}  // namespace talemo::calls
