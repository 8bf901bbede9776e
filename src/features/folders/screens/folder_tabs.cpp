#include "features/folders/screens/folder_tabs.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <memory>

#include "core/i18n/i18n_providers.h"
#include "core/logging/app_logger.h"
#include "core/platform/window_state.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/folders/dm_folders_controller.h"
#include "features/folders/lists/folder_lists.h"
#include "features/folders/refusals/refusal_explainers.h"
#include "features/folders/screens/folder_editor.h"
#include "features/friends/friends_controller.h"
#include "features/home/dm_row_actions.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/channel_name_text.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/context_press.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/phone_menu.h"
#include "shared/widgets/phone_sheet.h"
#include "shared/widgets/reorderable_list.h"
#include "shared/widgets/surfaces.h"

namespace talemo::folders {

using contracts::DmFolderPayload;
using contracts::DmPayload;

namespace {

constexpr int kWorkers = 4;
const QString kEllipsis = QStringLiteral("\u2026");

std::optional<DmFolderPayload> listedFolder(state::ProviderContainer& container, const QString& id) {
    for (const DmFolderPayload& f : container.read(dmFoldersControllerProvider).folders) {
        if (f.id == id) return f;
    }
    return std::nullopt;
}

state::ProviderContainer* containerOf(const QWidget* widget) {
    return widget ? ui::envOf(widget).container() : nullptr;
}

}  // namespace

// ---- one tab

class FolderTab : public ui::ChromeButton {
public:
    FolderTab(const DmFolderTabsMetrics& m, QWidget* parent = nullptr) : ChromeButton(parent) {
        setRadius(DmFolderTabsMetrics::tabRadius);
        setFixedHeight(m.tabHeight);
        auto* row = contentLayout();
        row->setContentsMargins(m.tabPadding, 0, m.tabPadding, 0);
        row->setSpacing(DmFolderTabsMetrics::tabSpacing);
        // The folder's emoji and name show emoji as pictures of the emoji set, as channel names do.
        emoji_ = new ui::ChannelNameText({}, ui::TextStyle::of(m.emojiSize).lines(1));
        emoji_->setObjectName(QStringLiteral("folder-tab-emoji"));
        title_ = new ui::ChannelNameText({}, ui::TextStyle::of(m.labelSize, 500).lines(1).ink(ui::Ink::n400));
        title_->setObjectName(QStringLiteral("folder-tab-title"));
        badge_ = new ui::CountBadge(0, {});
        badge_->setObjectName(QStringLiteral("folder-tab-badge"));
        row->addWidget(emoji_, 0, Qt::AlignVCenter);
        row->addWidget(title_, 0, Qt::AlignVCenter);
        row->addWidget(badge_, 0, Qt::AlignVCenter);
        labelSize_ = m.labelSize;
    }

    void show(const QString& title, const std::optional<QString>& emoji, bool selected, FolderBadge badge,
              bool menuOpen) {
        const bool hasEmoji = emoji && !emoji->isEmpty();
        emoji_->setVisible(hasEmoji);
        if (hasEmoji) emoji_->setText(*emoji);
        title_->setText(title);
        title_->setStyle(ui::TextStyle::of(labelSize_, selected ? 600 : 500)
                             .lines(1)
                             .ink(selected ? ui::Ink::text : ui::Ink::n400));
        badge_->setVisible(badge.count > 0);
        if (badge.count > 0 && (badge.count != badge_->count() || badge.quiet != quiet_)) {
            ui::CountBadge::Look look;
            look.muted = badge.quiet;
            auto* next = new ui::CountBadge(badge.count, look);
            next->setObjectName(badge_->objectName());
            contentLayout()->replaceWidget(badge_, next);
            badge_->deleteLater();
            badge_ = next;
            quiet_ = badge.quiet;
        }
        selected_ = selected;
        setBackgroundOf([selected](const ui::Tokens& t) -> std::optional<QColor> {
            if (!selected) return std::nullopt;
            return t.step(800);
        });
        setForceHovered(menuOpen);
        setActive(selected);
    }
    bool selected() const { return selected_; }
    ui::TextBox* title() const { return title_; }
    ui::CountBadge* badge() const { return badge_; }

private:
    ui::TextBox* emoji_;
    ui::TextBox* title_;
    ui::CountBadge* badge_;
    qreal labelSize_;
    bool quiet_ = false;
    bool selected_ = false;
};

// ---- metrics and menu entries

const DmFolderTabsMetrics& DmFolderTabsMetrics::of(bool phone) {
    static const DmFolderTabsMetrics desktop{42, 2, 30, 10, 13.5, 14, 28};
    static const DmFolderTabsMetrics mobile{44, 4, 32, 12, 14.5, 15, 32};
    return phone ? mobile : desktop;
}

QString dmFolderTabActionName(DmFolderTabAction action) {
    switch (action) {
        case DmFolderTabAction::edit:
            return QStringLiteral("edit");
        case DmFolderTabAction::readAll:
            return QStringLiteral("readAll");
        case DmFolderTabAction::order:
            return QStringLiteral("order");
        case DmFolderTabAction::manage:
            return QStringLiteral("manage");
        case DmFolderTabAction::delete_:
            return QStringLiteral("delete");
    }
    return {};
}

std::vector<DmFolderTabAction> dmFolderTabActions(bool folder, bool phone) {
    using A = DmFolderTabAction;
    if (!folder) return {A::readAll, phone ? A::order : A::manage};
    if (phone) return {A::edit, A::readAll, A::order, A::delete_};
    return {A::edit, A::readAll, A::delete_};
}

QStringList movedIds(QStringList ids, int from, int to) {
    if (from == to || from < 0 || from >= ids.size()) return ids;
    const QString id = ids.takeAt(from);
    ids.insert(std::clamp(to, 0, static_cast<int>(ids.size())), id);
    return ids;
}

namespace {

struct Entry {
    const char* label;
    ui::AppIconName icon;
};

Entry entryOf(DmFolderTabAction action) {
    switch (action) {
        case DmFolderTabAction::edit:
            return {i18n::trKey("folders.edit"), ui::AppIconName::pencilSimple};
        case DmFolderTabAction::readAll:
            return {i18n::trKey("folders.readAll"), ui::AppIconName::checks};
        case DmFolderTabAction::order:
            return {i18n::trKey("folders.order"), ui::AppIconName::arrowsDownUp};
        case DmFolderTabAction::manage:
            return {i18n::trKey("folders.manage"), ui::AppIconName::folders};
        case DmFolderTabAction::delete_:
            return {i18n::trKey("folders.delete"), ui::AppIconName::trash};
    }
    return {"", ui::AppIconName::folders};
}

// The fade at one edge: the strip's ground at the outer edge to clear at the inner one.
class EdgeFade : public QWidget {
public:
    EdgeFade(bool start, QWidget* parent) : QWidget(parent), start_(start) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(start ? QStringLiteral("folder-tabs-fade-start")
                            : QStringLiteral("folder-tabs-fade-end"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor ground = ui::tokensOf(this).surface;
        QColor clear = ground;
        clear.setAlpha(0);
        QLinearGradient g(0, 0, width(), 0);
        g.setColorAt(0, start_ ? ground : clear);
        g.setColorAt(1, start_ ? clear : ground);
        p.fillRect(rect(), g);
    }

private:
    bool start_;
};

}  // namespace

// ---- the strip

DmFolderTabs::DmFolderTabs(QWidget* parent) : Screen(parent) {
    setObjectName(shell_slots::shellSlotName(shell_slots::ShellSlot::dmFolderTabs));
    const auto& m = metrics();
    setFixedHeight(m.height);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("folder-tabs"));
    ui::makePlainScroll(scroll_);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->installEventFilter(this);
    content_ = new QWidget;
    content_->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(content_);
    row->setContentsMargins(DmFolderTabsMetrics::stripSide, 0, DmFolderTabsMetrics::stripSide, 0);
    row->setSpacing(0);
    all_ = new FolderTab(m);
    all_->setObjectName(QStringLiteral("folder-tab:all"));
    row->addWidget(all_, 0, Qt::AlignVCenter);
    list_ = new ui::ReorderableList(reorder::Axis::horizontal);
    list_->setObjectName(QStringLiteral("folder-tabs-list"));
    QPointer<DmFolderTabs> self(this);
    list_->onReorder = [self](int from, int to) {
        if (self) self->onReorder(from, to);
    };
    list_->onReorderEnd = [self](int) {
        if (self && self->pendingRebuild_) self->markDirty();
    };
    row->addWidget(list_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    scroll_->setWidget(content_);
    content_->setAutoFillBackground(false);
    QObject::connect(scroll_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [self](int) {
        if (self) self->syncFades();
    });
    QObject::connect(scroll_->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [self](int, int) {
        if (self) self->syncFades();
    });
    fadeStart_ = new EdgeFade(true, this);
    fadeEnd_ = new EdgeFade(false, this);
    fadeStart_->hide();
    fadeEnd_->hide();
    slide_ = std::make_unique<ui::Tween>([self](double value) {
        if (self) self->scroll_->horizontalScrollBar()->setValue(static_cast<int>(std::lround(value)));
    });

    all_->setOnTap([self] {
        // The release that ends a long press on the phone is no tap.
        if (self && !ui::phoneMenuHoldsTap())
            self->container().read(selectedDmFolderProvider.notifier()).select(std::nullopt);
    });
    if (platform::isMobileShell(this)) {
        // The phone strip is a plain row of tabs: nothing in it drags.
        list_->canDrag = [](int) { return false; };
        holdForMenu(all_, std::nullopt);
    } else {
        all_->setOnSecondaryTap([self](QPoint at) {
            if (self) self->openMenu(std::nullopt, at);
        });
    }

    watch(state::select(dmFoldersControllerProvider, [](const DmFoldersState& s) { return s.folders; }));
    watch(selectedDmFolderProvider);
    watch(dmFolderBadgesProvider);
    watch(i18n::translatorProvider);
    refresh();
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        self->syncFades();
        self->reveal(self->selected_, false);
    });
}

DmFolderTabs::~DmFolderTabs() = default;

const DmFolderTabsMetrics& DmFolderTabs::metrics() const {
    return DmFolderTabsMetrics::of(platform::isMobileShell(this));
}

void DmFolderTabs::refresh() {
    const auto folders = read(dmFoldersControllerProvider).folders;
    const auto badges = read(dmFolderBadgesProvider);
    const i18n::Translator tr = read(i18n::translatorProvider);
    std::vector<QString> looks;
    QStringList ids;
    for (const DmFolderPayload& f : folders) {
        ids.append(f.id);
        looks.push_back(f.id + QChar(0x1f) + f.title + QChar(0x1f) + f.emoji.value_or(QString()));
    }
    if (looks != shownLooks_) {
        // A drag in progress keeps its rows; the strip is rebuilt once it ends.
        if (list_->dragging()) {
            pendingRebuild_ = true;
        } else {
            pendingRebuild_ = false;
            rebuild(folders);
            shownIds_ = ids;
            shownLooks_ = looks;
        }
    }
    const std::optional<QString> selected = read(selectedDmFolderProvider);
    all_->show(tr.t("folders.all"), std::nullopt, !selected, badges.all, menuOpen_ && menuOpen_->isEmpty());
    for (std::size_t i = 0; i < tabs_.size() && i < static_cast<std::size_t>(shownIds_.size()); ++i) {
        FolderTab* tab = tabs_[i];
        if (!tab) continue;
        const QString& id = shownIds_[static_cast<qsizetype>(i)];
        const auto folder = std::find_if(folders.begin(), folders.end(),
                                         [&id](const DmFolderPayload& f) { return f.id == id; });
        if (folder == folders.end()) continue;
        FolderBadge badge;
        for (const auto& [fid, b] : badges.byFolder) {
            if (fid == id) badge = b;
        }
        tab->show(folder->title, folder->emoji, selected == id, badge, menuOpen_ == id);
    }
    fitTabs();
    if (selected != selected_) {
        selected_ = selected;
        QTimer::singleShot(0, this, [self = QPointer<DmFolderTabs>(this), selected] {
            if (self) self->reveal(selected, true);
        });
    }
    QTimer::singleShot(0, this, [self = QPointer<DmFolderTabs>(this)] {
        if (!self) return;
        self->fitTabs();
        self->syncFades();
    });
}

void DmFolderTabs::rebuild(const json::List<DmFolderPayload>& folders) {
    list_->clear();
    tabs_.clear();
    const auto& m = metrics();
    const bool phone = platform::isMobileShell(this);
    QPointer<DmFolderTabs> self(this);
    for (const DmFolderPayload& f : folders) {
        auto* slot = new QWidget;
        slot->setObjectName(QStringLiteral("folder-tab-drag:") + f.id);
        auto* box = new QHBoxLayout(slot);
        box->setContentsMargins(m.gap, 0, 0, 0);
        auto* tab = new FolderTab(m);
        tab->setObjectName(QStringLiteral("folder-tab:") + f.id);
        box->addWidget(tab, 0, Qt::AlignVCenter);
        slot->setFixedHeight(m.height);
        const QString id = f.id;
        tab->setOnTap([self, id] {
            if (self && !ui::phoneMenuHoldsTap())
                self->container().read(selectedDmFolderProvider.notifier()).select(id);
        });
        if (!phone) {
            tab->setOnSecondaryTap([self, id](QPoint at) {
                if (self) self->openMenu(id, at);
            });
            // The desktop strip reorders its folder tabs by dragging them.
            new ui::ReorderPressRelay(tab, slot);
        } else {
            holdForMenu(tab, id);
        }
        list_->addRow(slot);
        tabs_.emplace_back(tab);
    }
    list_->setVisible(list_->count() > 0);
}

void DmFolderTabs::holdForMenu(FolderTab* tab, std::optional<QString> id) {
    QPointer<DmFolderTabs> self(this);
    auto* press = new ui::ContextPress(tab, [self, id](QPointF) {
        if (self) self->openMenu(id, std::nullopt);
    });
    ui::drawAtPressScale(*press);
}

void DmFolderTabs::fitTabs() {
    // A tab's width follows its title and badge; the list takes the sum of its rows.
    if (list_->dragging()) return;
    all_->setFixedWidth(all_->sizeHint().width());
    for (int i = 0; i < list_->count(); ++i) list_->row(i)->adjustSize();
    list_->setFixedSize(list_->sizeHint().width(), metrics().height);
    content_->adjustSize();
}

FolderTab* DmFolderTabs::tabOf(const std::optional<QString>& id) const {
    if (!id) return all_;
    const auto at = shownIds_.indexOf(*id);
    if (at < 0 || static_cast<std::size_t>(at) >= tabs_.size()) return nullptr;
    return tabs_[static_cast<std::size_t>(at)];
}

void DmFolderTabs::syncFades() {
    auto* bar = scroll_->horizontalScrollBar();
    const int offset = bar->value();
    const bool back = offset > bar->minimum() + 0.5;
    const bool forward = offset < bar->maximum() - 0.5;
    if (back == canBack_ && forward == canForward_) return;
    canBack_ = back;
    canForward_ = forward;
    fadeStart_->setVisible(back);
    fadeEnd_->setVisible(forward);
    if (back) fadeStart_->raise();
    if (forward) fadeEnd_->raise();
}

void DmFolderTabs::reveal(std::optional<QString> id, bool animate) {
    FolderTab* tab = tabOf(id);
    if (!tab) return;
    fitTabs();
    if (auto* layout = content_->layout()) layout->activate();
    auto* bar = scroll_->horizontalScrollBar();
    const int fade = metrics().fadeWidth;
    const int left = tab->mapTo(content_, QPoint()).x();
    const int viewport = scroll_->viewport()->width();
    const int start = left - fade;
    const int end = left + tab->width() - viewport + fade;
    const int current = bar->value();
    int target = current;
    if (current > start) {
        target = start;
    } else if (current < end) {
        target = end;
    }
    target = std::clamp(target, bar->minimum(), bar->maximum());
    if (target == current) return;
    if (animate) {
        slide_->start(current, target, std::chrono::milliseconds(160), ui::curves::easeOut);
    } else {
        slide_->stop();
        bar->setValue(target);
    }
}

void DmFolderTabs::onReorder(int from, int to) {
    const QStringList ids = movedIds(shownIds_, from, to);
    if (ids == shownIds_) return;
    saveFolderOrder(container(), ids);
}

void DmFolderTabs::openMenu(std::optional<QString> id, std::optional<QPoint> at) {
    FolderTab* tab = tabOf(id);
    if (!tab) return;
    std::optional<DmFolderPayload> folder;
    if (id) {
        folder = listedFolder(container(), *id);
        if (!folder) return;
    }
    const QRect tabRect(tab->mapToGlobal(QPoint()), tab->size());
    state::spawnFor(this)(runMenu(QPointer<DmFolderTabs>(this), folder, at, tabRect),
                          QStringLiteral("folderTabs.menu"));
}

QCoro::Task<> DmFolderTabs::runMenu(QPointer<DmFolderTabs> self, std::optional<DmFolderPayload> folder,
                                    std::optional<QPoint> at, QRect tabRect) {
    if (!self) co_return;
    const bool phone = platform::isMobileShell(self);
    const auto actions = dmFolderTabActions(folder.has_value(), phone);
    const QString menuId = folder ? QString(folder->id) : QStringLiteral("all");
    const i18n::Translator tr = self->read(i18n::translatorProvider);
    self->menuOpen_ = folder ? QString(folder->id) : QString();
    self->markDirty();
    std::optional<DmFolderTabAction> chosen;
    if (phone) {
        auto shown = showPhoneTabMenu(self, actions, menuId, tabRect);
        chosen = co_await shown;
    } else {
        ui::MenuRows rows = [actions, tr](ui::Layer& menu) {
            std::vector<QWidget*> out;
            ui::Layer* layer = &menu;
            for (const DmFolderTabAction action : actions) {
                if (action == DmFolderTabAction::delete_) out.push_back(ui::contextMenuSeparator());
                const Entry e = entryOf(action);
                ui::MenuItem item;
                item.label = tr.t(e.label);
                if (action == DmFolderTabAction::edit) item.label += kEllipsis;
                item.icon = e.icon;
                item.danger = action == DmFolderTabAction::delete_;
                item.key = QStringLiteral("folder-menu:") + dmFolderTabActionName(action);
                item.onTap = [layer, action] { layer->close(action); };
                out.push_back(ui::contextMenuItem(std::move(item)));
            }
            return out;
        };
        ui::MenuOptions options;
        options.width = DmFolderTabsMetrics::menuWidth;
        options.globalPosition = at ? QPointF(*at) : QPointF(tabRect.bottomLeft());
        options.sheetTitle = folder ? QString(folder->title) : tr.t("folders.all");
        ui::Layer* layer = ui::openAdaptiveMenu(self, std::move(rows), options);
        layer->setObjectName(QStringLiteral("folder-menu:") + menuId);
        auto picked = layer->result<DmFolderTabAction>();
        chosen = co_await picked;
    }
    if (!self) co_return;
    self->menuOpen_.reset();
    self->markDirty();
    if (!chosen) co_return;
    const std::optional<QString> id = folder ? std::optional<QString>(folder->id) : std::nullopt;
    const QPointer<QWidget> target(self.data());
    const DmFolderTabAction action = *chosen;
    auto run = runDmFolderTabAction(target, id, action);
    co_await run;
}

QRectF phoneTabMenuAnchor(const QRect& window, const QRect& strip, const QRect& tab) {
    const int left = std::clamp(
        tab.left() - window.left(), DmFolderTabsMetrics::phoneMenuEdge,
        std::max(DmFolderTabsMetrics::phoneMenuEdge,
                 window.width() - DmFolderTabsMetrics::phoneMenuWidth - DmFolderTabsMetrics::phoneMenuEdge));
    return QRectF(window.left() + left, strip.top(), DmFolderTabsMetrics::phoneMenuWidth, strip.height());
}

QCoro::Task<std::optional<DmFolderTabAction>> DmFolderTabs::showPhoneTabMenu(
    QPointer<DmFolderTabs> self, std::vector<DmFolderTabAction> actions, QString menuId, QRect tabRect) {
    if (!self) co_return std::nullopt;
    const i18n::Translator tr = self->read(i18n::translatorProvider);
    QWidget* top = self->window();
    const QRect window(top->mapToGlobal(QPoint()), top->size());
    const QRect strip(self->mapToGlobal(QPoint()), self->size());
    ui::PhoneMenuOptions options;
    options.gap = DmFolderTabsMetrics::phoneMenuGap;
    // Everything under the strip is dimmed while its menu is open.
    options.dim = QRectF(window.left(), strip.bottom() + 1, window.width(), window.bottom() - strip.bottom());
    ui::PhoneMenuContent content = [actions, tr, menuId](ui::Layer& menu) -> QWidget* {
        std::vector<QWidget*> rows;
        ui::Layer* layer = &menu;
        for (const DmFolderTabAction action : actions) {
            if (action == DmFolderTabAction::delete_) rows.push_back(ui::makePhoneMenuDivider());
            const Entry e = entryOf(action);
            ui::PhoneMenuItemSetup item;
            item.label = tr.t(e.label);
            item.icon = e.icon;
            item.danger = action == DmFolderTabAction::delete_;
            item.height = DmFolderTabsMetrics::phoneMenuRowHeight;
            item.key = QStringLiteral("folder-menu:") + dmFolderTabActionName(action);
            item.onTap = [layer, action] { layer->close(action); };
            rows.push_back(ui::makePhoneMenuItem(std::move(item)));
        }
        QWidget* column = ui::makePhoneMenuColumn(rows);
        column->setObjectName(QStringLiteral("folder-menu:") + menuId);
        return column;
    };
    auto shown = ui::showPhoneMenu<DmFolderTabAction>(self, phoneTabMenuAnchor(window, strip, tabRect),
                                                      content, QStringLiteral("folder-tab-menu"),
                                                      DmFolderTabsMetrics::phoneMenuWidth, options);
    co_return co_await shown;
}

void DmFolderTabs::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ui::Tokens& t = ui::tokensOf(this);
    // The line under the strip shows once the chat list below has scrolled; it always takes its pixel.
    if (property("listScrolled").toBool()) p.fillRect(QRect(0, height() - 1, width(), 1), t.divider);
}

void DmFolderTabs::resizeEvent(QResizeEvent*) {
    const auto& m = metrics();
    scroll_->setGeometry(0, 0, width(), height() - 1);
    fadeStart_->setGeometry(0, 0, m.fadeWidth, height() - 1);
    fadeEnd_->setGeometry(width() - m.fadeWidth, 0, m.fadeWidth, height() - 1);
    syncFades();
}

bool DmFolderTabs::event(QEvent* event) {
    if (event->type() == QEvent::DynamicPropertyChange) update();
    return Screen::event(event);
}

bool DmFolderTabs::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint pixels = wheel->pixelDelta();
        const QPoint angle = wheel->angleDelta();
        int delta = !pixels.isNull() ? (pixels.x() != 0 ? pixels.x() : pixels.y())
                                     : (angle.x() != 0 ? angle.x() : angle.y());
        if (delta == 0) return false;
        auto* bar = scroll_->horizontalScrollBar();
        slide_->stop();
        bar->setValue(std::clamp(bar->value() - delta, bar->minimum(), bar->maximum()));
        return true;
    }
    return Screen::eventFilter(watched, event);
}

// ---- actions

QCoro::Task<bool> confirmDeleteDmFolder(QPointer<QWidget> context, DmFolderPayload folder) {
    auto* container = containerOf(context);
    if (!container) co_return false;
    const auto explain = FolderRefusalExplainer::of(*container);
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    const QString title = tr.t("folders.deleteTitle", {{QStringLiteral("name"), QString(folder.title)}});
    const QString body = tr.t("folders.deleteBody");
    std::optional<bool> confirmed;
    if (platform::isMobileShell(context)) {
        using ui::PhoneSheetButton;
        using ui::PhoneSheetButtonKind;
        ui::PhoneSheetPart sheetBody = [tr, title, body](ui::Layer& sheet) -> QWidget* {
            ui::Layer* layer = &sheet;
            auto* cancel = new PhoneSheetButton(tr.t("common.cancel"), PhoneSheetButtonKind::outline,
                                                [layer] { layer->close(false); });
            cancel->setObjectName(QStringLiteral("folder-delete-cancel"));
            auto* ok = new PhoneSheetButton(tr.t("chat.action.delete"), PhoneSheetButtonKind::danger,
                                            [layer] { layer->close(true); });
            ok->setObjectName(QStringLiteral("folder-delete-confirm"));
            auto* confirm = new ui::PhoneConfirmSheetBody(ui::AppIconName::trash, title, body, cancel, ok);
            confirm->setObjectName(QStringLiteral("folder-delete"));
            return confirm;
        };
        auto asked = ui::showPhoneSheet<bool>(context, sheetBody, QStringLiteral("folder-delete-sheet"));
        confirmed = co_await asked;
    } else {
        std::function<QWidget*(ui::Layer&)> builder = [tr, title, body](ui::Layer& modal) -> QWidget* {
            auto* box = new QWidget;
            box->setObjectName(QStringLiteral("folder-delete"));
            auto* column = new QVBoxLayout(box);
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(new ui::ModalHeader(title));
            column->addWidget(new ui::ModalBody(body));
            auto* cancel = ui::makeSecondaryButton(tr.t("common.cancel"), [&modal] { modal.close(false); });
            cancel->setObjectName(QStringLiteral("folder-delete-cancel"));
            auto* ok = ui::makePrimaryButton(
                tr.t("chat.action.delete"), [&modal] { modal.close(true); }, true);
            ok->setObjectName(QStringLiteral("folder-delete-confirm"));
            column->addWidget(new ui::ModalFooter({cancel, ok}));
            return box;
        };
        ui::ModalOptions options;
        options.width = DmFolderTabsMetrics::deleteConfirmWidth;
        auto asked = ui::showAppModal<bool>(context, builder, options);
        confirmed = co_await asked;
    }
    // The window may have moved to another account while the dialog was open.
    if (!confirmed || !*confirmed || !context || containerOf(context) != container) co_return false;
    auto& folders = container->read(dmFoldersControllerProvider.notifier());
    std::exception_ptr failure;
    try {
        auto removing = folders.remove(folder.id);
        co_await removing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return true;
    explain(failure, QStringLiteral("folders.deleteFailed"));
    co_return false;
}

namespace {

QCoro::Task<> readWorker(state::ProviderContainer* container, state::AliveToken alive,
                         std::shared_ptr<const std::vector<DmPayload>> chats,
                         std::shared_ptr<std::size_t> cursor) {
    while (alive && *cursor < chats->size()) {
        const DmPayload chat = (*chats)[(*cursor)++];
        std::exception_ptr failure;
        try {
            auto reading = home::markDmRead(*container, chat);
            co_await reading;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            logging::AppLogger::root().warning(QStringLiteral("folders.readAll.error conv=") +
                                               chat.conversationId + QStringLiteral(": ") +
                                               state::errorText(failure));
        }
    }
}

}  // namespace

QCoro::Task<> markFolderRead(state::ProviderContainer* container, std::optional<DmFolderPayload> folder) {
    if (!container) co_return;
    const DmFolderFacts facts = container->read(dmFolderFactsProvider).facts;
    const auto dms = container->read(friends::directChatsProvider).dms;
    std::vector<DmPayload> candidates;
    if (folder) {
        for (const DmPayload& dm : dms) {
            if (folderHolds(*folder, dm, facts)) candidates.push_back(dm);
        }
    } else {
        candidates = allTabChats(dms, facts);
    }
    auto kept = std::make_shared<std::vector<DmPayload>>();
    for (const DmPayload& dm : candidates) {
        if (facts.unread(dm)) kept->push_back(dm);
    }
    if (kept->empty()) co_return;
    QElapsedTimer watch;
    watch.start();
    const auto alive = container->read(dmFoldersControllerProvider.notifier()).aliveToken();
    auto cursor = std::make_shared<std::size_t>(0);
    std::vector<QCoro::Task<>> workers;
    for (int i = 0; i < kWorkers; ++i) workers.push_back(readWorker(container, alive, kept, cursor));
    for (auto& worker : workers) co_await worker;
    logging::AppLogger::root().info(QStringLiteral("folders.readAll chats=") + QString::number(kept->size()) +
                                    QStringLiteral(" ms=") + QString::number(watch.elapsed()));
}

QCoro::Task<> runDmFolderTabAction(QPointer<QWidget> context, std::optional<QString> folderId,
                                   DmFolderTabAction action) {
    auto* container = containerOf(context);
    if (!container) co_return;
    std::optional<DmFolderPayload> folder;
    if (folderId) {
        folder = listedFolder(*container, *folderId);
        if (!folder) co_return;  // deleted meanwhile
    }
    // The wait happens outside any switch: each action's task is made first, then awaited.
    if (action == DmFolderTabAction::edit) {
        if (!folder) co_return;
        auto editing = showDmFolderEditor(context, folder, std::nullopt);
        co_await editing;
    } else if (action == DmFolderTabAction::readAll) {
        auto reading = markFolderRead(container, folder);
        co_await reading;
    } else if (action == DmFolderTabAction::delete_) {
        if (!folder) co_return;
        auto deleting = confirmDeleteDmFolder(context, *folder);
        co_await deleting;
    } else {
        openDmFoldersScreen(context);
    }
}

void saveFolderOrder(state::ProviderContainer& container, QStringList ids) {
    const auto explain = FolderRefusalExplainer::of(container);
    auto& folders = container.read(dmFoldersControllerProvider.notifier());
    auto save = [](DmFoldersController* folders, state::AliveToken alive, QStringList order,
                   FolderRefusalExplainer explain) -> QCoro::Task<> {
        std::exception_ptr failure;
        try {
            auto saving = folders->reorder(order);
            co_await saving;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && alive) explain(failure, QStringLiteral("folders.orderFailed"));
    };
    state::spawnFor(folders.aliveToken())(save(&folders, folders.aliveToken(), std::move(ids), explain),
                                          QStringLiteral("folders.reorder"));
}

void openDmFoldersScreen(QWidget* context) {
    auto* container = containerOf(context);
    if (!container) return;
    shell_slots::ShellSlotArgs args;
    args.section = QStringLiteral("folders");
    shell_slots::openShell(shell_slots::ShellOpener::settings, *container, context, args);
}

}  // namespace talemo::folders
