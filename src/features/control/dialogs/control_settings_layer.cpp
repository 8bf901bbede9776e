// The full-window control settings: the navigation of the sections and the shown section.
#include "features/control/dialogs/control_settings_layer.h"

#include <QApplication>
#include <QCoroTask>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/contracts/control/control_connections.h"
#include "core/contracts/control/control_rights.h"
#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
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
#include "features/control/settings/control_settings_rules.h"
#include "features/servers/dialogs/confirm_dialogs.h"
#include "features/servers/servers_controller.h"
#include "features/servers/sidebar/sidebar_model.h"
#include "shared/error_texts/control_error_text.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/screen.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/page_layer.h"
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
            error_->setText(
                tr.t("control.settings.loadFailed",
                     {{QStringLiteral("reason"), error_texts::controlErrorText(tr, err->second)}}));
        }
    }

private:
    void load() {
        state::spawnFor(this)(container().read(controlControllerProvider.notifier()).load(channelId_),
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

// A section's body; `adding`: a connection kind to show a card to add; `onEdit`: the cards section's edit
// action (none: no editing there).
QWidget* makeSectionBody(QWidget* context, const QString& channelId, ControlSettingsSection section,
                         const contracts::ControlPayload& c, bool wide, const QString& adding,
                         std::function<void(CardEditTarget)> onEdit, QWidget* parent) {
    switch (section) {
        case ControlSettingsSection::connections:
            return new ControlConnectionsPane(context, channelId, wide, adding, parent);
        case ControlSettingsSection::access: {
            auto* w = new ControlAccessPane(context, channelId, parent);
            w->setObjectName(rightsSection(section, &c) ? QStringLiteral("control-rights:") + channelId
                                                        : QStringLiteral("control-access:") + channelId);
            return w;
        }
        case ControlSettingsSection::preview: {
            auto* w = new ControlRolePreviewPane(context, channelId, wide, parent);
            w->setObjectName(QStringLiteral("control-preview:") + channelId);
            return w;
        }
        case ControlSettingsSection::quick:
            return new ControlQuickCommandsPane(context, channelId, parent);
        case ControlSettingsSection::webhooks: {
            auto* w = new WebhooksPane(context, webhookTargetOfControl(channelId), parent);
            w->setObjectName(QStringLiteral("control-webhooks:") + channelId);
            return w;
        }
        case ControlSettingsSection::cards:
            // The pane keys itself "control-cards:<id>".
            return new ControlCardsPane(context, channelId, c, std::move(onEdit), parent);
        case ControlSettingsSection::journal:
            // The pane keys itself "control-journal:<id>".
            return new ControlJournalPane(context, channelId, wide, parent);
    }
    return new QWidget(parent);
}

// The fixed bar a section body stands below the scrolling area (the rights editor's save bar), moved
// into `row`; none for the other sections.
QWidget* takeFixedBar(QWidget* body, QBoxLayout* row) {
    auto* access = dynamic_cast<ControlAccessPane*>(body);
    if (!access) return nullptr;
    QWidget* bar = access->takeBar();
    if (bar) row->insertWidget(0, bar, 1);
    return bar;
}

// What both layouts of the settings share: the control they show, read from the controller, and closing
// once the control and its channel are both gone.
class SettingsLayerBase : public ui::PageLayer {
protected:
    SettingsLayerBase(QWidget* window, QString channelId)
        : ui::PageLayer(QStringLiteral("control-settings")), channelId_(std::move(channelId)) {
        setParent(window);
        setObjectName(QStringLiteral("control-settings-screen"));
        setBelowTitleBar(true);
        container_ = &ui::envOf(window).requireContainer();
        tr_ = container_->read(i18n::translatorProvider);
    }

    const contracts::ControlPayload* control() const {
        controls_ = container_->read(controlControllerProvider);
        return controls_.of(channelId_);
    }

    // False, and the settings close, once the control was deleted or is out of reach.
    bool stillThere(const contracts::ControlPayload* c, const contracts::ChannelPayload* channel) {
        if (!c && !channel && seen_) {
            QPointer<SettingsLayerBase> self(this);
            QTimer::singleShot(0, this, [self] {
                if (self && !self->isClosed()) self->close();
            });
            return false;
        }
        if (c || channel) seen_ = true;
        return true;
    }

    QString channelId_;
    state::ProviderContainer* container_;
    mutable ControlState controls_;
    i18n::Translator tr_;
    bool seen_ = false;
};

class ControlSettingsLayer : public SettingsLayerBase {
public:
    ControlSettingsLayer(QWidget* window, QString channelId, QString section,
                         std::optional<CardEditTarget> editing, QString adding = {})
        : SettingsLayerBase(window, std::move(channelId)),
          editing_(std::move(editing)),
          adding_(std::move(adding)) {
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
        // A section's fixed bar stands below the scrolling, as wide as the content column.
        barRow_ = new QHBoxLayout;
        barRow_->setContentsMargins(0, 12, 0, 16);
        barRow_->addStretch(0);
        rightColumn->addLayout(barRow_);
        body->addWidget(right, 1);
        // 120 ms fades in and out; none under reduced motion.
        fadeIn();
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
    void paintEvent(QPaintEvent* event) override {
        ui::PageLayer::paintEvent(event);
        if (wide_) QPainter(this).fillRect(QRect(0, 0, 250, height()), ui::tokensOf(this).surface);
    }
    // Escape leaves the settings.
    void back() override { leave(); }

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

    // The navigation and the actions follow the control, the features and the server.
    void sync() {
        const contracts::ControlPayload* c = control();
        const servers::DetailPtr detail = container_->read(servers::activeServerDetailProvider);
        const contracts::ChannelPayload* channel = channelIn(detail, channelId_);
        if (!stillThere(c, channel)) return;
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
        const std::optional<QString> self = container_->read(accounts::selfUserIdProvider);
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
        if (bar_) bar_->hide();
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
        bar_ = takeFixedBar(pane_, barRow_);
        if (bar_) bar_->setMaximumWidth(content_->maximumWidth());
        scroll_->verticalScrollBar()->setValue(0);
    }

    QWidget* sectionBody(ControlSettingsSection section, const contracts::ControlPayload& c) {
        QPointer<ControlSettingsLayer> self(this);
        std::function<void(CardEditTarget)> onEdit;
        if (wide_ && contracts::controlLevelAtLeast(c.level, u"edit"))
            onEdit = [self](CardEditTarget target) {
                if (!self) return;
                self->editing_ = std::move(target);
                self->show(ControlSettingsSection::cards, true);
            };
        return makeSectionBody(this, channelId_, section, c, wide_, adding_, std::move(onEdit), content_);
    }

    std::optional<CardEditTarget> editing_;
    QString adding_;
    QPointer<ControlCardEditor> editor_;
    bool wide_ = true;
    bool pending_ = false;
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
    QHBoxLayout* barRow_;
    QPointer<QWidget> bar_;
    SettingsWatch* watch_ = nullptr;
};

// ---- the phone layout

// The phone header: back, the title over the subtitle, and the pencil when renaming is offered.
QWidget* phoneHeader(const i18n::Translator& tr, const QString& title, const QString& subtitle,
                     std::function<void()> onBack, std::function<void()> onRename) {
    auto* head = new QWidget;
    head->setMinimumHeight(56);
    auto* row = new QHBoxLayout(head);
    row->setContentsMargins(6, 6, 10, 6);
    row->setSpacing(6);
    auto* back = new ui::ChromeButton;
    back->setObjectName(QStringLiteral("control-settings-back"));
    back->setFixedSize(40, 40);
    back->setRadius(8);
    back->setTooltip(tr.t("mobile.back"));
    auto* arrow = new ui::AppIcon(ui::AppIconName::arrowLeft, 20);
    arrow->setFixedSize(20, 20);
    arrow->setInk(ui::Ink::n200);
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    back->contentLayout()->addWidget(arrow, 0, Qt::AlignCenter);
    back->setOnTap(std::move(onBack));
    row->addWidget(back, 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    auto* name = new ui::TextBox(title, ui::TextStyle::of(16, 500).lines(1).ink(ui::Ink::text));
    name->setObjectName(QStringLiteral("control-settings-name"));
    names->addWidget(name);
    auto* sub = new ui::TextBox(subtitle, ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n400));
    sub->setObjectName(QStringLiteral("control-settings-kind"));
    names->addWidget(sub);
    row->addLayout(names, 1);
    if (onRename) {
        auto* rename = new ui::ChromeButton;
        rename->setObjectName(QStringLiteral("control-settings-rename"));
        rename->setFixedSize(40, 40);
        rename->setRadius(8);
        rename->setTooltip(tr.t("control.menu.rename"));
        auto* pencil = new ui::AppIcon(ui::AppIconName::pencilSimple, 18);
        pencil->setFixedSize(18, 18);
        pencil->setInk(ui::Ink::n300);
        pencil->setAttribute(Qt::WA_TransparentForMouseEvents);
        rename->contentLayout()->addWidget(pencil, 0, Qt::AlignCenter);
        rename->setOnTap(std::move(onRename));
        row->addWidget(rename, 0, Qt::AlignVCenter);
    }
    return head;
}

// A row of the phone list: icon, title over the summary, and a caret unless it is a danger row.
ui::ChromeButton* phoneRow(const QString& key, ui::AppIconName icon, const QString& title,
                           const QString& summary, std::function<void()> onTap, bool danger = false) {
    auto* item = new ui::ChromeButton;
    item->setObjectName(key);
    item->setMinimumHeight(56);
    item->contentLayout()->setContentsMargins(16, 8, 14, 8);
    item->contentLayout()->setSpacing(14);
    auto* i = new ui::AppIcon(icon, 22);
    i->setFixedSize(22, 22);
    i->setInk(danger ? ui::Ink::danger : ui::Ink::n400);
    i->setAttribute(Qt::WA_TransparentForMouseEvents);
    item->contentLayout()->addWidget(i, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addStretch(1);
    auto* label = new ui::TextBox(
        title, ui::TextStyle::of(15.5).lines(1).ink(danger ? ui::Ink::danger : ui::Ink::text));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(label);
    if (!summary.isEmpty()) {
        auto* line = new ui::TextBox(summary, ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n400));
        line->setObjectName(QStringLiteral("control-settings-summary:") + key.section(u':', 1));
        line->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(line);
    }
    texts->addStretch(1);
    item->contentLayout()->addLayout(texts, 1);
    if (!danger) {
        auto* caret = new ui::AppIcon(ui::AppIconName::caretRight, 14);
        caret->setFixedSize(14, 14);
        caret->setInk(ui::Ink::n400);
        caret->setAttribute(Qt::WA_TransparentForMouseEvents);
        item->contentLayout()->addWidget(caret, 0, Qt::AlignVCenter);
    }
    item->setOnTap(std::move(onTap));
    return item;
}

QWidget* rowDivider() {
    auto* line = new QFrame;
    line->setFixedHeight(1);
    line->setFrameShape(QFrame::NoFrame);
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, QColor(128, 128, 128, 40));
    line->setPalette(pal);
    return line;
}

QScrollArea* phoneScroll(QWidget* window) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui::styleThinScrollBar(scroll->verticalScrollBar(), ui::tokensOf(window).step(700));
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

// The control settings on the phone: the list page of the sections and the section pages pushed over it,
// one stack in a full-window layer. A covered page keeps its state; back pops the top page and closes the
// settings from the first one.
class ControlSettingsPhoneLayer : public SettingsLayerBase {
public:
    // `only`: the section page shown alone, without the list under it.
    ControlSettingsPhoneLayer(QWidget* window, QString channelId,
                              std::optional<ControlSettingsSection> only = std::nullopt, QString adding = {})
        : SettingsLayerBase(window, std::move(channelId)), adding_(std::move(adding)) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        stack_ = new QStackedWidget;
        column->addWidget(stack_);
        if (only) {
            push(*only);
        } else {
            list_ = new QWidget;
            list_->setObjectName(QStringLiteral("control-settings-phone"));
            auto* listColumn = new QVBoxLayout(list_);
            listColumn->setContentsMargins(0, 0, 0, 0);
            listColumn->setSpacing(0);
            listHead_ = new QVBoxLayout;
            listColumn->addLayout(listHead_);
            auto* scroll = phoneScroll(window);
            auto* rowsBox = new QWidget;
            rowsBox->setAutoFillBackground(false);
            rows_ = new QVBoxLayout(rowsBox);
            rows_->setContentsMargins(0, 0, 0, 24);
            rows_->setSpacing(0);
            scroll->setWidget(rowsBox);
            // Taking the widget turns its fill on; the settings' ground shows through instead.
            rowsBox->setAutoFillBackground(false);
            listColumn->addWidget(scroll, 1);
            stack_->addWidget(list_);
        }
        watch_ = new SettingsWatch(
            window, channelId_, [this] { sync(); }, this);
        sync();
        setFocus(Qt::OtherFocusReason);
    }

    // Pops the top page; closes the settings from the first one.
    void back() override {
        QWidget* focused = QApplication::focusWidget();
        if (focused && isAncestorOf(focused)) focused->clearFocus();
        if (stack_->count() <= 1) {
            close();
            return;
        }
        QWidget* top = stack_->widget(stack_->count() - 1);
        stack_->removeWidget(top);
        top->deleteLater();
        stack_->setCurrentIndex(stack_->count() - 1);
    }

    void push(ControlSettingsSection section) {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("control-settings-page:") + sectionName(section));
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        QPointer<ControlSettingsPhoneLayer> self(this);
        column->addWidget(phoneHeader(tr_, tr_.t(sectionTitleKey(section)), tr_.t(sectionNoteKey(section)),
                                      [self] {
                                          if (self) self->back();
                                      },
                                      {}));
        auto* scroll = phoneScroll(parentWidget());
        auto* holder = new QWidget;
        holder->setAutoFillBackground(false);
        auto* body = new QVBoxLayout(holder);
        body->setContentsMargins(16, 8, 16, 32);
        body->addStretch(1);
        scroll->setWidget(holder);
        holder->setAutoFillBackground(false);
        column->addWidget(scroll, 1);
        auto* barRow = new QHBoxLayout;
        barRow->setContentsMargins(16, 8, 16, 16);
        column->addLayout(barRow);
        pages_.push_back({QPointer<QWidget>(page), section, body, nullptr, false, barRow, nullptr});
        fill(pages_.back());
        stack_->addWidget(page);
        stack_->setCurrentWidget(page);
    }

private:
    struct Page {
        QPointer<QWidget> page;
        ControlSettingsSection section;
        QVBoxLayout* body;
        QPointer<QWidget> content;
        bool pending;
        QHBoxLayout* barRow;  // below the page's scrolling: the section's fixed bar
        QPointer<QWidget> bar;
    };

    // A page's body: the placeholder until the control is loaded, then the section.
    void fill(Page& p) {
        const contracts::ControlPayload* c = control();
        if (p.content && (p.pending == !c)) return;
        if (p.bar) p.bar->hide();
        if (p.content) {
            p.content->hide();
            p.content->deleteLater();
        }
        QWidget* holder = p.body->parentWidget();
        p.pending = !c;
        if (!c) {
            p.content = new SummaryPending(this, channelId_, holder);
        } else if (p.section == ControlSettingsSection::access && !rightsSection(p.section, c)) {
            // The level grid keeps its width and scrolls sideways.
            auto* side = new QScrollArea(holder);
            side->setFrameShape(QFrame::NoFrame);
            side->setWidgetResizable(true);
            side->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            side->viewport()->setAutoFillBackground(false);
            QWidget* grid = makeSectionBody(this, channelId_, p.section, *c, false, {}, {}, nullptr);
            grid->setMinimumWidth(640);
            side->setWidget(grid);
            side->setMinimumHeight(grid->sizeHint().height() + 16);
            p.content = side;
        } else {
            const QString adding = p.section == ControlSettingsSection::connections ? adding_ : QString();
            p.content = makeSectionBody(this, channelId_, p.section, *c, false, adding, {}, holder);
        }
        p.body->insertWidget(0, p.content);
        p.bar = takeFixedBar(p.content, p.barRow);
    }

    void sync() {
        const contracts::ControlPayload* c = control();
        const servers::DetailPtr detail = container_->read(servers::activeServerDetailProvider);
        const contracts::ChannelPayload* channel = channelIn(detail, channelId_);
        if (!stillThere(c, channel)) return;
        std::erase_if(pages_, [](const Page& p) { return !p.page; });
        for (Page& p : pages_) fill(p);
        if (list_) buildList(c, detail, channel);
    }

    // The list rebuilds from the control, the server and the features.
    void buildList(const contracts::ControlPayload* c, const servers::DetailPtr& detail,
                   const contracts::ChannelPayload* channel) {
        const QSet<QString> features = container_->read(net::gatewayConnectionProvider).features;
        const std::optional<QString> me = container_->read(accounts::selfUserIdProvider);
        const bool canManage = servers::serverCan(detail.get(), me, QStringLiteral("manage_control"));
        const bool renames = channel && features.contains(QStringLiteral("controlRename")) &&
                             (canManage || (c && c->can(u"control_manage")));
        const bool duplicates = channel && canManage;
        const bool deletes = duplicates && !detail->id.isEmpty();
        const std::optional<contracts::ChannelPayload> ch = channel ? std::optional(*channel) : std::nullopt;
        const std::vector<contracts::RolePayload> roles =
            detail ? std::vector<contracts::RolePayload>(detail->roles.begin(), detail->roles.end())
                   : std::vector<contracts::RolePayload>{};
        const auto sections = controlSettingsSections(features, c);
        const QString look =
            QStringList{ch ? ch->name : QString(), ch && ch->controlBlock ? *ch->controlBlock : QString(),
                        QString::number(renames),  QString::number(duplicates),
                        QString::number(deletes),  QString::number(c != nullptr)}
                .join(u'\x1f');
        QStringList summaries;
        for (ControlSettingsSection s : sections) summaries << phoneSectionSummary(tr_, s, c, roles);
        const QString key = look + u'\x1e' + summaries.join(u'\x1f');
        if (key == listKey_) return;
        listKey_ = key;
        for (QWidget* w : listWidgets_)
            if (w) {
                w->hide();
                w->deleteLater();
            }
        listWidgets_.clear();
        while (QLayoutItem* item = rows_->takeAt(0)) delete item;
        QPointer<ControlSettingsPhoneLayer> self(this);
        std::function<void()> onRename;
        if (renames)
            onRename = [self, channel = *ch] {
                if (self) showRenameControlDialog(self, channel);
            };
        QWidget* head = phoneHeader(
            tr_, ch ? ch->name : QString(),
            ch && ch->controlBlock
                ? tr_.t("control.settings.phoneSubBlock", {{QStringLiteral("block"), *ch->controlBlock}})
                : tr_.t("control.settings.phoneSub"),
            [self] {
                if (self) self->back();
            },
            std::move(onRename));
        listHead_->addWidget(head);
        listWidgets_.push_back(head);
        const auto add = [this](QWidget* w) {
            rows_->addWidget(w);
            listWidgets_.push_back(w);
        };
        if (!c) add(new SummaryPending(this, channelId_));
        for (int i = 0; i < static_cast<int>(sections.size()); ++i) {
            const ControlSettingsSection s = sections[i];
            add(phoneRow(QStringLiteral("control-settings-tab:") + sectionName(s), sectionIcon(s),
                         tr_.t(sectionTitleKey(s)), summaries[i], [self, s] {
                             if (self) self->push(s);
                         }));
            add(rowDivider());
        }
        if (duplicates) {
            add(spacer(32));
            add(phoneRow(QStringLiteral("control-settings-duplicate"), ui::AppIconName::copy,
                         tr_.t("control.menu.duplicate"), {}, [self, channel = *ch] {
                             if (!self) return;
                             QWidget* window = self->parentWidget();
                             self->close();
                             showDuplicateControlDialog(window, channel);
                         }));
            if (deletes)
                add(phoneRow(
                    QStringLiteral("control-settings-delete"), ui::AppIconName::trash,
                    tr_.t("control.menu.delete"), {},
                    [self, channel = *ch, serverId = detail->id] {
                        if (self) servers::dialogs::showDeleteChannelDialog(self, serverId, channel);
                    },
                    true));
        }
        rows_->addStretch(1);
    }

    static QWidget* spacer(int h) {
        auto* w = new QWidget;
        w->setFixedHeight(h);
        return w;
    }

    QString adding_;
    QStackedWidget* stack_;
    QWidget* list_ = nullptr;
    QVBoxLayout* listHead_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    std::vector<QPointer<QWidget>> listWidgets_;
    std::vector<Page> pages_;
    QString listKey_;
    SettingsWatch* watch_ = nullptr;
};

QCoro::Task<> openPhoneSettings(QPointer<QWidget> from, QString channelId,
                                std::optional<ControlSettingsSection> only,
                                std::optional<ControlSettingsSection> then, QString adding = {}) {
    if (!from || !from->window()) co_return;
    if (!ui::envOf(from).container()) co_return;
    auto* layer =
        new ControlSettingsPhoneLayer(from->window(), std::move(channelId), only, std::move(adding));
    if (then) layer->push(*then);
    ui::envOf(from).layers().push(layer);
    co_await layer->result<bool>();
}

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
    if (platform::isMobileShell(from)) {
        // The list page, with the asked section's page over it.
        state::spawnFor(from->window())(
            openPhoneSettings(QPointer<QWidget>(from->window()), std::move(channelId), std::nullopt,
                              section.isEmpty() ? std::nullopt : sectionOf(section), std::move(adding)),
            QStringLiteral("control.settings.open"));
        return;
    }
    // The window stays while the widget that asked may be made again meanwhile.
    state::spawnFor(from->window())(openSettings(QPointer<QWidget>(from->window()), std::move(channelId),
                                                 std::move(section), std::move(editing), std::move(adding)),
                                    QStringLiteral("control.settings.open"));
}

QCoro::Task<> addControlConnection(QWidget* from, QString, QString channelId, QString kind) {
    if (from && platform::isMobileShell(from))
        return openPhoneSettings(QPointer<QWidget>(from->window()), std::move(channelId),
                                 ControlSettingsSection::connections, std::nullopt, std::move(kind));
    return openSettings(QPointer<QWidget>(from ? from->window() : nullptr), std::move(channelId),
                        QStringLiteral("connections"), std::nullopt, std::move(kind));
}

QCoro::Task<> showControlSettingsSection(QWidget* from, QString channelId) {
    return addControlConnection(from, {}, std::move(channelId), {});
}

QString phoneSectionSummary(const i18n::Translator& tr, ControlSettingsSection section,
                            const contracts::ControlPayload* control,
                            const std::vector<contracts::RolePayload>& roles) {
    if (!control) return {};
    switch (section) {
        case ControlSettingsSection::connections: {
            if (control->connections.empty()) return tr.t("control.conn.summary.none");
            QStringList kinds;
            for (const auto& x : contracts::orderedConnections(*control)) {
                if (x.kind == u"rcon")
                    kinds << QStringLiteral("RCON");
                else if (x.kind == u"ws")
                    kinds << QStringLiteral("WebSocket");
                else if (x.kind == u"http")
                    kinds << QStringLiteral("HTTP");
                else
                    kinds << x.kind;
            }
            QString text = kinds.join(QStringLiteral(", "));
            if (control->host && !control->host->isEmpty()) text += QStringLiteral(" · ") + *control->host;
            return text;
        }
        case ControlSettingsSection::access: {
            if (!control->access) return {};
            QStringList parts;
            for (const contracts::RolePayload& role : accessRoleOrder(roles)) {
                QString level;
                for (const auto& row : *control->access)
                    if (row.roleId == role.id) level = row.level;
                if (level.isEmpty() || level == u"none") continue;
                parts << (role.isDefault ? QStringLiteral("@everyone") : role.name) + QStringLiteral(" — ") +
                             tr.t(QStringLiteral("control.level.") + level).toLower();
            }
            return parts.join(QStringLiteral(" · "));
        }
        case ControlSettingsSection::preview:
            return tr.t("control.preview.short");
        case ControlSettingsSection::quick: {
            const qsizetype n = control->quickCommands ? control->quickCommands->size() : 0;
            if (n == 0) return tr.t("control.quick.none");
            return tr.plural("control.quick.short", n);
        }
        case ControlSettingsSection::webhooks:
            return tr.t("control.webhooks.short");
        case ControlSettingsSection::cards:
            return tr.plural("controlCard.list.short", control->cardCount,
                             {{QStringLiteral("n"), QString::number(control->cardCount)}});
        case ControlSettingsSection::journal:
            return tr.t("control.journal.short");
    }
    return {};
}

void showControlCardEditor(QWidget* from, QString controlId, CardEditTarget target) {
    if (!from || platform::isMobileShell(from)) return;
    showControlSettings(from, {}, std::move(controlId), QStringLiteral("cards"), std::move(target));
}

}  // namespace talemo::control
