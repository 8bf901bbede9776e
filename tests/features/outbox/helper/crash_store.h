#pragma once

// The file store the kill test's helper writes and the test reads: one folder, one fixed key.

#include <memory>

#include "core/platform/data_protection.h"
#include "features/conversations/outbox/outbox_store.h"

namespace talemo::test {

inline std::shared_ptr<conversations::FileOutboxStore> crashTestStore(const QString& dir) {
    conversations::FileOutboxStore::Options o;
    o.folder = dir + QStringLiteral("/outbox/main");
    o.gateway = QStringLiteral("http://gw.test");
    o.protection = []() -> QCoro::Task<std::shared_ptr<const platform::DataProtection>> {
        co_return platform::DataProtection::withKey(QByteArray(platform::DataProtection::keyBytes, 'q'));
    };
    return std::make_shared<conversations::FileOutboxStore>(o);
}

}  // namespace talemo::test
