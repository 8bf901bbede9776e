#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "instance_lock.h"

class QLocalServer;

namespace talemo::runner {

// One running instance per profile. The first start of a profile holds an exclusive lock on a file and
// listens on a local socket, both named from the profile; a later start of the same profile finds the lock
// taken, hands its command line to the running instance over the socket and ends. The socket listens from the
// moment the lock is taken, so a hand-over that arrives while the first instance is still starting waits in
// the socket's queue and is answered once serving begins. Different profiles use different names and never
// reach each other.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The names and the folder as InstanceLock gives them.
    static QString instanceName(const std::optional<QString>& profile) {
        return InstanceLock::instanceName(profile);
    }
    static std::optional<QString> defaultFolder() { return InstanceLock::defaultFolder(); }

    // Tries to become the first instance of `name` with its lock and socket in `folder`. No event loop is
    // needed yet.
    SingleInstance(QString name, QString folder);
    // The instance of a lock the program took before anything else (kept as long as this lives).
    explicit SingleInstance(InstanceLock lock);
    ~SingleInstance() override;

    bool isFirst() const { return lock_.isFirst(); }
    QString socketPath() const { return lock_.socketPath(); }

    // Second instance: sends `arguments` to the running instance and waits for its receipt. The running
    // instance may still be starting; it is given up to `timeoutMs`. True when the receipt came.
    bool forward(const QStringList& arguments, int timeoutMs = 10000);

    // First instance, once the application object exists: answers the waiting and all later hand-overs.
    void startServing();

    // Each hand-over's arguments, in arrival order. Those that arrived before a receiver was set are kept and
    // given to it at once.
    void setReceiver(std::function<void(const QStringList&)> receiver);

private:
    void acceptPending();
    void deliver(const QStringList& arguments);

    InstanceLock lock_;
    int listenFd_ = -1;
    QLocalServer* server_ = nullptr;
    std::function<void(const QStringList&)> receiver_;
    std::vector<QStringList> queued_;
};

// The framing of one hand-over: a 32-bit big-endian length, then the arguments as a QDataStream QStringList.
QByteArray encodeHandOver(const QStringList& arguments);
// The arguments of a complete frame in `buffer` (consumed), none while incomplete; throws std::runtime_error
// for a frame that is too long or unreadable.
std::optional<QStringList> decodeHandOver(QByteArray& buffer);

}  // namespace talemo::runner
