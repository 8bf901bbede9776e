#pragma once

#include <memory>

#include "features/update/updater_service.h"

class QNetworkAccessManager;

namespace talemo::update {

// The feed over HTTP(S): GETs with "Cache-Control: no-cache" that fail after 20 s (or the limit given), and
// downloads streamed into their file (never held whole in memory). Other schemes are refused; a redirect may
// not leave the origin (scheme, host and port) of the address asked. A GET keeps at most one byte more than a
// manifest may hold and ends the reply there.
class NetworkUpdateFeed final : public UpdateFeedPort {
public:
    explicit NetworkUpdateFeed(int getTimeoutMs = 20'000);
    ~NetworkUpdateFeed() override;
    QCoro::Task<Answer> get(QString url) override;
    QCoro::Task<> download(QString url, QString path, std::function<void(qint64, qint64)> progress) override;

private:
    std::unique_ptr<QNetworkAccessManager> network_;
    int getTimeoutMs_;
};

}  // namespace talemo::update
