#include "features/control/control_controller.h"

#include <nlohmann/json.hpp>

#include "core/contracts/control/control_run.gen.h"
#include "core/contracts/server.gen.h"
#include "features/control/errors/control_error_text.h"

namespace talemo::control {

struct ControlController::Private {
    std::map<QString, std::unique_ptr<ControlFeed>> feeds;
    std::map<QString, int> feedHolds;
    std::uint64_t clientSeq = 0;
};

ControlController::ControlController() : d_(std::make_unique<Private>()) {}
ControlController::~ControlController() = default;

ControlState ControlController::build() {
    return {};
}

const ControlFeed* ControlController::feed(const QString& channelId) const {
    const auto it = d_->feeds.find(channelId);
    return it == d_->feeds.end() ? nullptr : it->second.get();
}

std::vector<contracts::ControlFeedLine> ControlController::feedOf(const QString& channelId) const {
    const ControlFeed* f = feed(channelId);
    return f ? f->lines() : std::vector<contracts::ControlFeedLine>{};
}

bool ControlController::feedHeld(const QString& channelId) const {
    const auto it = d_->feedHolds.find(channelId);
    return it != d_->feedHolds.end() && it->second > 0;
}

QCoro::Task<> ControlController::load(QString channelId) {
    (void)channelId;
    co_return;
}
void ControlController::forget(const QString& channelId) {
    (void)channelId;
}
void ControlController::holdFeed(const QString& channelId) {
    ++d_->feedHolds[channelId];
}
void ControlController::releaseFeed(const QString& channelId) {
    (void)channelId;
}
QCoro::Task<> ControlController::send(QString channelId, QString kind, QString text) {
    (void)channelId;
    (void)kind;
    (void)text;
    co_return;
}
QString ControlController::nextClientId() {
    return QStringLiteral("ctl-0-") + QString::number(d_->clientSeq++);
}
QCoro::Task<contracts::ControlConnectionPayload> ControlController::setConnection(
    QString channelId, QString kind, std::int64_t port, net::ControlConnectionSettings settings) {
    (void)channelId;
    (void)port;
    (void)settings;
    co_return contracts::ControlConnectionPayload{.kind = kind};
}
QCoro::Task<> ControlController::removeConnection(QString channelId, QString kind) {
    (void)channelId;
    (void)kind;
    co_return;
}
QCoro::Task<contracts::ControlTestResult> ControlController::test(QString channelId, QString kind) {
    (void)channelId;
    (void)kind;
    co_return contracts::ControlTestResult{};
}
QCoro::Task<> ControlController::setBlock(QString serverId, QStringList channelIds,
                                          std::optional<QString> block) {
    (void)serverId;
    (void)channelIds;
    (void)block;
    co_return;
}
QCoro::Task<std::vector<contracts::ControlQuickCommand>> ControlController::setQuickCommands(
    QString channelId, std::vector<contracts::ControlQuickCommand> commands) {
    (void)channelId;
    co_return commands;
}
QCoro::Task<> ControlController::rename(QString channelId, QString name) {
    (void)channelId;
    (void)name;
    co_return;
}
QCoro::Task<contracts::ChannelPayload> ControlController::duplicate(
    QString channelId, std::optional<QString> block, std::optional<QString> categoryId, bool omitBlock,
    QString name, bool withAccess, bool withConnections, bool withScenarios) {
    (void)block;
    (void)categoryId;
    (void)omitBlock;
    (void)withAccess;
    (void)withConnections;
    (void)withScenarios;
    co_return contracts::ChannelPayload{.id = channelId, .name = name};
}

QString ControlController::errorCode(const std::exception_ptr& failure) {
    return controlErrorCode(failure);
}

const state::NotifierProvider<ControlController> controlControllerProvider("controlControllerProvider");

contracts::ControlConnectionPayload newerConnection(const contracts::ControlPayload* stored,
                                                    const contracts::ControlConnectionPayload& fetched) {
    (void)stored;
    return fetched;
}
bool isLater(const std::optional<QString>& first, const std::optional<QString>& second) {
    (void)first;
    (void)second;
    return false;
}
contracts::ControlPayload withStates(
    const contracts::ControlPayload& control, const std::vector<contracts::ControlConnectionState>& states,
    const std::optional<std::vector<contracts::ControlMachineState>>& machines) {
    (void)states;
    (void)machines;
    return control;
}
QString controlDotState(const contracts::ControlPayload& control) {
    (void)control;
    return QStringLiteral("off");
}

}  // namespace talemo::control
