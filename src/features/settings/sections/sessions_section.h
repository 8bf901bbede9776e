#pragma once

// The settings' sessions section: every signed-in session of the account with where and when it was last
// used, ending one of them (the current one signs this device out) or all the others after a confirmation,
// and the session a sign-in notice's "not me" points to marked for a few seconds.

#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/auth.gen.h"
#include "core/json/instant.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::i18n {
class Translator;
}
namespace talemo::state {
class ClockTimer;
}

namespace talemo::settings {

// The city of a place ("Berlin, Germany" → "Berlin"); none for an absent place or an empty first part.
std::optional<QString> sessionCity(const std::optional<QString>& place);
// The current sessions first, then the others, each group in the given order.
std::vector<contracts::AuthSession> sessionsCurrentFirst(const std::vector<contracts::AuthSession>& sessions);
// The card's meta line: the address, the city, and the last-seen time or else the creation date (phone: the
// expiry too), joined by " · ".
QString sessionMetaLine(const i18n::Translator& tr, const contracts::AuthSession& session, json::Instant now,
                        bool phone = false);

class SessionsSection : public ui::Screen {
public:
    explicit SessionsSection(QWidget* parent = nullptr);
    ~SessionsSection() override;
    // The highlighted session while its mark shows.
    const std::optional<QString>& shownHighlight() const { return marked_; }

protected:
    void bind() override;
    void refresh() override;

private:
    void load();
    void applyHighlight();
    void revoke(QString id);
    void revokeOthers();
    void build();

    std::optional<QString> loadError_;
    bool failed_ = false;
    QSet<QString> revoking_;
    bool revokingOthers_ = false;
    // The confirmation of ending the others is open.
    bool confirming_ = false;
    // The highlight this section applied last, and the one it marks now.
    std::optional<QString> applied_;
    std::optional<QString> marked_;
    std::unique_ptr<state::ClockTimer> highlightTimer_;
    bool firstLoadDone_ = false;
    QString shape_;
};

QWidget* makeSessionsSection(QWidget* parent);

}  // namespace talemo::settings
