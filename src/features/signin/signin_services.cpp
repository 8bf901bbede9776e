#include "features/signin/signin_services.h"

#include <QDateTime>
#include <QRegularExpression>

#include "core/logging/app_logger.h"
#include "core/net/rest/rest_client.h"
#include "core/state/clock_provider.h"
#include "core/state/error_text.h"
#include "features/accounts/accounts_providers.h"
#include "features/auth/auth_controller.h"
#include "features/auth/registration_poll.h"
#include "shared/widgets/kit/text.h"

namespace talemo::signin {

QString dayText(json::Instant at) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(at.millisecondsSinceEpoch()).toLocalTime();
    return local.toString(QStringLiteral("dd.MM.yyyy"));
}

QCoro::Task<> CallRoomGuestsSwitch::refresh() {
    const auto alive = alive_.token();
    try {
        auto rest = ref().read(accounts::sharedRestClientProvider);
        const bool on = co_await rest->callRoomGuestsOn();
        if (!alive) co_return;
        if (on != state())
            logging::AppLogger::root().info(QStringLiteral("callRooms.guestsSwitch on=") +
                                            (on ? QStringLiteral("true") : QStringLiteral("false")));
        setState(on);
    } catch (...) {
        logging::AppLogger::root().info(QStringLiteral("callRooms.guestsSwitch.unknown: ") +
                                        state::errorText(std::current_exception()));
    }
}

const state::NotifierProvider<CallRoomGuestsSwitch> callRoomGuestsSwitchProvider(
    "callRoomGuestsSwitchProvider");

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

std::optional<QString> guestNameOf(const QString& text) {
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QString name = text.trimmed();
    name.replace(spaces, QStringLiteral(" "));
    const int length = ui::graphemeCount(name);
    if (length < 2 || length > 32) return std::nullopt;
    return name;
}

GuestState GuestSession::build() {
    return {};
}

GuestSession::~GuestSession() = default;

QCoro::Task<> GuestSession::claim(QString email, QString name, QString password) {
    const auto alive = alive_.token();
    auto rest = ref().read(accounts::sharedRestClientProvider);
    const contracts::PendingRegistration pending = co_await rest->claimGuest(email, password, name);
    if (!alive) co_return;
    logging::AppLogger::root().info(QStringLiteral("guest session.claim.sent"));
    setState(GuestState{pending});
    auth::RegistrationPoll::Handlers handlers;
    handlers.onVerified = [this, alive](const contracts::AuthResponse& response) {
        if (!alive) return;
        setState(GuestState{});
        ref().read(auth::authControllerProvider.notifier()).handleAuth(response);
    };
    handlers.onExpired = [this, alive] {
        if (alive) setState(GuestState{});
    };
    poll_ = std::make_unique<auth::RegistrationPoll>(rest, pending, std::move(handlers),
                                                     ref().read(state::clockProvider));
    poll_->start();
}

const state::NotifierProvider<GuestSession> guestSessionProvider("guestSessionProvider");

}  // namespace talemo::signin
