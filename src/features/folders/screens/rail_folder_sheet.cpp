#include "features/folders/screens/rail_folder_sheet.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>

#include "core/i18n/i18n_providers.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/folders/screens/folder_metrics.h"
#include "features/folders/screens/sheet_parts.h"
#include "features/rail/rail_layout_controller.h"
#include "features/shell/rail/rail_folder_look.h"
#include "features/shell/rail/rail_folder_menu.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/screen.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/phone_menu.h"
#include "shared/widgets/phone_sheet.h"

namespace talemo::folders {

namespace {

using shell::RailFolderAction;
using shell::RailFolderDraft;
using ui::PhoneSheetButton;
using ui::PhoneSheetButtonKind;

state::ProviderContainer* containerOf(const QWidget* widget) {
    return widget ? ui::envOf(widget).container() : nullptr;
}

// The folder's mark in the head: a rounded square of the look's icon colour with the filled folder.
class FolderMark : public QWidget {
public:
    explicit FolderMark(std::optional<QString> colour) : look_(colour) {
        setObjectName(QStringLiteral("server-folder-mark"));
        setFixedSize(RailFolderSheetMetrics::mark, RailFolderSheetMetrics::mark);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(look_.cardIcon(t));
        p.drawRoundedRect(QRectF(rect()), RailFolderSheetMetrics::markRadius,
                          RailFolderSheetMetrics::markRadius);
        ui::paintAppIcon(p,
                         QRectF(RailFolderSheetMetrics::markIconInset, RailFolderSheetMetrics::markIconInset,
                                RailFolderSheetMetrics::markIcon, RailFolderSheetMetrics::markIcon),
                         ui::AppIconName::folderSimpleFill, RailFolderSheetMetrics::markIcon, look_.glyph(t));
    }

private:
    shell::RailFolderLook look_;
};

// The sheet's body: the head that follows the draft and the folder, the look editor and the actions.
// Shows nothing once the folder is gone.
class RailFolderSheetBody : public ui::Screen {
public:
    RailFolderSheetBody(QString key, std::shared_ptr<RailFolderDraft> draft, QPointer<QWidget> context,
                        ui::Layer& sheet)
        : Screen(&sheet), key_(std::move(key)), draft_(std::move(draft)) {
        setObjectName(QStringLiteral("server-folder-sheet"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        head_ = new QVBoxLayout;
        column->addLayout(head_);
        column->addSpacing(RailFolderSheetMetrics::lookAbove);
        const i18n::Translator tr = read(i18n::translatorProvider);
        const auto entry = read(rail::railFolderEntryProvider(key_));
        const QString hint = entry ? rail::railFolderServers(*entry, tr) : QString();
        look_ = shell::makeRailFolderLook(draft_, hint, tr, false);
        column->addWidget(look_);
        column->addSpacing(RailFolderSheetMetrics::actionsAbove);
        QPointer<ui::Layer> layer(&sheet);
        struct Action {
            RailFolderAction action;
            const char* label;
            ui::AppIconName icon;
            const char* key;
        };
        const Action actions[] = {
            {RailFolderAction::markRead, i18n::trKey("serverFolder.markRead"), ui::AppIconName::checks,
             "server-folder-markRead"},
            {RailFolderAction::ungroup, i18n::trKey("serverFolder.ungroup"), ui::AppIconName::folderMinus,
             "server-folder-ungroup"},
        };
        std::vector<QWidget*> rows;
        for (const Action& a : actions) {
            ui::PhoneMenuItemSetup item;
            item.label = tr.t(a.label);
            item.icon = a.icon;
            item.key = QString::fromLatin1(a.key);
            const RailFolderAction action = a.action;
            const QString folderKey = key_;
            auto* container = &this->container();
            item.onTap = [layer, context, container, folderKey, action] {
                const bool exists = container->read(rail::railFolderEntryProvider(folderKey)).has_value();
                if (layer) layer->close();
                if (exists && context) {
                    const state::Owner owner(context.data());
                    state::spawnFor(owner)(shell::runRailFolderAction(context, folderKey, action),
                                           QStringLiteral("railFolder.sheet"));
                }
            };
            rows.push_back(ui::makePhoneMenuItem(std::move(item)));
        }
        actions_ = ui::makePhoneMenuColumn(rows);
        column->addWidget(actions_);
        QPointer<RailFolderSheetBody> self(this);
        draft_->changed = [self] {
            if (self) self->markDirty();
        };
        watch(rail::railFolderEntryProvider(key_));
        watch(i18n::translatorProvider);
        refresh();
    }

protected:
    void refresh() override {
        const auto entry = read(rail::railFolderEntryProvider(key_));
        look_->setVisible(entry.has_value());
        actions_->setVisible(entry.has_value());
        retireShown(shownHead_);
        if (!entry) return;  // gone meanwhile
        const i18n::Translator tr = read(i18n::translatorProvider);
        const QString typed = draft_->name.trimmed();
        // Without a typed name the folder goes by its servers' names, as the rail shows it then.
        const QString title = typed.isEmpty() ? rail::railFolderServers(*entry, tr) : typed;
        const QString subtitle =
            tr.plural("serverFolder.count", static_cast<std::int64_t>(entry->servers.size()));
        auto* head = new ui::PhoneSheetHeader(new FolderMark(draft_->color), title, subtitle);
        head->setObjectName(QStringLiteral("server-folder-head"));
        head_->addWidget(head);
        shownHead_ = head;
    }

private:
    QString key_;
    std::shared_ptr<RailFolderDraft> draft_;
    QVBoxLayout* head_;
    QWidget* look_;
    QWidget* actions_;
    QPointer<QWidget> shownHead_;
};

}  // namespace

void showRailFolderSheet(QWidget* context, const QString& folderKey) {
    auto* container = containerOf(context);
    if (!container) return;
    const auto entry = container->read(rail::railFolderEntryProvider(folderKey));
    if (!entry) return;
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    auto draft = shell::railFolderDraftOf(*entry);
    const QString key = folderKey;
    const QPointer<QWidget> from(context);
    ui::PhoneSheetOptions options;
    options.foot = [tr, draft, key, container](ui::Layer& sheet) -> QWidget* {
        QPointer<ui::Layer> layer(&sheet);
        auto* cancel = new PhoneSheetButton(tr.t("common.cancel"), PhoneSheetButtonKind::text, [layer] {
            if (layer) layer->close();
        });
        cancel->setObjectName(QStringLiteral("server-folder-cancel"));
        auto* done = new PhoneSheetButton(tr.t("serverFolder.done"), PhoneSheetButtonKind::main,
                                          [layer, draft, key, container] {
                                              if (!layer) return;
                                              // The window may have moved to another account meanwhile.
                                              const bool same = containerOf(layer) == container;
                                              layer->close(true);
                                              if (same) shell::saveRailFolderLook(container, key, *draft);
                                          });
        done->setObjectName(QStringLiteral("server-folder-done"));
        return sheetFootRow(cancel, done);
    };
    ui::openPhoneSheet(
        context,
        [key, draft, from](ui::Layer& sheet) -> QWidget* {
            return new RailFolderSheetBody(key, draft, from, sheet);
        },
        QStringLiteral("server-folder-sheet"), options);
}

}  // namespace talemo::folders
