#include "features/control/control_scenarios/rail_pins.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/platform/window_state.h"
#include "core/state/clock_provider.h"
#include "core/state/spawn.h"
#include "features/control/buttons/button_rules.h"
#include "features/control/control_scenarios/control_confirm.h"
#include "features/control/control_scenarios/scenario_run_flow.h"
#include "features/control/control_scenarios_controller.h"
#include "features/control/errors/control_error_text.h"
#include "features/servers/servers_controller.h"
#include "features/shell/rail/rail_carrier.h"
#include "features/shell/rail/rail_folder_look.h"
#include "features/shell/rail/rail_folder_menu.h"
#include "features/shell/rail/rail_metrics.h"
#include "features/shell/rail/rail_parts.h"
#include "features/shell/shell_slots.h"
#include "features/view/view_controller.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/color_from_id.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/drag_session.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/phone_sheet.h"
#include "shared/widgets/placement.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/surfaces.h"

namespace talemo::control {

using shell::RailMetrics;

namespace {

constexpr std::chrono::milliseconds kDoneMark{4000};

QString runSeen(const std::optional<contracts::ControlRunPayload>& run) {
    if (!run) return {};
    return run->startedAt + u'|' + run->status;
}

bool canStopRuns(state::ProviderContainer& c) {
    return c.read(net::gatewayConnectionProvider).features.contains(QStringLiteral("controlRunStop"));
}

// Applies a pins edit and tells of a failed save.
QCoro::Task<bool> editPins(QPointer<QWidget> context, state::ProviderContainer* container,
                           ControlPinsController::Edit edit,
                           std::optional<contracts::ControlPinPayload> pin = {}) {
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    auto& pins = container->read(controlPinsControllerProvider.notifier());
    try {
        if (pin) {
            auto step = pins.pinWith(*pin, std::move(edit));
            co_await std::move(step);
        } else {
            auto step = pins.edit(std::move(edit));
            co_await std::move(step);
        }
        co_return true;
    } catch (...) {
        if (context) ui::showStatusToast(context, tr.t("control.pins.saveFailed"));
    }
    co_return false;
}

void paintFace(QPainter& p, const QRectF& box, const PinTile& tile, qreal radius, qreal letters) {
    const ui::AvatarColors colors = ui::avatarColorsFor(tile.pin.scenarioId);
    ui::paintRoundedBox(p, box, radius, colors.bg, std::nullopt);
    QFont font = p.font();
    font.setPixelSize(int(letters));
    font.setWeight(QFont::DemiBold);
    p.setFont(font);
    p.setPen(colors.fg);
    p.drawText(box, Qt::AlignCenter, pinLetters(tile.label()));
}

void paintMinis(QPainter& p, QPointF centre, const std::vector<PinTile>& tiles) {
    const qreal m = RailMetrics::mini, gap = RailMetrics::miniGap;
    const qreal whole = 2 * m + gap;
    const QPointF origin = centre - QPointF(whole / 2, whole / 2);
    for (std::size_t i = 0; i < tiles.size() && i < 4; ++i) {
        const qreal x = origin.x() + qreal(i % 2) * (m + gap);
        const qreal y = origin.y() + qreal(i / 2) * (m + gap);
        paintFace(p, QRectF(x, y, m, m), tiles[i], RailMetrics::miniRadius, 7.5);
    }
}

// A closed folder: the minis of its buttons on the folder's tile colour.
class PinFolderTile : public ui::ChromeButton {
public:
    PinFolderTile() {
        setFixedSize(RailMetrics::tile, RailMetrics::tile);
        setRadius(RailMetrics::tileRadius);
    }
    void show(const PinFolderEntry& entry, bool dropTarget) {
        entry_ = entry;
        dropTarget_ = dropTarget;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool hot = state().hovered;
        const qreal share = dropTarget_ ? 0.34 : hot ? 0.3 : 0.22;
        const QRectF box = rect();
        if (dropTarget_) {
            p.setPen(QPen(t.accent, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(1, 1, -1, -1), RailMetrics::openRadius, RailMetrics::openRadius);
        }
        ui::paintRoundedBox(p, box.adjusted(3, 3, -3, -3), RailMetrics::tileRadius - 2,
                            shell::RailFolderLook(entry_.folder.color).tile(t, share), std::nullopt);
        paintMinis(p, box.center(), entry_.tiles);
        bool running = false, failed = false;
        for (const auto& tile : entry_.tiles) {
            const auto& run = tile.summary.lastRun;
            running = running || (run && run->status == u"running");
            failed = failed || (run && run->status == u"failed");
        }
        if (running || failed) {
            p.setPen(Qt::NoPen);
            p.setBrush(running ? t.accent : t.danger);
            p.drawEllipse(QRectF(width() - 12, 2, 10, 10));
        }
    }

private:
    PinFolderEntry entry_;
    bool dropTarget_ = false;
};

// The head of an open folder: the folder glyph in its colour.
class PinFolderHead : public ui::ChromeButton {
public:
    PinFolderHead() {
        setFixedSize(RailMetrics::tile, RailMetrics::tile);
        setRadius(RailMetrics::tileRadius);
    }
    void show(const std::optional<QString>& color) {
        look_ = shell::RailFolderLook(color);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintChrome(p);
        const QRectF glyph(QPointF(RailMetrics::folderGlyphInset, RailMetrics::folderGlyphInset),
                           QSizeF(RailMetrics::folderGlyph, RailMetrics::folderGlyph));
        ui::paintAppIcon(p, glyph, ui::AppIconName::folderSimpleFill, RailMetrics::folderGlyph,
                         look_.glyph(ui::tokensOf(this)));
    }

private:
    shell::RailFolderLook look_{std::nullopt};
};

// A folder's track behind its open column.
class FolderTrack : public QWidget {
public:
    explicit FolderTrack(std::optional<QString> color) : look_(std::move(color)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        ui::paintRoundedBox(p, QRectF(RailMetrics::trackLeft, 0, RailMetrics::tile, height()),
                            RailMetrics::tileRadius, look_.track(ui::tokensOf(this)), std::nullopt);
    }

private:
    shell::RailFolderLook look_;
};

}  // namespace

// The run mark at the top right of a pinned button: the running ring and dot, or the done or failed mark,
// keyed by what it shows.
class PinRunMark : public QWidget {
public:
    explicit PinRunMark(QWidget* button) : QWidget(button) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(button->rect());
        hide();
    }
    void showState(const QString& state, const QString& scenarioId) {
        state_ = state;
        const QString key = state == u"running"  ? QStringLiteral("rail-pin-running:")
                            : state == u"failed" ? QStringLiteral("rail-pin-failed:")
                            : state == u"done"   ? QStringLiteral("rail-pin-done:")
                                                 : QString();
        setObjectName(key.isEmpty() ? QString() : key + scenarioId);
        setVisible(!state.isEmpty());
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = rect();
        if (state_ == u"running") {
            p.setPen(QPen(t.accent, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(1, 1, -1, -1), RailMetrics::tileRadius - 1,
                              RailMetrics::tileRadius - 1);
            p.setPen(Qt::NoPen);
            p.setBrush(t.accent);
            p.drawEllipse(QRectF(box.right() - 11, 1, 10, 10));
        } else if (!state_.isEmpty()) {
            const bool failed = state_ == u"failed";
            ui::paintAppIcon(p, QRectF(box.right() - 14, 0, 14, 14),
                             failed ? ui::AppIconName::xCircleFill : ui::AppIconName::checkCircle, 14,
                             failed ? t.danger : t.online);
        }
    }

private:
    QString state_;
};

namespace {

QCoro::Task<> showPinOutput(QPointer<QWidget> from, PinTile tile) {
    if (!from) co_return;
    auto shown = showRunOutput(from, tile.pin.channelId, tile.summary, tile.control, tile.pin.controlName);
    co_await std::move(shown);
}

QCoro::Task<> openPinControl(QPointer<QWidget> from, state::ProviderContainer* c, PinTile tile) {
    const view::ViewState& v = c->read(view::viewControllerProvider);
    if (v.view != view::AppView::server || v.serverId != tile.pin.serverId) {
        auto loading = c->read(servers::serversControllerProvider.notifier())
                           .loadServerAndSelect(tile.pin.serverId, tile.pin.channelId, true);
        co_await std::move(loading);
    }
    if (!from) co_return;
    c->read(view::viewControllerProvider.notifier()).selectChannel(tile.pin.channelId);
}

// Closes the folder settings and stores the folder's new name and colour.
std::function<void()> savesFolderLook(ui::Layer* layer, std::shared_ptr<shell::RailFolderDraft> draft,
                                      QPointer<QWidget> from, state::ProviderContainer* c,
                                      QString folderKey) {
    return [layer, draft, from, c, folderKey] {
        layer->close(true);
        if (!from) return;
        const QString name = draft->name.trimmed();
        const std::optional<QString> color = draft->color;
        state::spawn(editPins(from, c,
                              [folderKey, color, name](RailLayout l) {
                                  return rail::railWithFolderLook(l, folderKey, color, name);
                              }),
                     QStringLiteral("control.pins.folder"));
    };
}

// The settings of a pin folder: its name and colour, through the rail folders' look editor.
void showPinFolderSettings(QWidget* context, state::ProviderContainer* c, const QString& folderKey) {
    const std::optional<PinFolderEntry> entry = c->read(controlPinFolderProvider(folderKey));
    if (!entry) return;
    const i18n::Translator tr = c->read(i18n::translatorProvider);
    auto draft = std::make_shared<shell::RailFolderDraft>();
    draft->name = entry->folder.name;
    draft->color =
        entry->folder.color ? std::optional<QString>(entry->folder.color->toLower()) : std::nullopt;
    const QString hint = pinFolderButtons(*entry, tr);
    QPointer<QWidget> from(context);
    if (platform::isMobileShell(context)) {
        // The phone: a sheet with the count of the folder's buttons and the ungroup action.
        const QString count = tr.t("control.pins.folderCount",
                                   {{QStringLiteral("count"), QString::number(entry->tiles.size())}});
        const QString title = draft->name.trimmed().isEmpty() ? hint : draft->name.trimmed();
        ui::openPhoneSheet(
            context,
            [tr, draft, hint, from, c, folderKey, count, title](ui::Layer& sheet) -> QWidget* {
                auto* box = new QWidget;
                box->setObjectName(QStringLiteral("pin-folder-sheet"));
                auto* column = new QVBoxLayout(box);
                column->setContentsMargins(16, 8, 16, 16);
                column->setSpacing(12);
                column->addWidget(new ui::ModalHeader(title, count));
                ui::Layer* layer = &sheet;
                const auto save = savesFolderLook(layer, draft, from, c, folderKey);
                column->addWidget(shell::makeRailFolderLook(draft, hint, tr, true, save));
                auto* ungroup = ui::makeSecondaryButton(
                    tr.t("serverFolder.ungroup"),
                    [layer, from, c, folderKey] {
                        layer->close(false);
                        if (!from) return;
                        state::spawn(editPins(from, c,
                                              [folderKey](RailLayout l) {
                                                  return rail::railWithFolderDissolved(l, folderKey);
                                              }),
                                     QStringLiteral("control.pins.ungroup"));
                    },
                    true);
                ungroup->setObjectName(QStringLiteral("pin-folder-ungroup"));
                auto* ok = ui::makePrimaryButton(tr.t("common.save"), save);
                ok->setObjectName(QStringLiteral("pin-folder-save"));
                column->addWidget(new ui::ModalFooter({ungroup, ok}));
                return box;
            },
            QStringLiteral("pin-folder-sheet"));
        return;
    }
    ui::ModalOptions options;
    options.width = 440;
    ui::openAppModal(
        context,
        [tr, draft, hint, from, c, folderKey](ui::Layer& modal) -> QWidget* {
            auto* box = new QWidget;
            box->setObjectName(QStringLiteral("pin-folder-settings"));
            auto* column = new QVBoxLayout(box);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(12);
            column->addWidget(new ui::ModalHeader(tr.t("serverFolder.settings")));
            ui::Layer* layer = &modal;
            const auto save = savesFolderLook(layer, draft, from, c, folderKey);
            column->addWidget(shell::makeRailFolderLook(draft, hint, tr, true, save));
            auto* cancel = ui::makeSecondaryButton(tr.t("common.cancel"), [layer] { layer->close(); });
            auto* ok = ui::makePrimaryButton(tr.t("common.save"), save);
            ok->setObjectName(QStringLiteral("pin-folder-save"));
            column->addWidget(new ui::ModalFooter({cancel, ok}));
            return box;
        },
        options);
}

void showPinFolderMenu(QWidget* context, state::ProviderContainer* c, const PinFolderEntry& entry,
                       QPoint at) {
    const i18n::Translator tr = c->read(i18n::translatorProvider);
    const QString key = entry.folderKey();
    QPointer<QWidget> from(context);
    ui::MenuOptions options;
    options.globalPosition = QPointF(at);
    options.width = 240;
    options.sheetTitle = pinFolderTitle(entry, tr);
    ui::openAdaptiveMenu(
        context,
        [tr, key, from, c](ui::Layer& menu) {
            ui::Layer* layer = &menu;
            std::vector<QWidget*> rows;
            rows.push_back(ui::contextMenuItem({.label = tr.t("serverFolder.settings") + QStringLiteral("…"),
                                                .onTap =
                                                    [layer, from, c, key] {
                                                        layer->close();
                                                        if (from) showPinFolderSettings(from, c, key);
                                                    },
                                                .icon = ui::AppIconName::gear,
                                                .key = QStringLiteral("pin-folder-menu:settings")}));
            rows.push_back(ui::contextMenuSeparator());
            rows.push_back(ui::contextMenuItem(
                {.label = tr.t("serverFolder.ungroup"),
                 .onTap =
                     [layer, from, c, key] {
                         layer->close();
                         state::spawn(
                             editPins(from, c,
                                      [key](RailLayout l) { return rail::railWithFolderDissolved(l, key); }),
                             QStringLiteral("control.pins.ungroup"));
                     },
                 .icon = ui::AppIconName::folderMinus,
                 .key = QStringLiteral("pin-folder-menu:ungroup")}));
            ui::keyMenuColumn(rows, QStringLiteral("pin-folder-menu:") + key);
            return rows;
        },
        options);
}

// The folders a pin can go into, a new folder, and out of its folder.
std::vector<QWidget*> folderChoices(ui::Layer* layer, QPointer<QWidget> from, state::ProviderContainer* c,
                                    const QString& scenarioId) {
    const i18n::Translator tr = c->read(i18n::translatorProvider);
    std::vector<QWidget*> rows;
    std::optional<QString> holder;
    for (const PinEntry& e : c->read(controlPinEntriesProvider)) {
        const auto* folder = std::get_if<PinFolderEntry>(&e);
        if (!folder) continue;
        const QString key = folder->folderKey();
        const bool holds = std::find(folder->folder.serverIds.begin(), folder->folder.serverIds.end(),
                                     scenarioId) != folder->folder.serverIds.end();
        if (holds) holder = key;
        rows.push_back(ui::contextMenuItem({.label = pinFolderTitle(*folder, tr),
                                            .onTap =
                                                [layer, from, c, key, scenarioId] {
                                                    layer->close();
                                                    state::spawn(editPins(from, c,
                                                                          [key, scenarioId](RailLayout l) {
                                                                              return rail::railWithServerIn(
                                                                                  l, scenarioId, key);
                                                                          }),
                                                                 QStringLiteral("control.pins.folder"));
                                                },
                                            .icon = ui::AppIconName::folderSimple,
                                            .checked = holds,
                                            .key = QStringLiteral("pin-folder-choice:") + key}));
    }
    rows.push_back(ui::contextMenuItem(
        {.label = tr.t("folders.newEllipsis"),
         .onTap =
             [layer, from, c, scenarioId] {
                 layer->close();
                 state::spawn(
                     editPins(from, c,
                              [scenarioId](RailLayout l) { return rail::railWithNewFolder(l, scenarioId); }),
                     QStringLiteral("control.pins.folder"));
             },
         .icon = ui::AppIconName::folderSimplePlus,
         .key = QStringLiteral("pin-folder-choice:new")}));
    if (holder) {
        rows.push_back(ui::contextMenuItem({.label = tr.t("folders.removeFrom"),
                                            .onTap =
                                                [layer, from, c, scenarioId] {
                                                    layer->close();
                                                    state::spawn(editPins(from, c,
                                                                          [scenarioId](RailLayout l) {
                                                                              return rail::railWithServerOut(
                                                                                  l, scenarioId);
                                                                          }),
                                                                 QStringLiteral("control.pins.folder"));
                                                },
                                            .icon = ui::AppIconName::folderMinus,
                                            .key = QStringLiteral("pin-folder-choice:out")}));
    }
    return rows;
}

}  // namespace

// ---- the pinned button

RailPinButton::RailPinButton(std::shared_ptr<PinPressState> press, QWidget* parent)
    : ChromeButton(parent), press_(std::move(press)) {
    setFixedSize(RailMetrics::tile, RailMetrics::tile);
    setRadius(RailMetrics::tileRadius);
    setOnTap([this] { this->press(); });
    setOnSecondaryTap([this](QPoint at) { menu(at); });
}

bool RailPinButton::doneShown() const {
    return press_->doneTimer && press_->doneTimer->isActive() && tile_.summary.lastRun &&
           tile_.summary.lastRun->status == u"done";
}

void RailPinButton::setTile(const PinTile& tile, bool canStop) {
    tile_ = tile;
    hasTile_ = true;
    if (!press_->started) {
        // Runs that ended before the button was there neither mark it nor toast.
        press_->started = true;
        press_->seenRun = runSeen(tile.summary.lastRun);
    } else {
        watchEnd(tile.summary.lastRun);
    }
    if (auto* env = ui::findEnv(this); env && env->container()) {
        const i18n::Translator tr = env->container()->read(i18n::translatorProvider);
        setTooltip(pinTipOf(tr, tile_, canStop));
    }
    setAccessibleName(tile_.label());
    syncMark();
    update();
}

void RailPinButton::watchEnd(const std::optional<contracts::ControlRunPayload>& run) {
    const QString key = runSeen(run);
    if (press_->seenRun && *press_->seenRun == key) return;
    press_->seenRun = key;
    if (!run || !run->finishedAt) return;
    auto* env = ui::findEnv(this);
    if (!env || !env->container()) return;
    if (run->status == u"done") {
        QPointer<RailPinButton> self(this);
        press_->doneTimer = env->container()->read(state::clockProvider)->createTimer([self] {
            if (self) self->syncMark();
        });
        update();
        press_->doneTimer->start(kDoneMark);
    }
    if (!press_->watchedRun) return;
    if (run->runId && *run->runId != *press_->watchedRun) return;
    press_->watchedRun.reset();
    if (run->status != u"failed") return;
    QPointer<QWidget> from(parentWidget() ? window() : this);
    const PinTile tile = tile_;
    state::ProviderContainer* c = env->container();
    QTimer::singleShot(0, from.data(), [from, tile, c] {
        if (!from) return;
        const i18n::Translator tr = c->read(i18n::translatorProvider);
        ui::ToastOptions options;
        options.action = ui::StatusToastAction{
            tr.t("control.runOutput.open"),
            [from, tile] { state::spawn(showPinOutput(from, tile), QStringLiteral("control.pins.output")); }};
        ui::showStatusToast(from,
                            tr.t("control.buttons.failed",
                                 {{QStringLiteral("name"), tile.summary.name},
                                  {QStringLiteral("why"), tile.summary.lastRun->error.value_or(QString())}}),
                            options);
    });
}

namespace {

QCoro::Task<> pinPressFlow(QPointer<QWidget> from, std::shared_ptr<PinPressState> press, PinTile tile,
                           QRect anchor) {
    auto flow = runScenarioFlow(from, tile.pin.channelId, tile.pin.controlName, tile.summary, anchor, true);
    std::optional<QString> runId;
    try {
        runId = co_await std::move(flow);
    } catch (...) {
    }
    if (runId) press->watchedRun = *runId;
    press->busy = false;
    if (from) from->update();
}

QCoro::Task<> pinStopFlow(QPointer<RailPinButton> button, state::ProviderContainer* c, PinTile tile) {
    const i18n::Translator tr = c->read(i18n::translatorProvider);
    auto asked = showControlConfirm(
        button, tr, tr.t("control.buttons.stop.go"),
        tr.t("control.buttons.stop.title", {{QStringLiteral("name"), tile.summary.name}}), {}, true);
    const std::optional<bool> yes = co_await std::move(asked);
    if (yes != true || !button) co_return;
    try {
        auto stopping = c->read(controlScenariosControllerProvider.notifier())
                            .stopRun(tile.pin.channelId, tile.summary.lastRun->runId, tile.pin.scenarioId);
        co_await std::move(stopping);
    } catch (...) {
        if (button) ui::showStatusToast(button, controlErrorText(tr, std::current_exception()));
    }
}

}  // namespace

void RailPinButton::press() {
    auto* env = ui::findEnv(this);
    if (!env || !env->container() || !hasTile_) return;
    auto* c = env->container();
    const auto& run = tile_.summary.lastRun;
    if (run && run->status == u"running" && canStopRuns(*c)) {
        state::spawn(pinStopFlow(this, c, tile_), QStringLiteral("control.pins.stop"));
        return;
    }
    press_->busy = true;
    update();
    // The flow stands on the section, which outlives this button when the rail is drawn again.
    QPointer<QWidget> from(parentWidget() ? parentWidget() : this);
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (dynamic_cast<RailPins*>(w)) {
            from = w;
            break;
        }
    state::spawn(pinPressFlow(from, press_, tile_, ui::globalRectOf(this).toRect()),
                 QStringLiteral("control.pins.press"));
}

void RailPinButton::menu(QPoint at) {
    auto* env = ui::findEnv(this);
    if (!env || !env->container() || !hasTile_) return;
    auto* c = env->container();
    const i18n::Translator tr = c->read(i18n::translatorProvider);
    QPointer<QWidget> from(this);
    const PinTile tile = tile_;
    ui::MenuOptions options;
    options.globalPosition = QPointF(at);
    options.width = 240;
    options.sheetTitle = tile.label();
    ui::openAdaptiveMenu(
        this,
        [tr, from, c, tile](ui::Layer& menu) {
            ui::Layer* layer = &menu;
            std::vector<QWidget*> rows;
            rows.push_back(ui::contextMenuItem({.label = tr.t("control.runOutput.open"),
                                                .onTap =
                                                    [layer, from, tile] {
                                                        layer->close();
                                                        state::spawn(showPinOutput(from, tile),
                                                                     QStringLiteral("control.pins.output"));
                                                    },
                                                .icon = ui::AppIconName::terminalWindow,
                                                .key = QStringLiteral("rail-pin-menu:output")}));
            rows.push_back(ui::contextMenuItem({.label = tr.t("control.pins.openControl"),
                                                .onTap =
                                                    [layer, from, c, tile] {
                                                        layer->close();
                                                        state::spawn(openPinControl(from, c, tile),
                                                                     QStringLiteral("control.pins.open"));
                                                    },
                                                .icon = ui::AppIconName::arrowSquareOut,
                                                .key = QStringLiteral("rail-pin-menu:open")}));
            const QString id = tile.pin.scenarioId;
            rows.push_back(ui::contextMenuItem(
                {.label = tr.t("folders.addTo"),
                 .icon = ui::AppIconName::folderSimplePlus,
                 .submenu = [from, c, id](ui::Layer& sub) { return folderChoices(&sub, from, c, id); },
                 .key = QStringLiteral("rail-pin-menu:folder")}));
            rows.push_back(ui::contextMenuItem(
                {.label = tr.t("control.pins.unpin"),
                 .onTap =
                     [layer, from, c, id] {
                         layer->close();
                         state::spawn(editPins(from, c, [id](RailLayout l) { return railWithoutPin(l, id); }),
                                      QStringLiteral("control.pins.unpin"));
                     },
                 .icon = ui::AppIconName::pushPinSlash,
                 .key = QStringLiteral("rail-pin-menu:unpin")}));
            return rows;
        },
        options);
}

void RailPinButton::setPreview(const std::optional<PinTile>& carried) {
    if (preview_ == carried) return;
    preview_ = carried;
    if (!previewKey_) {
        previewKey_ = new QWidget(this);
        previewKey_->setAttribute(Qt::WA_TransparentForMouseEvents);
        previewKey_->setGeometry(rect());
    }
    previewKey_->setObjectName(QStringLiteral("rail-pin-preview:") + tile_.pin.scenarioId);
    previewKey_->setVisible(carried.has_value());
    if (mark_) mark_->setVisible(!carried && !mark_->objectName().isEmpty());
    update();
}

void RailPinButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(this);
    const QRectF box = rect();
    if (!hasTile_) return;
    if (preview_) {
        // The folder the drop would make: this pin and the carried one as minis.
        ui::paintRoundedBox(p, box, RailMetrics::tileRadius,
                            shell::RailFolderLook(std::nullopt).tile(t, 0.34), std::nullopt);
        paintMinis(p, box.center(), {tile_, *preview_});
        return;
    }
    if (press_->busy || state().pressed) p.setOpacity(0.8);
    paintFace(p, box, tile_, RailMetrics::tileRadius, RailMetrics::letters);
    p.setOpacity(1);
    // The server's corner: its first letter in a small box at the bottom right.
    const QRectF corner(box.right() - 18, box.bottom() - 18, 18, 18);
    ui::paintRoundedBox(p, corner, 6, ui::avatarColorsFor(tile_.server.id).bg, std::nullopt);
    QFont font = p.font();
    font.setPixelSize(10);
    font.setWeight(QFont::DemiBold);
    p.setFont(font);
    p.setPen(ui::avatarColorsFor(tile_.server.id).fg);
    p.drawText(corner, Qt::AlignCenter, tile_.server.name.left(1).toUpper());
    Q_UNUSED(t);
}

void RailPinButton::syncMark() {
    const auto& run = tile_.summary.lastRun;
    const QString mark = !run                        ? QString()
                         : run->status == u"running" ? QStringLiteral("running")
                         : run->status == u"failed"  ? QStringLiteral("failed")
                         : doneShown()               ? QStringLiteral("done")
                                                     : QString();
    if (!mark_) mark_ = new PinRunMark(this);
    mark_->showState(mark, tile_.pin.scenarioId);
}

// ---- the section

RailPins::RailPins(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("rail-pins"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    line_ = new QWidget(this);
    line_->setObjectName(QStringLiteral("rail-insert-line"));
    line_->setAttribute(Qt::WA_TransparentForMouseEvents);
    line_->setAutoFillBackground(true);
    line_->hide();
    pullFace_ = nullptr;
    edge_ = std::make_unique<shell::RailEdgeScroll>(this, [this] { retarget(); });
    dock_ = read(pinRailDockProvider);
    dock_->mount(this, [this](const contracts::ControlPinPayload& pin, const PinTile& tile, QPoint global) {
        return carryIn(pin, tile, global);
    });
    watch(controlPinEntriesProvider);
    watch(pinFoldersOpenProvider);
    watch(i18n::translatorProvider);
    watch(net::gatewayConnectionProvider);
    refresh();
}

RailPins::~RailPins() {
    dock_->unmount(this);
    edge_.reset();
    if (session_) session_->abort();
}

QWidget* RailPins::tileCell(const PinTile& tile, const QString& place, bool inFolder) {
    std::shared_ptr<PinPressState>& press = presses_[tile.pin.scenarioId];
    if (!press) press = std::make_shared<PinPressState>();
    auto* button = new RailPinButton(press);
    button->setObjectName(QStringLiteral("rail-pin:") + tile.pin.scenarioId);
    pinButtons_[tile.pin.scenarioId] = button;
    auto* cell = new shell::RailCell(button);
    cell->setObjectName(QStringLiteral("box:") + place);
    pendingTiles_.emplace_back(button, tile);
    const bool carried = carry_ && carry_->itemId == tile.pin.scenarioId;
    if (carried) {
        auto* faint = new QGraphicsOpacityEffect(cell);
        faint->setOpacity(0.35);
        cell->setGraphicsEffect(faint);
    }
    boxes_[place] = cell;
    const QString id = tile.pin.scenarioId;
    QPointer<RailPins> self(this);
    new shell::RailCarryHandle(button, [self, button, id](QPoint at) {
        if (self) self->beginCarry(button, at, id, std::nullopt);
    });
    Q_UNUSED(inFolder);
    return cell;
}

QWidget* RailPins::folderCell(const PinFolderEntry& entry, bool open) {
    const QString key = entry.folderKey();
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("pin-place:") + entry.key());
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    QPointer<RailPins> self(this);
    const QString folderId = entry.folder.id;
    auto* c = &container();
    QWidget* head = nullptr;
    if (open) {
        auto* h = new PinFolderHead;
        h->show(entry.folder.color);
        head = h;
    } else {
        auto* tile = new PinFolderTile;
        const bool target = carry_ && carry_->drop &&
                            std::holds_alternative<rail::RailDropIntoFolder>(*carry_->drop) &&
                            std::get<rail::RailDropIntoFolder>(*carry_->drop).folder == key;
        tile->show(entry, target);
        folderTiles_[key] = tile;
        head = tile;
    }
    auto* headButton = static_cast<ui::ChromeButton*>(head);
    headButton->setObjectName(QStringLiteral("rail-pin-folder:") + key);
    const i18n::Translator tr = c->read(i18n::translatorProvider);
    headButton->setTooltip(
        tr.t("control.pins.folderLabel", {{QStringLiteral("name"), pinFolderTitle(entry, tr)}}));
    headButton->setOnTap([c, folderId] { c->read(pinFoldersOpenProvider.notifier()).toggle(folderId); });
    const PinFolderEntry copy = entry;
    headButton->setOnSecondaryTap([self, c, copy](QPoint at) {
        if (self) showPinFolderMenu(self, c, copy, at);
    });
    new shell::RailCarryHandle(head, [self, head, key](QPoint at) {
        if (self) self->beginCarry(head, at, std::nullopt, key);
    });
    auto* headCell = new shell::RailCell(head);
    boxes_[QStringLiteral("h:") + key] = headCell;
    stack->addWidget(headCell);
    if (open) {
        auto* track = new FolderTrack(entry.folder.color);
        track->setObjectName(QStringLiteral("rail-pin-folder-track:") + key);
        track->setParent(box);
        track->lower();
        for (const PinTile& tile : entry.tiles) {
            stack->addSpacing(RailMetrics::gap);
            stack->addWidget(tileCell(tile, QStringLiteral("i:") + tile.pin.scenarioId, true));
        }
        track->setAttribute(Qt::WA_TransparentForMouseEvents);
        QPointer<FolderTrack> t(track);
        QPointer<QWidget> b(box);
        QTimer::singleShot(0, box, [t, b] {
            if (t && b) {
                t->setGeometry(b->rect());
                t->lower();
            }
        });
    }
    boxes_[entry.key()] = box;
    return box;
}

void RailPins::refresh() {
    auto& c = container();
    const std::vector<PinEntry> entries = c.read(controlPinEntriesProvider);
    const QSet<QString> open = c.read(pinFoldersOpenProvider);
    // Made again only when the shape changes (places, open folders, a carry's target); a changed tile (a run,
    // a label) is drawn again in place, so a press on it is never lost to a rebuild.
    QString signature = QString::number(entries.size()) + u'|';
    // A carried folder is drawn closed, and a carry over an empty section shows the empty place.
    if (carry_ && carry_->folderKey) signature += QStringLiteral("carried:") + *carry_->folderKey;
    if (carry_ && entries.empty()) signature += QStringLiteral("empty-carry");
    QStringList openIds(open.begin(), open.end());
    openIds.sort();
    signature += openIds.join(u',');
    for (const PinEntry& e : entries) {
        signature += pinEntryKey(e) + u';';
        if (const auto* f = std::get_if<PinFolderEntry>(&e))
            for (const auto& t : f->tiles) signature += t.pin.scenarioId + u',';
    }
    if (signature == signature_) {
        const bool canStop = canStopRuns(c);
        const auto faint = [this](RailPinButton* button) {
            QWidget* cell = button->parentWidget();
            const bool carried = carry_ && carry_->itemId == button->tile().pin.scenarioId;
            if (carried && !cell->graphicsEffect()) {
                auto* effect = new QGraphicsOpacityEffect(cell);
                effect->setOpacity(0.35);
                cell->setGraphicsEffect(effect);
            } else if (!carried && cell->graphicsEffect()) {
                cell->setGraphicsEffect(nullptr);
            }
        };
        // The carried pin's tile: the one pulled in from a console, else the pin itself.
        std::optional<PinTile> carried;
        if (carry_ && carry_->itemId) {
            if (carriedIn_ && carriedIn_->first.scenarioId == *carry_->itemId) carried = carriedIn_->second;
            for (const PinEntry& e : entries) {
                if (carried) break;
                if (const auto* b = std::get_if<PinButtonEntry>(&e);
                    b && b->tile.pin.scenarioId == *carry_->itemId)
                    carried = b->tile;
                else if (const auto* f = std::get_if<PinFolderEntry>(&e))
                    for (const auto& t : f->tiles)
                        if (t.pin.scenarioId == *carry_->itemId) carried = t;
            }
        }
        const auto update = [&](const PinTile& tile) {
            if (auto it = pinButtons_.find(tile.pin.scenarioId); it != pinButtons_.end() && it->second) {
                it->second->setTile(tile, canStop);
                faint(it->second);
                const bool onto =
                    carry_ && carry_->drop && std::holds_alternative<rail::RailDropOnServer>(*carry_->drop) &&
                    std::get<rail::RailDropOnServer>(*carry_->drop).server == tile.pin.scenarioId;
                it->second->setPreview(onto ? carried : std::nullopt);
            }
        };
        for (const PinEntry& e : entries) {
            if (const auto* b = std::get_if<PinButtonEntry>(&e)) {
                update(b->tile);
                continue;
            }
            const auto& f = std::get<PinFolderEntry>(e);
            for (const auto& t : f.tiles) update(t);
            const bool target = carry_ && carry_->drop &&
                                std::holds_alternative<rail::RailDropIntoFolder>(*carry_->drop) &&
                                std::get<rail::RailDropIntoFolder>(*carry_->drop).folder == f.folderKey();
            if (auto it = folderTiles_.find(f.folderKey()); it != folderTiles_.end() && it->second)
                static_cast<PinFolderTile*>(it->second.data())->show(f, target);
        }
        placeLine();
        return;
    }
    signature_ = signature;
    pinButtons_.clear();
    folderTiles_.clear();
    for (QWidget* w : cells_) {
        column_->removeWidget(w);
        w->hide();
        w->deleteLater();
    }
    cells_.clear();
    boxes_.clear();
    if (entries.empty() && !carry_) {
        setFixedHeight(0);
        return;
    }
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    auto* divider = new QWidget;
    divider->setFixedHeight(RailMetrics::separatorHeight);
    divider->setObjectName(QStringLiteral("rail-pins-divider"));
    auto* dl = new QHBoxLayout(divider);
    dl->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QWidget;
    bar->setFixedSize(RailMetrics::separatorLine, 1);
    bar->setAutoFillBackground(true);
    QPalette pal = bar->palette();
    pal.setColor(QPalette::Window, shell::railink::line(ui::tokensOf(this)));
    bar->setPalette(pal);
    dl->addWidget(bar, 0, Qt::AlignCenter);
    column_->addWidget(divider);
    cells_.push_back(divider);
    auto* gap = new QWidget;
    gap->setFixedHeight(RailMetrics::gap);
    column_->addWidget(gap);
    cells_.push_back(gap);
    if (entries.empty()) {
        auto* empty = new QWidget;
        empty->setObjectName(QStringLiteral("rail-pins-empty"));
        empty->setFixedSize(RailMetrics::width, RailMetrics::cellHeight);
        column_->addWidget(empty);
        cells_.push_back(empty);
    }
    for (const PinEntry& e : entries) {
        QWidget* cell = nullptr;
        if (const auto* b = std::get_if<PinButtonEntry>(&e)) {
            cell = tileCell(b->tile, pinEntryKey(e), false);
        } else {
            const auto& f = std::get<PinFolderEntry>(e);
            const bool carriedFolder = carry_ && carry_->folderKey == f.folderKey();
            cell = folderCell(f, open.contains(f.folder.id) && !carriedFolder);
        }
        auto* place = new QWidget;
        place->setObjectName(QStringLiteral("pin-place:") + pinEntryKey(e));
        auto* pl = new QVBoxLayout(place);
        pl->setContentsMargins(0, 0, 0, RailMetrics::gap);
        pl->setSpacing(0);
        pl->addWidget(cell);
        column_->addWidget(place);
        cells_.push_back(place);
        if (std::holds_alternative<PinButtonEntry>(e)) boxes_[pinEntryKey(e)] = cell;
    }
    // The tiles are given once the buttons sit in the window (they read its container).
    const bool canStop = canStopRuns(c);
    for (auto& [button, tile] : pendingTiles_)
        if (button) button->setTile(tile, canStop);
    pendingTiles_.clear();
    placeLine();
}

// ---- carrying

shell::RailCarryField RailPins::carryField() const {
    shell::RailCarryField field;
    const std::vector<PinEntry> entries = container().read(controlPinEntriesProvider);
    for (const PinEntry& e : entries) {
        if (const auto* b = std::get_if<PinButtonEntry>(&e)) {
            field.spots.emplace_back(shell::RailSpotItem{b->tile.pin.scenarioId});
        } else {
            const auto& f = std::get<PinFolderEntry>(e);
            field.spots.emplace_back(
                shell::RailSpotFolder{f.folderKey(), f.folder.id,
                                      QStringList(f.folder.serverIds.begin(), f.folder.serverIds.end())});
        }
    }
    field.open = container().read(pinFoldersOpenProvider);
    field.folders = true;
    std::vector<contracts::RailItemPayload> layout;
    for (const PinEntry& e : entries) {
        contracts::RailItemPayload item;
        if (const auto* b = std::get_if<PinButtonEntry>(&e)) {
            item.serverId = b->tile.pin.scenarioId;
        } else {
            item.folder = std::get<PinFolderEntry>(e).folder;
        }
        layout.push_back(std::move(item));
    }
    field.layout = RailLayout(std::move(layout));
    field.size = size();
    field.boxes = shell::railBoxesIn(this, boxes_);
    return field;
}

bool RailPins::beginCarry(QWidget* handle, QPoint pressPos, std::optional<QString> itemId,
                          std::optional<QString> folderKey) {
    if (session_ || carry_) return false;
    QPointer<RailPins> self(this);
    shell::RailCarrySteps steps;
    steps.started = [self, itemId, folderKey] {
        if (!self) return;
        self->carry_.emplace();
        self->carry_->itemId = itemId;
        self->carry_->folderKey = folderKey;
        self->markDirty();
    };
    steps.moved = [self](QPoint at) {
        if (self) self->carryMoved(at);
    };
    steps.ended = [self](bool dropped) {
        if (self) self->finishCarry(dropped);
    };
    steps.escaped = [self] {
        if (!self) return;
        self->carry_.reset();
        self->carriedIn_.reset();
        self->edge_->stop();
        self->placeLine();
        self->markDirty();
    };
    session_ = shell::beginRailCarry(handle, pressPos, QStringLiteral("rail-pin-carried"), std::move(steps));
    return true;
}

bool RailPins::carryIn(const contracts::ControlPinPayload& pin, const PinTile& tile, QPoint global) {
    if (!container().read(controlPinsControllerProvider).loaded) return false;
    if (session_ || carry_) return false;
    carriedIn_ = std::make_pair(pin, tile);
    // The pulled button's face, centred under the pointer: what the carry's flight pictures.
    delete pullFace_;
    auto* face = new RailPinButton(std::make_shared<PinPressState>(), this);
    face->setObjectName(QStringLiteral("rail-pin-pulled"));
    face->setTile(tile, false);
    face->move(mapFromGlobal(global) - QPoint(RailMetrics::tile / 2, RailMetrics::tile / 2));
    face->hide();
    pullFace_ = face;
    if (!beginCarry(pullFace_, QPoint(RailMetrics::tile / 2, RailMetrics::tile / 2), pin.scenarioId,
                    std::nullopt)) {
        carriedIn_.reset();
        return false;
    }
    return true;
}

void RailPins::carryMoved(QPoint windowPoint) {
    if (!carry_) return;
    lastPointer_ = windowPoint;
    edge_->follow(windowPoint);
    retarget();
}

void RailPins::retarget() {
    if (!carry_) return;
    const QPoint at = mapFrom(window(), lastPointer_);
    shell::RailCarry next = shell::railCarryAt(carryField(), *carry_, at);
    if (next == *carry_) return;
    carry_ = std::move(next);
    placeLine();
    markDirty();
}

void RailPins::finishCarry(bool commit) {
    std::optional<shell::RailCarry> ended = std::move(carry_);
    carry_.reset();
    const auto carriedIn = std::move(carriedIn_);
    carriedIn_.reset();
    edge_->stop();
    if (session_) session_->abort();
    session_ = nullptr;
    placeLine();
    markDirty();
    if (!commit || !ended || !ended->drop) return;
    const shell::RailCarry carry = *ended;
    const rail::RailDrop drop = *ended->drop;
    std::optional<contracts::ControlPinPayload> pin;
    if (carriedIn && carry.itemId == carriedIn->first.scenarioId) pin = carriedIn->first;
    state::spawn(editPins(
                     this, &container(),
                     [carry, drop](RailLayout l) { return shell::railCarryMoved(l, carry, drop); }, pin),
                 QStringLiteral("control.pins.carry"));
}

void RailPins::placeLine() {
    if (!carry_ || !carry_->lineY) {
        line_->hide();
        return;
    }
    QPalette pal = line_->palette();
    pal.setColor(QPalette::Window, ui::tokensOf(this).accent);
    line_->setPalette(pal);
    line_->setGeometry(RailMetrics::insertLineLeft, int(std::lround(*carry_->lineY - 1)),
                       RailMetrics::insertLineWidth, RailMetrics::insertLineHeight);
    line_->show();
    line_->raise();
}

void registerRailPins() {
    shell::setShellSlotMaker(shell::ShellSlot::railPins,
                             [](state::ProviderContainer&, const shell::ShellSlotArgs&,
                                QWidget* parent) -> QWidget* { return new RailPins(parent); });
}

}  // namespace talemo::control
