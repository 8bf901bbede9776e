#include "features/settings/sections/sessions_section.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <exception>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/record_helpers/session_label.h"
#include "core/state/clock.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/auth_sessions.h"
#include "features/notifications/service_chat.h"
#include "features/settings/kit/settings_kit.h"
#include "features/settings/screens/settings_frame.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/relative_time.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::settings {

using contracts::AuthSession;
using sessions::SessionDevice;

namespace {

ui::AppIconName deviceIcon(SessionDevice device) {
    switch (device) {
        case SessionDevice::desktop:
            return ui::AppIconName::desktop;
        case SessionDevice::mobile:
            return ui::AppIconName::deviceMobile;
        case SessionDevice::browser:
            return ui::AppIconName::globe;
        case SessionDevice::unknown:
            break;
    }
    return ui::AppIconName::devices;
}

const char* deviceName(SessionDevice device) {
    switch (device) {
        case SessionDevice::desktop:
            return "desktop";
        case SessionDevice::mobile:
            return "mobile";
        case SessionDevice::browser:
            return "browser";
        case SessionDevice::unknown:
            break;
    }
    return "unknown";
}

// The 40 x 40 rounded tile behind a session's device icon.
class DeviceTile : public QWidget {
public:
    explicit DeviceTile(SessionDevice device) {
        setFixedSize(40, 40);
        auto* icon = new ui::AppIcon(deviceIcon(device), 20, {}, this);
        icon->setInk(ui::Ink::n200);
        icon->setObjectName(QStringLiteral("session-device:") + QLatin1String(deviceName(device)));
        icon->setGeometry(10, 10, 20, 20);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(settingsPalette(this).inset());
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

ui::ToastOptions toastOf(ui::StatusToastKind kind) {
    ui::ToastOptions options;
    options.kind = kind;
    return options;
}

json::Instant nowOf(const QWidget*) {
    return json::Instant::fromMilliseconds(ui::kitClock().wallNowMs());
}

}  // namespace

std::optional<QString> sessionCity(const std::optional<QString>& place) {
    if (!place) return std::nullopt;
    const qsizetype cut = place->indexOf(QStringLiteral(", "));
    const QString city = (cut < 0 ? *place : place->left(cut)).trimmed();
    if (city.isEmpty()) return std::nullopt;
    return city;
}

std::vector<AuthSession> sessionsCurrentFirst(const std::vector<AuthSession>& sessions) {
    std::vector<AuthSession> out;
    out.reserve(sessions.size());
    for (const auto& s : sessions)
        if (s.current) out.push_back(s);
    for (const auto& s : sessions)
        if (!s.current) out.push_back(s);
    return out;
}

QString sessionMetaLine(const i18n::Translator& tr, const AuthSession& session, json::Instant now,
                        bool phone) {
    QStringList parts;
    const QString ip = session.ipAddress ? sessions::sessionPlainText(*session.ipAddress) : QString();
    parts << (ip.isEmpty() ? tr.t("settings.sessions.unknownIp") : ip);
    if (const auto city = sessionCity(
            session.place ? std::optional(sessions::sessionPlainText(*session.place)) : std::nullopt))
        parts << *city;
    if (const auto seen = accounts::sessionLastSeen(session.lastSeenAt, now)) {
        QString ago;
        const QString n = QString::number(seen->count);
        if (seen->unit == u"minutes")
            ago = tr.t("settings.sessions.minutesAgo", {{"n", n}});
        else if (seen->unit == u"hours")
            ago = tr.t("settings.sessions.hoursAgo", {{"n", n}});
        else if (seen->unit == u"days")
            ago = tr.t("settings.sessions.daysAgo", {{"n", n}});
        else
            ago = tr.t("settings.sessions.justNow");
        parts << tr.t("settings.sessions.lastSeen", {{"ago", ago}});
    } else {
        parts << tr.t("settings.sessions.createdAt",
                      {{"date", ui::formatAbsoluteTimestamp(tr, session.createdAt)}});
    }
    if (phone)
        parts << tr.t("settings.sessions.expiresAt",
                      {{"date", ui::formatAbsoluteTimestamp(tr, session.expiresAt)}});
    return parts.join(QStringLiteral(" · "));
}

SessionsSection::SessionsSection(QWidget* parent) : ui::Screen(parent) {
    setObjectName(QStringLiteral("settings-sessions"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    bindWhenPlaced();
}

SessionsSection::~SessionsSection() = default;

void SessionsSection::bind() {
    watch(accounts::authSessionsProvider);
    watch(i18n::translatorProvider);
    watch(notifications::sessionsHighlightProvider);
    QPointer<SessionsSection> self(this);
    ui::afterNextFrame(this, [self] {
        if (self) self->load();
    });
    refresh();
}

void SessionsSection::load() {
    loadError_.reset();
    failed_ = false;
    applied_ = read(notifications::sessionsHighlightProvider);
    markDirty();
    QPointer<SessionsSection> self(this);
    const QString failedText = read(i18n::translatorProvider).t("settings.sessions.loadFailed");
    state::spawnFor(this)(
        [](QPointer<SessionsSection> self, QString failedText, QCoro::Task<> refreshing) -> QCoro::Task<> {
            try {
                co_await std::move(refreshing);
            } catch (...) {
                logging::AppLogger::root().warning(QStringLiteral("settings sessions.error: ") +
                                                   state::errorText(std::current_exception()));
                if (!self) co_return;
                self->loadError_ = failedText;
                self->failed_ = true;
                self->firstLoadDone_ = true;
                self->markDirty();
                co_return;
            }
            if (!self) co_return;
            self->firstLoadDone_ = true;
            self->applyHighlight();
            self->markDirty();
        }(self, failedText, container().read(accounts::authSessionsProvider.notifier()).refresh()),
        QStringLiteral("settings sessions.load"));
}

void SessionsSection::applyHighlight() {
    const std::optional<QString> id = read(notifications::sessionsHighlightProvider);
    applied_ = id;
    if (!id) return;
    const auto& sessions = read(accounts::authSessionsProvider).sessions;
    const bool present =
        std::any_of(sessions.begin(), sessions.end(), [&](const AuthSession& s) { return s.id == *id; });
    auto& highlight = container().read(notifications::sessionsHighlightProvider.notifier());
    if (!present) {
        highlight.clear();
        applied_.reset();
        ui::showStatusToast(this, read(i18n::translatorProvider).t("serviceChat.login.ended"),
                            toastOf(ui::StatusToastKind::notice));
        return;
    }
    QPointer<SessionsSection> self(this);
    highlightTimer_ = ui::kitClock().createTimer([self] {
        if (!self) return;
        self->container().read(notifications::sessionsHighlightProvider.notifier()).clear();
    });
    highlightTimer_->start(std::chrono::seconds(3));
}

void SessionsSection::refresh() {
    if (!bound()) return;
    const std::optional<QString> highlight = read(notifications::sessionsHighlightProvider);
    // A new "not me" while the section is shown: load again and mark that session.
    if (firstLoadDone_ && highlight && highlight != applied_) {
        load();
        return;
    }
    if (!highlight) applied_.reset();
    marked_ = highlight;
    const accounts::AuthSessionsState& s = read(accounts::authSessionsProvider);
    QStringList shape;
    shape << QString(s.loading ? u'L' : u'-') << QString(failed_ ? u'F' : u'-')
          << loadError_.value_or(QString()) << marked_.value_or(QString())
          << QString(revokingOthers_ ? u'R' : u'-');
    QStringList busy(revoking_.begin(), revoking_.end());
    busy.sort();
    shape << busy.join(u',');
    for (const auto& session : s.sessions)
        shape << session.id + (session.current ? QStringLiteral("*") : QString()) +
                     session.lastSeenAt.value_or(QString()) + session.userAgent.value_or(QString()) +
                     session.place.value_or(QString()) + session.ipAddress.value_or(QString());
    shape << read(i18n::translatorProvider).language();
    const QString joined = shape.join(u'\n');
    if (joined == shape_) return;
    shape_ = joined;
    build();
}

void SessionsSection::build() {
    auto* column = static_cast<QVBoxLayout*>(layout());
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* w = item->widget()) w->hide(), w->deleteLater();
        delete item;
    }
    const i18n::Translator tr = read(i18n::translatorProvider);
    const accounts::AuthSessionsState& s = read(accounts::authSessionsProvider);
    QPointer<SessionsSection> self(this);
    auto* hint = new ui::TextBox(tr.t("settings.sessions.hint"), ui::TextStyle::of(13.5).ink(ui::Ink::n400));
    hint->setObjectName(QStringLiteral("sessions-hint"));
    column->addWidget(hint);
    if (s.loading && s.sessions.empty()) {
        auto* loading = new ui::TextBox(tr.t("common.loading"), ui::TextStyle::of(13).ink(ui::Ink::n400));
        loading->setObjectName(QStringLiteral("sessions-loading"));
        column->addWidget(loading);
    }
    if (failed_) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        auto* error = new ui::TextBox(loadError_.value_or(tr.t("settings.sessions.loadFailed")),
                                      ui::TextStyle::of(13.5).ink(ui::Ink::dangerInk));
        error->setObjectName(QStringLiteral("sessions-load-error"));
        line->addWidget(error, 1, Qt::AlignVCenter);
        auto* retry = settingsOutlineButton(tr.t("privacy.retry"),
                                            [self] {
                                                if (self) self->load();
                                            },
                                            {.height = 32});
        retry->setObjectName(QStringLiteral("sessions-retry"));
        line->addWidget(retry, 0, Qt::AlignVCenter);
        column->addWidget(row);
    }
    if (!s.loading && !failed_ && s.sessions.empty()) {
        auto* empty =
            new ui::TextBox(tr.t("settings.sessions.empty"), ui::TextStyle::of(13.5).ink(ui::Ink::n400));
        empty->setObjectName(QStringLiteral("sessions-empty"));
        column->addWidget(empty);
    }
    const json::Instant now = nowOf(this);
    for (const AuthSession& session : sessionsCurrentFirst(s.sessions)) {
        const bool marked = marked_ && *marked_ == session.id;
        auto* body = new QWidget;
        auto* line = new QHBoxLayout(body);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(14);
        if (marked) {
            // A child of the card's body outside its row: the row's contents keep their places.
            auto* mark = new QWidget(body);
            mark->setObjectName(QStringLiteral("session-highlight:") + session.id);
            mark->setFixedSize(0, 0);
        }
        // The server's client text is shown only through its label; the pattern reads its first 512
        // characters.
        const sessions::SessionLabel label = sessions::sessionLabelFor(session.userAgent);
        line->addWidget(new DeviceTile(label.device), 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        auto* titleRow = new QHBoxLayout;
        titleRow->setSpacing(8);
        auto* title = new ui::TextBox(label.text.value_or(tr.t("settings.sessions.unknownDevice")),
                                      ui::TextStyle::of(14.5, 500).lines(1).ink(ui::Ink::text));
        title->setObjectName(QStringLiteral("session-title:") + session.id);
        // The badge follows the title; a long title gives way and is cut.
        title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        title->setMinimumWidth(40);
        titleRow->addWidget(title, 0);
        if (session.current) {
            auto* badge = new SettingsBadge(tr.t("settings.sessions.current"));
            badge->setObjectName(QStringLiteral("session-current-badge"));
            titleRow->addWidget(badge, 0, Qt::AlignVCenter);
        }
        titleRow->addStretch(1);
        texts->addLayout(titleRow);
        auto* meta = new ui::TextBox(sessionMetaLine(tr, session, now),
                                     ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n400));
        meta->setObjectName(QStringLiteral("session-meta:") + session.id);
        meta->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(meta);
        line->addLayout(texts, 1);
        const bool running = revoking_.contains(session.id);
        const QString id = session.id;
        auto* action = settingsOutlineButton(
            tr.t(running ? "settings.sessions.revoking"
                         : (session.current ? "settings.account.logout" : "settings.sessions.revoke")),
            [self, id] {
                if (self) self->revoke(id);
            },
            {.height = 34, .danger = !session.current, .disabled = running});
        action->setObjectName(QStringLiteral("session-revoke:") + session.id);
        line->addWidget(action, 0, Qt::AlignVCenter);
        auto* card = new SettingsCard(body, 14, session.current || marked);
        card->setObjectName(QStringLiteral("session-card:") + session.id);
        card->setProperty("highlighted", session.current || marked);
        column->addWidget(card);
    }
    auto* others = settingsOutlineButton(
        tr.t(revokingOthers_ ? "settings.sessions.revoking" : "settings.sessions.revokeOthers"),
        [self] {
            if (self) self->revokeOthers();
        },
        {.icon = ui::AppIconName::signOut,
         .height = 40,
         .danger = true,
         .disabled = revokingOthers_ || !s.hasOthers()});
    others->setObjectName(QStringLiteral("sessions-revoke-others"));
    column->addSpacing(6);
    column->addWidget(others, 0, Qt::AlignLeft);
}

void SessionsSection::revoke(QString id) {
    if (revoking_.contains(id)) return;
    loadError_.reset();
    revoking_.insert(id);
    markDirty();
    QPointer<SessionsSection> self(this);
    state::ProviderContainer* graph = &container();
    const i18n::Translator tr = read(i18n::translatorProvider);
    state::spawnFor(this)(
        [](QPointer<SessionsSection> self, state::ProviderContainer* graph, i18n::Translator tr, QString id,
           QCoro::Task<bool> revoking) -> QCoro::Task<> {
            // The revocation is the account's: it ends with the graph; the section is checked on its own.
            const state::Owner account(graph->ownerToken());
            bool current = false;
            bool failed = false;
            try {
                auto waiting = state::owned(account, std::move(revoking));
                current = co_await waiting;
            } catch (const state::OwnerGone&) {
                throw;
            } catch (...) {
                failed = true;
                logging::AppLogger::root().warning(QStringLiteral("settings sessions.revoke.error: ") +
                                                   state::errorText(std::current_exception()));
            }
            if (self) self->revoking_.remove(id), self->markDirty();
            if (failed) {
                if (self) ui::showStatusToast(self, tr.t("settings.sessions.revokeFailed"));
                co_return;
            }
            if (current) {
                if (self && self->isVisible()) graph->read(settingsRouteProvider.notifier()).close();
                // Ending this device's session signs it out, also when the section has gone.
                co_await graph->read(accounts::accountsControllerProvider.notifier()).logoutCurrent();
                co_return;
            }
            if (self)
                ui::showStatusToast(self, tr.t("settings.sessions.revokeSuccess"),
                                    toastOf(ui::StatusToastKind::success));
        }(self, graph, tr, id, graph->read(accounts::authSessionsProvider.notifier()).revoke(id)),
        QStringLiteral("settings sessions.revoke"));
}

void SessionsSection::revokeOthers() {
    if (revokingOthers_) return;
    const accounts::AuthSessionsState& s = read(accounts::authSessionsProvider);
    const auto others =
        std::count_if(s.sessions.begin(), s.sessions.end(), [](const AuthSession& x) { return !x.current; });
    if (others == 0 || confirming_) return;
    loadError_.reset();
    confirming_ = true;
    QPointer<SessionsSection> self(this);
    const i18n::Translator tr = read(i18n::translatorProvider);
    const QString count = QString::number(others);
    // Signing every other device out at once is asked first, with how many there are.
    auto asked = ui::showAppModal<bool>(
        this,
        [tr, count](ui::Layer& modal) -> QWidget* {
            auto* body = new QWidget;
            body->setObjectName(QStringLiteral("sessions-revoke-others-dialog"));
            auto* column = new QVBoxLayout(body);
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(new ui::ModalHeader(tr.t("settings.sessions.revokeOthersTitle")));
            column->addWidget(
                new ui::ModalBody(tr.t("settings.sessions.revokeOthersConfirm", {{"count", count}})));
            ui::Layer* layer = &modal;
            auto* cancel = ui::makeSecondaryButton(tr.t("common.cancel"), [layer] { layer->close(); });
            cancel->setObjectName(QStringLiteral("sessions-revoke-others-cancel"));
            auto* ok = ui::makePrimaryButton(
                tr.t("settings.sessions.revokeOthers"), [layer] { layer->close(true); }, true);
            ok->setObjectName(QStringLiteral("sessions-revoke-others-confirm"));
            column->addWidget(new ui::ModalFooter({cancel, ok}));
            return body;
        },
        ui::ModalOptions{});
    state::spawnFor(this)(
        [](QPointer<SessionsSection> self, i18n::Translator tr,
           QCoro::Task<std::optional<bool>> asked) -> QCoro::Task<> {
            const std::optional<bool> confirmed = co_await std::move(asked);
            if (!self) co_return;
            self->confirming_ = false;
            if (!confirmed || !*confirmed || self->revokingOthers_) co_return;
            self->revokingOthers_ = true;
            self->markDirty();
            try {
                auto call = self->container().read(accounts::authSessionsProvider.notifier()).revokeOthers();
                const std::int64_t revoked = co_await std::move(call);
                if (self)
                    ui::showStatusToast(
                        self,
                        tr.t("settings.sessions.revokeOthersSuccess", {{"count", QString::number(revoked)}}),
                        toastOf(ui::StatusToastKind::success));
            } catch (const state::OwnerGone&) {
                throw;  // the account went meanwhile: nothing to tell
            } catch (...) {
                logging::AppLogger::root().warning(QStringLiteral("settings sessions.revokeOthers.error: ") +
                                                   state::errorText(std::current_exception()));
                if (self) ui::showStatusToast(self, tr.t("settings.sessions.revokeFailed"));
            }
            if (!self) co_return;
            self->revokingOthers_ = false;
            self->markDirty();
        }(self, tr, std::move(asked)),
        QStringLiteral("settings sessions.revokeOthers"));
}

QWidget* makeSessionsSection(QWidget* parent) {
    return new SessionsSection(parent);
}

}  // namespace talemo::settings
