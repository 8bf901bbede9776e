#pragma once

// The service's platform-wide notice: an announcement (ordinary or maintenance, with an optional end), the
// least client version per operating system with an optional forced update, and the reconnect curtain's
// configuration. Fetched after every gateway handshake ("platform:notice:get") and replaced whole by every
// pushed "platform:notice".

#include <QCoroTask>
#include <QString>
#include <map>
#include <memory>
#include <optional>

#include "core/json/instant.h"
#include "core/json/json_fwd.h"
#include "core/state/notifier.h"
#include "features/shell/chrome/reconnect_curtain.h"

namespace talemo::net {
class GatewayFeature;
}

namespace talemo::notice {

struct Announcement {
    bool maintenance = false;
    QString text;  // as sent
    std::optional<json::Instant> until;

    // Whether it is still to be shown at `now` (milliseconds since the epoch).
    bool liveAt(std::int64_t nowMs) const;
    bool operator==(const Announcement&) const = default;
};

struct PlatformNotice {
    std::optional<Announcement> announcement;
    std::map<QString, QString> minVersion;  // operating system name -> least version
    bool force = false;
    std::optional<shell::ReconnectCurtainConfig> reconnect;

    // Reads the wire object; a malformed part reads as absent, never as a failure.
    static PlatformNotice fromJson(const Json& json);
    // The version this client must reach under `system` ("linux" here), or none: only a non-empty least
    // version above the running one counts.
    std::optional<QString> requiredFor(const QString& runningVersion,
                                       const QString& system = QStringLiteral("linux")) const;
    bool operator==(const PlatformNotice&) const = default;
};

// Whether `current` is below `required`: pre-release and build parts ("-…", "+…") ignored, dotted parts
// compared as decimal integers (a part that is not one counts 0, so does a missing one, a huge one
// saturates).
bool versionBelow(const QString& current, const QString& required);

class PlatformNoticeController : public state::Notifier<PlatformNotice> {
public:
    PlatformNoticeController();
    ~PlatformNoticeController() override;
    PlatformNotice build() override;

private:
    QCoro::Task<> fetch();
    void apply(PlatformNotice notice);

    std::unique_ptr<net::GatewayFeature> gateway_;
    // Notices pushed so far: an answer to a fetch that started before the last push is older than it.
    int pushes_ = 0;
};
extern const state::NotifierProvider<PlatformNoticeController> platformNoticeProvider;

}  // namespace talemo::notice
