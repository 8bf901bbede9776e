#include "features/signin/signin_services.h"

#include <QDateTime>

namespace talemo::signin {

QString dayText(json::Instant at) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(at.millisecondsSinceEpoch()).toLocalTime();
    return local.toString(QStringLiteral("dd.MM.yyyy"));
}

namespace {
std::optional<json::Instant>& stashedDeletionNotice() {
    static std::optional<json::Instant> stashed;
    return stashed;
}
}  // namespace

void stashAccountDeletionNotice(json::Instant at) {
    stashedDeletionNotice() = at;
}

std::optional<json::Instant> AccountDeletionNotice::build() {
    return std::exchange(stashedDeletionNotice(), std::nullopt);
}

const state::NotifierProvider<AccountDeletionNotice> accountDeletionNoticeProvider(
    "accountDeletionNoticeProvider");

}  // namespace talemo::signin
