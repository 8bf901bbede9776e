#include "features/safes/safe_keyring.h"

namespace talemo::safes {

QCoro::Task<> SafeKeyring::adopt(QString, QByteArray) {
    co_return;
}

void SafeKeyring::forget(const QString&) {}

const state::Provider<std::shared_ptr<SafeKeyring>> safeKeyringProvider(
    "safeKeyringProvider", [](state::Ref&) { return std::make_shared<SafeKeyring>(); });

}  // namespace talemo::safes
