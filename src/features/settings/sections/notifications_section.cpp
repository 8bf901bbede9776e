#include "features/settings/sections/notifications_section.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/platform/window_state.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/notifications/notification_prefs_controller.h"
#include "features/preferences/settings_controller.h"
#include "features/settings/kit/settings_kit.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::settings {

using contracts::NotificationPrefKind;
using notifications::notificationPrefsControllerProvider;
using notifications::NotificationPrefsState;

const char* notificationPrefKindName(NotificationPrefKind kind) {
    switch (kind) {
        case NotificationPrefKind::dms:
            return "dms";
        case NotificationPrefKind::mentions:
            return "mentions";
        case NotificationPrefKind::reactions:
            return "reactions";
        case NotificationPrefKind::calls:
            return "calls";
        case NotificationPrefKind::friendRequests:
            return "friendRequests";
    }
    return "dms";
}

std::vector<std::pair<NotificationPrefKind, ui::AppIconName>> notificationPrefRowsFor(
    const contracts::NotificationPrefsPayload& prefs) {
    std::vector<std::pair<NotificationPrefKind, ui::AppIconName>> rows{
        {NotificationPrefKind::dms, ui::AppIconName::chatCircle},
        {NotificationPrefKind::mentions, ui::AppIconName::at}};
    if (prefs.reactions) rows.emplace_back(NotificationPrefKind::reactions, ui::AppIconName::emoji);
    rows.emplace_back(NotificationPrefKind::calls, ui::AppIconName::phone);
    rows.emplace_back(NotificationPrefKind::friendRequests, ui::AppIconName::userPlus);
    return rows;
}

bool notificationPrefValue(const contracts::NotificationPrefsPayload& p, NotificationPrefKind kind) {
    switch (kind) {
        case NotificationPrefKind::dms:
            return p.dms;
        case NotificationPrefKind::mentions:
            return p.mentions;
        case NotificationPrefKind::reactions:
            return p.reactions.value_or(true);
        case NotificationPrefKind::calls:
            return p.calls;
        case NotificationPrefKind::friendRequests:
            return p.friendRequests;
    }
    return true;
}

NotificationsSection::NotificationsSection(QWidget* parent) : ui::Screen(parent) {
    setObjectName(QStringLiteral("settings-notifications"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    bindWhenPlaced();
}

void NotificationsSection::bind() {
    watch(i18n::translatorProvider);
    watch(notificationPrefsControllerProvider);
    watch(state::select(preferences::settingsControllerProvider,
                        [](const preferences::SettingsState& s) { return s.systemNotifications; }));
    refresh();
}

void NotificationsSection::refresh() {
    if (!bound()) return;
    const NotificationPrefsState& s = read(notificationPrefsControllerProvider);
    QString shape = read(i18n::translatorProvider).language() +
                    (platform::isMobileShell(this) ? u'P' : u'D') + (s.loaded ? u'L' : u'-') +
                    (s.loadFailed ? u'F' : u'-') +
                    (read(preferences::settingsControllerProvider).systemNotifications ? u'S' : u'-');
    for (const auto& [kind, icon] : notificationPrefRowsFor(s.prefs))
        shape +=
            QString::number(static_cast<int>(kind)) + (notificationPrefValue(s.prefs, kind) ? u'1' : u'0');
    if (shape == shape_) return;
    shape_ = shape;
    build();
}

void NotificationsSection::flip(NotificationPrefKind kind, bool on) {
    // The window outlives the section: a refusal that comes after the section has gone is still told.
    QPointer<QWidget> toaster(window());
    const QString failed = read(i18n::translatorProvider).t("settings.notifications.saveFailed");
    state::spawnFor(this)(
        [](QPointer<QWidget> toaster, QString failed, QCoro::Task<> change)
            -> QCoro::Task<> {
            try {
                co_await std::move(change);
            } catch (const state::OwnerGone&) {
                throw;
            } catch (...) {
                logging::AppLogger::root().warning(QStringLiteral("settings notifications.error: ") +
                                                   state::errorText(std::current_exception()));
                if (toaster) ui::showStatusToast(toaster, failed);
            }
        }(toaster, failed,
            container().read(notificationPrefsControllerProvider.notifier()).setKind(kind, on)),
        QStringLiteral("settings notifications.set"));
}

void NotificationsSection::build() {
    auto* column = static_cast<QVBoxLayout*>(layout());
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* w = item->widget()) w->hide(), w->deleteLater();
        delete item;
    }
    const i18n::Translator tr = read(i18n::translatorProvider);
    const NotificationPrefsState& s = read(notificationPrefsControllerProvider);
    QPointer<NotificationsSection> self(this);
    if (!s.loaded && !s.loadFailed) {
        auto* ring = new ui::SpinningIcon(ui::AppIconName::circleNotch, 24, ui::tokensOf(this).step(400),
                                          std::chrono::seconds(1));
        ring->setObjectName(QStringLiteral("settings-notifications-loading"));
        column->addSpacing(48);
        column->addWidget(ring, 0, Qt::AlignHCenter);
        column->addSpacing(48);
        return;
    }
    if (!s.loaded) {
        column->addSpacing(24);
        auto* error = new ui::TextBox(tr.t("settings.notifications.loadFailed"),
                                      ui::TextStyle::of(14).aligned(Qt::AlignCenter).ink(ui::Ink::n400));
        error->setObjectName(QStringLiteral("settings-notifications-error"));
        column->addWidget(error);
        column->addSpacing(10);
        auto* retry = settingsOutlineButton(tr.t("privacy.retry"), [self] {
            if (!self) return;
            const state::Owner owner(self.data());
            state::spawnFor(owner)(
                self->container().read(notificationPrefsControllerProvider.notifier()).reload(),
                QStringLiteral("settings notifications.reload"));
        });
        retry->setObjectName(QStringLiteral("settings-notifications-retry"));
        column->addWidget(retry, 0, Qt::AlignHCenter);
        column->addSpacing(24);
        return;
    }
    if (platform::isMobileShell(this)) {
        buildPhone();
        return;
    }
    auto& settings = container().read(preferences::settingsControllerProvider.notifier());
    auto* system = new SettingsToggle(read(preferences::settingsControllerProvider).systemNotifications,
                                      [&settings](bool on) { settings.setSystemNotifications(on); });
    system->setObjectName(QStringLiteral("settings-notifications-system"));
    column->addWidget(new SettingsRow(tr.t("settings.notifications.system"),
                                      tr.t("settings.notifications.systemHint"), system));
    column->addSpacing(16);
    column->addWidget(settingsGroupLabel(tr.t("settings.notifications.group"), 6));
    for (const auto& [kind, icon] : notificationPrefRowsFor(s.prefs)) {
        const QString name = QLatin1String(notificationPrefKindName(kind));
        const bool value = notificationPrefValue(s.prefs, kind);
        const NotificationPrefKind k = kind;
        auto* toggle = new SettingsToggle(value, [self, k](bool on) {
            if (self) self->flip(k, on);
        });
        toggle->setObjectName(QStringLiteral("settings-notifications-") + name);
        auto* row = new SettingsRow(
            tr.t(QStringLiteral("settings.notifications.") + name),
            tr.t(QStringLiteral("settings.notifications.") + name + QStringLiteral("Hint")), toggle);
        row->setObjectName(QStringLiteral("settings-notifications-row-") + name);
        column->addWidget(row);
    }
    column->addSpacing(12);
    auto* hint =
        new ui::TextBox(tr.t("settings.notifications.hint"), ui::TextStyle::of(12.5).ink(ui::Ink::n500));
    hint->setObjectName(QStringLiteral("settings-notifications-hint"));
    column->addWidget(hint);
    column->addWidget(markersOf(s));
}

QWidget* NotificationsSection::markersOf(const notifications::NotificationPrefsState& s) {
    auto* markers = new QWidget;
    markers->setObjectName(QStringLiteral("settings-notifications-markers"));
    markers->setFixedHeight(0);
    auto* markerRow = new QHBoxLayout(markers);
    markerRow->setContentsMargins(0, 0, 0, 0);
    for (const auto& [kind, icon] : notificationPrefRowsFor(s.prefs)) {
        auto* mark = new QWidget;
        mark->setObjectName(
            QStringLiteral("settings-notifications-value-") + QLatin1String(notificationPrefKindName(kind)) +
            (notificationPrefValue(s.prefs, kind) ? QStringLiteral(":on") : QStringLiteral(":off")));
        mark->setFixedSize(0, 0);
        markerRow->addWidget(mark);
    }
    return markers;
}

void NotificationsSection::buildPhone() {
    // This platform gives no push permission and no lock-screen call status, so neither plaque shows and
    // the rows always take taps.
    auto* column = static_cast<QVBoxLayout*>(layout());
    const i18n::Translator tr = read(i18n::translatorProvider);
    const NotificationPrefsState& s = read(notificationPrefsControllerProvider);
    QPointer<NotificationsSection> self(this);
    auto* note =
        new ui::TextBox(tr.t("settings.notifications.note"), ui::TextStyle::of(13.5).ink(ui::Ink::n300));
    note->setObjectName(QStringLiteral("settings-notifications-note"));
    auto* noteBox = new QWidget;
    auto* noteLine = new QVBoxLayout(noteBox);
    noteLine->setContentsMargins(4, 4, 4, 12);
    noteLine->addWidget(note);
    column->addWidget(noteBox);
    std::vector<QWidget*> rows;
    for (const auto& [kind, icon] : notificationPrefRowsFor(s.prefs)) {
        const QString name = QLatin1String(notificationPrefKindName(kind));
        const NotificationPrefKind k = kind;
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("settings-notifications-row-") + name);
        row->setMinimumHeight(60);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(14, 10, 14, 10);
        line->setSpacing(12);
        auto* glyph = new ui::AppIcon(icon, 20);
        glyph->setInk(ui::Ink::n400);
        glyph->setFixedSize(20, 20);
        line->addWidget(glyph, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(new ui::TextBox(tr.t(QStringLiteral("settings.notifications.") + name),
                                         ui::TextStyle::of(15).ink(ui::Ink::text)));
        auto* hint =
            new ui::TextBox(tr.t(QStringLiteral("settings.notifications.") + name + QStringLiteral("Hint")),
                            ui::TextStyle::of(12.5).ink(ui::Ink::n500));
        hint->setObjectName(QStringLiteral("settings-notifications-hint-") + name);
        texts->addWidget(hint);
        line->addLayout(texts, 1);
        auto* toggle = new SettingsToggle(
            notificationPrefValue(s.prefs, kind),
            [self, k](bool on) {
                if (self) self->flip(k, on);
            },
            SettingsToggleSize::touch);
        toggle->setObjectName(QStringLiteral("settings-notifications-") + name);
        line->addWidget(toggle, 0, Qt::AlignVCenter);
        rows.push_back(row);
    }
    // The raised surface, radius 8, a hairline between the rows.
    auto* block = new SettingsCardList(std::move(rows), 8, true);
    block->setObjectName(QStringLiteral("settings-notifications-rows"));
    column->addWidget(block);
    column->addSpacing(12);
    auto* hint =
        new ui::TextBox(tr.t("settings.notifications.hint"), ui::TextStyle::of(12.5).ink(ui::Ink::n500));
    hint->setObjectName(QStringLiteral("settings-notifications-hint"));
    auto* hintBox = new QWidget;
    auto* hintLine = new QVBoxLayout(hintBox);
    hintLine->setContentsMargins(4, 0, 4, 0);
    hintLine->addWidget(hint);
    column->addWidget(hintBox);
    column->addWidget(markersOf(s));
}

QWidget* makeNotificationsSection(QWidget* parent) {
    return new NotificationsSection(parent);
}

}  // namespace talemo::settings
