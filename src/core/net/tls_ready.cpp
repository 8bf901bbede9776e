#include "core/net/tls_ready.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <atomic>

#include "core/state/named_pool.h"

namespace talemo::net {

void readyTlsInBackground() {
    static std::atomic<bool> started{false};
    if (started.exchange(true)) return;
    state::workerPool().start([] {
        if (!QSslSocket::supportsSsl()) return;
        (void)QSslConfiguration::defaultConfiguration();
    });
}

}  // namespace talemo::net
