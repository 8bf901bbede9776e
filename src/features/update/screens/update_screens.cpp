#include "features/update/screens/update_screens.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>
#include <map>
#include <memory>

#include "core/i18n/i18n_providers.h"
#include "core/logging/app_logger.h"
#include "core/platform/window_state.h"
#include "core/state/clock.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "core/update/version_order.h"
#include "features/update/update_downloads.h"
#include "features/update/updater_controller.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/chrome_elements.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/placement.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::update {

namespace {

const logging::Logger& log() {
    return logging::AppLogger::root();
}

// The plaque's forms; a change of form makes the plaque again.
enum Form { hidden = 0, checking, downloading, failed, plain };

Form formOf(const DesktopUpdateState& s) {
    if (!s.supported) return hidden;
    switch (s.status) {
        case DesktopUpdateStatus::checking:
            return checking;
        case DesktopUpdateStatus::downloading:
            return downloading;
        case DesktopUpdateStatus::error:
            return failed;
        default:
            return plain;
    }
}

QString actionTitle(const i18n::Translator& tr, const DesktopUpdateState& s) {
    switch (s.status) {
        case DesktopUpdateStatus::checking:
            return tr.t("desktopUpdate.action.checking");
        case DesktopUpdateStatus::downloading:
            return tr.t("desktopUpdate.action.downloading",
                        {{"percent", QString::number(UpdateTopBarButton::percentOf(s))}});
        case DesktopUpdateStatus::ready:
            return tr.t("desktopUpdate.action.ready");
        case DesktopUpdateStatus::error:
            return tr.t("desktopUpdate.action.error");
        default:
            return tr.t("desktopUpdate.action.check");
    }
}

const char* platformLabelKey(DownloadPlatform platform) {
    switch (platform) {
        case DownloadPlatform::windows:
            return i18n::trKey("download.platform.windows");
        case DownloadPlatform::android:
            return i18n::trKey("download.platform.android");
        case DownloadPlatform::linux:
            break;
    }
    return i18n::trKey("download.platform.linux");
}

// The 18-pixel glyph of a download: a small planet inside the progress ring.
class RingGlyph final : public QWidget {
public:
    RingGlyph() { setFixedSize(18, 18); }
    QSize sizeHint() const override { return {18, 18}; }
};

// The one confirmation open in the process.
bool& confirmOpen() {
    static bool open = false;
    return open;
}

}  // namespace

int UpdateTopBarButton::percentOf(const DesktopUpdateState& state) {
    if (!state.progress) return 0;
    return std::clamp(int(std::lround(state.progress->percent)), 0, 100);
}

UpdateTopBarButton::UpdateTopBarButton(QWidget* parent) : ui::Screen(parent) {
    setObjectName(QStringLiteral("update-button-host"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    bindWhenPlaced();
}

void UpdateTopBarButton::bind() {
    watch(updaterControllerProvider);
    watch(i18n::translatorProvider);
    refresh();
}

void UpdateTopBarButton::refresh() {
    if (!bound()) return;
    const DesktopUpdateState s = read(updaterControllerProvider);
    const i18n::Translator tr = read(i18n::translatorProvider);
    const Form form = formOf(s);
    if (form != builtFor_) {
        builtFor_ = form;
        delete plaque_;
        plaque_ = nullptr;
        if (form != hidden) {
            ui::TitleBarPlaque::Options options;
            if (form == checking) {
                options.iconBuilder = [](const QColor& ink) -> QWidget* {
                    auto* spinner = new ui::SpinningIcon(ui::AppIconName::circleNotch, 14, ink);
                    spinner->setObjectName(QStringLiteral("update-spinner"));
                    return spinner;
                };
            } else if (form == downloading) {
                QPointer<UpdateTopBarButton> self(this);
                options.iconBuilder = [self](const QColor& ink) -> QWidget* {
                    auto* box = new RingGlyph;
                    auto* planet = new ui::AppIcon(ui::AppIconName::planet, 10, ink, box);
                    planet->setGeometry(4, 4, 10, 10);
                    auto* ring = new ui::UploadRing(box, 2);
                    ring->setObjectName(QStringLiteral("update-progress"));
                    ring->setGeometry(0, 0, 18, 18);
                    if (self) ring->setProgress(percentOf(self->read(updaterControllerProvider)) / 100.0);
                    return box;
                };
            } else if (form == failed) {
                QPointer<UpdateTopBarButton> self(this);
                options.iconBuilder = [self](const QColor&) -> QWidget* {
                    auto* planet = new ui::AppIcon(ui::AppIconName::planet, 18);
                    if (self) planet->setColor(ui::tokensOf(self).danger);
                    return planet;
                };
            }
            QPointer<UpdateTopBarButton> self(this);
            plaque_ = new ui::TitleBarPlaque(
                ui::AppIconName::planet, actionTitle(tr, s),
                [self] {
                    if (self) self->tapped();
                },
                options, this);
            plaque_->setObjectName(QStringLiteral("update-button"));
            layout()->addWidget(plaque_);
        }
        setVisible(form != hidden);
    }
    if (askedCheck_ && s.status != DesktopUpdateStatus::checking && s.lastCheckedAt != *askedCheck_) {
        askedCheck_.reset();
        tellCheckEnd(s, tr);
    }
    if (!plaque_) return;
    plaque_->setTooltip(actionTitle(tr, s));
    const bool dot = s.status == DesktopUpdateStatus::available || s.status == DesktopUpdateStatus::ready;
    plaque_->setDot(dot ? std::optional<QColor>(ui::tokensOf(this).accent) : std::nullopt,
                    dot ? QStringLiteral("update-dot") : QString());
    if (auto* ring = plaque_->findChild<ui::UploadRing*>(QStringLiteral("update-progress")))
        ring->setProgress(percentOf(s) / 100.0);
}

void UpdateTopBarButton::tellCheckEnd(const DesktopUpdateState& s, const i18n::Translator& tr) {
    if (s.status == DesktopUpdateStatus::error) {
        ui::showStatusToast(this, tr.t("desktopUpdate.action.error"));
    } else if (s.status == DesktopUpdateStatus::notAvailable) {
        // The newest version is not offered again: it was installed once and did not take.
        const bool notTaken = s.notTaken.has_value();
        ui::ToastOptions options;
        options.kind = notTaken ? ui::StatusToastKind::notice : ui::StatusToastKind::success;
        ui::showStatusToast(this,
                            notTaken ? tr.t("desktopUpdate.notTaken",
                                            {{"version", *s.notTaken}, {"current", s.currentVersion}})
                                     : tr.t("tray.update.upToDate"),
                            std::move(options));
    }
}

void UpdateTopBarButton::tapped() {
    const DesktopUpdateState s = read(updaterControllerProvider);
    auto& controller = container().read(updaterControllerProvider.notifier());
    if (s.status == DesktopUpdateStatus::checking || s.status == DesktopUpdateStatus::downloading) return;
    if (s.status != DesktopUpdateStatus::ready) {
        askedCheck_ = s.lastCheckedAt;
        log().info(QStringLiteral("updater.check.asked status=") + statusLabel(s.status));
        // Once the asked check has returned, its end is told (unless the state already told it) and
        // nothing is waited for any more: a later periodic check never speaks unasked.
        controller.checkThen([self = QPointer<UpdateTopBarButton>(this)] {
            if (!self || !self->askedCheck_) return;
            const DesktopUpdateState now = self->read(updaterControllerProvider);
            const bool ended =
                now.status != DesktopUpdateStatus::checking && now.lastCheckedAt != *self->askedCheck_;
            self->askedCheck_.reset();
            if (ended) self->tellCheckEnd(now, self->read(i18n::translatorProvider));
        });
        return;
    }
    auto run = [](QPointer<UpdateTopBarButton> self, QString version, QString running) -> QCoro::Task<> {
        auto asking = confirmUpdateInstall(self, version, running);
        const bool yes = co_await std::move(asking);
        if (!yes || !self) co_return;
        self->container().read(updaterControllerProvider.notifier()).install();
    };
    state::spawnFor(this)(
        run(QPointer<UpdateTopBarButton>(this), s.version.value_or(QString()), s.currentVersion),
        QStringLiteral("update.confirm"));
}

QCoro::Task<bool> confirmUpdateInstall(QWidget* context, QString version, QString running) {
    if (!context || confirmOpen()) co_return false;
    state::ProviderContainer* graph = ui::envOf(context).container();
    if (!graph) co_return false;
    confirmOpen() = true;
    struct Clear {
        ~Clear() { confirmOpen() = false; }
    } clear;
    const i18n::Translator tr = graph->read(i18n::translatorProvider);
    const bool down = isDowngrade(version, running);
    auto asking = ui::showAppModal<bool>(context, [tr, version, down](ui::Layer& layer) -> QWidget* {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("update-confirm"));
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(16);
        const QString title = down ? tr.t("desktopUpdate.confirm.downgradeTitle", {{"version", version}})
                                   : tr.t("desktopUpdate.confirm.title", {{"version", version}});
        column->addWidget(new ui::ModalHeader(title));
        auto* body =
            new ui::TextBox(down ? tr.t("desktopUpdate.confirm.downgradeBody", {{"version", version}})
                                 : tr.t("desktopUpdate.confirm.body"),
                            ui::TextStyle::of(14).lines(6).ink(ui::Ink::n200));
        body->setObjectName(QStringLiteral("update-confirm-body"));
        column->addWidget(body);
        auto* later =
            ui::makeSecondaryButton(tr.t("desktopUpdate.confirm.later"), [&layer] { layer.close(false); });
        later->setObjectName(QStringLiteral("update-confirm-later"));
        auto* install = ui::makePrimaryButton(
            down ? tr.t("desktopUpdate.confirm.downgradeAction") : tr.t("desktopUpdate.confirm.action"),
            [&layer] { layer.close(true); });
        install->setObjectName(QStringLiteral("update-confirm-install"));
        column->addWidget(new ui::ModalFooter({later, install}));
        return content;
    });
    const std::optional<bool> answer = co_await std::move(asking);
    co_return answer.value_or(false);
}

QCoro::Task<> installFromTray(DesktopUpdateState state, std::function<QWidget*()> context,
                              std::function<void()> install, std::function<void()> showWindow) {
    const QString version = state.version.value_or(QString());
    if (!isDowngrade(version, state.currentVersion)) {
        if (install) install();
        co_return;
    }
    if (showWindow) showWindow();
    QPointer<QWidget> at(context ? context() : nullptr);
    if (!at) co_return;
    auto asking = confirmUpdateInstall(at, version, state.currentVersion);
    const bool yes = co_await std::move(asking);
    if (yes && install) install();
}

// ---- downloads

namespace {

// One platform of the download menu: the row opens the link, the copy control beside it copies it.
class DownloadRow final : public QWidget {
public:
    DownloadRow(DownloadPlatform platform, const i18n::Translator& tr, std::optional<QString> version,
                std::shared_ptr<std::optional<DownloadPlatform>> copied, ui::Layer& menu)
        : platform_(platform) {
        const QString name = downloadPlatformName(platform);
        setObjectName(QStringLiteral("download-row:") + name);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        auto* open = new ui::ChromeButton(this);
        open->setObjectName(QStringLiteral("download-platform:") + name);
        open->setRadius(6);
        open->setFixedHeight(34);
        open->contentLayout()->setContentsMargins(10, 0, 10, 0);
        open->contentLayout()->setSpacing(10);
        auto* icon = new ui::AppIcon(ui::AppIconName::downloadSimple, 16);
        icon->setInk(ui::Ink::n300);
        open->contentLayout()->addWidget(icon, 0, Qt::AlignVCenter);
        auto* label = new ui::TextBox(tr.t(platformLabelKey(platform)),
                                      ui::TextStyle::of(14, 500).lines(1).ink(ui::Ink::text));
        label->setObjectName(QStringLiteral("download-name:") + name);
        open->contentLayout()->addWidget(label, 1, Qt::AlignVCenter);
        version_ = new ui::TextBox({}, ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n400));
        version_->setObjectName(QStringLiteral("download-version:") + name);
        open->contentLayout()->addWidget(version_, 0, Qt::AlignVCenter);
        setVersion(version);
        QPointer<ui::Layer> layer(&menu);
        open->setOnTap([platform, layer] {
            if (layer) layer->close();
            const QUrl url(downloadLinkFor(platform), QUrl::StrictMode);
            const bool web = url.scheme() == u"https" || url.scheme() == u"http";
            if (!web || !QDesktopServices::openUrl(url))
                log().warning(QStringLiteral("download open.error ") + downloadPlatformName(platform) +
                              QStringLiteral(": not opened"));
        });
        row->addWidget(open, 1);

        copy_ = new ui::ChromeButton(this);
        copy_->setObjectName(QStringLiteral("download-copy:") + name);
        copy_->setRadius(6);
        copy_->setFixedHeight(34);
        copy_->setTooltip(tr.t("download.copyLink"));
        copy_->contentLayout()->setContentsMargins(8, 0, 8, 0);
        copy_->contentLayout()->setSpacing(6);
        copyIcon_ = new ui::AppIcon(ui::AppIconName::copy, 15);
        copyIcon_->setInk(ui::Ink::n300);
        copy_->contentLayout()->addWidget(copyIcon_, 0, Qt::AlignVCenter);
        copied_ =
            new ui::TextBox(tr.t("download.copied"), ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n300));
        copied_->setObjectName(QStringLiteral("download-copied:") + name);
        copy_->contentLayout()->addWidget(copied_, 0, Qt::AlignVCenter);
        row->addWidget(copy_);
        state_ = std::move(copied);
        sync();
    }
    // Shows the check mark while this platform's link is the one copied last.
    void sync() {
        const bool mine = *state_ && **state_ == platform_;
        copyIcon_->setIcon(mine ? ui::AppIconName::check : ui::AppIconName::copy);
        copied_->setVisible(mine);
    }
    ui::ChromeButton* copyButton() const { return copy_; }
    void setVersion(const std::optional<QString>& version) {
        version_->setText(version ? QStringLiteral("v") + *version : QString());
        version_->setVisible(version.has_value());
    }

private:
    DownloadPlatform platform_;
    std::shared_ptr<std::optional<DownloadPlatform>> state_;
    ui::ChromeButton* copy_ = nullptr;
    ui::AppIcon* copyIcon_ = nullptr;
    ui::TextBox* copied_ = nullptr;
    ui::TextBox* version_ = nullptr;
};

// The menu's content: the heading and the three rows, with versions once all three answers are in.
class DownloadMenu final : public ui::Screen {
public:
    DownloadMenu(QWidget* context, const i18n::Translator& tr, ui::Layer& layer, bool phone)
        : ui::Screen(OpenedFrom{context}), layer_(&layer) {
        setObjectName(QStringLiteral("download-menu"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(4, 4, 4, 4);
        column->setSpacing(2);
        if (!phone) {
            auto* heading = new ui::TextBox(
                tr.t("download.title"), ui::TextStyle::of(11, 600).lines(1).ink(ui::Ink::n400).spacing(0.6));
            heading->setObjectName(QStringLiteral("download-title"));
            heading->setContentsMargins(10, 6, 10, 4);
            column->addWidget(heading);
        }
        // The rows are there at once (the menu takes their size); the versions follow.
        for (DownloadPlatform p : kDownloadPlatforms) {
            auto* row = new DownloadRow(p, tr, std::nullopt, copied_, layer);
            QPointer<DownloadMenu> self(this);
            row->copyButton()->setOnTap([self, p] {
                if (self) self->copy(p);
            });
            column->addWidget(row);
            rows_.emplace_back(row);
        }
        bindWhenPlaced();
    }

protected:
    void bind() override {
        watch(latestVersionsProvider);
        refresh();
    }
    void refresh() override {
        if (!bound()) return;
        const auto latest = read(latestVersionsProvider);
        if (latest.isLoading() || !latest.value()) return;
        for (std::size_t i = 0; i < rows_.size() && i < kDownloadPlatforms.size(); ++i) {
            const auto found = latest.value()->versions.find(kDownloadPlatforms[i]);
            if (rows_[i] && found != latest.value()->versions.end()) rows_[i]->setVersion(found->second);
        }
    }

private:
    void copy(DownloadPlatform platform) {
        QApplication::clipboard()->setText(downloadLinkFor(platform));
        *copied_ = platform;
        syncRows();
        // The mark stays 2 s after the last copy.
        QPointer<DownloadMenu> self(this);
        timer_ = ui::kitClock().createTimer([self] {
            if (!self) return;
            *self->copied_ = std::nullopt;
            self->syncRows();
        });
        timer_->start(std::chrono::seconds(2));
    }
    void syncRows() {
        for (auto& row : rows_)
            if (row) row->sync();
    }

    QPointer<ui::Layer> layer_;
    std::unique_ptr<state::ClockTimer> timer_;
    std::vector<QPointer<DownloadRow>> rows_;
    std::shared_ptr<std::optional<DownloadPlatform>> copied_ =
        std::make_shared<std::optional<DownloadPlatform>>();
};

}  // namespace

DownloadTopBarButton::DownloadTopBarButton(QWidget* parent) : ui::Screen(parent) {
    setObjectName(QStringLiteral("download-button-host"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    QPointer<DownloadTopBarButton> self(this);
    plaque_ = new ui::TitleBarPlaque(
        ui::AppIconName::downloadSimple, QString(),
        [self] {
            if (self) self->openMenu();
        },
        {}, this);
    plaque_->setObjectName(QStringLiteral("download-button"));
    row->addWidget(plaque_);
    bindWhenPlaced();
}

void DownloadTopBarButton::bind() {
    watch(i18n::translatorProvider);
    refresh();
}

void DownloadTopBarButton::refresh() {
    if (!bound()) return;
    plaque_->setTooltip(read(i18n::translatorProvider).t("download.tooltip"));
    plaque_->setPlaqueActive(open_);
}

void DownloadTopBarButton::openMenu() {
    if (open_) return;
    const bool phone = platform::isMobileShell(this);
    ui::MenuOptions options;
    options.anchorRect = ui::globalRectOf(plaque_);
    options.gap = 10;
    options.width = 300;
    options.align = ui::AnchoredAlign::end;
    options.sheetTitle = read(i18n::translatorProvider).t("download.title");
    QPointer<DownloadTopBarButton> self(this);
    const i18n::Translator tr = read(i18n::translatorProvider);
    ui::Layer* menu = ui::openAdaptiveMenu(
        this,
        [self, tr, phone](ui::Layer& layer) -> std::vector<QWidget*> {
            return {new DownloadMenu(self, tr, layer, phone)};
        },
        options);
    if (!menu) return;
    open_ = true;
    markDirty();
    auto waiting = [](QPointer<DownloadTopBarButton> self, ui::Layer* layer) -> QCoro::Task<> {
        auto closed = layer->result<bool>();
        co_await std::move(closed);
        if (!self) co_return;
        self->open_ = false;
        self->markDirty();
    };
    state::spawnFor(this)(waiting(self, menu), QStringLiteral("download.menu"));
}

void registerUpdateScreens() {
    shell_slots::shellSlotMakers.set(
        shell_slots::ShellSlot::updateTopBarButton,
        [](state::ProviderContainer&, const shell_slots::ShellSlotArgs&, QWidget* parent) -> QWidget* {
            return new UpdateTopBarButton(parent);
        });
    shell_slots::shellSlotMakers.set(
        shell_slots::ShellSlot::downloadTopBarButton,
        [](state::ProviderContainer&, const shell_slots::ShellSlotArgs&, QWidget* parent) -> QWidget* {
            return new DownloadTopBarButton(parent);
        });
}

}  // namespace talemo::update
