#pragma once

// The one-time notice of a scheduled deletion that the sign-in screen reads, and the day text it shows.

#include <QCoroTask>
#include <QString>
#include <optional>

#include "core/json/instant.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"

namespace talemo::signin {

// The day of an instant in local time: "05.03.2027".
QString dayText(json::Instant at);

// The scheduled deletion of an account whose deletion the user just asked for: shown once by the sign-in
// screen, which then clears it.
class AccountDeletionNotice : public state::Notifier<std::optional<json::Instant>> {
public:
    std::optional<json::Instant> build() override;
    void set(std::optional<json::Instant> at) { setState(at); }
};
extern const state::NotifierProvider<AccountDeletionNotice> accountDeletionNoticeProvider;
// The deletion day kept across the hand-over to the next graph: the deleted account's graph is torn down, so
// the notice of the next sign-in screen starts with it (and takes it).
void stashAccountDeletionNotice(json::Instant at);

}  // namespace talemo::signin
