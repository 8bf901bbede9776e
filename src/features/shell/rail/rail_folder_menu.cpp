#include "features/shell/rail/rail_folder_menu.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "core/i18n/i18n_providers.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/rail/actions/rail_actions.h"
#include "features/rail/rail_layout_controller.h"
#include "features/shell/rail/rail_folder_look.h"
#include "features/shell/rail/rail_metrics.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/counted_field.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/modal.h"

namespace talemo::shell {

namespace {

constexpr int kNameMax = 32;
const QString kEllipsis = QStringLiteral("\u2026");

state::ProviderContainer* containerOf(const QWidget* widget) {
    return widget ? ui::envOf(widget).container() : nullptr;
}

QString actionName(RailFolderAction action) {
    switch (action) {
        case RailFolderAction::markRead:
            return QStringLiteral("markRead");
        case RailFolderAction::settings:
            return QStringLiteral("settings");
        case RailFolderAction::ungroup:
            return QStringLiteral("ungroup");
    }
    return {};
}

bool isPreset(const std::optional<QString>& colour) {
    if (!colour) return true;
    for (const QString& preset : railFolderPresets())
        if (preset.compare(*colour, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// The colour choices: no colour, the presets, then a colour of the user's own; the chosen one wears a ring.
class ColourChoices : public QWidget {
public:
    ColourChoices(std::shared_ptr<RailFolderDraft> draft, QString title)
        : draft_(std::move(draft)), title_(std::move(title)) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(RailFolderMenuMetrics::swatchSpacing);
        add(std::nullopt);
        for (const QString& preset : railFolderPresets()) add(preset);
        if (railFolderColourDialog) addCustom();
        row->addStretch(1);
    }

private:
    void repaintSwatches() {
        for (auto* w : findChildren<QWidget*>()) w->update();
    }
    // The custom colour: the draft's own colour when it is none of the presets, else a plus; a tap opens
    // the colour dialog at that colour (the accent without one).
    void addCustom() {
        auto* swatch = new ui::ChromeButton;
        swatch->setObjectName(QStringLiteral("server-folder-color:custom"));
        swatch->setFixedSize(RailFolderMenuMetrics::swatch, RailFolderMenuMetrics::swatch);
        swatch->setCircle(true);
        auto draft = draft_;
        swatch->setBackgroundOf([draft](const ui::Tokens& t) -> std::optional<QColor> {
            if (!isPreset(draft->color) && QColor(*draft->color).isValid()) return QColor(*draft->color);
            return t.step(800);
        });
        swatch->setBorderColorOf([draft](const ui::Tokens& t) -> std::optional<QColor> {
            return !isPreset(draft->color) ? std::optional<QColor>(t.text) : std::nullopt;
        });
        auto* plus = new ui::AppIcon(ui::AppIconName::plus, RailFolderMenuMetrics::noneIcon);
        plus->setObjectName(QStringLiteral("server-folder-color-plus"));
        plus->setInk(ui::Ink::n400);
        swatch->contentLayout()->setContentsMargins(0, 0, 0, 0);
        swatch->contentLayout()->addWidget(plus, 0, Qt::AlignCenter);
        QPointer<ColourChoices> self(this);
        QPointer<ui::AppIcon> plusMark(plus);
        const auto showPlus = [draft, plusMark] {
            if (plusMark) plusMark->setVisible(isPreset(draft->color));
        };
        showPlus();
        const QString title = title_;
        swatch->setOnTap([self, draft, title, showPlus] {
            if (!self || !railFolderColourDialog) return;
            const QColor current = draft->color ? QColor(*draft->color) : QColor();
            const QColor start = current.isValid() ? current : ui::tokensOf(self).accent;
            auto pick = [](QPointer<ColourChoices> self, std::shared_ptr<RailFolderDraft> draft, QColor start,
                           QString title, std::function<void()> showPlus) -> QCoro::Task<> {
                auto asking = railFolderColourDialog(self, start, title);
                const std::optional<QColor> chosen = co_await std::move(asking);
                if (!self || !chosen || !chosen->isValid()) co_return;
                draft->color = chosen->name(QColor::HexRgb).toLower();
                showPlus();
                self->repaintSwatches();
                if (draft->changed) draft->changed();
            };
            const state::Owner owner(self.data());
            state::spawnFor(owner)(pick(self, draft, start, title, showPlus),
                                   QStringLiteral("railFolder.customColour"));
        });
        static_cast<QHBoxLayout*>(layout())->addWidget(swatch);
    }

    void add(const std::optional<QString>& colour) {
        auto* swatch = new ui::ChromeButton;
        swatch->setObjectName(QStringLiteral("server-folder-color:") +
                              colour.value_or(QStringLiteral("none")));
        swatch->setFixedSize(RailFolderMenuMetrics::swatch, RailFolderMenuMetrics::swatch);
        swatch->setCircle(true);
        auto draft = draft_;
        swatch->setBackgroundOf([colour](const ui::Tokens& t) -> std::optional<QColor> {
            return colour ? QColor(*colour) : t.step(800);
        });
        swatch->setBorderColorOf([draft, colour](const ui::Tokens& t) -> std::optional<QColor> {
            return draft->color == colour ? std::optional<QColor>(t.text) : std::nullopt;
        });
        if (!colour) {
            auto* none = new ui::AppIcon(ui::AppIconName::prohibit, RailFolderMenuMetrics::noneIcon);
            none->setInk(ui::Ink::n400);
            swatch->contentLayout()->setContentsMargins(0, 0, 0, 0);
            swatch->contentLayout()->addWidget(none, 0, Qt::AlignCenter);
        }
        QPointer<ColourChoices> self(this);
        swatch->setOnTap([self, draft, colour] {
            draft->color = colour ? std::optional<QString>(colour->toLower()) : std::nullopt;
            if (self) {
                self->repaintSwatches();
                if (auto* plus = self->findChild<ui::AppIcon*>(QStringLiteral("server-folder-color-plus")))
                    plus->setVisible(isPreset(draft->color));
            }
            if (draft->changed) draft->changed();
        });
        static_cast<QHBoxLayout*>(layout())->addWidget(swatch);
    }

    std::shared_ptr<RailFolderDraft> draft_;
    QString title_;
};

}  // namespace

state::Plug<QCoro::Task<std::optional<QColor>>(QWidget* context, QColor initial, QString title)>
    railFolderColourDialog;

QString railFolderActionText(RailFolderAction action) {
    return QStringLiteral("RailFolderAction.") + actionName(action);
}

void showRailFolderMenu(QWidget* from, const QString& folderKey, std::optional<QPoint> at) {
    auto* container = containerOf(from);
    if (!container || !container->read(rail::railFolderEntryProvider(folderKey))) return;
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    QPointer<QWidget> where(from);
    const QString key = folderKey;
    ui::MenuRows rows = [tr, where, key](ui::Layer& menu) {
        std::vector<QWidget*> out;
        ui::Layer* layer = &menu;
        struct Entry {
            RailFolderAction action;
            const char* label;
            ui::AppIconName icon;
        };
        const Entry entries[] = {
            {RailFolderAction::markRead, i18n::trKey("serverFolder.markRead"), ui::AppIconName::checks},
            {RailFolderAction::settings, i18n::trKey("serverFolder.settings"), ui::AppIconName::gearSix},
            {RailFolderAction::ungroup, i18n::trKey("serverFolder.ungroup"), ui::AppIconName::folderMinus},
        };
        for (const Entry& e : entries) {
            if (e.action == RailFolderAction::ungroup) out.push_back(ui::contextMenuSeparator());
            ui::MenuItem item;
            item.label = tr.t(e.label);
            if (e.action == RailFolderAction::settings) item.label += kEllipsis;
            item.icon = e.icon;
            item.key = QStringLiteral("rail-folder-menu:") + actionName(e.action);
            const RailFolderAction action = e.action;
            item.onTap = [layer, where, key, action] {
                layer->close();
                if (where) {
                    const state::Owner owner(where.data());
                    state::spawnFor(owner)(runRailFolderAction(where, key, action),
                                           QStringLiteral("railFolder.menu"));
                }
            };
            out.push_back(ui::contextMenuItem(std::move(item)));
        }
        return out;
    };
    ui::MenuOptions options;
    const QRect box(from->mapToGlobal(QPoint()), from->size());
    if (from->isVisible() && !box.isEmpty()) {
        options.anchorRect = QRectF(box);
    } else if (at) {
        options.globalPosition = QPointF(*at);
    }
    options.align = ui::AnchoredAlign::start;
    options.grow = ui::MenuGrow::right;
    options.width = RailFolderMenuMetrics::menuWidth;
    if (const auto entry = container->read(rail::railFolderEntryProvider(folderKey)))
        options.sheetTitle = rail::railFolderTitle(*entry, tr);
    ui::Layer* layer = ui::openAdaptiveMenu(from, std::move(rows), options);
    layer->setObjectName(QStringLiteral("rail-folder-menu:") + folderKey);
}

QCoro::Task<> runRailFolderAction(QPointer<QWidget> context, QString folderKey, RailFolderAction action) {
    auto* container = containerOf(context);
    if (!container) co_return;
    const auto entry = container->read(rail::railFolderEntryProvider(folderKey));
    if (!entry) co_return;  // gone meanwhile
    // The wait happens outside any switch: each action's task is made first, then awaited.
    if (action == RailFolderAction::markRead) {
        QStringList ids;
        for (const auto& server : entry->servers) ids.append(server.id);
        auto reading = rail::markServersRead(container, ids);
        co_await reading;
    } else if (action == RailFolderAction::settings) {
        // Through the shell's opener, which picks the phone sheet or the desktop modal.
        shell_slots::openShell(shell_slots::ShellOpener::railFolderSettings, *container, context,
                               {.id = folderKey});
    } else {
        std::function<rail::RailLayout(rail::RailLayout)> change = [folderKey](rail::RailLayout layout) {
            return rail::railWithFolderDissolved(layout, folderKey);
        };
        auto saving = rail::editRail(container, change);
        co_await saving;
    }
}

std::shared_ptr<RailFolderDraft> railFolderDraftOf(const rail::RailFolderEntry& entry) {
    auto draft = std::make_shared<RailFolderDraft>();
    draft->name = entry.folder.name;
    draft->color = entry.folder.color;
    if (draft->color) draft->color = draft->color->toLower();
    return draft;
}

QWidget* makeRailFolderLook(std::shared_ptr<RailFolderDraft> draft, const QString& hint,
                            const i18n::Translator& tr, bool focusNow, std::function<void()> onSubmit) {
    auto* look = new QWidget;
    auto* column = new QVBoxLayout(look);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(ui::makeModalFieldLabel(tr.t("folders.name")));
    auto* name =
        new ui::CountedField(QStringLiteral("server-folder-name"), kNameMax, ui::LimitUnit::codePoints);
    name->setText(draft->name);
    name->setHint(hint);
    name->onChanged = [draft](const QString& text) {
        draft->name = text;
        if (draft->changed) draft->changed();
    };
    if (onSubmit) name->onSubmitted = std::move(onSubmit);
    column->addWidget(name);
    column->addSpacing(RailFolderMenuMetrics::coloursAbove);
    column->addWidget(ui::makeModalFieldLabel(tr.t("serverFolder.color")));
    column->addWidget(new ColourChoices(draft, tr.t("serverFolder.color")));
    if (focusNow) QTimer::singleShot(0, name, [name] { name->edit()->setFocus(Qt::OtherFocusReason); });
    return look;
}

void saveRailFolderLook(state::ProviderContainer* container, const QString& folderKey,
                        const RailFolderDraft& draft) {
    const QString trimmed = draft.name.trimmed();
    const std::optional<QString> colour = draft.color;
    const QString key = folderKey;
    state::spawnFor(container->ownerToken())(rail::editRail(container,
                                                            [key, colour, trimmed](rail::RailLayout layout) {
                                                                return rail::railWithFolderLook(
                                                                    layout, key, colour, trimmed);
                                                            }),
                                             QStringLiteral("railFolder.settings"));
}

void showRailFolderSettings(QWidget* context, const QString& folderKey) {
    auto* container = containerOf(context);
    if (!container) return;
    const auto entry = container->read(rail::railFolderEntryProvider(folderKey));
    if (!entry) return;
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    auto draft = railFolderDraftOf(*entry);
    const QString hint = rail::railFolderServers(*entry, tr);
    const QString key = folderKey;
    ui::ModalOptions options;
    options.width = RailFolderMenuMetrics::editorWidth;
    ui::openAppModal(
        context,
        [tr, draft, hint, key, container](ui::Layer& modal) -> QWidget* {
            auto* body = new QWidget;
            body->setObjectName(QStringLiteral("server-folder-settings"));
            auto* column = new QVBoxLayout(body);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            column->addWidget(
                new ui::ModalHeader(tr.t("serverFolder.settings"), tr.t("serverFolder.settingsSubtitle")));
            ui::Layer* layer = &modal;
            auto done = [layer, draft, key, container] {
                // The window may have moved to another account while the dialog was open.
                const bool same = containerOf(layer) == container;
                layer->close(true);
                // The dialog is closed before the save starts; a failure shows only the toast.
                if (same) saveRailFolderLook(container, key, *draft);
            };
            column->addWidget(makeRailFolderLook(draft, hint, tr, true, done));
            auto* cancel = ui::makeSecondaryButton(tr.t("common.cancel"), [layer] { layer->close(); });
            cancel->setObjectName(QStringLiteral("server-folder-cancel"));
            auto* ok = ui::makePrimaryButton(tr.t("serverFolder.done"), done);
            ok->setObjectName(QStringLiteral("server-folder-done"));
            column->addWidget(new ui::ModalFooter({cancel, ok}));
            return body;
        },
        options);
}

void registerRailFolderOpeners() {
    shell_slots::shellOpeners.set(
        shell_slots::ShellOpener::railFolderMenu,
        [](state::ProviderContainer&, QWidget* from, const shell_slots::ShellSlotArgs& args) {
            if (from) showRailFolderMenu(from, args.id, QCursor::pos());
        });
    shell_slots::shellOpeners.set(
        shell_slots::ShellOpener::railFolderSettings,
        [](state::ProviderContainer&, QWidget* from, const shell_slots::ShellSlotArgs& args) {
            if (from) showRailFolderSettings(from, args.id);
        });
}

}  // namespace talemo::shell
