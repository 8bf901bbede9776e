#include "features/calls/share/screen_share_settings_popover.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/calls/common/guest_registration.h"
#include "features/calls/share/pick_and_start_share.h"
#include "features/calls/share/screen_share_metrics.h"
#include "features/calls/share/screen_share_picker.h"
#include "features/preferences/settings_controller.h"
#include "features/voice/presence/voice_presence_state.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "features/voice/video/share_providers.h"
#include "features/voice/voice_engine.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/shapes.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/popover_card.h"

namespace talemo::calls {

namespace {

constexpr qreal kPopoverWidth = ScreenSharePopoverMetrics::width;
constexpr qreal kPopoverGap = ScreenSharePopoverMetrics::gap;

QString popoverRoute() {
    return QStringLiteral("screen-share-popover");
}

// A text inside padding of its own (the text box paints over its whole rectangle).
QWidget* padded(ui::TextBox* text, QMargins margins, const QString& key = {}) {
    auto* box = new QWidget;
    if (!key.isEmpty()) box->setObjectName(key);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(margins);
    text->setParent(box);
    column->addWidget(text);
    return box;
}

QWidget* sectionLabel(const QString& text) {
    using M = ScreenSharePopoverMetrics;
    return padded(new ui::TextBox(text, ui::TextStyle::of(M::sectionSize, 600)
                                            .caps()
                                            .spacing(M::sectionSpacing)
                                            .lines(1)
                                            .ink(ui::Ink::n400)),
                  QMargins(M::sideInset, M::sectionTop, M::sideInset, M::sectionBottom));
}

QWidget* hintText(const QString& text, const QString& key) {
    using M = ScreenSharePopoverMetrics;
    return padded(new ui::TextBox(text, ui::TextStyle::of(M::hintSize).ink(ui::Ink::n400)),
                  QMargins(M::sideInset, M::hintTop, M::sideInset, M::hintBottom), key);
}

void dim(QWidget* widget, qreal opacity) {
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(opacity);
    widget->setGraphicsEffect(effect);
}

// A choice of the menu: at least 36 high, tinted and ticked when chosen, at 45 % with a lock when locked.
ui::ChromeButton* choiceRow(const QString& key, const QString& label, bool selected, bool locked,
                            const QString& lockHint, std::function<void()> action) {
    auto* row = new ui::ChromeButton;
    using M = ScreenSharePopoverMetrics;
    row->setObjectName(locked ? QStringLiteral("screen-share-popover-locked:") + label : key);
    row->setMinimumHeight(M::rowHeight);
    row->setRadius(M::rowRadius);
    if (selected)
        row->setBackgroundOf(
            [](const ui::Tokens& t) { return std::optional<QColor>(ui::tint(t.accent, 0.14)); });
    row->contentLayout()->setContentsMargins(M::sideInset, 0, M::sideInset, 0);
    row->contentLayout()->setSpacing(M::rowGap);
    auto* text = new ui::TextBox(
        label, ui::TextStyle::of(M::rowTextSize, selected ? 500 : 400).lines(1).ink(ui::Ink::text), row);
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->contentLayout()->addWidget(text, 1, Qt::AlignVCenter);
    if (locked) {
        auto* lock = new ui::AppIcon(ui::AppIconName::lockSimple, M::lockIcon, std::nullopt, row);
        lock->setFixedSize(M::lockIcon, M::lockIcon);
        lock->setInk(ui::Ink::n300);
        lock->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->contentLayout()->addWidget(lock, 0, Qt::AlignVCenter);
        row->setDimWhenDisabled(false);
        row->setOnTap({});
        dim(row, 0.45);
        if (!lockHint.isEmpty()) ui::setPlainToolTip(row, lockHint);
        return row;
    }
    if (selected) {
        auto* tick = new ui::AppIcon(ui::AppIconName::check, M::checkIcon, std::nullopt, row);
        tick->setObjectName(QStringLiteral("screen-share-popover-check"));
        tick->setFixedSize(M::checkIcon, M::checkIcon);
        tick->setInk(ui::Ink::accent);
        tick->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->contentLayout()->addWidget(tick, 0, Qt::AlignVCenter);
    }
    row->setOnTap(std::move(action));
    return row;
}

// The head of a live share: the snapshot (or a monitor), the title and the live line.
class ShareHead : public QWidget {
public:
    ShareHead(const QImage& snapshot, const QString& title, const QString& liveLine) : snapshot_(snapshot) {
        setObjectName(QStringLiteral("screen-share-popover-head"));
        auto* row = new QHBoxLayout(this);
        using M = ScreenSharePopoverMetrics;
        row->setContentsMargins(M::sideInset, M::headTop, M::sideInset, M::headTop);
        row->setSpacing(M::headGap);
        picture_ = new QWidget(this);
        picture_->setObjectName(snapshot.isNull() ? QStringLiteral("screen-share-popover-monitor")
                                                  : QStringLiteral("screen-share-popover-snapshot"));
        picture_->setFixedSize(M::pictureWidth, M::pictureHeight);
        picture_->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(picture_, 0, Qt::AlignVCenter);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(M::headLineGap);
        auto* name =
            new ui::TextBox(title, ui::TextStyle::of(M::headNameSize, 500).lines(1).ink(ui::Ink::text), this);
        name->setObjectName(QStringLiteral("screen-share-popover-title"));
        lines->addWidget(name);
        auto* statusRow = new QHBoxLayout;
        statusRow->setSpacing(M::statusGap);
        dot_ = new QWidget(this);
        dot_->setFixedSize(M::statusDot, M::statusDot);
        statusRow->addWidget(dot_, 0, Qt::AlignVCenter);
        auto* status =
            new ui::TextBox(liveLine, ui::TextStyle::of(M::statusSize).lines(1).ink(ui::Ink::n300), this);
        status->setObjectName(QStringLiteral("screen-share-popover-status"));
        statusRow->addWidget(status, 1);
        lines->addLayout(statusRow);
        row->addLayout(lines, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        const QRectF box = QRectF(picture_->geometry());
        QPainterPath clip;
        using M = ScreenSharePopoverMetrics;
        clip.addRoundedRect(box, M::pictureRadius, M::pictureRadius);
        p.save();
        p.setClipPath(clip);
        if (!snapshot_.isNull()) {
            // Scaled to cover the box.
            const QSizeF s = QSizeF(snapshot_.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
            p.drawImage(QRectF(box.center().x() - s.width() / 2, box.center().y() - s.height() / 2, s.width(),
                               s.height()),
                        snapshot_);
        } else {
            p.fillRect(box, t.step(800));
            ui::paintAppIcon(p,
                             QRectF(box.center().x() - M::pictureIcon / 2.0,
                                    box.center().y() - M::pictureIcon / 2.0, M::pictureIcon, M::pictureIcon),
                             ui::AppIconName::monitor, M::pictureIcon, t.step(300));
        }
        p.restore();
        p.setPen(Qt::NoPen);
        p.setBrush(t.danger);
        p.drawEllipse(QRectF(dot_->geometry()));
    }

private:
    QImage snapshot_;
    QWidget* picture_;
    QWidget* dot_;
};

// The plate under the locked rows of a guest in a call room: the limit, and below it the link that opens
// the guest's registration.
QWidget* guestPlate(const QString& text, const QString& registerLabel, std::function<void()> onRegister) {
    auto* plate = new QWidget;
    plate->setObjectName(QStringLiteral("screen-share-popover-guest-limit"));
    auto* row = new QHBoxLayout(plate);
    using M = ScreenSharePopoverMetrics;
    row->setContentsMargins(M::sideInset, M::plateTop, M::sideInset, M::plateTop);
    row->setSpacing(M::plateGap);
    auto* icon = new ui::AppIcon(ui::AppIconName::info, M::plateIcon, std::nullopt, plate);
    icon->setFixedSize(M::plateIcon, M::plateIcon);
    icon->setInk(ui::Ink::n300);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(new ui::TextBox(text, ui::TextStyle::of(M::plateTextSize).ink(ui::Ink::n300), plate));
    auto* link = new ui::ChromeButton(plate);
    link->setObjectName(QStringLiteral("screen-share-popover-guest-register"));
    link->contentLayout()->setContentsMargins(0, 0, 0, 0);
    auto* label = new ui::TextBox(
        registerLabel, ui::TextStyle::of(M::plateTextSize, 500).lines(1).ink(ui::Ink::accent), link);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    link->contentLayout()->addWidget(label, 0, Qt::AlignLeft);
    link->setOnTap(std::move(onRegister));
    column->addWidget(link, 0, Qt::AlignLeft);
    row->addLayout(column, 1);
    return plate;
}

// The share's switchable sound: the row presses the switch.
QWidget* audioRow(const QString& label, bool available, bool on, std::function<void(bool)> set) {
    auto* row = new ui::ChromeButton;
    row->setObjectName(QStringLiteral("screen-share-popover-audio"));
    using M = ScreenSharePopoverMetrics;
    row->setMinimumHeight(M::rowHeight);
    row->setRadius(M::rowRadius);
    row->contentLayout()->setContentsMargins(M::sideInset, 0, M::sideInset, 0);
    row->contentLayout()->setSpacing(M::rowGap);
    auto* icon = new ui::AppIcon(ui::AppIconName::speakerHigh, M::audioIcon, std::nullopt, row);
    icon->setFixedSize(M::audioIcon, M::audioIcon);
    icon->setInk(ui::Ink::n200);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->contentLayout()->addWidget(icon, 0, Qt::AlignVCenter);
    auto* text = new ui::TextBox(label, ui::TextStyle::of(M::rowTextSize).lines(1).ink(ui::Ink::text), row);
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->contentLayout()->addWidget(text, 1, Qt::AlignVCenter);
    auto* sw = new ui::ClassicSwitch(on, available ? set : std::function<void(bool)>(), row);
    sw->setObjectName(QStringLiteral("screen-share-popover-audio-switch"));
    if (!available) sw->setOnTap({});
    row->contentLayout()->addWidget(sw, 0, Qt::AlignVCenter);
    if (available)
        row->setOnTap([set, on] { set(!on); });
    else
        row->setOnTap({});
    return row;
}

QWidget* actionRow(const QString& key, ui::AppIconName icon, const QString& label, bool danger, bool enabled,
                   std::function<void()> action) {
    ui::MenuItem item;
    item.key = key;
    item.icon = icon;
    item.label = label;
    item.danger = danger;
    item.enabled = enabled;
    item.onTap = std::move(action);
    return ui::contextMenuItem(std::move(item));
}

}  // namespace

QString screenShareLiveLine(const i18n::Translator& tr, int fps, voice::ScreenSharePreset preset,
                            int watchers) {
    QString line = tr.t("voice.live") + QStringLiteral(" · ") + voice::screenSharePresetLabel(preset) +
                   QLatin1Char(' ') + QString::number(fps);
    if (watchers >= 1) line += QStringLiteral(" · ") + tr.plural("voice.share.watchers", watchers);
    return line;
}

ShareMenuFacts shareMenuFacts(const voice::ScreenShareState& share, bool shareAudioSetting,
                              const QString& qualitySetting, int fpsSetting, bool capped,
                              bool audioSupported) {
    ShareMenuFacts f;
    f.live = share.live;
    f.capped = capped;
    if (capped) {
        f.preset = voice::ScreenSharePreset::p720;
        f.frameRate = 15;
    } else {
        f.preset = voice::screenSharePresetOf(
            f.live && share.preset ? share.preset : std::optional<QString>(qualitySetting));
        f.frameRate = voice::screenShareFrameRateOf(f.live && share.fps ? *share.fps : fpsSetting);
    }
    f.audioAvailable = f.live ? share.audioAvailable : audioSupported;
    f.audioOn = f.audioAvailable && (f.live ? share.audioSent : shareAudioSetting);
    return f;
}

const state::Provider<ScreenShareReconfigure> screenShareReconfigureProvider(
    "screenShareReconfigureProvider", [](state::Ref& ref) {
        state::ProviderContainer* graph = &ref.container();
        const state::AliveToken alive = ref.read(voice::voiceControllerProvider.notifier()).aliveToken();
        return ScreenShareReconfigure([graph, alive](int frameRate, voice::ScreenSharePreset preset) {
            return [](state::ProviderContainer* g, state::AliveToken token, int fps,
                      voice::ScreenSharePreset p) -> QCoro::Task<> {
                if (!token) co_return;
                auto task = g->read(voice::voiceControllerProvider.notifier()).reconfigureScreenShare(fps, p);
                co_await std::move(task);
            }(graph, alive, frameRate, preset);
        });
    });

// ---- the menu

ShareMenu::ShareMenu(std::function<void()> onClose, std::function<void()> onPick, QWidget* parent)
    : Screen(parent), onClose_(std::move(onClose)), onPick_(std::move(onPick)) {
    setObjectName(QStringLiteral("screen-share-popover-menu"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // Only what the card shows: the share and the popped-out stream (not every speaking change, which would
    // remake the rows under the pointer).
    watch(state::select(voice::voiceControllerProvider, [](const voice::VoiceUiState& s) {
        return std::make_pair(s.screenShare, s.poppedOutStreamUserId);
    }));
    watch(preferences::settingsControllerProvider);
    watch(screenShareCappedProvider);
    watch(screenShareSnapshotProvider);
    watch(accounts::selfUserIdProvider);
    refresh();
}

ShareMenu::~ShareMenu() {
    *alive_ = false;
}

void ShareMenu::refresh() {
    const i18n::Translator& tr = read(i18n::translatorProvider);
    const voice::VoiceUiState voice = read(voice::voiceControllerProvider);
    const preferences::SettingsState& s = read(preferences::settingsControllerProvider);
    const bool capped = read(screenShareCappedProvider);
    const bool supported = read(voice::screenShareAudioSupportProvider) != voice::ScreenShareAudioSupport::no;
    const ShareMenuFacts f = shareMenuFacts(voice.screenShare, s.screenShareAudio, s.screenShareQuality,
                                            int(s.screenShareFps), capped, supported);
    const std::optional<QString> selfId = read(accounts::selfUserIdProvider);
    QPointer<ShareMenu> self = this;

    std::vector<QWidget*> rows;
    if (f.live) {
        const QString title = voice.screenShare.title && !voice.screenShare.title->isEmpty()
                                  ? *voice.screenShare.title
                                  : tr.t("voice.share.screen");
        int watchers = 0;
        if (selfId) {
            try {
                auto& engine = container().read(voice::voiceEngineProvider.notifier());
                if (engine.ready()) {
                    if (const auto* list = engine.presence().state().viewersByStreamer.find(*selfId))
                        watchers = int(list->size());
                }
            } catch (const std::exception&) {
            }
        }
        rows.push_back(new ShareHead(read(screenShareSnapshotProvider).thumbnail, title,
                                     screenShareLiveLine(tr, f.frameRate, f.preset, watchers)));
        rows.push_back(ui::contextMenuSeparator());
    }
    const QString limit = tr.t("callRoom.stream.limit");
    rows.push_back(sectionLabel(tr.t("voice.share.resolution")));
    for (auto p :
         {voice::ScreenSharePreset::p720, voice::ScreenSharePreset::p1080, voice::ScreenSharePreset::p1440}) {
        const QString label = voice::screenSharePresetLabel(p);
        const bool live = f.live;
        const int fps = f.frameRate;
        rows.push_back(choiceRow(QStringLiteral("screen-share-popover-quality:") + label, label,
                                 p == f.preset, f.capped && p != voice::ScreenSharePreset::p720, limit,
                                 [self, fps, live, p] {
                                     if (self) {
                                         const state::Owner owner(self.data());
                                         state::spawnFor(owner)(self->choose(fps, live, p),
                                                                QStringLiteral("voice.share.popover.choose"));
                                     }
                                 }));
    }
    rows.push_back(sectionLabel(tr.t("voice.share.fps")));
    for (int fps : {15, 30, 60}) {
        const QString label = QString::number(fps);
        const bool live = f.live;
        const auto preset = f.preset;
        rows.push_back(choiceRow(QStringLiteral("screen-share-popover-fps:") + label, label,
                                 fps == f.frameRate, f.capped && fps != 15, limit, [self, fps, live, preset] {
                                     if (self) {
                                         const state::Owner owner(self.data());
                                         state::spawnFor(owner)(self->choose(fps, live, preset),
                                                                QStringLiteral("voice.share.popover.choose"));
                                     }
                                 }));
    }
    if (f.capped)
        rows.push_back(guestPlate(limit, tr.t("guest.register"), [self] {
            if (!self) return;
            // The registration opens over the window; the popover closes under it.
            const QPointer<QWidget> window(self->window());
            const auto close = self->onClose_;
            if (close) close();
            if (window) guestRegistrationOpener(window);
        }));
    rows.push_back(ui::contextMenuSeparator());
    const bool live = f.live;
    rows.push_back(
        audioRow(tr.t("voice.share.popover.appAudio"), f.audioAvailable, f.audioOn, [self, live](bool on) {
            if (self) self->setAudio(live, on);
        }));
    if (!f.audioAvailable)
        rows.push_back(hintText(tr.t("voice.share.popover.appAudioUnavailable"),
                                QStringLiteral("screen-share-popover-audio-unavailable")));
    auto* graph = &container();
    if (f.live) {
        rows.push_back(actionRow(QStringLiteral("screen-share-popover-change-source"),
                                 ui::AppIconName::arrowsLeftRight, tr.t("voice.share.changeSource"), false,
                                 true, [self] {
                                     if (self && self->onPick_) self->onPick_();
                                 }));
        const bool popOutEnabled = selfId && voice.poppedOutStreamUserId != selfId;
        rows.push_back(
            actionRow(QStringLiteral("screen-share-popover-popout"), ui::AppIconName::arrowSquareOut,
                      tr.t("voice.popOut"), false, popOutEnabled, [self, graph, selfId] {
                          if (!self || !selfId) return;
                          const auto close = self->onClose_;
                          if (close) close();
                          auto& voice = graph->read(voice::voiceControllerProvider.notifier());
                          state::spawnFor(voice.aliveToken())(voice.popOutStream(*selfId),
                                                              QStringLiteral("voice.share.popover.popOut"));
                      }));
        rows.push_back(ui::contextMenuSeparator());
        rows.push_back(actionRow(QStringLiteral("screen-share-popover-stop"), ui::AppIconName::stop,
                                 tr.t("voice.stream.stopStreaming"), true, true, [self, graph] {
                                     if (!self) return;
                                     const auto close = self->onClose_;
                                     if (close) close();
                                     auto& voice = graph->read(voice::voiceControllerProvider.notifier());
                                     state::spawnFor(voice.aliveToken())(
                                         voice.stopScreenShare(), QStringLiteral("voice.share.popover.stop"));
                                 }));
        rows.push_back(
            hintText(tr.t("voice.share.popover.hint"), QStringLiteral("screen-share-popover-hint")));
    } else {
        rows.push_back(ui::contextMenuSeparator());
        rows.push_back(actionRow(QStringLiteral("screen-share-popover-go-live"),
                                 ui::AppIconName::monitorArrowUp, tr.t("voice.stream.goLive"), false, true,
                                 [self] {
                                     if (self && self->onPick_) self->onPick_();
                                 }));
    }
    if (card_) card_->deleteLater();
    if (card_) card_->hide();
    card_ = new ui::ContextMenuCard(rows, kPopoverWidth, this);
    card_->setObjectName(QStringLiteral("screen-share-popover"));
    layout()->addWidget(card_);
    card_->show();
    updateGeometry();
    if (onResized_) onResized_();
}

QCoro::Task<> ShareMenu::choose(int frameRate, bool live, voice::ScreenSharePreset preset) {
    if (busy_) co_return;
    auto& settings = container().read(preferences::settingsControllerProvider.notifier());
    settings.setScreenShareQuality(voice::screenSharePresetLabel(preset));
    settings.setScreenShareFps(frameRate);
    if (!live) co_return;
    busy_ = true;
    const std::shared_ptr<bool> alive = alive_;
    const ScreenShareReconfigure reconfigure = read(screenShareReconfigureProvider);
    if (!reconfigure) {
        busy_ = false;
        co_return;
    }
    try {
        auto task = reconfigure(frameRate, preset);
        co_await std::move(task);
    } catch (...) {
        if (*alive) busy_ = false;
        throw;
    }
    if (!*alive) co_return;
    busy_ = false;
}

void ShareMenu::setAudio(bool live, bool on) {
    auto& graph = container();
    graph.read(preferences::settingsControllerProvider.notifier()).setScreenShareAudio(on);
    if (live) {
        auto& voice = graph.read(voice::voiceControllerProvider.notifier());
        state::spawnFor(voice.aliveToken())(voice.setScreenShareAudioSent(on),
                                            QStringLiteral("voice.share.popover.audio"));
    }
}

// ---- the popover

QPointF screenSharePopoverPosition(const QRectF& anchor, QSizeF card, QSizeF overlay,
                                   ScreenSharePopoverPlace place) {
    return ui::MenuPlacement::fromButton(anchor, card, overlay, place.align, place.grow, kPopoverGap);
}

namespace {

// The popover over the window: a transparent barrier (a press on it, the trigger included, hides the
// popover) and the menu beside the trigger.
class SharePopoverLayer : public ui::PopoverCard {
public:
    SharePopoverLayer(QWidget* trigger, ScreenSharePopoverPlace place)
        : ui::PopoverCard(popoverRoute()), trigger_(trigger), place_(place) {}
    // Made once the layer is in the window, so that the menu finds the window's container.
    void build() {
        QPointer<SharePopoverLayer> self = this;
        menu_ = new ShareMenu(
            [self] {
                if (self) self->close();
            },
            [self] {
                if (!self) return;
                const QPointer<QWidget> trigger = self->trigger_;
                state::ProviderContainer* graph = ui::envOf(self).container();
                self->close();
                // The picker opens over the trigger's window once the popover is gone.
                if (trigger && graph)
                    state::spawnFor(trigger.data())(pickAndStartScreenShare(graph, trigger),
                                                    QStringLiteral("voice.share.popover.pick"));
            },
            this);
        menu_->setOnResized([self] {
            if (self)
                QTimer::singleShot(0, self, [self] {
                    if (self) self->place();
                });
        });
        setCard(menu_);
        menu_->setFocus();
    }
    ShareMenu* menu() const { return menu_; }
    QWidget* trigger() const { return trigger_; }

protected:
    void showEvent(QShowEvent* event) override {
        ui::PopoverCard::showEvent(event);
        if (menu_) menu_->setFocus();
    }
    QRect placeCard(QWidget&) override {
        const QRectF anchor = trigger_ ? ui::overlayRect(this, ui::globalRectOf(trigger_)) : QRectF();
        const QSizeF room(width(), height());
        const QSize most(int(kPopoverWidth), std::max(0, height() - ScreenSharePopoverMetrics::edgeRoom));
        auto* card = menu_->findChild<ui::ContextMenuCard*>(QStringLiteral("screen-share-popover"),
                                                            Qt::FindDirectChildrenOnly);
        const QSize size = card ? card->sizeWithin(most) : QSize(int(kPopoverWidth), 0);
        if (card) card->setFixedSize(size);
        const QPointF at = screenSharePopoverPosition(anchor, QSizeF(size), room, place_);
        return QRect(at.toPoint(), size);
    }

private:
    QPointer<QWidget> trigger_;
    ScreenSharePopoverPlace place_;
    ShareMenu* menu_ = nullptr;
};

SharePopoverLayer* shownPopover(QWidget* context) {
    if (!context) return nullptr;
    return dynamic_cast<SharePopoverLayer*>(ui::envOf(context).layers().find(popoverRoute()));
}

}  // namespace

ui::Layer* openScreenSharePopover(QWidget* window) {
    return shownPopover(window);
}

void toggleScreenSharePopover(QWidget* trigger, ScreenSharePopoverPlace place) {
    if (!trigger) return;
    ui::Env& env = ui::envOf(trigger);
    state::ProviderContainer* graph = env.container();
    if (!graph) return;
    if (platform::isMobileShell(trigger)) {
        if (graph->read(voice::voiceControllerProvider).screenShare.live)
            showScreenShareSettingsSheet(trigger);
        else
            state::spawnFor(trigger)(pickAndStartScreenShare(graph, QPointer<QWidget>(trigger)),
                                     QStringLiteral("voice.share.pick"));
        return;
    }
    if (auto* open = shownPopover(trigger)) {
        open->close();
        return;
    }
    auto* layer = new SharePopoverLayer(trigger, place);
    env.layers().push(layer);
    layer->build();
}

void hideScreenSharePopover(QWidget* trigger) {
    if (auto* open = shownPopover(trigger); open && open->trigger() == trigger) open->close();
}

}  // namespace talemo::calls
