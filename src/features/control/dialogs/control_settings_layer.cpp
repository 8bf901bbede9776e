// The full-window control settings with the journal and role preview sections.
#include "features/control/dialogs/control_settings_layer.h"

#include <QCoroTask>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/contracts/control/control_rights.h"
#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/platform/window_state.h"
#include "core/state/spawn.h"
#include "features/control/cards/editor/card_editor_view.h"
#include "features/control/cards/editor/cards_pane.h"
#include "features/control/control_controller.h"
#include "features/control/dialogs/control_settings_panes.h"
#include "features/servers/servers_controller.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/surfaces.h"

namespace talemo::control {

namespace {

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
        state::ProviderContainer& c = ui::envOf(window).requireContainer();
        tr_ = c.read(i18n::translatorProvider);
        const ControlState controls = c.read(controlControllerProvider);
        const contracts::ControlPayload* control = controls.of(channelId_);
        const net::GatewayConnectionState gateway = c.read(net::gatewayConnectionProvider);
        // The cards, for whoever sees the control; the journal and the preview are a manager's, where the
        // server keeps a journal.
        if (gateway.features.contains(QStringLiteral("controlJournal")) && control &&
            control->can(u"control_manage"))
            sections_ << QStringLiteral("journal") << QStringLiteral("preview");
        if (control && contracts::controlLevelAtLeast(control->level, u"view")) {
            sections_.push_back(QStringLiteral("cards"));
            control_ = *control;
        }
        QString name = channelId_;
        if (const servers::DetailPtr detail = c.read(servers::activeServerDetailProvider))
            for (const auto& ch : detail->channels)
                if (ch.id == channelId_) name = ch.name;
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* head = new QWidget;
        head->setFixedHeight(56);
        auto* headRow = new QHBoxLayout(head);
        headRow->setContentsMargins(24, 0, 16, 0);
        headRow->addWidget(new ui::TextBox(tr_.t("control.settings.title", {{"name", name}}),
                                           ui::TextStyle::of(17, 600).lines(1).ink(ui::Ink::text)),
                           1, Qt::AlignVCenter);
        auto* close = new ui::ChromeButton;
        close->setObjectName(QStringLiteral("control-settings-close"));
        close->setFixedSize(32, 32);
        close->setRadius(6);
        auto* x = new ui::AppIcon(ui::AppIconName::x, 16);
        x->setFixedSize(16, 16);
        x->setInk(ui::Ink::n300);
        x->setAttribute(Qt::WA_TransparentForMouseEvents);
        close->contentLayout()->addWidget(x, 0, Qt::AlignCenter);
        QPointer<ui::Layer> self(this);
        close->setOnTap([self] {
            if (auto* layer = static_cast<ControlSettingsLayer*>(self.data())) layer->leave();
        });
        headRow->addWidget(close);
        column->addWidget(head);
        // The phone layout: the sections in a row above the narrow panes.
        wide_ = !platform::isMobileShell(window);
        auto* body = wide_ ? static_cast<QBoxLayout*>(new QHBoxLayout) : new QVBoxLayout;
        body->setContentsMargins(16, 8, wide_ ? 24 : 16, 16);
        body->setSpacing(wide_ ? 24 : 12);
        auto* nav = wide_ ? static_cast<QBoxLayout*>(new QVBoxLayout) : new QHBoxLayout;
        nav->setSpacing(wide_ ? 2 : 8);
        for (const QString& s : sections_) {
            auto* item = new ui::ChromeButton;
            item->setObjectName(QStringLiteral("control-settings-section:") + s);
            item->setRadius(6);
            if (wide_) item->setFixedWidth(200);
            item->setMinimumHeight(wide_ ? 34 : 40);
            item->contentLayout()->setContentsMargins(10, 0, 10, 0);
            auto* label = new ui::TextBox(s == u"cards"     ? tr_.t("control.settings.cards")
                                          : s == u"journal" ? tr_.t("control.settings.journal")
                                                            : tr_.t("control.settings.preview"),
                                          ui::TextStyle::of(14).lines(1).ink(ui::Ink::n200));
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            item->contentLayout()->addWidget(label, 1, Qt::AlignVCenter);
            item->setOnTap([this, s] {
                // Leaving an edited card asks first.
                if (editor_ && s != shown_)
                    editor_->requestClose([this, s] {
                        editing_.reset();
                        show(s);
                    });
                else
                    show(s);
            });
            nav->addWidget(item);
            navItems_.push_back(item);
        }
        nav->addStretch(1);
        body->addLayout(nav);
        auto* scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        ui::styleThinScrollBar(scroll->verticalScrollBar(), ui::tokensOf(window).step(700));
        scroll->viewport()->setAutoFillBackground(false);
        content_ = new QWidget;
        content_->setAutoFillBackground(false);
        contentColumn_ = new QVBoxLayout(content_);
        contentColumn_->setContentsMargins(0, 0, 0, 0);
        scroll->setWidget(content_);
        // The scroll area fills its content by default; the modal's ground shows through instead.
        content_->setAutoFillBackground(false);
        scroll->viewport()->setAutoFillBackground(false);
        body->addWidget(scroll, 1);
        column->addLayout(body, 1);
        // The settings fade in.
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
        if (sections_.isEmpty()) {
            contentColumn_->addWidget(
                new ui::TextBox(tr_.t("control.settings.empty"), ui::TextStyle::of(14).ink(ui::Ink::n400)));
            contentColumn_->addStretch(1);
        } else {
            show(sections_.contains(section) ? section : sections_.front());
        }
    }

    // Closes the settings; an editor with unsaved edits asks first.
    void leave() {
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
        p.fillRect(rect(), ui::tokensOf(this).bg);
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && editor_ && editor_->hasUnsavedEdits()) {
            leave();
            return;
        }
        ui::Layer::keyPressEvent(event);
    }

private:
    void show(const QString& section, bool again = false) {
        if (section == shown_ && !again) return;
        shown_ = section;
        editor_ = nullptr;
        // The section shown keeps the hovered ground. (An active pressable of the kit draws no ground at
        // all, so the shown item is held hovered rather than made active.)
        for (ui::ChromeButton* item : navItems_)
            item->setForceHovered(item->objectName().endsWith(u':' + section));
        if (pane_) {
            pane_->hide();
            pane_->deleteLater();
        }
        // One pane per control, made again for each visit of its section.
        if (section == u"cards" && editing_ && !wide_) editing_.reset();
        if (section == u"cards" && editing_) {
            QPointer<ControlSettingsLayer> self(this);
            editor_ = new ControlCardEditor(
                this, channelId_, control_, *editing_,
                [self] {
                    if (!self) return;
                    self->editing_.reset();
                    self->show(QStringLiteral("cards"), true);
                },
                content_);
            pane_ = editor_;
        } else if (section == u"cards") {
            QPointer<ControlSettingsLayer> self(this);
            std::function<void(CardEditTarget)> onEdit;
            if (wide_ && contracts::controlLevelAtLeast(control_.level, u"edit"))
                onEdit = [self](CardEditTarget target) {
                    if (!self) return;
                    self->editing_ = std::move(target);
                    self->show(QStringLiteral("cards"), true);
                };
            pane_ = new ControlCardsPane(this, channelId_, control_, std::move(onEdit), content_);
        } else if (section == u"journal")
            pane_ = new ControlJournalPane(this, channelId_, wide_, content_);
        else
            pane_ = new ControlRolePreviewPane(this, channelId_, wide_, content_);
        contentColumn_->insertWidget(0, pane_);
    }

    QString channelId_;
    std::optional<CardEditTarget> editing_;
    // The connection kind the connections section is asked to add; kept for that section.
    QString adding_;
    contracts::ControlPayload control_;
    QPointer<ControlCardEditor> editor_;
    bool wide_ = true;
    i18n::Translator tr_;
    QStringList sections_;
    QString shown_;
    std::vector<ui::ChromeButton*> navItems_;
    QWidget* content_;
    QVBoxLayout* contentColumn_;
    QWidget* pane_ = nullptr;
    std::unique_ptr<ui::Tween> fadeIn_;
};

}  // namespace

namespace {

// The settings read the control from the control state: one opened from the sidebar, before its channel
// was shown, is loaded first.
QCoro::Task<> openSettings(QPointer<QWidget> from, QString channelId, QString section,
                           std::optional<CardEditTarget> editing, QString adding = {}) {
    if (!from || !from->window()) co_return;
    state::ProviderContainer* container = ui::envOf(from).container();
    if (!container) co_return;
    if (!container->read(controlControllerProvider).of(channelId)) {
        auto loading = container->read(controlControllerProvider.notifier()).load(channelId);
        co_await std::move(loading);
        if (!from || !from->window() || ui::envOf(from).container() != container) co_return;
    }
    auto* layer = new ControlSettingsLayer(from->window(), std::move(channelId), std::move(section),
                                           std::move(editing), std::move(adding));
    ui::envOf(from).layers().push(layer);
    // Completes when the settings close.
    co_await layer->result<bool>();
}

}  // namespace

void showControlSettings(QWidget* from, QString, QString channelId, QString section,
                         std::optional<CardEditTarget> editing) {
    if (!from || !from->window()) return;
    if (!ui::envOf(from).container()) return;
    // The window stays while the widget that asked may be made again meanwhile.
    state::spawn(openSettings(QPointer<QWidget>(from->window()), std::move(channelId), std::move(section),
                              std::move(editing)),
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
