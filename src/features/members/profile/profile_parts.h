#pragma once

// What the profile views share: the person as the open server knows them, followed live; the roles a
// profile shows, and their chips wrapped in rows.

#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <vector>

#include <memory>
#include <optional>
#include "core/contracts/server.gen.h"
#include "core/state/plug.h"
#include "features/servers/servers_state.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::i18n {
class Translator;
}

namespace talemo::members {

// The person's roles in the server, highest first; the default role and unknown ids are left out.
std::vector<contracts::RolePayload> shownRoles(const contracts::ServerDetailPayload* server,
                                               const contracts::ServerMemberPayload& person);
// One chip per role, wrapping onto new lines within the width it is given, 6 apart both ways.
QWidget* roleChipRows(const std::vector<contracts::RolePayload>& roles,
                      const std::function<QWidget*(const contracts::RolePayload&, QWidget*)>& chipOf,
                      QWidget* parent);

// The picture address of a media id through the account's REST client (empty without one).
QString avatarUrlOf(state::ProviderContainer& graph, const std::optional<QString>& avatarId);
// Opens a person's avatar at full size (the media viewer registers it at start); without one avatars
// do not open.
extern state::Plug<void(QWidget* from, const QString& userId, const QString& username,
                        const QString& discriminator, const QString& shownName,
                        const std::optional<QString>& avatarId, const QString& url)>
    avatarFullSizeOpener;
// Makes `avatar` open the full-size picture at `url` on a tap; with no url it stays as drawn, untappable.
void makeAvatarTappable(QWidget* avatar, const QString& url, QString userId, QString username,
                        QString discriminator, QString shownName, std::optional<QString> avatarId);
// The day the id was made, in local time and the language's long form; none for an id without a time.
std::optional<QString> memberSinceText(const QString& id, const QString& language);
// A row of a mutual list: a picture, a title and an optional second line; the whole row taps.
ui::ChromeButton* personRow(const QString& key, const ui::AvatarSpec& look, const QString& title,
                            const QString& subtitle, std::function<void()> tap);

// The rows of the mutual lists, in the order received: a server's icon (corners `iconRadius`), name and
// member count ("person-server:" and the id), a friend's avatar with presence, name and tag
// ("person-friend:" and the id). A tap hands over the server's id, or the friend as a member record.
void addMutualServerRows(QVBoxLayout* column, state::ProviderContainer& graph, const i18n::Translator& tr,
                         const std::vector<contracts::MutualServerPayload>& servers, qreal iconRadius,
                         const std::function<void(const QString& serverId)>& pick);
void addMutualFriendRows(QVBoxLayout* column, state::ProviderContainer& graph,
                         const std::vector<contracts::UserPayload>& friends,
                         const std::function<void(const contracts::ServerMemberPayload&)>& pick);

// A role chip of the full profile and the person sheet: bordered and rounded to a pill, an 8-pixel dot in
// the role's colour (the muted colour without one), 6 pixels, the name. Keyed `keyPrefix` + the role id.
class RolePill : public QWidget {
public:
    struct Look {
        int height;
        int side;
        qreal fontSize;
        QString keyPrefix;
    };
    RolePill(const contracts::RolePayload& role, Look look, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::optional<QString> color_;
    Look look_;
};

// One's own status on one's own profile: "online", "idle" and "invisible" chips (keys "self-status:" and the
// word), the chosen one highlighted. Picking "online" or "idle" while invisible first turns invisibility off;
// a failure is logged ("selfStatus.error: ") and told in a toast, and the chips show the state as it is.
class SelfStatusChips : public ui::Screen {
public:
    explicit SelfStatusChips(QWidget* parent);

protected:
    void refresh() override;

private:
    void pick(const QString& word);

    bool busy_ = false;
};

// A screen about one person: it follows the open server's detail, the local nicknames, the signed-in user
// and the friend relations, and refreshes when any of them changes.
class PersonScreen : public ui::Screen {
protected:
    PersonScreen(contracts::ServerMemberPayload member, QWidget* parent);

    struct Person {
        contracts::ServerMemberPayload member;  // the open server's record when it lists the person
        QString shown;                          // local nickname, else server nickname, else user name
        bool self = false;
        servers::DetailPtr detail;
    };
    Person person() const;

    // The servers and friends the signed-in user shares with the person: absent until each arrives.
    struct MutualLists {
        std::optional<std::vector<contracts::MutualServerPayload>> servers;
        std::optional<std::vector<contracts::UserPayload>> friends;
    };
    // Asks for both lists at once (not for oneself); each answer refreshes the screen while it is shown, a
    // failure is logged at INFO as `logPrefix` + "mutualServers.miss: " (or "mutualFriends.miss: ").
    void loadMutualLists(const QString& logPrefix);

    contracts::ServerMemberPayload member_;
    std::shared_ptr<MutualLists> lists_ = std::make_shared<MutualLists>();
};

}  // namespace talemo::members
