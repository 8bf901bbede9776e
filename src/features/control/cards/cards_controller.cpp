#include "features/control/cards/cards_controller.h"

#include <nlohmann/json.hpp>

#include "core/contracts/control/control.gen.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/net_providers.h"
#include "core/net/ops/control_card_ops.h"
#include "core/net/ops/control_ops.h"
#include "core/permissions/permissions.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/single_flight.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/control/control_controller.h"
#include "features/servers/servers_controller.h"
#include "features/view/view_controller.h"
#include "shared/error_texts/control_error_text.h"

namespace talemo::control {

using namespace std::chrono_literals;

namespace {

const logging::Logger& log() {
    return logging::AppLogger::root();
}

std::optional<QString> textAt(const Json& payload, const char* key) {
    if (!payload.is_object()) return std::nullopt;
    const auto it = payload.find(key);
    if (it == payload.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

constexpr auto kWatchEvery = 25s;
constexpr auto kPressKept = 180s;
constexpr auto kOutcomeKept = 4s;
constexpr auto kEarlyKept = 30s;
constexpr auto kPressableEvery = 10s;
constexpr auto kPressableForcedGap = 2s;

}  // namespace

QString cardPressKey(const QString& cardId, const QString& buttonId) {
    return cardId + QLatin1Char(':') + buttonId;
}

CardPressState CardPressState::ended(std::optional<QString> nextStatus,
                                     std::optional<QString> nextError) const {
    CardPressState out = *this;
    out.status = std::move(nextStatus);
    out.error = std::move(nextError);
    out.unknown = false;
    return out;
}

const CardPressState* ControlCardsState::pressOf(const QString& key) const {
    const auto it = presses.find(key);
    return it == presses.end() ? nullptr : &it->second;
}

std::optional<QString> ControlCardsState::levelOf(const QString& controlId) const {
    const auto it = levels.find(controlId);
    if (it == levels.end()) return std::nullopt;
    return it->second;
}

const QSet<QString>* ControlCardsState::pressableOf(const QString& controlId) const {
    const auto it = pressable.find(controlId);
    return it == pressable.end() ? nullptr : &it->second;
}

struct ControlCardsController::Private {
    state::Clock* clock = nullptr;
    std::shared_ptr<net::GatewayPort> port;
    std::map<QString, std::int64_t> watchedAt;
    std::map<QString, std::unique_ptr<state::SingleFlight<QString>>> levelAsks;
    QSet<QString> pressableAsks;
    std::map<QString, std::int64_t> pressableAskedAt;
    std::map<QString, QString> runKeys;  // run id -> press key
    struct Early {
        std::int64_t at = 0;
        std::optional<contracts::ControlCardPressed> pressed;
        std::vector<contracts::ControlCardReply> replies;
    };
    std::map<QString, Early> early;
    std::map<QString, std::unique_ptr<state::ClockTimer>> pressTimers;
    std::vector<std::unique_ptr<state::ClockTimer>> spentTimers;
    std::optional<QString> openChannel;
    bool wasConnected = false;
};

ControlCardsController::ControlCardsController() : d_(std::make_unique<Private>()) {}
ControlCardsController::~ControlCardsController() = default;

std::int64_t ControlCardsController::now() const {
    return d_->clock ? d_->clock->monotonicNow().count() : 0;
}

void ControlCardsController::change(ControlCardsState next) {
    next.revision = state().revision + 1;
    setState(std::move(next));
}

ControlCardsState ControlCardsController::build() {
    gateway_.attach(ref());
    d_->clock = ref().watch(state::clockProvider);
    d_->port = ref().watch(net::gatewayPortProvider);
    gateway_.on("control:card:pressed", [this](const Json& p) {
        const std::optional<contracts::ControlCardPressed> pressed =
            contracts::ControlCardPressed::maybeFromJson(p);
        if (!pressed) return;
        const QString key =
            cardPressKey(textAt(p, "cardId").value_or(QString()), textAt(p, "buttonId").value_or(QString()));
        const auto known = d_->runKeys.find(pressed->runId);
        if (known == d_->runKeys.end()) {
            // A press whose acknowledgement was lost learns its end here, by card and button.
            const CardPressState* held = state().pressOf(key);
            if (held && held->unknown) {
                d_->runKeys[pressed->runId] = key;
                ControlCardsState next = state();
                CardPressState withRun = *held;
                withRun.runId = pressed->runId;
                next.presses[key] = withRun;
                change(std::move(next));
                // Its replies usually came before its end and wait among the early events.
                deliverEarlyReplies(pressed->runId);
                ended(pressed->runId, pressed->status, pressed->error, key);
                return;
            }
            keepEarly(pressed->runId, pressed, std::nullopt);
            return;
        }
        ended(pressed->runId, pressed->status, pressed->error, known->second);
    });
    gateway_.on("control:card:reply", [this](const Json& p) {
        if (auto reply = contracts::ControlCardReply::maybeFromJson(p)) replied(*reply);
    });
    gateway_.on("control:updated", [this](const Json& p) {
        const std::optional<QString> id = textAt(p, "channelId");
        if (!id) return;
        dropLevel(*id);
        if (state().lists.count(*id)) {
            const state::Owner owner(aliveToken());
            state::spawnFor(owner)(loadList(*id), QStringLiteral("control.card.list"));
        }
    });
    const auto channelChange = [this](const Json& p) {
        if (const std::optional<QString> id = textAt(p, "id")) dropLevel(*id);
    };
    gateway_.on("channel:deleted", channelChange);
    gateway_.on("channel:created", channelChange);

    // Replies belong to the open channel: any change of it (leaving the server view too) drops them.
    ref().listen(view::viewControllerProvider, [this](const view::ViewState*, const view::ViewState& next) {
        const std::optional<QString> open =
            next.view == view::AppView::server ? next.channelId : std::optional<QString>();
        if (open == d_->openChannel) return;
        d_->openChannel = open;
        if (!state().replies.empty()) {
            ControlCardsState cleared = state();
            cleared.replies.clear();
            change(std::move(cleared));
        }
    });
    {
        const view::ViewState& v = ref().read(view::viewControllerProvider);
        d_->openChannel = v.view == view::AppView::server ? v.channelId : std::optional<QString>();
    }
    ref().listen(net::gatewayConnectionProvider, [this](const net::GatewayConnectionState* previous,
                                                        const net::GatewayConnectionState& next) {
        const bool was = previous ? previous->connected : d_->wasConnected;
        d_->wasConnected = next.connected;
        if (next.connected && !was) onReconnected();
    });
    d_->wasConnected = ref().read(net::gatewayConnectionProvider).connected;
    ref().onDispose([this] {
        d_->pressTimers.clear();
        d_->spentTimers.clear();
    });
    return ControlCardsState{};
}

void ControlCardsController::onReconnected() {
    d_->watchedAt.clear();
    d_->pressableAskedAt.clear();
    ControlCardsState next = state();
    bool changed = false;
    if (!next.levels.empty() || !next.pressable.empty()) {
        next.levels.clear();
        next.pressable.clear();
        changed = true;
    }
    // The end of a run that went on while the link was down may have been missed: such presses no longer
    // read as going, but as "may have run", until their end arrives or their 180 s pass.
    for (auto& [key, press] : next.presses) {
        if (!press.status && press.runId && !press.unknown) {
            press.unknown = true;
            changed = true;
        }
    }
    if (changed) change(std::move(next));
}

void ControlCardsController::watch(const QString& conversationId) {
    const std::int64_t t = now();
    const auto it = d_->watchedAt.find(conversationId);
    if (it != d_->watchedAt.end() && t - it->second < std::chrono::milliseconds(kWatchEvery).count()) return;
    if (!d_->port || !d_->port->connected()) return;
    d_->watchedAt[conversationId] = t;
    ref().read(net::controlCardOpsProvider).watchControlCards(conversationId);
}

QCoro::Task<> ControlCardsController::loadList(QString controlId) {
    net::ControlCardOps ops = ref().read(net::controlCardOpsProvider);
    std::vector<contracts::ControlCardFull> cards;
    try {
        auto listing = state::owned(aliveToken(), ops.listControlCards(controlId));
        cards = co_await listing;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        log().fine(QStringLiteral("control.card.list: ") +
                   state::errorText(std::current_exception(), QStringLiteral("unknown failure")));
        throw;
    }
    ControlCardsState next = state();
    next.lists[controlId] = std::make_shared<const std::vector<contracts::ControlCardFull>>(std::move(cards));
    change(std::move(next));
}

std::optional<QString> ControlCardsController::knownLevel(const QString& controlId) const {
    if (auto stored = state().levelOf(controlId)) return stored;
    // A copy of the state: the record looked up in it must outlive the look-up.
    const ControlState controls = ref().read(controlControllerProvider);
    if (const contracts::ControlPayload* control = controls.of(controlId)) return control->level;
    const servers::DetailPtr detail = ref().read(servers::activeServerDetailProvider);
    if (!detail) return QStringLiteral("none");
    const accounts::AuthState& auth = ref().read(accounts::authControllerProvider);
    const permissions::UserId self = auth.user ? std::optional<QString>(auth.user->id) : std::nullopt;
    if (self && permissions::can(detail.get(), self, QStringLiteral("manage_control")))
        return QStringLiteral("edit");
    for (const auto& channel : detail->channels)
        if (channel.id == controlId && channel.type == QStringLiteral("control")) return std::nullopt;
    return QStringLiteral("none");
}

QCoro::Task<QString> ControlCardsController::level(QString controlId) {
    if (auto known = knownLevel(controlId)) co_return *known;
    auto& slot = d_->levelAsks[controlId];
    if (!slot) slot = std::make_unique<state::SingleFlight<QString>>();
    // Callers at the same time join one "control:get"; no polling.
    auto ask = [this, controlId] { return fetchLevel(controlId); };
    QString word = co_await slot->run(ask);
    co_return word;
}

QCoro::Task<QString> ControlCardsController::fetchLevel(QString controlId) {
    net::ControlOps ops = ref().read(net::controlOpsProvider);
    QString word = QStringLiteral("none");
    try {
        auto getting = state::owned(aliveToken(), ops.getControl(controlId));
        const contracts::ControlPayload control = co_await getting;
        word = control.level;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        log().fine(QStringLiteral("control.card.level: ") +
                   state::errorText(std::current_exception(), QStringLiteral("unknown failure")));
    }
    ControlCardsState next = state();
    next.levels[controlId] = word;
    change(std::move(next));
    co_return word;
}

QCoro::Task<> ControlCardsController::askPressable(QString controlId, bool force) {
    if (!d_->port || !d_->port->hasFeature(QStringLiteral("controlScenarioRights"))) co_return;
    const std::int64_t t = now();
    if (!force) {
        const auto it = d_->pressableAskedAt.find(controlId);
        if (it != d_->pressableAskedAt.end() &&
            t - it->second < std::chrono::milliseconds(kPressableEvery).count())
            co_return;
    }
    if (d_->pressableAsks.contains(controlId)) co_return;
    d_->pressableAsks.insert(controlId);
    d_->pressableAskedAt[controlId] = t;
    net::ControlCardOps ops = ref().read(net::controlCardOpsProvider);
    try {
        auto asking = state::owned(aliveToken(), ops.pressableScenarios(controlId));
        QSet<QString> runs = co_await asking;
        ControlCardsState next = state();
        next.pressable[controlId] = std::move(runs);
        change(std::move(next));
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        log().fine(QStringLiteral("control.card.pressable: ") +
                   state::errorText(std::current_exception(), QStringLiteral("unknown failure")));
    }
    d_->pressableAsks.remove(controlId);
}

void ControlCardsController::pressableChanged(const QString& controlId) {
    const auto it = d_->pressableAskedAt.find(controlId);
    if (it != d_->pressableAskedAt.end() &&
        now() - it->second < std::chrono::milliseconds(kPressableForcedGap).count())
        return;
    state::spawnFor(aliveToken())(askPressable(controlId, true), QStringLiteral("control.card.pressable"));
}

void ControlCardsController::forgetPressable(const QString& controlId) {
    d_->pressableAskedAt.erase(controlId);
    if (state().pressable.count(controlId)) {
        ControlCardsState next = state();
        next.pressable.erase(controlId);
        change(std::move(next));
    }
}

void ControlCardsController::dropLevel(const QString& controlId) {
    if (state().levels.count(controlId)) {
        ControlCardsState next = state();
        next.levels.erase(controlId);
        change(std::move(next));
    }
    forgetPressable(controlId);
}

// A wait code's milliseconds: anything missing, unreadable or not above 0 is one second.
std::chrono::milliseconds cardWaitOf(const QString& code) {
    const qsizetype colon = code.indexOf(QLatin1Char(':'));
    bool ok = false;
    const qint64 ms = colon < 0 ? 0 : code.mid(colon + 1).trimmed().toLongLong(&ok);
    return std::chrono::milliseconds(ok && ms > 0 ? ms : 1000);
}

QCoro::Task<std::optional<std::chrono::milliseconds>> ControlCardsController::refresh(QString cardId) {
    net::ControlCardOps ops = ref().read(net::controlCardOpsProvider);
    std::exception_ptr failure;
    try {
        auto refreshing = state::owned(aliveToken(), ops.refreshControlCard(cardId));
        co_await refreshing;
        co_return std::nullopt;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    const QString code = error_texts::controlErrorCode(failure);
    if (!code.startsWith(QStringLiteral("card_refresh_wait:"))) std::rethrow_exception(failure);
    const std::chrono::milliseconds wait = cardWaitOf(code);
    ControlCardsState next = state();
    next.refreshWait[cardId] = now() + wait.count();
    change(std::move(next));
    co_return wait;
}

void ControlCardsController::startPressTimer(const QString& key, std::chrono::milliseconds after,
                                             std::optional<QString> runId, std::int64_t at) {
    d_->spentTimers.clear();
    if (auto it = d_->pressTimers.find(key); it != d_->pressTimers.end()) it->second->stop();
    auto timer = d_->clock->createTimer([this, key, runId, at] { clearPress(key, runId, at); });
    timer->start(after);
    d_->pressTimers[key] = std::move(timer);
}

QCoro::Task<> ControlCardsController::press(QString cardId, QString buttonId, Json inputs,
                                            std::optional<Json> value) {
    const QString key = cardPressKey(cardId, buttonId);
    const std::int64_t at = now();
    if (auto it = d_->pressTimers.find(key); it != d_->pressTimers.end()) {
        it->second->stop();
        d_->spentTimers.push_back(std::move(it->second));
        d_->pressTimers.erase(it);
    }
    {
        ControlCardsState next = state();
        {
            CardPressState sent;
            sent.at = at;
            sent.value = value;
            next.presses[key] = sent;
        }
        change(std::move(next));
    }
    net::ControlCardOps ops = ref().read(net::controlCardOpsProvider);
    json::Object body(inputs.is_object() ? inputs : Json::object());
    QString runId;
    std::exception_ptr failure;
    try {
        auto pressing = state::owned(aliveToken(), ops.pressControlCard(cardId, buttonId, body));
        runId = co_await pressing;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const CardPressState* held = state().pressOf(key);
        if (held && held->at == at) {
            ControlCardsState next = state();
            if (state::caughtAs<net::GatewayAckLost>(failure)) {
                // The server may have run it: say so instead of "failed", until its end or 180 s.
                CardPressState unknown = *held;
                unknown.unknown = true;
                next.presses[key] = unknown;
                change(std::move(next));
                startPressTimer(key, kPressKept, std::nullopt, at);
            } else {
                next.presses.erase(key);
                change(std::move(next));
            }
        }
        std::rethrow_exception(failure);
    }
    d_->runKeys[runId] = key;
    if (const CardPressState* held = state().pressOf(key); held && held->at == at) {
        ControlCardsState next = state();
        CardPressState running = *held;
        running.runId = runId;
        next.presses[key] = running;
        change(std::move(next));
    }
    startPressTimer(key, kPressKept, runId, at);
    const auto early = d_->early.find(runId);
    if (early != d_->early.end()) {
        Private::Early record = std::move(early->second);
        d_->early.erase(early);
        for (const auto& reply : record.replies) replied(reply);
        if (record.pressed) ended(runId, record.pressed->status, record.pressed->error, key);
    }
}

void ControlCardsController::deliverEarlyReplies(const QString& runId) {
    const auto early = d_->early.find(runId);
    if (early == d_->early.end()) return;
    const std::vector<contracts::ControlCardReply> replies = std::move(early->second.replies);
    d_->early.erase(early);
    for (const auto& reply : replies) replied(reply);
}

void ControlCardsController::ended(const QString& runId, std::optional<QString> status,
                                   std::optional<QString> error, const QString& key) {
    const CardPressState* held = state().pressOf(key);
    if (!held || held->runId != runId) return;  // an older run of the same key
    ControlCardsState next = state();
    const std::int64_t at = held->at;
    next.presses[key] = held->ended(std::move(status), std::move(error));
    change(std::move(next));
    startPressTimer(key, kOutcomeKept, runId, at);
}

void ControlCardsController::clearPress(const QString& key, const std::optional<QString>& runId,
                                        std::int64_t at) {
    // The timer may be the one running this call: it is let go at the next start, not here.
    if (auto it = d_->pressTimers.find(key); it != d_->pressTimers.end()) {
        d_->spentTimers.push_back(std::move(it->second));
        d_->pressTimers.erase(it);
    }
    if (runId) d_->runKeys.erase(*runId);
    const CardPressState* held = state().pressOf(key);
    if (!held || held->runId != runId || held->at != at) return;
    ControlCardsState next = state();
    next.presses.erase(key);
    change(std::move(next));
}

void ControlCardsController::replied(const contracts::ControlCardReply& reply) {
    if (!d_->runKeys.count(reply.runId)) {
        keepEarly(reply.runId, std::nullopt, reply);
        return;
    }
    ControlCardsState next = state();
    auto& list = next.replies[reply.cardId];
    list.push_back(reply);
    // A chatty scenario cannot grow the list without bound.
    if (list.size() > kRepliesKept) list.erase(list.begin(), list.end() - kRepliesKept);
    change(std::move(next));
}

void ControlCardsController::keepEarly(const QString& runId,
                                       std::optional<contracts::ControlCardPressed> pressed,
                                       std::optional<contracts::ControlCardReply> reply) {
    const std::int64_t t = now();
    for (auto it = d_->early.begin(); it != d_->early.end();) {
        if (t - it->second.at > std::chrono::milliseconds(kEarlyKept).count())
            it = d_->early.erase(it);
        else
            ++it;
    }
    Private::Early record;
    if (auto it = d_->early.find(runId); it != d_->early.end())
        record = it->second;
    else
        record.at = t;
    if (pressed) record.pressed = std::move(pressed);
    if (reply) record.replies.push_back(std::move(*reply));
    d_->early[runId] = std::move(record);
}

void ControlCardsController::hideReply(const QString& cardId, const QString& runId) {
    const auto it = state().replies.find(cardId);
    if (it == state().replies.end()) return;
    ControlCardsState next = state();
    auto& list = next.replies[cardId];
    std::erase_if(list, [&](const contracts::ControlCardReply& r) { return r.runId == runId; });
    if (list.empty()) next.replies.erase(cardId);
    change(std::move(next));
}

void ControlCardsController::replaceInList(const QString& controlId, const contracts::ControlCardFull& card) {
    const auto it = state().lists.find(controlId);
    if (it == state().lists.end() || !it->second) return;
    std::vector<contracts::ControlCardFull> list = *it->second;
    bool found = false;
    for (auto& c : list)
        if (c.card.id == card.card.id) {
            c = card;
            found = true;
        }
    if (!found) list.push_back(card);
    ControlCardsState next = state();
    next.lists[controlId] = std::make_shared<const std::vector<contracts::ControlCardFull>>(std::move(list));
    change(std::move(next));
}

QCoro::Task<contracts::ControlCardFull> ControlCardsController::save(QString controlId, Json card) {
    net::ControlCardOps ops = ref().read(net::controlCardOpsProvider);
    auto saving = state::owned(aliveToken(), ops.saveControlCard(controlId, json::Object(card)));
    contracts::ControlCardFull saved = co_await saving;
    replaceInList(controlId, saved);
    co_return saved;
}

QCoro::Task<> ControlCardsController::enable(QString controlId, QString cardId, bool enabled) {
    net::ControlCardOps ops = ref().read(net::controlCardOpsProvider);
    auto enabling = state::owned(aliveToken(), ops.enableControlCard(cardId, enabled));
    contracts::ControlCardFull saved = co_await enabling;
    replaceInList(controlId, saved);
}

QCoro::Task<> ControlCardsController::remove(QString controlId, QString cardId, bool scenarios) {
    net::ControlCardOps ops = ref().read(net::controlCardOpsProvider);
    auto deleting = state::owned(aliveToken(), ops.deleteControlCard(cardId, scenarios));
    co_await deleting;
    const auto it = state().lists.find(controlId);
    if (it == state().lists.end() || !it->second) co_return;
    std::vector<contracts::ControlCardFull> list = *it->second;
    std::erase_if(list, [&](const contracts::ControlCardFull& c) { return c.card.id == cardId; });
    ControlCardsState next = state();
    next.lists[controlId] = std::make_shared<const std::vector<contracts::ControlCardFull>>(std::move(list));
    change(std::move(next));
}

const state::NotifierProvider<ControlCardsController> controlCardsControllerProvider(
    "controlCardsControllerProvider");

}  // namespace talemo::control
