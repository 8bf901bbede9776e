#include "features/notifications/screens/notification_settings.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/state/spawn.h"
#include "features/auth/auth_sessions.h"
#include "features/notifications/notification_prefs_controller.h"
#include "features/notifications/service_chat.h"
#include "features/settings/settings_controller.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/kit/keyed.h"
#include "shared/widgets/kit/screen.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::notifications {

namespace {

using contracts::NotificationPrefKind;

struct Kind {
    NotificationPrefKind kind;
    const char* name;
    const char* label;
};

// The switches in the order the preferences list them.
const Kind kKinds[] = {
    {NotificationPrefKind::dms, "dms", i18n::trKey("notifications.settings.dms")},
    {NotificationPrefKind::mentions, "mentions", i18n::trKey("notifications.settings.mentions")},
    {NotificationPrefKind::reactions, "reactions", i18n::trKey("notifications.settings.reactions")},
    {NotificationPrefKind::calls, "calls", i18n::trKey("notifications.settings.calls")},
    {NotificationPrefKind::friendRequests, "friendRequests",
     i18n::trKey("notifications.settings.friendRequests")},
};

bool valueOf(const contracts::NotificationPrefsPayload& p, NotificationPrefKind kind) {
    switch (kind) {
        case NotificationPrefKind::dms:
            return p.dms;
        case NotificationPrefKind::mentions:
            return p.mentions;
        case NotificationPrefKind::reactions:
            // Unset: reactions follow mentions.
            return p.reactions.value_or(p.mentions);
        case NotificationPrefKind::calls:
            return p.calls;
        case NotificationPrefKind::friendRequests:
            return p.friendRequests;
    }
    return true;
}

// One labelled switch.
QWidget* switchRow(const QString& key, const QString& label, bool value, std::function<void(bool)> changed,
                   QWidget* parent, ui::ClassicSwitch** made) {
    auto* row = new QWidget(parent);
    row->setObjectName(key + QStringLiteral("-row"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 6, 0, 6);
    auto* text = new ui::TextBox(label, ui::TextStyle::of(14).ink(ui::Ink::text), row);
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(text, 1);
    auto* toggle = new ui::ClassicSwitch(value, std::move(changed), row);
    toggle->setObjectName(key);
    line->addWidget(toggle, 0, Qt::AlignVCenter);
    *made = toggle;
    return row;
}

ui::AppButton::Options retryLook() {
    ui::AppButton::Options look;
    look.kind = ui::AppButtonKind::outline;
    look.size = ui::AppButtonSize::small;
    return look;
}

class NotificationSettingsSection : public ui::Screen {
public:
    explicit NotificationSettingsSection(QWidget* parent) : Screen(parent) {
        setObjectName(QStringLiteral("settings-notifications"));
        const i18n::Translator tr = read(i18n::translatorProvider);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        failed_ = new QWidget(this);
        failed_->setObjectName(QStringLiteral("notifications-load-failed"));
        auto* failedRow = new QHBoxLayout(failed_);
        failedRow->setContentsMargins(0, 0, 0, 8);
        auto* failedText = new ui::TextBox(tr.t("notifications.settings.loadFailed"),
                                           ui::TextStyle::of(13).ink(ui::Ink::danger), failed_);
        failedRow->addWidget(failedText, 1);
        auto* retry = new ui::AppButton(
            tr.t("common.retry"),
            [this] {
                state::spawn(container().read(notificationPrefsControllerProvider.notifier()).reload(),
                             QStringLiteral("notificationPrefs reload"));
            },
            retryLook(), failed_);
        retry->setObjectName(QStringLiteral("notifications-retry"));
        failedRow->addWidget(retry);
        column->addWidget(failed_);
        const NotificationPrefsState& prefs = watch(notificationPrefsControllerProvider);
        for (const Kind& k : kKinds) {
            ui::ClassicSwitch* made = nullptr;
            const NotificationPrefKind kind = k.kind;
            column->addWidget(switchRow(
                QStringLiteral("notif-pref:") + QLatin1String(k.name), tr.t(k.label),
                valueOf(prefs.prefs, kind), [this, kind](bool on) { change(kind, on); }, this, &made));
            switches_.emplace_back(kind, made);
        }
        ui::ClassicSwitch* system = nullptr;
        column->addSpacing(8);
        column->addWidget(switchRow(
            QStringLiteral("notif-pref:systemNotifications"), tr.t("notifications.settings.system"),
            read(settings::settingsControllerProvider).systemNotifications,
            [this](bool on) {
                container().read(settings::settingsControllerProvider.notifier()).setSystemNotifications(on);
            },
            this, &system));
        system_ = system;
        watch(state::select(settings::settingsControllerProvider,
                            [](const settings::SettingsState& s) { return s.systemNotifications; }));
        refresh();
    }

protected:
    void refresh() override {
        const NotificationPrefsState& prefs = read(notificationPrefsControllerProvider);
        failed_->setVisible(prefs.loadFailed);
        for (auto& [kind, toggle] : switches_) toggle->setValue(valueOf(prefs.prefs, kind));
        system_->setValue(read(settings::settingsControllerProvider).systemNotifications);
    }

private:
    void change(NotificationPrefKind kind, bool on) {
        auto& prefs = container().read(notificationPrefsControllerProvider.notifier());
        QPointer<QWidget> self(this);
        const QString refused = read(i18n::translatorProvider).t("notifications.settings.refused");
        state::spawn(
            [](QCoro::Task<> change, QPointer<QWidget> self, QString refused) -> QCoro::Task<> {
                try {
                    co_await std::move(change);
                } catch (...) {
                    // The switch shows the server's value again; the toast says why it moved back.
                    if (self) ui::showStatusToast(self, refused);
                }
            }(prefs.setKind(kind, on), self, refused),
            QStringLiteral("notificationPrefs set"));
    }

    QWidget* failed_ = nullptr;
    std::vector<std::pair<NotificationPrefKind, ui::ClassicSwitch*>> switches_;
    ui::ClassicSwitch* system_ = nullptr;
};

class SessionsSection : public ui::Screen {
public:
    explicit SessionsSection(QWidget* parent) : Screen(parent) {
        setObjectName(QStringLiteral("settings-sessions"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        list_ = new QWidget(this);
        auto* rows = new QVBoxLayout(list_);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(4);
        rows_ = std::make_unique<ui::KeyedRows>(rows);
        column->addWidget(list_);
        highlight_ = read(sessionsHighlightProvider);
        container().read(sessionsHighlightProvider.notifier()).set(std::nullopt);
        watch(auth::authSessionsProvider);
        watch(i18n::translatorProvider);
        state::spawn(container().read(auth::authSessionsProvider.notifier()).refresh(),
                     QStringLiteral("sessions refresh"));
        refresh();
    }

protected:
    void refresh() override {
        const i18n::Translator tr = read(i18n::translatorProvider);
        const auth::AuthSessionsState& now = read(auth::authSessionsProvider);
        rows_->begin();
        bool found = false;
        for (const auto& s : now.sessions) {
            const bool marked = highlight_ && s.id == *highlight_;
            found = found || marked;
            const QString line =
                s.userAgent.value_or(s.id) +
                (s.current ? QStringLiteral(" · ") + tr.t("sessions.thisDevice") : QString());
            rows_->put(QStringLiteral("session-row:") + s.id, std::pair(line, marked), [&] {
                auto* text = new ui::TextBox(
                    line, ui::TextStyle::of(14).lines(1).ink(marked ? ui::Ink::accent : ui::Ink::text),
                    list_);
                text->setObjectName(QStringLiteral("session-row:") + s.id);
                if (marked) text->setProperty("highlighted", true);
                return text;
            });
        }
        rows_->end();
        if (highlight_ && now.loaded && !found && !toldGone_) {
            // The session the notice named has ended since.
            toldGone_ = true;
            ui::showStatusToast(this, tr.t("sessions.highlightGone"));
        }
        if (highlight_ && found && !fading_) {
            fading_ = true;
            QTimer::singleShot(4000, this, [this] {
                highlight_.reset();
                markDirty();
            });
        }
    }

private:
    QWidget* list_ = nullptr;
    std::unique_ptr<ui::KeyedRows> rows_;
    std::optional<QString> highlight_;
    bool toldGone_ = false;
    bool fading_ = false;
};

}  // namespace

QWidget* makeNotificationSettingsSection(QWidget* parent) {
    return new NotificationSettingsSection(parent);
}

QWidget* makeSessionsSection(QWidget* parent) {
    return new SessionsSection(parent);
}

}  // namespace talemo::notifications
