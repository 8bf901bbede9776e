// The full-window control settings: the navigation of the sections and the shown section.
#include "features/control/dialogs/control_settings_layer.h"

#include <QApplication>
#include <QCoroTask>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "core/contracts/control/control_rights.h"
#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/platform/window_state.h"
#include "core/state/spawn.h"
#include "features/auth/auth_controller.h"
#include "features/control/cards/editor/card_editor_view.h"
#include "features/control/cards/editor/cards_pane.h"
#include "features/control/control_controller.h"
#include "features/control/dialogs/control_access_pane.h"
#include "features/control/dialogs/control_connections_pane.h"
#include "features/control/dialogs/control_name_dialogs.h"
#include "features/control/dialogs/control_settings_panes.h"
#include "features/control/dialogs/control_settings_rows.h"
#include "features/control/dialogs/control_settings_sections.h"
#include "features/control/dialogs/webhooks_pane.h"
#include "features/control/errors/control_error_text.h"
#include "features/control/settings/control_settings_rules.h"
#include "features/servers/dialogs/confirm_dialogs.h"
#include "features/servers/servers_controller.h"
#include "features/servers/sidebar/sidebar_model.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/screen.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/surfaces.h"

namespace talemo::control {

namespace {

const contracts::ChannelPayload* channelIn(const servers::DetailPtr& detail, const QString& channelId) {
    if (!detail) return nullptr;
    for (const auto& ch : detail->channels)
        if (ch.id == channelId) return &ch;
    return nullptr;
}

// While the control is not loaded: it is loaded once, with a ring; a failure shows its reason and a retry.
class SummaryPending : public ui::Screen {
public:
    SummaryPending(QWidget* context, QString channelId, QWidget* parent = nullptr)
        : ui::Screen(OpenedFrom{context}, parent), channelId_(std::move(channelId)) {
        setMinimumHeight(120);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 16, 0, 0);
        column->setSpacing(10);
        ring_ = new ui::SpinningIcon(ui::AppIconName::circleNotch, 22, ui::tokensOf(context).n[3]);
        ring_->setObjectName(QStringLiteral("control-settings-loading"));
        column->addWidget(ring_, 0, Qt::AlignLeft);
        error_ = new ui::TextBox({}, ui::TextStyle::of(13.5).ink(ui::Ink::dangerInk));
        error_->setObjectName(QStringLiteral("control-settings-error"));
        column->addWidget(error_);
        const i18n::Translator tr = read(i18n::translatorProvider);
        ui::AppButton::Options outline;
        outline.kind = ui::AppButtonKind::outline;
        outline.size = ui::AppButtonSize::medium;
        retry_ = new ui::AppButton(
            tr.t("control.settings.retry"), [this] { load(); }, outline);
        retry_->setObjectName(QStringLiteral("control-settings-retry"));
        column->addWidget(retry_, 0, Qt::AlignLeft);
        column->addStretch(1);
        watch(controlControllerProvider);
        QPointer<SummaryPending> self(this);
        QTimer::singleShot(0, this, [self] {
            if (!self) return;
            const ControlState s = self->read(controlControllerProvider);
            if (!s.of(self->channelId_) && !s.isLoading(self->channelId_)) self->load();
            self->primed_ = true;
            self->refresh();
        });
        refresh();
    }

protected:
    void refresh() override {
        const ControlState s = read(controlControllerProvider);
        const auto err = s.errors.find(channelId_);
        const bool failed = primed_ && !s.isLoading(channelId_) && err != s.errors.end();
        ring_->setVisible(!failed);
        error_->setVisible(failed);
        retry_->setVisible(failed);
        if (failed) {
            const i18n::Translator tr = read(i18n::translatorProvider);
            error_->setText(tr.t("control.settings.loadFailed",
                                 {{QStringLiteral("reason"), controlErrorText(tr, err->second)}}));
        }
    }

private:
    void load() {
        state::spawn(container().read(controlControllerProvider.notifier()).load(channelId_),
                     QStringLiteral("control.settings.load"));
    }
    QString channelId_;
    bool primed_ = false;
    ui::SpinningIcon* ring_;
    ui::TextBox* error_;
    ui::AppButton* retry_;
};

class ControlSettingsLayer;

ui::AppIconName sectionIcon(ControlSettingsSection s) {
    switch (s) {
        case ControlSettingsSection::connections:
            return ui::AppIconName::plugsConnected;
        case ControlSettingsSection::access:
            return ui::AppIconName::shieldCheck;
        case ControlSettingsSection::preview:
            return ui::AppIconName::eye;
        case ControlSettingsSection::quick:
            return ui::AppIconName::lightning;
        case ControlSettingsSection::webhooks:
            return ui::AppIconName::arrowSquareIn;
        case ControlSettingsSection::cards:
            return ui::AppIconName::squaresFour;
        case ControlSettingsSection::journal:
            break;
    }
    return ui::AppIconName::clockCounterClockwise;
}

// What the settings watch: the control, the server's features and the open server; a change rebuilds the
// navigation and closes the settings once the control is out of reach.
class SettingsWatch : public ui::Screen {
public:
    SettingsWatch(QWidget* context, QString channelId, std::function<void()> onChange, QWidget* parent)
        : ui::Screen(OpenedFrom{context}, parent),
          channelId_(std::move(channelId)),
          onChange_(std::move(onChange)) {
        watch(state::select(controlControllerProvider, [id = channelId_](const ControlState& s) {
            const contracts::ControlPayload* c = s.of(id);
            return c ? std::optional(*c) : std::nullopt;
        }));
        watch(state::select(net::gatewayConnectionProvider,
                            [](const net::GatewayConnectionState& g) { return g.features; }));
        watch(servers::activeServerDetailProvider);
        hide();
    }

protected:
    void refresh() override {
        if (onChange_) onChange_();
    }

private:
    QString channelId_;
    std::function<void()> onChange_;
};

class ControlSettingsLayer : public ui::Layer {
public:
    ControlSettingsLayer(QWidget* window, QString channelId, QString section,
                         std::optional<CardEditTarget> editing, QString adding = {})
        : ui::Layer(QStringLiteral("control-settings")),
          channelId_(std::move(channelId)),
          editing_(std::move(editing)),
          adding_(std::move(adding)) {
        setParent(window);
        setObjectName(QStringLiteral("control-settings-screen"));
        setBelowTitleBar(true);
        container_ = &ui::envOf(window).requireContainer();
        tr_ = container_->read(i18n::translatorProvider);
        wide_ = !platform::isMobileShell(window);
        auto* body = wide_ ? static_cast<QBoxLayout*>(new QHBoxLayout(this)) : new QVBoxLayout(this);
        body->setContentsMargins(0, 0, 0, 0);
        body->setSpacing(0);
        // The navigation column.
        auto* navBox = new QWidget;
        navBox->setObjectName(QStringLiteral("control-settings-nav"));
        if (wide_) navBox->setFixedWidth(250);
        auto* navColumn = new QVBoxLayout(navBox);
        navColumn->setContentsMargins(16, 24, 12, 16);
        navColumn->setSpacing(2);
        // The header: the control's tile, its name over what it is, and the pencil that renames it.
        auto* navHead = new QHBoxLayout;
        navHead->setSpacing(10);
        auto* tile = new ui::AppIcon(ui::AppIconName::terminalWindow, 18);
        tile->setFixedSize(18, 18);
        tile->setInk(ui::Ink::n200);
        navHead->addWidget(tile, 0, Qt::AlignVCenter);
        auto* names = new QVBoxLayout;
        names->setSpacing(2);
        name_ = new ui::TextBox({}, ui::TextStyle::of(15, 600).lines(1).ink(ui::Ink::text));
        name_->setObjectName(QStringLiteral("control-settings-name"));
        names->addWidget(name_);
        block_ = new ui::TextBox({}, ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n400));
        block_->setObjectName(QStringLiteral("control-settings-kind"));
        names->addWidget(block_);
        navHead->addLayout(names, 1);
        rename_ = new ui::ChromeButton;
        rename_->setObjectName(QStringLiteral("control-settings-rename"));
        rename_->setFixedSize(30, 30);
        rename_->setRadius(6);
        rename_->setTooltip(tr_.t("control.menu.rename"));
        auto* pencil = new ui::AppIcon(ui::AppIconName::pencilSimple, 15);
        pencil->setFixedSize(15, 15);
        pencil->setInk(ui::Ink::n300);
        pencil->setAttribute(Qt::WA_TransparentForMouseEvents);
        rename_->contentLayout()->addWidget(pencil, 0, Qt::AlignCenter);
        rename_->setOnTap([this] {
            if (const auto* ch = channelIn(container_->read(servers::activeServerDetailProvider), channelId_))
                showRenameControlDialog(this, *ch);
        });
        navHead->addWidget(rename_, 0, Qt::AlignVCenter);
        navColumn->addLayout(navHead);
        navColumn->addSpacing(12);
        // On the phone the sections stand in a row above the narrow panes.
        nav_ = wide_ ? static_cast<QBoxLayout*>(new QVBoxLayout) : new QHBoxLayout;
        nav_->setSpacing(wide_ ? 2 : 8);
        navColumn->addLayout(nav_);
        // The control's own actions stand at the bottom.
        navColumn->addStretch(1);
        duplicate_ = navAction(tr_.t("control.menu.duplicate"), QStringLiteral("control-settings-duplicate"),
                               ui::AppIconName::copy);
        duplicate_->setOnTap([this] {
            const auto* ch = channelIn(container_->read(servers::activeServerDetailProvider), channelId_);
            if (!ch) return;
            const contracts::ChannelPayload channel = *ch;
            QWidget* window = parentWidget();
            commitFocused();
            close();
            showDuplicateControlDialog(window, channel);
        });
        navColumn->addWidget(duplicate_);
        // Deleting reads in the danger colour.
        delete_ = navAction(tr_.t("control.menu.delete"), QStringLiteral("control-settings-delete"),
                            ui::AppIconName::trash, true);
        delete_->setOnTap([this] {
            const servers::DetailPtr detail = container_->read(servers::activeServerDetailProvider);
            const auto* ch = channelIn(detail, channelId_);
            if (!ch || detail->id.isEmpty()) return;
            // Once the channel is gone the settings close by themselves.
            servers::dialogs::showDeleteChannelDialog(this, detail->id, *ch);
        });
        navColumn->addWidget(delete_);
        body->addWidget(navBox);
        // The content: the header with the section's title and the close control, then the section.
        auto* right = new QWidget;
        auto* rightColumn = new QVBoxLayout(right);
        rightColumn->setContentsMargins(wide_ ? 32 : 16, 24, 24, 0);
        rightColumn->setSpacing(0);
        auto* head = new QHBoxLayout;
        auto* titles = new QVBoxLayout;
        titles->setSpacing(4);
        title_ = new ui::TextBox({}, ui::TextStyle::of(19, 600).lines(1).ink(ui::Ink::text));
        title_->setObjectName(QStringLiteral("control-settings-title"));
        titles->addWidget(title_);
        note_ = new ui::TextBox({}, ui::TextStyle::of(13).ink(ui::Ink::n400));
        note_->setObjectName(QStringLiteral("control-settings-note"));
        titles->addWidget(note_);
        head->addLayout(titles, 1);
        QPointer<ControlSettingsLayer> self(this);
        auto* closeColumn = makeCloseEsc(tr_.t("control.settings.close"), [self] {
            if (self) self->leave();
        });
        head->addWidget(closeColumn, 0, Qt::AlignTop);
        rightColumn->addLayout(head);
        rightColumn->addSpacing(20);
        scroll_ = new QScrollArea;
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setWidgetResizable(true);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        ui::styleThinScrollBar(scroll_->verticalScrollBar(), ui::tokensOf(window).step(700));
        scroll_->viewport()->setAutoFillBackground(false);
        auto* holder = new QWidget;
        holder->setAutoFillBackground(false);
        auto* holderRow = new QHBoxLayout(holder);
        holderRow->setContentsMargins(0, 0, 0, 32);
        content_ = new QWidget;
        content_->setObjectName(QStringLiteral("control-settings-content"));
        content_->setMaximumWidth(760);
        contentColumn_ = new QVBoxLayout(content_);
        contentColumn_->setContentsMargins(0, 0, 0, 0);
        contentColumn_->addStretch(1);
        holderRow->addWidget(content_, 1);
        holderRow->addStretch(0);
        scroll_->setWidget(holder);
        // The scroll area fills its content by default; the settings' ground shows through instead.
        holder->setAutoFillBackground(false);
        rightColumn->addWidget(scroll_, 1);
        body->addWidget(right, 1);
        // 120 ms fades in and out; none under reduced motion.
        if (!ui::reducedMotion()) {
            setClosingFade(ui::kShortTransition);
            auto* fade = new QGraphicsOpacityEffect(this);
            fade->setOpacity(0);
            setGraphicsEffect(fade);
            fadeIn_ = std::make_unique<ui::Tween>([this, fade](double v) {
                if (v >= 1)
                    setGraphicsEffect(nullptr);
                else
                    fade->setOpacity(v);
            });
            fadeIn_->start(0, 1, ui::kShortTransition);
        }
        section_ = sectionOf(section).value_or(ControlSettingsSection::connections);
        watch_ = new SettingsWatch(
            window, channelId_, [this] { sync(); }, this);
        sync();
        show(section_, true);
        setFocus(Qt::OtherFocusReason);
    }

    // Closes the settings; an editor with unsaved edits asks first.
    void leave() {
        commitFocused();
        if (editor_ && editor_->hasUnsavedEdits()) {
            QPointer<ui::Layer> self(this);
            editor_->requestClose([self] {
                if (self) self->close();
            });
            return;
        }
        close();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const ui::Tokens& t = ui::tokensOf(this);
        p.fillRect(rect(), t.bg);
        if (wide_) p.fillRect(QRect(0, 0, 250, height()), t.surface);
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            leave();
            event->accept();
            return;
        }
        ui::Layer::keyPressEvent(event);
    }

private:
    // The field being edited commits while its card still lives: taking the focus away runs its commit.
    void commitFocused() {
        QWidget* focused = QApplication::focusWidget();
        if (focused && isAncestorOf(focused)) focused->clearFocus();
    }
    ui::ChromeButton* navAction(const QString& label, const QString& key, ui::AppIconName icon,
                                bool danger = false) {
        auto* item = new ui::ChromeButton;
        item->setObjectName(key);
        item->setRadius(6);
        item->setMinimumHeight(34);
        item->contentLayout()->setContentsMargins(10, 0, 10, 0);
        item->contentLayout()->setSpacing(8);
        auto* i = new ui::AppIcon(icon, 15);
        i->setFixedSize(15, 15);
        i->setInk(danger ? ui::Ink::danger : ui::Ink::n400);
        i->setAttribute(Qt::WA_TransparentForMouseEvents);
        item->contentLayout()->addWidget(i, 0, Qt::AlignVCenter);
        auto* text = new ui::TextBox(
            label, ui::TextStyle::of(14).lines(1).ink(danger ? ui::Ink::danger : ui::Ink::n200));
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        item->contentLayout()->addWidget(text, 1, Qt::AlignVCenter);
        return item;
    }

    const contracts::ControlPayload* control() const {
        controls_ = container_->read(controlControllerProvider);
        return controls_.of(channelId_);
    }

    // The navigation and the actions follow the control, the features and the server.
    void sync() {
        const contracts::ControlPayload* c = control();
        const servers::DetailPtr detail = container_->read(servers::activeServerDetailProvider);
        const contracts::ChannelPayload* channel = channelIn(detail, channelId_);
        if (!c && !channel && seen_) {
            // The control was deleted or is out of reach.
            QPointer<ControlSettingsLayer> self(this);
            QTimer::singleShot(0, this, [self] {
                if (self && !self->isClosed()) self->close();
            });
            return;
        }
        if (c || channel) seen_ = true;
        name_->setText(channel ? channel->name : channelId_);
        block_->setText(
            channel && channel->controlBlock
                ? tr_.t("control.settings.inBlock", {{QStringLiteral("block"), *channel->controlBlock}})
                : tr_.t("control.settings.kind"));
        const QSet<QString> features = container_->read(net::gatewayConnectionProvider).features;
        const auto sections = controlSettingsSections(features, c);
        if (sections != sections_) {
            sections_ = sections;
            for (ui::ChromeButton* item : navItems_) item->deleteLater();
            navItems_.clear();
            for (ControlSettingsSection s : sections_) {
                auto* item = new ui::ChromeButton;
                item->setObjectName(QStringLiteral("control-settings-tab:") + sectionName(s));
                item->setRadius(6);
                item->setMinimumHeight(wide_ ? 36 : 40);
                item->contentLayout()->setContentsMargins(10, 0, 10, 0);
                item->contentLayout()->setSpacing(10);
                auto* icon = new ui::AppIcon(sectionIcon(s), 16);
                icon->setFixedSize(16, 16);
                icon->setInk(ui::Ink::n300);
                icon->setAttribute(Qt::WA_TransparentForMouseEvents);
                item->contentLayout()->addWidget(icon, 0, Qt::AlignVCenter);
                auto* label = new ui::TextBox(tr_.t(sectionTitleKey(s)),
                                              ui::TextStyle::of(14).lines(1).ink(ui::Ink::n200));
                label->setAttribute(Qt::WA_TransparentForMouseEvents);
                item->contentLayout()->addWidget(label, 1, Qt::AlignVCenter);
                item->setOnTap([this, s] { choose(s); });
                nav_->addWidget(item);
                navItems_.push_back(item);
            }
            markShown();
        }
        const std::optional<QString> self = container_->read(auth::selfUserIdProvider);
        const bool canManage = servers::serverCan(detail.get(), self, QStringLiteral("manage_control"));
        rename_->setVisible(channel && features.contains(QStringLiteral("controlRename")) &&
                            (canManage || (c && c->can(u"control_manage"))));
        duplicate_->setVisible(channel && canManage);
        delete_->setVisible(channel && canManage && !detail->id.isEmpty());
        // A control loaded meanwhile replaces the placeholder.
        if (c && pending_) show(section_, true);
    }

    void choose(ControlSettingsSection s) {
        // Leaving an edited card asks first.
        if (editor_ && s != section_) {
            editor_->requestClose([this, s] {
                editing_.reset();
                show(s, true);
            });
            return;
        }
        editing_.reset();
        show(s, true);
    }

    void markShown() {
        for (ui::ChromeButton* item : navItems_)
            item->setForceHovered(item->objectName().endsWith(u':' + sectionName(section_)));
    }

    void show(ControlSettingsSection section, bool again = false) {
        if (section == section_ && !again) return;
        section_ = section;
        editor_ = nullptr;
        markShown();
        title_->setText(tr_.t(sectionTitleKey(section)));
        note_->setText(tr_.t(sectionNoteKey(section)));
        if (pane_) {
            pane_->hide();
            pane_->deleteLater();
            pane_ = nullptr;
        }
        pending_ = false;
        const contracts::ControlPayload* c = control();
        QWidget* pane = nullptr;
        if (!c) {
            pane = new SummaryPending(this, channelId_, content_);
            pending_ = true;
        } else if (section == ControlSettingsSection::cards && editing_ && wide_) {
            QPointer<ControlSettingsLayer> self(this);
            editor_ = new ControlCardEditor(
                this, channelId_, *c, *editing_,
                [self] {
                    if (!self) return;
                    self->editing_.reset();
                    self->show(ControlSettingsSection::cards, true);
                },
                content_);
            pane = editor_;
        } else {
            pane = sectionBody(section, *c);
        }
        pane_ = pane;
        contentColumn_->insertWidget(0, pane_);
        scroll_->verticalScrollBar()->setValue(0);
    }

    QWidget* sectionBody(ControlSettingsSection section, const contracts::ControlPayload& c) {
        switch (section) {
            case ControlSettingsSection::connections:
                return new ControlConnectionsPane(this, channelId_, wide_, adding_, content_);
            case ControlSettingsSection::access: {
                auto* w = new ControlAccessPane(this, channelId_, content_);
                w->setObjectName(rightsSection(section, &c) ? QStringLiteral("control-rights:") + channelId_
                                                            : QStringLiteral("control-access:") + channelId_);
                return w;
            }
            case ControlSettingsSection::preview: {
                auto* w = new ControlRolePreviewPane(this, channelId_, wide_, content_);
                w->setObjectName(QStringLiteral("control-preview:") + channelId_);
                return w;
            }
            case ControlSettingsSection::quick:
                return new ControlQuickCommandsPane(this, channelId_, content_);
            case ControlSettingsSection::webhooks: {
                auto* w = new WebhooksPane(this, webhookTargetOfControl(channelId_), content_);
                w->setObjectName(QStringLiteral("control-webhooks:") + channelId_);
                return w;
            }
            case ControlSettingsSection::cards: {
                QPointer<ControlSettingsLayer> self(this);
                std::function<void(CardEditTarget)> onEdit;
                if (wide_ && contracts::controlLevelAtLeast(c.level, u"edit"))
                    onEdit = [self](CardEditTarget target) {
                        if (!self) return;
                        self->editing_ = std::move(target);
                        self->show(ControlSettingsSection::cards, true);
                    };
                return new ControlCardsPane(this, channelId_, c, std::move(onEdit), content_);
            }
            case ControlSettingsSection::journal: {
                auto* w = new ControlJournalPane(this, channelId_, wide_, content_);
                return w;
            }
        }
        return new QWidget(content_);
    }

    QString channelId_;
    std::optional<CardEditTarget> editing_;
    QString adding_;
    state::ProviderContainer* container_;
    mutable ControlState controls_;
    QPointer<ControlCardEditor> editor_;
    bool wide_ = true;
    bool seen_ = false;
    bool pending_ = false;
    i18n::Translator tr_;
    std::vector<ControlSettingsSection> sections_;
    ControlSettingsSection section_ = ControlSettingsSection::connections;
    std::vector<ui::ChromeButton*> navItems_;
    QBoxLayout* nav_;
    ui::TextBox* name_;
    ui::TextBox* block_;
    ui::ChromeButton* rename_;
    ui::ChromeButton* duplicate_;
    ui::ChromeButton* delete_;
    ui::TextBox* title_;
    ui::TextBox* note_;
    QScrollArea* scroll_;
    QWidget* content_;
    QVBoxLayout* contentColumn_;
    QPointer<QWidget> pane_;
    SettingsWatch* watch_ = nullptr;
    std::unique_ptr<ui::Tween> fadeIn_;
};

// The settings open at once; the placeholder loads a control that is not loaded yet.
QCoro::Task<> openSettings(QPointer<QWidget> from, QString channelId, QString section,
                           std::optional<CardEditTarget> editing, QString adding = {}) {
    if (!from || !from->window()) co_return;
    state::ProviderContainer* container = ui::envOf(from).container();
    if (!container) co_return;
    auto* layer = new ControlSettingsLayer(from->window(), std::move(channelId), std::move(section),
                                           std::move(editing), std::move(adding));
    ui::envOf(from).layers().push(layer);
    // Completes when the settings close.
    co_await layer->result<bool>();
}

}  // namespace

void showControlSettings(QWidget* from, QString, QString channelId, QString section,
                         std::optional<CardEditTarget> editing, QString adding) {
    if (!from || !from->window()) return;
    if (!ui::envOf(from).container()) return;
    // The window stays while the widget that asked may be made again meanwhile.
    state::spawn(openSettings(QPointer<QWidget>(from->window()), std::move(channelId), std::move(section),
                              std::move(editing), std::move(adding)),
                 QStringLiteral("control.settings.open"));
}

QCoro::Task<> addControlConnection(QWidget* from, QString, QString channelId, QString kind) {
    return openSettings(QPointer<QWidget>(from ? from->window() : nullptr), std::move(channelId),
                        QStringLiteral("connections"), std::nullopt, std::move(kind));
}

void showControlCardEditor(QWidget* from, QString controlId, CardEditTarget target) {
    if (!from || platform::isMobileShell(from)) return;
    showControlSettings(from, {}, std::move(controlId), QStringLiteral("cards"), std::move(target));
}

}  // namespace talemo::control
