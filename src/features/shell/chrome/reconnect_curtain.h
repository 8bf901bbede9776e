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

#include "core/state/notifier.h"

namespace talemo::net {
struct GatewayConnectionState;
}
namespace talemo::state {
class ClockTimer;
}

namespace talemo::chrome {

struct ReconnectCurtainConfig {
    std::map<QString, QStringList> phrases;  // per language code, non-empty phrases
    std::map<QString, QString> hint;         // per language code
    int delaySeconds = 10;                   // 0 ... 60
    int phraseSeconds = 8;                   // 3 ... 60

    // Reads the stored JSON object ("phrases", "hint", "delaySeconds", "phraseSeconds"); a field of the
    // wrong kind keeps its default, numbers are held to their range, empty phrases are dropped. Text that
    // is not a JSON object gives the defaults.
    static ReconnectCurtainConfig fromText(const QString& text);
    bool operator==(const ReconnectCurtainConfig&) const = default;
};

// The stored configuration text read at start ("reconnect.curtain.v1"); the settings' first value.
void setStoredReconnectCurtainConfig(std::optional<QString> text);

class ReconnectCurtainSettings : public state::Notifier<ReconnectCurtainConfig> {
public:
    ReconnectCurtainConfig build() override;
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

}  // namespace talemo::chrome
