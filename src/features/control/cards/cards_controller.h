#pragma once

// The one notifier of the interactive cards, per account: the user's level on each control, the
// scenarios the user may run by card buttons, the card lists of the controls, the refresh waits, the
// state of every button or element press and the replies that the user's runs addressed to them. The live
// values of a card are not here: they travel inside the message that carries it.
//
//   auto& cards = container.read(control::controlCardsControllerProvider.notifier());
//   cards.watch(conversationId);                  // at most one request per conversation per 25 s
//   co_await cards.press(cardId, buttonId, {});   // the run's end and replies arrive by event

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "core/contracts/control/control_card.gen.h"
#include "core/json/value.h"
#include "core/net/gateway/gateway_feature.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"

namespace talemo::state {
class Clock;
}

namespace talemo::control {

// The card id, ":" and the button id.
QString cardPressKey(const QString& cardId, const QString& buttonId);

// The last press of one button or element.
struct CardPressState {
    // When the press was sent (the clock's monotonic milliseconds); it tells presses of one key apart.
    std::int64_t at = 0;
    // From the acknowledgement; none while it is awaited.
    std::optional<QString> runId;
    // None while the run goes on; "done" or a failure word once it ended.
    std::optional<QString> status;
    std::optional<QString> error;
    // What an element sent with the press (a switch's word, a picked option, a typed text).
    std::optional<Json> value;
    // The acknowledgement was lost (or the connection dropped while the run went on): the press may have
    // run. Kept until its end arrives or 180 s have passed; a new press of it is confirmed first.
    bool unknown = false;

    CardPressState ended(std::optional<QString> nextStatus, std::optional<QString> nextError) const;
    bool going() const { return !status && !unknown; }
    bool operator==(const CardPressState&) const = default;
};

struct ControlCardsState {
    // Control id -> "none", "view", "buttons", "console" or "edit".
    std::map<QString, QString> levels;
    // Control id -> the scenarios the user may run by card buttons.
    std::map<QString, QSet<QString>> pressable;
    // Control id -> its cards in the server's order; absent until loaded.
    std::map<QString, std::shared_ptr<const std::vector<contracts::ControlCardFull>>> lists;
    // Card id -> the monotonic moment before which a manual refresh is refused.
    std::map<QString, std::int64_t> refreshWait;
    // Press key -> the last press.
    std::map<QString, CardPressState> presses;
    // Card id -> the replies of the user's runs, in arrival order (at most kRepliesKept).
    std::map<QString, std::vector<contracts::ControlCardReply>> replies;
    // Grows with every replacement, so that each one tells the watchers.
    std::uint64_t revision = 0;

    bool operator==(const ControlCardsState& other) const { return revision == other.revision; }

    const CardPressState* pressOf(const QString& key) const;
    std::optional<QString> levelOf(const QString& controlId) const;
    const QSet<QString>* pressableOf(const QString& controlId) const;
};

// The wait of a "card_refresh_wait:<ms>" or "card_press_wait:<ms>" code; missing, unreadable or not above
// 0 reads as one second.
std::chrono::milliseconds cardWaitOf(const QString& code);

// Replies kept per card; older ones give way.
inline constexpr std::size_t kRepliesKept = 20;

class ControlCardsController : public state::Notifier<ControlCardsState> {
public:
    ControlCardsController();
    ~ControlCardsController() override;

    ControlCardsState build() override;

    // "control:card:watch", without acknowledgement; at most once per conversation per 25 s and only while
    // connected.
    void watch(const QString& conversationId);
    // The control's card list; a failure is logged and reaches the caller, the old list stays.
    QCoro::Task<> loadList(QString controlId);
    // The level known without asking: the stored one, the loaded control's, "edit" for a server manager;
    // none when the server must be asked; "none" when the channel is no control of the open server.
    std::optional<QString> knownLevel(const QString& controlId) const;
    // Never fails: a failed ask gives (and stores) "none". Callers at the same time share one ask.
    QCoro::Task<QString> level(QString controlId);
    // The scenarios the user may run; at most once per control per 10 s unless forced. Never throws.
    QCoro::Task<> askPressable(QString controlId, bool force = false);
    // The rights over a card's buttons changed: ask again, unless asked within 2 s.
    void pressableChanged(const QString& controlId);
    // None when accepted; the wait when the server asks to wait (stored in refreshWait).
    QCoro::Task<std::optional<std::chrono::milliseconds>> refresh(QString cardId);
    // Completes when the press is acknowledged; throws the gateway failure. A lost acknowledgement keeps
    // the press as "outcome unknown" and still throws.
    QCoro::Task<> press(QString cardId, QString buttonId, Json inputs,
                        std::optional<Json> value = std::nullopt);
    void hideReply(const QString& cardId, const QString& runId);
    QCoro::Task<contracts::ControlCardFull> save(QString controlId, Json card);
    QCoro::Task<> remove(QString controlId, QString cardId, bool scenarios = true);
    QCoro::Task<> enable(QString controlId, QString cardId, bool enabled);

    // The controller's clock now (monotonic milliseconds): what `at` and `refreshWait` are measured on.
    std::int64_t now() const;

private:
    struct Private;
    void change(ControlCardsState next);
    QCoro::Task<QString> fetchLevel(QString controlId);
    void ended(const QString& runId, std::optional<QString> status, std::optional<QString> error,
               const QString& pressKey);
    void replied(const contracts::ControlCardReply& reply);
    void deliverEarlyReplies(const QString& runId);
    void keepEarly(const QString& runId, std::optional<contracts::ControlCardPressed> pressed,
                   std::optional<contracts::ControlCardReply> reply);
    void clearPress(const QString& key, const std::optional<QString>& runId, std::int64_t at);
    void startPressTimer(const QString& key, std::chrono::milliseconds after, std::optional<QString> runId,
                         std::int64_t at);
    void forgetPressable(const QString& controlId);
    void dropLevel(const QString& controlId);
    void replaceInList(const QString& controlId, const contracts::ControlCardFull& card);
    void onReconnected();

    net::GatewayFeature gateway_{QStringLiteral("control.cards")};
    std::unique_ptr<Private> d_;
};

extern const state::NotifierProvider<ControlCardsController> controlCardsControllerProvider;

}  // namespace talemo::control
