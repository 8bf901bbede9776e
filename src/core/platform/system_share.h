#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/platform/broadcast.h"
#include "core/state/plug.h"
#include "core/state/provider.h"

namespace talemo::platform {

// What to share: a text, files, or both.
struct ShareParameters {
    QString text;
    QStringList files;
    QString subject;
};

// Hands text or files to the system's share facility, one share at a time: a share asked for while
// another runs is dropped (false). The busy flag is released when the share ends, or after 60 s when it
// never does; a late release of an old share leaves a newer one's flag alone. This desktop has no share
// sheet: the default share function puts the text, or the files' URLs, on the clipboard.
class SystemShare {
public:
    using ShareFunction = std::function<QCoro::Task<>(ShareParameters)>;

    // `holdLimit`: how long a share that never ends keeps the flag (60 s).
    explicit SystemShare(ShareFunction share = {}, std::chrono::milliseconds holdLimit = kHoldLimit);

    bool busy() const { return busy_; }
    Broadcast<bool>& busyChanges() { return busyChanges_; }

    // Runs `action` as one share; false when another share is running.
    QCoro::Task<bool> run(std::function<QCoro::Task<>()> action);
    // run of: build the parameters and, when there are any, share them.
    QCoro::Task<bool> share(std::function<std::optional<ShareParameters>()> build);
    // run of an action that opens another application: the share stays busy while the user is there
    // (the application goes inactive within 2 s and comes back within 60 s).
    QCoro::Task<bool> runOver(std::function<QCoro::Task<>()> action);

    static constexpr std::chrono::milliseconds kHoldLimit{60000};
    static constexpr std::chrono::milliseconds kLeaveWait{2000};

private:
    void setBusy(bool value);
    void release(std::uint64_t generation);

    ShareFunction share_;
    std::chrono::milliseconds holdLimit_;
    bool busy_ = false;
    std::uint64_t generation_ = 0;
    Broadcast<bool> busyChanges_;
    std::shared_ptr<const char> alive_ = std::make_shared<const char>(0);
};

// One SystemShare per container.
extern const state::Provider<std::shared_ptr<SystemShare>> systemShareProvider;

// Shows a folder in the desktop's file manager; a failure to start it is ignored.
void openFolder(const QString& path);
// openFolder of the file's parent folder (the file itself is not selected).
void openContainingFolder(const QString& filePath);
// How folders are opened (tests replace it); none: the desktop's handler of file URLs.
extern state::Plug<void(const QUrl& url)> folderOpener;

}  // namespace talemo::platform
