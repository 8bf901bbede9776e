#include "features/notice/platform_notice.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "core/net/gateway/gateway_feature.h"
#include "core/net/ops/notification_ops.h"
#include "core/state/microtask.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/bootstrap/bootstrap_controller.h"

namespace talemo::notice {

namespace {

// The dotted parts of a version as unsigned numbers; a part that is not a decimal integer is 0, one too
// large for 64 bits is the largest value.
std::vector<std::uint64_t> partsOf(const QString& version) {
    QString kept = version;
    const qsizetype cut = [&] {
        const qsizetype dash = kept.indexOf(QLatin1Char('-'));
        const qsizetype plus = kept.indexOf(QLatin1Char('+'));
        if (dash < 0) return plus;
        if (plus < 0) return dash;
        return std::min(dash, plus);
    }();
    if (cut >= 0) kept.truncate(cut);
    std::vector<std::uint64_t> out;
    for (const QString& part : kept.split(QLatin1Char('.'))) {
        std::uint64_t value = 0;
        bool digits = !part.isEmpty();
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                digits = false;
                break;
            }
            const auto d = static_cast<std::uint64_t>(c.unicode() - u'0');
            constexpr auto most = std::numeric_limits<std::uint64_t>::max();
            value = value > (most - d) / 10 ? most : value * 10 + d;
        }
        out.push_back(digits ? value : 0);
    }
    return out;
}

}  // namespace

bool versionBelow(const QString& current, const QString& required) {
    const auto a = partsOf(current);
    const auto b = partsOf(required);
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const std::uint64_t x = i < a.size() ? a[i] : 0;
        const std::uint64_t y = i < b.size() ? b[i] : 0;
        if (x != y) return x < y;
    }
    return false;
}

bool Announcement::liveAt(std::int64_t nowMs) const {
    return !until || nowMs < until->millisecondsSinceEpoch();
}

PlatformNotice PlatformNotice::fromJson(const Json& json) {
    PlatformNotice notice;
    if (!json.is_object()) return notice;
    if (const auto min = json.find("minVersion"); min != json.end() && min->is_object()) {
        for (const auto& [key, value] : min->items()) {
            if (key == "force") {
                notice.force = value.is_boolean() && value.get<bool>();
            } else if (value.is_string()) {
                notice.minVersion[QString::fromStdString(key)] =
                    QString::fromStdString(value.get<std::string>());
            }
        }
    }
    if (const auto a = json.find("announcement"); a != json.end() && a->is_object()) {
        const auto text = a->find("text");
        if (text != a->end() && text->is_string()) {
            Announcement out;
            out.text = QString::fromStdString(text->get<std::string>());
            const auto kind = a->find("kind");
            out.maintenance =
                kind != a->end() && kind->is_string() && kind->get<std::string>() == "maintenance";
            if (const auto until = a->find("until"); until != a->end() && until->is_string())
                out.until = json::Instant::tryParse(QString::fromStdString(until->get<std::string>()));
            notice.announcement = std::move(out);
        }
    }
    if (const auto r = json.find("reconnect"); r != json.end())
        notice.reconnect = shell::ReconnectCurtainConfig::fromPayload(*r);
    return notice;
}

std::optional<QString> PlatformNotice::requiredFor(const QString& runningVersion,
                                                   const QString& system) const {
    const auto found = minVersion.find(system);
    if (found == minVersion.end() || found->second.isEmpty()) return std::nullopt;
    if (!versionBelow(runningVersion, found->second)) return std::nullopt;
    return found->second;
}

PlatformNoticeController::PlatformNoticeController()
    : gateway_(std::make_unique<net::GatewayFeature>(QStringLiteral("platformNotice"))) {}

PlatformNoticeController::~PlatformNoticeController() = default;

PlatformNotice PlatformNoticeController::build() {
    gateway_->attach(ref());
    gateway_->on("platform:notice", [this](const Json& payload) {
        if (!payload.is_object()) return;
        ++pushes_;
        apply(PlatformNotice::fromJson(payload));
    });
    const auto due = [](const bootstrap::BootstrapState& s) {
        return s.phase == bootstrap::BootstrapPhase::ready || s.phase == bootstrap::BootstrapPhase::fallback;
    };
    // Once per handshake: a new epoch or a new phase that is ready or fallback.
    ref().listen(
        bootstrap::bootstrapControllerProvider,
        [this, due](const bootstrap::BootstrapState* previous, const bootstrap::BootstrapState& next) {
            if (!due(next)) return;
            if (previous && previous->epoch == next.epoch && previous->phase == next.phase) return;
            const state::Owner owner(aliveToken());
            state::spawnFor(owner)(fetch(), QStringLiteral("platformNotice fetch"));
        });
    if (due(ref().read(bootstrap::bootstrapControllerProvider))) {
        auto alive = aliveToken();
        state::scheduleMicrotask([this, alive] {
            if (alive) {
                const state::Owner owner(aliveToken());
                state::spawnFor(owner)(fetch(), QStringLiteral("platformNotice fetch"));
            }
        });
    }
    return {};
}

QCoro::Task<> PlatformNoticeController::fetch() {
    try {
        const auto ops = ref().read(net::notificationOpsProvider);
        const int pushesBefore = pushes_;
        auto asking = state::owned(aliveToken(), ops.platformNotice());
        const Json answer = co_await asking;
        if (!answer.is_object()) co_return;
        // A notice pushed while the answer was on its way is the newer one.
        if (pushes_ != pushesBefore) co_return;
        apply(PlatformNotice::fromJson(answer));
    } catch (...) {
        // A lost or refused answer keeps the notice shown; nothing to tell.
    }
}

void PlatformNoticeController::apply(PlatformNotice notice) {
    if (!mounted()) return;
    auto reconnect = notice.reconnect;
    setState(std::move(notice));
    ref().read(shell::reconnectCurtainSettingsProvider.notifier()).heard(std::move(reconnect));
}

const state::NotifierProvider<PlatformNoticeController> platformNoticeProvider("platformNoticeProvider");

}  // namespace talemo::notice
