#include "features/conversations/data/typing.h"

#include <QSet>
#include <nlohmann/json.hpp>

#include "core/i18n/translator.h"
#include "core/net/gateway/gateway_port.h"
#include "core/net/net_providers.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "features/accounts/auth/auth_controller.h"

namespace talemo::conversations {

using contracts::TypingKind;

const state::NotifierProvider<TypingController> typingControllerProvider("typingControllerProvider");

namespace {

constexpr std::chrono::milliseconds sweepEvery{2000};
// Stand-ins for the names while the translated sentence is split.
constexpr char16_t nameMark = u'\uE000';
constexpr char16_t otherNameMark = u'\uE001';

std::optional<QString> textAt(const Json& payload, const char* key) {
    if (!payload.is_object() || !payload.contains(key) || !payload[key].is_string()) return std::nullopt;
    return QString::fromStdString(payload[key].get<std::string>());
}

const TypingEntry* entryOf(const TypingState& s, const QString& conversationId, const QString& userId) {
    const auto it = s.byConversation.find(conversationId);
    if (it == s.byConversation.end()) return nullptr;
    for (const auto& [user, entry] : it->second) {
        if (user == userId) return &entry;
    }
    return nullptr;
}

}  // namespace

std::optional<TypingKind> TypingState::kindOf(const QString& conversationId, const QString& userId,
                                              const QDateTime& now) const {
    const TypingEntry* e = entryOf(*this, conversationId, userId);
    if (!e || !(e->expiresAt > now)) return std::nullopt;
    return e->kind;
}

QStringList TypingState::typistsFor(const QString& conversationId, const QDateTime& now) const {
    QStringList out;
    const auto it = byConversation.find(conversationId);
    if (it == byConversation.end()) return out;
    for (const auto& [user, entry] : it->second) {
        if (entry.expiresAt > now) out.append(user);
    }
    return out;
}

TypingKind TypingState::sharedKindOf(const QString& conversationId, const QStringList& userIds,
                                     const QDateTime& now) const {
    std::optional<std::optional<TypingKind>> shared;
    for (const QString& user : userIds) {
        const auto kind = kindOf(conversationId, user, now);
        if (!shared) {
            shared = kind;
        } else if (*shared != kind) {
            return TypingKind::text;
        }
    }
    return shared && *shared ? **shared : TypingKind::text;
}

std::optional<TypingWords> typingWords(const i18n::Translator& tr, TypingKind kind,
                                       const QStringList& names) {
    if (names.isEmpty()) return std::nullopt;
    const QString name(QChar{nameMark});
    const QString other(QChar{otherNameMark});
    QString text;
    if (names.size() == 1) {
        text = kind == TypingKind::voice   ? tr.t("typing.voice.one", {{"name", name}})
               : kind == TypingKind::video ? tr.t("typing.video.one", {{"name", name}})
                                           : tr.t("typing.one", {{"name", name}});
    } else if (names.size() == 2) {
        text = kind == TypingKind::voice   ? tr.t("typing.voice.two", {{"name", name}, {"other", other}})
               : kind == TypingKind::video ? tr.t("typing.video.two", {{"name", name}, {"other", other}})
                                           : tr.t("typing.two", {{"name", name}, {"other", other}});
    } else {
        text = kind == TypingKind::voice   ? tr.t("typing.voice.many")
               : kind == TypingKind::video ? tr.t("typing.video.many")
                                           : tr.t("typing.many");
    }
    const qsizetype split =
        std::max(text.lastIndexOf(QChar{nameMark}), text.lastIndexOf(QChar{otherNameMark})) + 1;
    QString who = text.left(split);
    who.replace(QChar{nameMark}, names.at(0));
    who.replace(QChar{otherNameMark}, names.size() > 1 ? names.at(1) : QString());
    return TypingWords{.doing = text.mid(split), .who = who};
}

TypingController::~TypingController() {
    for (auto& end : subscriptions_) end();
}

TypingState TypingController::build() {
    for (auto& end : subscriptions_) end();
    subscriptions_.clear();
    auto port = ref().read(net::gatewayPortProvider);
    subscriptions_.push_back(port->on(QStringLiteral("typing:start"), [this](const Json& p) { onStart(p); }));
    subscriptions_.push_back(port->on(QStringLiteral("typing:stop"), [this](const Json& p) { onStop(p); }));
    subscriptions_.push_back(
        port->on(QStringLiteral("message:new"), [this](const Json& p) { onMessage(p); }));
    ref().onDispose([this] {
        for (auto& end : subscriptions_) end();
        subscriptions_.clear();
        if (sweep_) sweep_->stop();
        sweep_.reset();
    });
    return {};
}

QDateTime TypingController::now() const {
    return QDateTime::fromMSecsSinceEpoch(ref().read(state::clockProvider)->wallNowMs(), Qt::UTC);
}

void TypingController::onStart(const Json& payload) {
    const auto conversationId = textAt(payload, "conversationId");
    const auto userId = textAt(payload, "userId");
    if (!conversationId || !userId) return;
    if (*userId == ref().read(accounts::selfUserIdProvider)) return;
    const auto kindText = textAt(payload, "kind");
    const TypingKind kind = kindText == QStringLiteral("voice")   ? TypingKind::voice
                            : kindText == QStringLiteral("video") ? TypingKind::video
                                                                  : TypingKind::text;
    auto next = state().byConversation;
    auto& users = next[*conversationId];
    const TypingEntry entry{.expiresAt = now().addMSecs(typingLapse.count()), .kind = kind};
    bool replaced = false;
    for (auto& [user, old] : users) {
        if (user == *userId) {
            old = entry;
            replaced = true;
        }
    }
    if (!replaced) users.emplace_back(*userId, entry);
    set(std::move(next));
}

void TypingController::onStop(const Json& payload) {
    const auto conversationId = textAt(payload, "conversationId");
    const auto userId = textAt(payload, "userId");
    if (conversationId && userId) remove(*conversationId, *userId);
}

void TypingController::onMessage(const Json& payload) {
    const auto conversationId = textAt(payload, "conversationId");
    const auto authorId = textAt(payload, "authorId");
    if (conversationId && authorId) remove(*conversationId, *authorId);
}

void TypingController::remove(const QString& conversationId, const QString& userId) {
    if (!entryOf(state(), conversationId, userId)) return;
    auto next = state().byConversation;
    auto& users = next[conversationId];
    std::erase_if(users, [&](const auto& e) { return e.first == userId; });
    if (users.empty()) next.erase(conversationId);
    set(std::move(next));
}

void TypingController::set(std::map<QString, std::vector<std::pair<QString, TypingEntry>>> next) {
    setState(TypingState{.byConversation = std::move(next)});
    syncTimer();
}

void TypingController::syncTimer() {
    // The timer is kept once made: this may run inside its own tick.
    if (state().byConversation.empty()) {
        if (sweep_) sweep_->stop();
        return;
    }
    if (!sweep_) {
        auto alive = aliveToken();
        sweep_ = ref().read(state::clockProvider)->createTimer([this, alive] {
            if (alive) prune();
        });
    }
    if (!sweep_->isActive()) sweep_->start(sweepEvery, true);
}

void TypingController::prune() {
    const QDateTime at = now();
    std::map<QString, std::vector<std::pair<QString, TypingEntry>>> next;
    bool changed = false;
    for (const auto& [conversation, users] : state().byConversation) {
        std::vector<std::pair<QString, TypingEntry>> kept;
        for (const auto& e : users) {
            if (e.second.expiresAt > at) kept.push_back(e);
        }
        if (kept.size() != users.size()) changed = true;
        if (!kept.empty()) next.emplace(conversation, std::move(kept));
    }
    if (!changed) {
        syncTimer();
        return;
    }
    set(std::move(next));
}

}  // namespace talemo::conversations
