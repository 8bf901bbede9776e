#pragma once

// The reconnect curtain: whether the desktop shell is covered because the gateway connection has been down
// for the configured delay (at least 5 s for a first connection), with the configuration the server can
// change (delay, phrases and hint per language).

#include <QString>
#include <QStringList>
#include <chrono>
#include <map>
#include <memory>
#include <optional>

#include "core/json/json_fwd.h"
#include "core/state/notifier.h"

namespace talemo::net {
struct GatewayConnectionState;
}
namespace talemo::state {
class ClockTimer;
}

namespace talemo::shell {

struct ReconnectCurtainConfig {
    std::map<QString, QStringList> phrases;  // per language code; each list non-empty, phrases trimmed
    std::map<QString, QString> hints;        // per language code; trimmed, non-empty
    std::chrono::seconds delay{10};          // 0 ... 60
    std::chrono::seconds phraseInterval{8};  // 3 ... 60

    // Reads the payload form ({"phrases": {lang: [text]}, "hint": {lang: text}, "delaySeconds",
    // "phraseSeconds"}); none unless all four are there with their kinds, so a partial object configures
    // nothing. Phrases and hints are trimmed, empty ones and entries of other kinds dropped, the seconds
    // truncated and held to their ranges.
    static std::optional<ReconnectCurtainConfig> fromPayload(const Json& payload);
    Json toPayload() const;
    // The phrases of that language; empty when it has none.
    QStringList phrasesFor(const QString& language) const;
    // For the log: "ReconnectCurtainConfig(phrases: {ru: 3}, hints: [ru], delay: 10s, phrase: 8s)".
    QString toString() const;
    // Keys compare regardless of order (the maps are sorted), phrases of one language in order.
    bool operator==(const ReconnectCurtainConfig&) const = default;
};
std::size_t qHash(const ReconnectCurtainConfig& config, std::size_t seed = 0);

// Takes the stored text of "reconnect.curtain.v1" that start-up read (none: nothing stored) as the
// remembered configuration of the process; a text that is not a valid configuration remembers none.
void rememberStoredReconnectCurtain(const std::optional<QString>& text);

// The server's curtain configuration. A new container (after an account switch, say) starts from the
// configuration last read from or written to the store in this process, else from the default.
class ReconnectCurtainSettings : public state::Notifier<ReconnectCurtainConfig> {
public:
    ReconnectCurtainConfig build() override;
    // The "reconnect" part of an applied platform notice (none: it had no valid one, nothing changes). A
    // different configuration becomes the state; one that differs from the remembered one is remembered
    // and written to the store (not awaited; a failed write is logged).
    void heard(std::optional<ReconnectCurtainConfig> config);
    // Replaces the state without remembering or storing it (tests and review pictures).
    void set(ReconnectCurtainConfig config) { setState(std::move(config)); }
};
extern const state::NotifierProvider<ReconnectCurtainSettings> reconnectCurtainSettingsProvider;

// Why the connection is down: never established since the last connect request, or dropped.
enum class CurtainDown { first, lost };

class ReconnectCurtain : public state::Notifier<bool> {
public:
    static constexpr std::chrono::milliseconds firstConnectionDelay{5000};

    ReconnectCurtain();
    ~ReconnectCurtain() override;
    bool build() override;

private:
    bool evaluate(const net::GatewayConnectionState& connection);
    void show(bool up);

    std::optional<CurtainDown> down_;
    std::unique_ptr<state::ClockTimer> timer_;
    bool due_ = false;
};
extern const state::NotifierProvider<ReconnectCurtain> reconnectCurtainProvider;

}  // namespace talemo::shell
