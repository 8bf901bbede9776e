#include "outside_names.h"

#include <QMutex>
#include <QMutexLocker>
#include <memory>

#include "core/media/fetch/outside_fetch.h"

namespace talemo::test {

namespace {

QMutex& askedLock() {
    static QMutex lock;
    return lock;
}

QStringList& asked() {
    static QStringList names;
    return names;
}

QCoro::Task<QList<QHostAddress>> refuse(QString host) {
    {
        QMutexLocker locker(&askedLock());
        asked() << host;
    }
    co_return QList<QHostAddress>{};
}

}  // namespace

void refuseOutsideNames() {
    static std::unique_ptr<media::ScopedOutsideFetchRules> rules;
    if (rules) return;
    rules = std::make_unique<media::ScopedOutsideFetchRules>(media::OutsideFetchRules{&refuse, {}});
}

QStringList outsideNamesAsked() {
    QMutexLocker locker(&askedLock());
    return asked();
}

}  // namespace talemo::test
