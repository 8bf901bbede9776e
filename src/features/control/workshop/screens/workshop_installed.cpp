#include "features/control/workshop/screens/workshop_installed.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/logging/app_logger.h"
#include "core/platform/window_state.h"
#include "core/state/microtask.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/control/control_controller.h"
#include "features/control/control_scenarios_controller.h"
#include "features/control/workshop/screens/workshop_updates.h"
#include "features/control/workshop/workshop_controller.h"
#include "features/control/workshop/workshop_lookups.h"
#include "features/control/workshop/workshop_texts.h"
#include "features/servers/server_channels.h"
#include "features/servers/servers_controller.h"
#include "features/view/view_controller.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/kit/wrap_layout.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/surfaces.h"

namespace talemo::control {

namespace {

constexpr std::chrono::milliseconds kLife{8000};
constexpr std::chrono::milliseconds kStep{100};
constexpr std::chrono::milliseconds kAfterHover{1500};

// Switches the installed scenarios on, control after control; the summary goes to the window's toasts.
QCoro::Task<> enableInstalled(state::ProviderContainer* container, state::AliveToken live,
                              QPointer<QWidget> host, contracts::WorkshopInstallResult result) {
    if (!live || !host) co_return;
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    auto* scenarios = &container->read(controlScenariosControllerProvider.notifier());
    std::vector<std::pair<QString, std::vector<WorkshopScenarioRef>>> groups;
    for (const auto& s : result.scenarios) {
        auto g =
            std::find_if(groups.begin(), groups.end(), [&](const auto& x) { return x.first == s.channelId; });
        if (g == groups.end()) g = groups.insert(groups.end(), {s.channelId, {}});
        g->second.push_back(WorkshopScenarioRef{s.scenarioId, s.name});
    }
    // Each control's switch ends when the account's scenarios go; the window is tested on its own.
    const state::Owner owner(scenarios->aliveToken());
    std::vector<WorkshopEnableFailure> failures;
    for (const auto& [channelId, refs] : groups) {
        auto run = state::owned(owner, enableEach(*scenarios, tr, channelId, refs));
        const std::vector<WorkshopEnableFailure> some = co_await run;
        if (!live || !host) {
            logging::AppLogger::root().info(QStringLiteral("workshop.enable.dropped"));
            co_return;
        }
        failures.insert(failures.end(), some.begin(), some.end());
    }
    ui::ToastOptions options;
    options.kind = failures.empty() ? ui::StatusToastKind::success : ui::StatusToastKind::error;
    ui::showStatusToast(host, enabledWords(tr, static_cast<int>(result.scenarios.size()), failures), options);
}

ui::ChromeButton* action(const QString& label, const char* key, QWidget* parent) {
    auto* b = new ui::ChromeButton(parent);
    b->setObjectName(QString::fromLatin1(key));
    b->setRadius(6);
    b->setFixedHeight(28);
    b->contentLayout()->setContentsMargins(10, 0, 10, 0);
    b->contentLayout()->addWidget(
        new ui::TextBox(label, ui::TextStyle::of(13, 500).lines(1).ink(ui::Ink::text)), 0, Qt::AlignCenter);
    return b;
}

}  // namespace

void openWorkshopScenarios(state::ProviderContainer& container, const QString& channelId) {
    container.read(workshopControllerProvider.notifier()).askScenarios(channelId);
    const servers::ServerChannelsState& channels = container.read(servers::serverChannelsProvider);
    const std::optional<QString> open = container.read(servers::serversControllerProvider).activeServerId();
    if (!open || !channels.holds(open) || !channels.find(channelId)) return;
    auto& view = container.read(view::viewControllerProvider.notifier());
    const view::ViewState& v = view.state();
    if (v.view != view::AppView::server || v.serverId != open) view.selectServer(*open);
    if (view.state().channelId != channelId) view.selectChannel(channelId);
}

void showWorkshopInstalledToast(QWidget* context, const contracts::WorkshopInstallResult& result) {
    if (!context || !context->window()) return;
    ui::Env& env = ui::envOf(context);
    state::ProviderContainer* container = env.container();
    if (!container) return;
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    const auto n = static_cast<std::int64_t>(result.scenarios.size());
    const QString text =
        tr.plural("control.workshop.installed.toast", n, {{QStringLiteral("n"), QString::number(n)}});
    std::optional<QString> target;
    if (!result.scenarios.empty()) target = result.scenarios.front().channelId;
    const state::AliveToken live = container->read(workshopControllerProvider.notifier()).aliveToken();
    QPointer<QWidget> host(context->window());
    auto open = [container, live, target] {
        if (live && target) openWorkshopScenarios(*container, *target);
    };
    auto enable = [container, live, host, result] {
        {
            const state::Owner owner(host, live);
            state::spawnFor(owner)(enableInstalled(container, live, host, result),
                                   QStringLiteral("workshop.enable"));
        }
    };
    if (platform::isMobileShell(context)) {
        // The phone's snack bar: the text with Open beside it, and Switch on as its action.
        ui::ToastOptions options;
        options.kind = ui::StatusToastKind::success;
        options.key = QStringLiteral("control-workshop-installed-toast");
        options.textAction = ui::StatusToastAction{tr.t("control.workshop.installed.open"), open,
                                                   QStringLiteral("control-workshop-installed-open")};
        options.action = ui::StatusToastAction{tr.t("control.workshop.installed.enable"), enable,
                                               QStringLiteral("control-workshop-installed-enable")};
        options.phoneDuration = kLife;
        ui::showStatusToast(context, text, options);
        return;
    }
    QWidget* window = context->window();
    for (QWidget* w : window->findChildren<QWidget*>(QStringLiteral("control-workshop-installed-toast"),
                                                     Qt::FindDirectChildrenOnly))
        if (auto* old = dynamic_cast<WorkshopInstalledToast*>(w)) old->closeOnce();
    auto& toasts = container->read(ui::statusToastsProvider.notifier());
    if (const auto& shown = toasts.state().toast) toasts.dismiss(shown->id);
    auto* toast = new WorkshopInstalledToast(window, *container, text, open, enable);
    env.layers().addAbove(toast);
    toast->show();
    toast->raise();
}

WorkshopInstalledToast::WorkshopInstalledToast(QWidget* window, state::ProviderContainer& container,
                                               const QString& text, std::function<void()> onOpen,
                                               std::function<void()> onEnable)
    : QWidget(window), window_(window) {
    setObjectName(QStringLiteral("control-workshop-installed-toast"));
    setAttribute(Qt::WA_Hover);
    const i18n::Translator tr = container.read(i18n::translatorProvider);
    const ui::Tokens& t = ui::tokensOf(window);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 10, 10);
    row->setSpacing(0);
    auto* icon = new ui::AppIcon(ui::AppIconName::checkCircleFill, 18, t.online, this);
    icon->setFixedSize(18, 18);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addSpacing(10);
    auto* words = new ui::TextBox(text, ui::TextStyle::of(13.5, 500, 1.35).lines(2).ink(ui::Ink::text), this);
    words->setObjectName(QStringLiteral("control-workshop-installed-text"));
    row->addWidget(words, 1, Qt::AlignVCenter);
    row->addSpacing(10);
    QPointer<WorkshopInstalledToast> self(this);
    auto* open = action(tr.t("control.workshop.installed.open"), "control-workshop-installed-open", this);
    open->setOnTap([self, onOpen] {
        if (self) self->closeOnce();
        onOpen();
    });
    row->addWidget(open, 0, Qt::AlignVCenter);
    auto* enable =
        action(tr.t("control.workshop.installed.enable"), "control-workshop-installed-enable", this);
    enable->setOnTap([self, onEnable] {
        if (self) self->closeOnce();
        onEnable();
    });
    row->addWidget(enable, 0, Qt::AlignVCenter);
    row->addSpacing(4);
    auto* close = new ui::ChromeButton(this);
    close->setObjectName(QStringLiteral("control-workshop-installed-close"));
    close->setRadius(6);
    close->setFixedSize(28, 28);
    close->setTooltip(tr.t("common.close"));
    close->contentLayout()->addWidget(new ui::AppIcon(ui::AppIconName::x, 14, t.step(400)), 0,
                                      Qt::AlignCenter);
    close->setOnTap([self] {
        if (self) self->closeOnce();
    });
    row->addWidget(close, 0, Qt::AlignVCenter);

    timer_ = ui::kitClock().createTimer([self] {
        if (self) self->tick();
    });
    timer_->start(kStep, true);
    // A status toast shown meanwhile takes the place.
    statusToasts_ = container.listen(
        ui::statusToastsProvider,
        [self](const auto*, const ui::StatusToastState& s) {
            if (!s.toast) return;
            state::scheduleMicrotask([self] {
                if (self) self->closeOnce();
            });
        },
        false);
    window->installEventFilter(this);
    place();
}

WorkshopInstalledToast::~WorkshopInstalledToast() {
    if (timer_) timer_->stop();
}

void WorkshopInstalledToast::closeOnce() {
    if (closed_) return;
    closed_ = true;
    if (timer_) timer_->stop();
    statusToasts_ = {};
    if (window_) window_->removeEventFilter(this);
    hide();
    deleteLater();
}

void WorkshopInstalledToast::tick() {
    if (closed_ || hovered_) return;
    left_ -= kStep;
    if (left_ <= std::chrono::milliseconds(0)) closeOnce();
}

void WorkshopInstalledToast::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    QWidget::enterEvent(event);
}

void WorkshopInstalledToast::leaveEvent(QEvent* event) {
    hovered_ = false;
    if (left_ < kAfterHover) left_ = kAfterHover;
    QWidget::leaveEvent(event);
}

bool WorkshopInstalledToast::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

void WorkshopInstalledToast::place() {
    if (!window_) return;
    const int w = std::min(560, window_->width() - 32);
    const int h = std::max(48, heightForWidth(w) > 0 ? heightForWidth(w) : sizeHint().height());
    setGeometry((window_->width() - w) / 2, 84, w, h);
}

void WorkshopInstalledToast::paintEvent(QPaintEvent*) {
    const ui::Tokens& t = ui::tokensOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    ui::paintRingShadow(painter, box, 10, t.panelShadow);
    painter.setPen(QPen(t.step(700), 1));
    painter.setBrush(t.surface);
    painter.drawRoundedRect(box, 10, 10);
}

// ---- the installed block

WorkshopInstalledBlock::WorkshopInstalledBlock(QString itemId, QWidget* parent)
    : Screen(parent), itemId_(std::move(itemId)) {
    setObjectName(QStringLiteral("control-workshop-installed"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // Empty (not hidden) until it has bound, so that it is placed.
    bindWhenPlaced();
}

void WorkshopInstalledBlock::bind() {
    watch(i18n::translatorProvider);
    watch(controlScenariosControllerProvider);
    watch(controlControllerProvider);
    watch(servers::serverChannelsProvider);
    watch(servers::serversControllerProvider);
    markDirty();
}

void WorkshopInstalledBlock::refresh() {
    if (!bound()) return;
    const i18n::Translator tr = read(i18n::translatorProvider);
    const ControlState& controls = read(controlControllerProvider);
    const auto groups = workshopInstalled(serverControls(container()),
                                          read(controlScenariosControllerProvider).lists, itemId_);
    // What the block shows, as one text: it is made again only when that changes.
    struct Line {
        QString channelId;
        QString text;
        std::vector<contracts::ControlScenarioSummary> updates;
        QString version;
    };
    std::vector<Line> lines;
    QString shown;
    for (const auto& g : groups) {
        QStringList versions;
        std::vector<contracts::ControlScenarioSummary> updates;
        for (const auto& s : g.scenarios) {
            if (s.source && s.source->version && !s.source->version->isEmpty() &&
                !versions.contains(*s.source->version))
                versions << *s.source->version;
            if (s.source && s.source->updateId) updates.push_back(s);
        }
        const contracts::ControlPayload* control = controls.of(g.channelId);
        if (!control || !control->can(u"control_manage")) updates.clear();
        QString text =
            tr.t("control.workshop.installed.in", {{QStringLiteral("name"), workshopIsolated(g.name)}});
        if (!versions.isEmpty()) text += QStringLiteral(" · ") + versions.join(QStringLiteral(", "));
        const QString version =
            updates.empty() ? QString() : updates.front().source->updateVersion.value_or(QString());
        shown += g.channelId + u'\x1f' + text + u'\x1f' + QString::number(updates.size()) + version + u'\x1e';
        lines.push_back({g.channelId, text, std::move(updates), version});
    }
    if (shown == shown_) return;
    shown_ = shown;
    auto* column = static_cast<QVBoxLayout*>(layout());
    while (QLayoutItem* item = column->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    setVisible(!lines.empty());
    const ui::Tokens& t = ui::tokensOf(this);
    QPointer<WorkshopInstalledBlock> self(this);
    for (const Line& l : lines) {
        // One wrapping row per control: the line, then its buttons, on as many lines as the width needs.
        auto* row = new QWidget(this);
        auto* h = new ui::WrapLayout(8, 6, row);
        h->setCentred(true);
        auto* line = new QWidget(row);
        auto* lineRow = new QHBoxLayout(line);
        lineRow->setContentsMargins(0, 0, 0, 0);
        lineRow->setSpacing(8);
        auto* icon = new ui::AppIcon(ui::AppIconName::checkCircleFill, 14, t.online, line);
        icon->setFixedSize(14, 14);
        lineRow->addWidget(icon, 0, Qt::AlignVCenter);
        auto* text = new ui::TextBox(l.text, ui::TextStyle::of(13, 500).lines(1).ink(ui::Ink::n200), line);
        text->setObjectName(QStringLiteral("control-workshop-installed:") + l.channelId);
        lineRow->addWidget(text, 0, Qt::AlignVCenter);
        h->addWidget(line);
        ui::AppButton::Options look;
        look.kind = ui::AppButtonKind::outline;
        look.size = ui::AppButtonSize::small;
        const QString channelId = l.channelId;
        auto* open = new ui::AppButton(
            tr.t("control.workshop.installed.openOne"),
            [self, channelId] {
                if (self) openWorkshopScenarios(self->container(), channelId);
            },
            look, row);
        open->setObjectName(QStringLiteral("control-workshop-installed-open:") + channelId);
        h->addWidget(open);
        if (!l.updates.empty()) {
            look.kind = ui::AppButtonKind::primary;
            const std::optional<contracts::ControlScenarioSummary> one =
                l.updates.size() == 1 ? std::optional(l.updates.front()) : std::nullopt;
            const QString itemId = itemId_;
            auto* update = new ui::AppButton(
                tr.t("control.workshop.installed.update", {{QStringLiteral("version"), l.version}}),
                [self, channelId, one, itemId] {
                    if (!self) return;
                    if (one) {
                        const state::Owner owner(self);
                        state::spawnFor(owner)(showWorkshopUpdateDialog(self, channelId, *one),
                                               QStringLiteral("workshop.update"));
                    } else {
                        const state::Owner owner(self);
                        state::spawnFor(owner)(showWorkshopUpdatesDialog(self, channelId, itemId),
                                               QStringLiteral("workshop.updates"));
                    }
                },
                look, row);
            update->setObjectName(QStringLiteral("control-workshop-installed-update:") + channelId);
            h->addWidget(update);
        }
        column->addWidget(row);
    }
    if (!lines.empty()) column->addSpacing(6);
}

}  // namespace talemo::control
