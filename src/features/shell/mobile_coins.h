#pragma once

// The turning tab faces shared by both shells: the personal side (direct chats, favourites, safes) that the
// desktop home coin and the home sidebar show, and the server the phone's servers tab remembers. Kept for
// the signed-in user across runs in the preferences ("talemo_mobile_coins", the last user only).

#include <QString>
#include <optional>

#include "core/json/json_fwd.h"
#include "core/json/list.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"

namespace talemo::contracts {
struct ServerPayload;
}  // namespace talemo::contracts

namespace talemo::platform {
class Preferences;
}  // namespace talemo::platform

namespace talemo::shell {

// In cycle order: a flip goes to the next one, from safes back to chats.
enum class PersonalSide { chats, favorites, safes };
QString personalSideName(PersonalSide side);  // "chats", "favorites", "safes"
PersonalSide nextPersonalSide(PersonalSide side);

// The remembered server of the servers tab.
struct MobileOrel {
    QString id;
    QString name;
    std::optional<QString> iconId = std::nullopt;
    static MobileOrel of(const contracts::ServerPayload& server);
    bool operator==(const MobileOrel&) const = default;
};

struct MobileCoinsState {
    PersonalSide personal = PersonalSide::chats;
    int personalFlips = 0;  // turns of the chats coin in this run (drive its animation; not stored)
    std::optional<MobileOrel> orel = std::nullopt;
    bool onServer = false;  // the servers coin shows the remembered server
    int serverFlips = 0;
    bool operator==(const MobileCoinsState&) const = default;
};

inline constexpr const char* kMobileCoinsKey = "talemo_mobile_coins";

// The stored text as an object; none for no text, text that is not JSON, or JSON that is not an object.
std::optional<Json> decodeMobileCoins(const std::optional<QString>& text);
// The faces stored for `userId`; none without a value or when it belongs to another user.
std::optional<MobileCoinsState> restoreMobileCoins(const std::optional<Json>& stored, const QString& userId);
// The stored object of a state for `userId` (flip counts are not stored).
Json encodeMobileCoins(const MobileCoinsState& state, const QString& userId);
// The remembered server against the server list: refreshed when its name or icon changed, forgotten when a
// complete (`listed`) list no longer has it; kept while the list may be incomplete.
MobileCoinsState reconcileMobileCoins(const MobileCoinsState& state,
                                      const json::List<contracts::ServerPayload>& servers, bool listed);

// Owns MobileCoinsState for the signed-in user. The preferences are served from memory, so the stored faces
// are taken when the user becomes known, before any change of the user can come.
class MobileCoins : public state::Notifier<MobileCoinsState> {
public:
    MobileCoinsState build() override;

    // Makes `side` the personal face; `flip` also counts a turn. Nothing when it already is.
    void setPersonal(PersonalSide side, bool flip);
    void flipPersonal();
    // Turns the servers coin between the list and the remembered server; nothing without one.
    void flipServers();
    // Remembers the server (shown on the servers coin when `show`).
    void remember(const contracts::ServerPayload& server, bool show);

private:
    MobileCoinsState restoreFor(const QString& userId);
    void set(MobileCoinsState next, bool touch = true);
    void write(const MobileCoinsState& state);

    std::optional<QString> userId_;
    bool touched_ = false;
};

extern const state::NotifierProvider<MobileCoins> mobileCoinsProvider;
// The preferences the faces are kept in; tests put their own in its place.
extern const state::Provider<platform::Preferences*> mobileCoinsPreferencesProvider;

}  // namespace talemo::shell
