#pragma once

// The media cache as a map of the files it holds, for tests and benchmarks to fill and read back.

#include <QHash>

#include "core/media/media_cache.h"

namespace talemo::test {

class MemoryMediaCache : public media::MediaCache {
public:
    QHash<QString, QByteArray> files;
    QCoro::Task<std::optional<QByteArray>> get(QString key) override {
        const auto it = files.constFind(key);
        if (it == files.constEnd()) co_return std::nullopt;
        co_return *it;
    }
    QCoro::Task<> put(QString key, QByteArray bytes) override {
        files.insert(key, bytes);
        co_return;
    }
    QCoro::Task<> clear() override {
        files.clear();
        co_return;
    }
    QCoro::Task<media::MediaCacheStats> stats() override { co_return media::MediaCacheStats{}; }
};

}  // namespace talemo::test
