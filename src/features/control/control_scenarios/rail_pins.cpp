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
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/control/buttons/button_rules.h"
#include "features/control/control_scenarios/control_confirm.h"
#include "features/control/control_scenarios/scenario_run_flow.h"
#include "features/control/control_scenarios_controller.h"
#include "features/servers/servers_controller.h"
#include "features/shell/rail/rail_carrier.h"
#include "features/shell/rail/rail_folder_look.h"
#include "features/shell/rail/rail_folder_menu.h"
#include "features/shell/rail/rail_hover_hint.h"
#include "features/shell/rail/rail_metrics.h"
#include "features/shell/rail/rail_parts.h"
#include "features/view/view_controller.h"
#include "shared/error_texts/control_error_text.h"
#include "shared/shell_slots/shell_slots.h"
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
    const state::Owner owner(pins.aliveToken());
    try {
        if (pin) {
            auto step = state::owned(owner, pins.pinWith(*pin, std::move(edit)));
            co_await step;
        } else {
            auto step = state::owned(owner, pins.edit(std::move(edit)));
            co_await step;
        }
        co_return true;
    } catch (const state::OwnerGone&) {
        throw;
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

// The first four tiles as the rail's mini grid: each its letters on its own avatar colours.
void paintMinis(QPainter& p, QPointF centre, const std::vector<PinTile>& tiles) {
    shell::paintRailMiniGrid(p, centre, tiles.size(), RailMetrics::mini, RailMetrics::miniGap,
                             [&](QPainter& painter, std::size_t i, const QRectF& cell) {
                                 painter.setClipRect(cell);
                                 paintFace(painter, cell, tiles[i], RailMetrics::miniRadius, 7.5);
                             });
}

// A folder's run mark beside its tile, outside the tile's own box: the running dot (13 across, 3 beyond the
// top and right edges) or the failure mark (20 across, 3 above the top and 4 beyond the right edge), each
// ringed 2.5 in the rail's ground. It follows the tile it belongs to.
class PinFolderMark : public QWidget {
public:
    PinFolderMark(QWidget* tile, QWidget* cell) : QWidget(cell), tile_(tile) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        tile->installEventFilter(this);
        hide();
    }
    void show(PinFolderState state, const QString& folderKey) {
        state_ = state;
        setObjectName(
            state == PinFolderState::running  ? QStringLiteral("rail-pin-folder-running:") + folderKey
            : state == PinFolderState::failed ? QStringLiteral("rail-pin-folder-failed:") + folderKey
                                              : QString());
        place();
        setVisible(state != PinFolderState::quiet);
        raise();
        update();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show)
            place();
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = rect();
        p.setPen(Qt::NoPen);
        p.setBrush(shell::railink::ground(t));
        p.drawEllipse(box);
        const QRectF inner = box.adjusted(2.5, 2.5, -2.5, -2.5);
        if (state_ == PinFolderState::running) {
            p.setBrush(t.accent);
            p.drawEllipse(inner);
            return;
        }
        p.setBrush(t.danger);
        p.drawEllipse(inner);
        ui::paintAppIcon(p, QRectF(box.center() - QPointF(5, 5), QSizeF(10, 10)), ui::AppIconName::x, 10,
                         t.onDanger);
    }

private:
    void place() {
        if (!tile_ || !parentWidget()) return;
        const QRect tile(tile_->mapTo(parentWidget(), QPoint(0, 0)), tile_->size());
        if (state_ == PinFolderState::running)
            setGeometry(tile.right() + 1 + 3 - 13, tile.top() - 3, 13, 13);
        else
            setGeometry(tile.right() + 1 + 4 - 20, tile.top() - 3, 20, 20);
    }
    QPointer<QWidget> tile_;
    PinFolderState state_ = PinFolderState::quiet;
};

// A closed folder: the minis of its buttons on the folder's tile colour; rounder at rest (16) than while
// hovered, its menu open or a carry aiming into it (14), with the drop ring then.
class PinFolderTile : public ui::ChromeButton {
public:
    PinFolderTile() {
        setFixedSize(RailMetrics::tile, RailMetrics::tile);
        setRadius(RailMetrics::tileRadius);
    }
    void show(const PinFolderEntry& entry, bool dropTarget) {
        entry_ = entry;
        dropTarget_ = dropTarget;
        if (mark_) mark_->show(pinFolderState(entry), entry.folderKey());
        update();
    }
    void setMark(PinFolderMark* mark) {
        mark_ = mark;
        mark_->show(pinFolderState(entry_), entry_.folderKey());
    }
    void setMenuOpen(bool open) {
        menuOpen_ = open;
        setProperty("menuOpen", open);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool hot = state().hovered || menuOpen_;
        const qreal share = dropTarget_ ? 0.34 : hot ? 0.3 : 0.22;
        const qreal radius = hot || dropTarget_ ? 14 : RailMetrics::tileRadius;
        // As drop target the face keeps its size and corner, the ring around it as on the servers' folders.
        const QRectF face = rect();
        if (dropTarget_) shell::paintRailDropRing(p, face, radius, t);
        ui::paintRoundedBox(p, face, radius, shell::RailFolderLook(entry_.folder.color).tile(t, share),
                            std::nullopt);
        paintMinis(p, QRectF(rect()).center(), entry_.tiles);
    }

private:
    PinFolderEntry entry_;
    bool dropTarget_ = false;
    bool menuOpen_ = false;
    QPointer<PinFolderMark> mark_;
};

// The place the pins section shows while a carry runs and it has no pins: a dashed square around a push
// pin, lit (accent, with the drop ring) when the carry would land there.
class PinsEmptyPlace : public QWidget {
public:
    PinsEmptyPlace() {
        setObjectName(QStringLiteral("rail-pins-empty"));
        setFixedSize(RailMetrics::width, RailMetrics::cellHeight);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setLit(bool lit) {
        if (lit_ == lit) return;
        lit_ = lit;
        setProperty("lit", lit);
        update();
    }
    bool lit() const { return lit_; }

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF square(
            QPointF((width() - RailMetrics::tile) / 2.0, (height() - RailMetrics::tile) / 2.0),
            QSizeF(RailMetrics::tile, RailMetrics::tile));
        constexpr qreal radius = 16;
        if (lit_) shell::paintRailDropRing(p, square, radius, t);
        const QColor ink = lit_ ? t.accent : t.step(500);
        ui::paintDashedRoundedBorder(p, square.adjusted(0.75, 0.75, -0.75, -0.75), ink, radius, 1.5, 4, 3.5);
        ui::paintAppIcon(p, QRectF(square.center() - QPointF(9, 9), QSizeF(18, 18)),
                         ui::AppIconName::pushPinFill, 18, ink);
    }

private:
    bool lit_ = false;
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
        // The server is loaded for the account: the channel is selected only while it stands.
        auto loading = state::owned(c->ownerToken(),
                                    c->read(servers::serversControllerProvider.notifier())
                                        .loadServerAndSelect(tile.pin.serverId, tile.pin.channelId, true));
        co_await loading;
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
        {
            const state::Owner owner(c->ownerToken());
            state::spawnFor(owner)(editPins(from, c,
                                            [folderKey, color, name](RailLayout l) {
                                                return rail::railWithFolderLook(l, folderKey, color, name);
                                            }),
                                   QStringLiteral("control.pins.folder"));
        }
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
                        {
                            const state::Owner owner(c->ownerToken());
                            state::spawnFor(owner)(editPins(from, c,
                                                            [folderKey](RailLayout l) {
                                                                return rail::railWithFolderDissolved(
                                                                    l, folderKey);
                                                            }),
                                                   QStringLiteral("control.pins.ungroup"));
                        }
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

ui::Layer* showPinFolderMenu(QWidget* context, state::ProviderContainer* c, const PinFolderEntry& entry,
                             QPoint at) {
    const i18n::Translator tr = c->read(i18n::translatorProvider);
    const QString key = entry.folderKey();
    QPointer<QWidget> from(context);
    ui::MenuOptions options;
    options.globalPosition = QPointF(at);
    options.width = 240;
    options.sheetTitle = pinFolderTitle(entry, tr);
    return ui::openAdaptiveMenu(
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
                         {
                             const state::Owner owner(c->ownerToken());
                             state::spawnFor(owner)(editPins(from, c,
                                                             [key](RailLayout l) {
                                                                 return rail::railWithFolderDissolved(l, key);
                                                             }),
                                                    QStringLiteral("control.pins.ungroup"));
                         }
                     },
                 .icon = ui::AppIconName::folderMinus,
                 .key = QStringLiteral("pin-folder-menu:ungroup")}));
            ui::keyMenuColumn(rows, QStringLiteral("pin-folder-menu:") + key);
            return rows;
        },
        options);
}

// The folders a pin can go into, a new folder, and out of its folder.
// A new folder of one pin, saved; then its settings open on the folder that now holds the pin.
QCoro::Task<> newFolderFlow(QPointer<QWidget> from, state::ProviderContainer* c, QString scenarioId) {
    // The folder is made in the account; its settings open only while the account stands.
    auto saving =
        state::owned(c->ownerToken(), editPins(from, c, [scenarioId](RailLayout l) {
                         // Out of its folder first (placed after it), then alone in a folder of its own.
                         return rail::railWithNewFolder(rail::railWithServerOut(l, scenarioId), scenarioId);
                     }));
    const bool saved = co_await saving;
    if (!saved || !from) co_return;
    for (const PinEntry& e : c->read(controlPinEntriesProvider)) {
        const auto* folder = std::get_if<PinFolderEntry>(&e);
        if (!folder) continue;
        const auto& ids = folder->folder.serverIds;
        if (std::find(ids.begin(), ids.end(), scenarioId) != ids.end()) {
            showPinFolderSettings(from, c, folder->folderKey());
            co_return;
        }
    }
}

// The filled folder glyph of a choice row, in the folder's own glyph colour.
QWidget* glyphOf(const QColor& colour) {
    auto* glyph = new ui::AppIcon(ui::AppIconName::folderSimpleFill, 16, colour);
    glyph->setFixedSize(16, 16);
    return glyph;
}

std::vector<QWidget*> folderChoices(ui::Layer* layer, QPointer<QWidget> from, state::ProviderContainer* c,
                                    const QString& scenarioId) {
    const i18n::Translator tr = c->read(i18n::translatorProvider);
    const ui::Tokens tokens = from ? ui::tokensOf(from) : ui::Tokens::dark();
    std::vector<QWidget*> rows;
    std::optional<QString> holder;
    for (const PinEntry& e : c->read(controlPinEntriesProvider)) {
        const auto* folder = std::get_if<PinFolderEntry>(&e);
        if (!folder) continue;
        const QString key = folder->folderKey();
        const bool holds = std::find(folder->folder.serverIds.begin(), folder->folder.serverIds.end(),
                                     scenarioId) != folder->folder.serverIds.end();
        if (holds) holder = key;
        rows.push_back(ui::contextMenuItem(
            {.label = pinFolderTitle(*folder, tr),
             .onTap =
                 [layer, from, c, key, scenarioId, holds] {
                     layer->close();
                     // Its own folder already holds it: nothing moves.
                     if (holds) return;
                     {
                         const state::Owner owner(c->ownerToken());
                         state::spawnFor(owner)(editPins(from, c,
                                                         [key, scenarioId](RailLayout l) {
                                                             return rail::railWithServerIn(l, scenarioId,
                                                                                           key);
                                                         }),
                                                QStringLiteral("control.pins.folder"));
                     }
                 },
             .leading = glyphOf(shell::RailFolderLook(folder->folder.color).glyph(tokens)),
             .checked = holds,
             .key = QStringLiteral("pin-folder-choice:") + key}));
    }
    if (!rows.empty()) rows.push_back(ui::contextMenuSeparator());
    rows.push_back(ui::contextMenuItem({.label = tr.t("folders.newEllipsis"),
                                        .onTap =
                                            [layer, from, c, scenarioId] {
                                                layer->close();
                                                {
                                                    const state::Owner owner(c->ownerToken());
                                                    state::spawnFor(owner)(
                                                        newFolderFlow(from, c, scenarioId),
                                                        QStringLiteral("control.pins.folder"));
                                                }
                                            },
                                        .icon = ui::AppIconName::folderSimplePlus,
                                        .key = QStringLiteral("pin-folder-choice:new")}));
    if (holder) {
        rows.push_back(ui::contextMenuItem(
            {.label = tr.t("folders.removeFrom"),
             .onTap =
                 [layer, from, c, scenarioId] {
                     layer->close();
                     {
                         const state::Owner owner(c->ownerToken());
                         state::spawnFor(owner)(editPins(from, c,
                                                         [scenarioId](RailLayout l) {
                                                             return rail::railWithServerOut(l, scenarioId);
                                                         }),
                                                QStringLiteral("control.pins.folder"));
                     }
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
    // The painted face's letters and server corner, keyed where they are drawn.
    if (!lettersKey_) {
        lettersKey_ = new QWidget(this);
        lettersKey_->setAttribute(Qt::WA_TransparentForMouseEvents);
        lettersKey_->setGeometry(rect());
        serverKey_ = new QWidget(this);
        serverKey_->setAttribute(Qt::WA_TransparentForMouseEvents);
        serverKey_->setGeometry(serverCorner().toAlignedRect());
    }
    lettersKey_->setObjectName(QStringLiteral("rail-pin-letters:") + tile.pin.scenarioId);
    serverKey_->setObjectName(QStringLiteral("rail-pin-server:") + tile.pin.scenarioId);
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
            tr.t("control.runOutput.open"), [from, tile] {
                {
                    const state::Owner owner(from);
                    state::spawnFor(owner)(showPinOutput(from, tile), QStringLiteral("control.pins.output"));
                }
            }};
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

}  // namespace

void RailPinButton::press() {
    auto* env = ui::findEnv(this);
    if (!env || !env->container() || !hasTile_) return;
    auto* c = env->container();
    const auto& run = tile_.summary.lastRun;
    if (run && run->status == u"running" && canStopRuns(*c)) {
        state::spawnFor(this)(
            confirmStopRun(this, c, tile_.pin.channelId,
                           tile_.summary.lastRun ? tile_.summary.lastRun->runId : std::nullopt,
                           tile_.pin.scenarioId, tile_.summary.name),
            QStringLiteral("control.pins.stop"));
        return;
    }
    press_->busy = true;
    update();
    state::spawnFor(this)(pinPressFlow(section(), press_, tile_, ui::globalRectOf(this).toRect()),
                          QStringLiteral("control.pins.press"));
}

QPointer<QWidget> RailPinButton::section() {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (dynamic_cast<RailPins*>(w)) return w;
    return parentWidget() ? parentWidget() : this;
}

void RailPinButton::menu(QPoint at) {
    auto* env = ui::findEnv(this);
    if (!env || !env->container() || !hasTile_) return;
    auto* c = env->container();
    const i18n::Translator tr = c->read(i18n::translatorProvider);
    // What the menu starts (a save and its failure toast, a new folder's settings after it) stands on the
    // section: a change of the pins draws the section anew, and this button goes with it.
    const QPointer<QWidget> from = section();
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
                                                        {
                                                            const state::Owner owner(from);
                                                            state::spawnFor(owner)(
                                                                showPinOutput(from, tile),
                                                                QStringLiteral("control.pins.output"));
                                                        }
                                                    },
                                                .icon = ui::AppIconName::terminalWindow,
                                                .key = QStringLiteral("rail-pin-menu:output")}));
            rows.push_back(ui::contextMenuItem({.label = tr.t("control.pins.openControl"),
                                                .onTap =
                                                    [layer, from, c, tile] {
                                                        layer->close();
                                                        {
                                                            const state::Owner owner(c->ownerToken());
                                                            state::spawnFor(owner)(
                                                                openPinControl(from, c, tile),
                                                                QStringLiteral("control.pins.open"));
                                                        }
                                                    },
                                                .icon = ui::AppIconName::arrowSquareOut,
                                                .key = QStringLiteral("rail-pin-menu:open")}));
            const QString id = tile.pin.scenarioId;
            rows.push_back(ui::contextMenuItem(
                {.label = tr.t("folders.addTo"),
                 .icon = ui::AppIconName::folderSimplePlus,
                 .submenu = [from, c, id](ui::Layer& sub) { return folderChoices(&sub, from, c, id); },
                 .submenuKey = QStringLiteral("pin-folder-choices:") + id,
                 .key = QStringLiteral("rail-pin-menu:folder")}));
            rows.push_back(ui::contextMenuItem(
                {.label = tr.t("control.pins.unpin"),
                 .onTap =
                     [layer, from, c, id] {
                         layer->close();
                         {
                             const state::Owner owner(c->ownerToken());
                             state::spawnFor(owner)(
                                 editPins(from, c, [id](RailLayout l) { return railWithoutPin(l, id); }),
                                 QStringLiteral("control.pins.unpin"));
                         }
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

QRectF RailPinButton::serverCorner() const {
    const QRectF box = rect();
    return QRectF(box.right() - 18, box.bottom() - 18, 18, 18);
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
    const QRectF corner = serverCorner();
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
    shell::RailCarrier::Hooks hooks;
    hooks.field = [this] { return carryField(); };
    hooks.apply = [this](const shell::RailCarry& carry, const rail::RailDrop& drop) {
        carryApply(carry, drop);
    };
    hooks.changed = [this] { markDirty(); };
    // After every end: the pin carried in from a console, if any, is let go.
    hooks.ended = [this] {
        carriedIn_.reset();
        if (auto done = std::exchange(carriedInDone_, nullptr)) done();
    };
    carrier_ =
        std::make_unique<shell::RailCarrier>(this, QStringLiteral("rail-pin-carried"), std::move(hooks));
    dock_ = read(pinRailDockProvider);
    dock_->mount(this,
                 [this](const contracts::ControlPinPayload& pin, const PinTile& tile, QPoint global,
                        std::function<void()> done) { return carryIn(pin, tile, global, std::move(done)); });
    watch(controlPinEntriesProvider);
    watch(pinFoldersOpenProvider);
    watch(i18n::translatorProvider);
    watch(net::gatewayConnectionProvider);
    refresh();
}

RailPins::~RailPins() {
    dock_->unmount(this);
    disposeCarry();
}

void RailPins::disposeCarry() {
    // The section goes (an account switch, the shell made again) while a carry may run: the flight and the
    // edge timer end with it and nothing is applied.
    if (carrier_) carrier_->dispose();
    carrier_.reset();
    carriedIn_.reset();
    if (auto done = std::exchange(carriedInDone_, nullptr)) done();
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
    const bool carried = carry() && carry()->itemId == tile.pin.scenarioId;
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
        const bool target = carry() && carry()->drop &&
                            std::holds_alternative<rail::RailDropIntoFolder>(*carry()->drop) &&
                            std::get<rail::RailDropIntoFolder>(*carry()->drop).folder == key;
        tile->show(entry, target);
        folderTiles_[key] = tile;
        head = tile;
    }
    auto* headButton = static_cast<ui::ChromeButton*>(head);
    headButton->setObjectName(QStringLiteral("rail-pin-folder:") + key);
    const i18n::Translator tr = c->read(i18n::translatorProvider);
    const QString label =
        tr.t("control.pins.folderLabel", {{QStringLiteral("name"), pinFolderTitle(entry, tr)}});
    if (open) {
        headButton->setTooltip(label);
    } else {
        // A closed folder names itself and its buttons in the rail's hover card, 20 beside it, while no carry
        // runs.
        headButton->setAccessibleName(label);
        auto* hint = new shell::RailHoverHint(head, {}, 20);
        const QString name = entry.folder.name.trimmed();
        hint->set(name.isEmpty() ? std::nullopt : std::optional<QString>(name), pinFolderButtons(entry, tr),
                  !carry());
        folderHints_[key] = hint;
    }
    headButton->setOnTap([c, folderId] { c->read(pinFoldersOpenProvider.notifier()).toggle(folderId); });
    const PinFolderEntry copy = entry;
    QPointer<PinFolderTile> closedTile(dynamic_cast<PinFolderTile*>(head));
    headButton->setOnSecondaryTap([self, c, copy, closedTile](QPoint at) {
        if (!self) return;
        ui::Layer* menu = showPinFolderMenu(self, c, copy, at);
        // A closed folder wears its menu-open look while the menu stands.
        if (!closedTile || !menu) return;
        closedTile->setMenuOpen(true);
        QObject::connect(menu, &ui::Layer::closed, closedTile, [closedTile] {
            if (closedTile) closedTile->setMenuOpen(false);
        });
    });
    new shell::RailCarryHandle(head, [self, head, key](QPoint at) {
        if (self) self->beginCarry(head, at, std::nullopt, key);
    });
    auto* headCell = new shell::RailCell(head);
    if (auto* closed = dynamic_cast<PinFolderTile*>(head)) closed->setMark(new PinFolderMark(head, headCell));
    // The carried folder's head stands faint in its place.
    if (carry() && carry()->folderKey == key) {
        auto* faint = new QGraphicsOpacityEffect(headCell);
        faint->setOpacity(0.35);
        headCell->setGraphicsEffect(faint);
    }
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
    if (carry() && carry()->folderKey) signature += QStringLiteral("carried:") + *carry()->folderKey;
    if (carry() && entries.empty()) signature += QStringLiteral("empty-carry");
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
            const bool carried = carry() && carry()->itemId == button->tile().pin.scenarioId;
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
        if (carry() && carry()->itemId) {
            if (carriedIn_ && carriedIn_->first.scenarioId == *carry()->itemId) carried = carriedIn_->second;
            for (const PinEntry& e : entries) {
                if (carried) break;
                if (const auto* b = std::get_if<PinButtonEntry>(&e);
                    b && b->tile.pin.scenarioId == *carry()->itemId)
                    carried = b->tile;
                else if (const auto* f = std::get_if<PinFolderEntry>(&e))
                    for (const auto& t : f->tiles)
                        if (t.pin.scenarioId == *carry()->itemId) carried = t;
            }
        }
        const auto update = [&](const PinTile& tile) {
            if (auto it = pinButtons_.find(tile.pin.scenarioId); it != pinButtons_.end() && it->second) {
                it->second->setTile(tile, canStop);
                faint(it->second);
                const bool onto =
                    carry() && carry()->drop &&
                    std::holds_alternative<rail::RailDropOnServer>(*carry()->drop) &&
                    std::get<rail::RailDropOnServer>(*carry()->drop).server == tile.pin.scenarioId;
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
            const bool target = carry() && carry()->drop &&
                                std::holds_alternative<rail::RailDropIntoFolder>(*carry()->drop) &&
                                std::get<rail::RailDropIntoFolder>(*carry()->drop).folder == f.folderKey();
            if (auto it = folderTiles_.find(f.folderKey()); it != folderTiles_.end() && it->second)
                static_cast<PinFolderTile*>(it->second.data())->show(f, target);
            if (auto it = folderHints_.find(f.folderKey()); it != folderHints_.end() && it->second) {
                const i18n::Translator tr = c.read(i18n::translatorProvider);
                const QString name = f.folder.name.trimmed();
                it->second->set(name.isEmpty() ? std::nullopt : std::optional<QString>(name),
                                pinFolderButtons(f, tr), !carry());
            }
        }
        if (emptyPlace_)
            static_cast<PinsEmptyPlace*>(emptyPlace_.data())
                ->setLit(carry() && carry()->drop &&
                         std::holds_alternative<rail::RailDropLast>(*carry()->drop));
        carrier_->placeLine();
        return;
    }
    signature_ = signature;
    pinButtons_.clear();
    folderTiles_.clear();
    folderHints_.clear();
    for (QWidget* w : cells_) {
        column_->removeWidget(w);
        w->hide();
        w->deleteLater();
    }
    cells_.clear();
    boxes_.clear();
    if (entries.empty() && !carry()) {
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
        auto* empty = new PinsEmptyPlace;
        empty->setLit(carry() && carry()->drop && std::holds_alternative<rail::RailDropLast>(*carry()->drop));
        emptyPlace_ = empty;
        column_->addWidget(empty);
        cells_.push_back(empty);
    }
    for (const PinEntry& e : entries) {
        QWidget* cell = nullptr;
        if (const auto* b = std::get_if<PinButtonEntry>(&e)) {
            cell = tileCell(b->tile, pinEntryKey(e), false);
        } else {
            const auto& f = std::get<PinFolderEntry>(e);
            const bool carriedFolder = carry() && carry()->folderKey == f.folderKey();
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
    carrier_->placeLine();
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
    // Above the section stand the servers: 8 above its top at most is still a pin's place.
    field.reachAbove = 8;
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
    return carrier_->begin(handle, pressPos, std::move(itemId), std::move(folderKey));
}

bool RailPins::carryIn(const contracts::ControlPinPayload& pin, const PinTile& tile, QPoint global,
                       std::function<void()> done) {
    if (!container().read(controlPinsControllerProvider).loaded) return false;
    if (carrier_->busy()) return false;
    carriedIn_ = std::make_pair(pin, tile);
    // The pulled button's face, 48 × 48 and held at its centre: what the carry's flight pictures.
    delete pullFace_;
    auto* face = new RailPinButton(std::make_shared<PinPressState>(), this);
    face->setObjectName(QStringLiteral("rail-pin-pulled"));
    face->setTile(tile, false);
    face->move(mapFromGlobal(global) - QPoint(RailMetrics::tile / 2, RailMetrics::tile / 2));
    face->hide();
    pullFace_ = face;
    // The pull passed its own threshold already: the next move lifts the face.
    if (!carrier_->begin(pullFace_, QPoint(RailMetrics::tile / 2, RailMetrics::tile / 2), pin.scenarioId,
                         std::nullopt, 0)) {
        carriedIn_.reset();
        return false;
    }
    carriedInDone_ = std::move(done);
    return true;
}

void RailPins::carryApply(const shell::RailCarry& carry, const rail::RailDrop& drop) {
    // The pin carried in from a console is added with the drop; a pin of the rail only moves.
    std::optional<contracts::ControlPinPayload> pin;
    if (carriedIn_ && carry.itemId == carriedIn_->first.scenarioId) pin = carriedIn_->first;
    state::spawnFor(this)(
        editPins(
            this, &container(), [carry, drop](RailLayout l) { return shell::railCarryMoved(l, carry, drop); },
            pin),
        QStringLiteral("control.pins.carry"));
}

void registerRailPins() {
    shell_slots::shellSlotMakers.set(shell_slots::ShellSlot::railPins,
                                     [](state::ProviderContainer&, const shell_slots::ShellSlotArgs&,
                                        QWidget* parent) -> QWidget* { return new RailPins(parent); });
}

}  // namespace talemo::control
