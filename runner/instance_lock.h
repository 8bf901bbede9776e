#pragma once

#include <QString>
#include <optional>

namespace talemo::runner {

// The lock and the listening socket of one running instance per profile (see SingleInstance). Taken by
// the program before anything else starts: plain system calls, no event loop and no networking library.
// The first start of a profile holds an exclusive lock on "<folder>/<name>.lock" and listens on the socket
// "<folder>/<name>"; a later start finds the lock taken.
class InstanceLock {
public:
    // "talemo-single-instance", or "talemo-single-instance-<profile>" for a profile (already validated).
    static QString instanceName(const std::optional<QString>& profile);
    // The folder of the lock and the socket: $XDG_RUNTIME_DIR, else a "talemo-<uid>" folder in the temporary
    // folder, else "talemo/run" in the user's cache folder ($XDG_CACHE_HOME or ~/.cache); the first of them
    // that is a real folder of this user that nobody else may enter (made with mode 0700 when missing). A
    // folder that another user could reach is never used: whoever holds the lock there would receive every
    // start's command line. None when no candidate passes.
    static std::optional<QString> defaultFolder();

    // Tries to take the lock of `name` in `folder`; listens on its socket when it could.
    InstanceLock(QString name, QString folder);
    ~InstanceLock();
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&&) = delete;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    bool isFirst() const { return first_; }
    const QString& name() const { return name_; }
    const QString& folder() const { return folder_; }
    QString socketPath() const;
    // The listening socket (-1 when none); the caller that takes it closes it.
    int takeListener();

private:
    QString name_;
    QString folder_;
    bool first_ = false;
    int lockFd_ = -1;
    int listenFd_ = -1;
};

}  // namespace talemo::runner
