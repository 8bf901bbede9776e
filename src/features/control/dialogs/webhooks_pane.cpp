#include "features/control/dialogs/webhooks_pane.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/control/control_scenarios/control_confirm.h"
#include "features/control/dialogs/control_settings_parts.h"
#include "features/control/dialogs/control_settings_rows.h"
#include "features/control/settings/control_settings_rules.h"
#include "features/control/settings/webhooks_controller.h"
#include "features/servers/dialogs/channel_settings_dialog.h"
#include "shared/error_texts/control_error_text.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/input_limit.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/relative_time.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::control {

namespace {

constexpr int kNameMax = 80;

}  // namespace

QString webhookLine(const i18n::Translator& tr, const contracts::WebhookPayload& w, bool control,
                    const QDateTime& now) {
    QStringList parts;
    if (control) {
        if (!w.scenario) {
            parts << tr.t("webhooks.unbound");
        } else {
            parts << tr.t("webhooks.scenario", {{QStringLiteral("name"), w.scenario->name}});
            if (!w.scenario->enabled) parts << tr.t("webhooks.scenarioOff");
            parts << (w.response == u"wait" ? tr.t("webhooks.response.wait")
                                            : tr.t("webhooks.response.immediate"));
        }
    }
    if (!w.lastCallAt) {
        parts << tr.t("webhooks.never");
    } else {
        parts << tr.t("webhooks.lastCall",
                      {{QStringLiteral("when"), ui::formatDayAndTime(tr, *w.lastCallAt, now)}});
        if (w.lastStatus) parts << QString::number(*w.lastStatus);
    }
    return parts.join(QStringLiteral(" · "));
}

QString maskedWebhookLink(const QString& base, const QString& id) {
    QString shown = base;
    static const QRegularExpression scheme(QStringLiteral("^https?://"));
    const QRegularExpressionMatch m = scheme.match(shown);
    if (m.hasMatch()) shown.remove(m.capturedStart(), m.capturedLength());
    return shown + id + u'/' + QString(12, QChar(0x2022));
}

// ---- one webhook

class WebhookCardView : public SettingsFrame {
public:
    struct Actions {
        std::function<void(QString)> rename;
        std::function<void()> copy, reset, remove;
    };
    WebhookCardView(const i18n::Translator& tr, const contracts::WebhookPayload& w, Actions actions,
                    QWidget* parent = nullptr)
        : SettingsFrame(false, parent), tr_(tr), id_(w.id), actions_(std::move(actions)) {
        setObjectName(QStringLiteral("webhook:") + id_);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 12, 16, 14);
        column->setSpacing(6);
        auto* head = new QHBoxLayout;
        head->setSpacing(10);
        auto* icon = new ui::AppIcon(ui::AppIconName::arrowSquareIn, 18);
        icon->setFixedSize(18, 18);
        icon->setInk(ui::Ink::n300);
        head->addWidget(icon, 0, Qt::AlignVCenter);
        name_ = new QLineEdit;
        name_->setObjectName(QStringLiteral("webhook-name:") + id_);
        name_->setFrame(false);
        QFont f = name_->font();
        f.setPixelSize(15);
        f.setWeight(QFont::DemiBold);
        name_->setFont(f);
        ui::useSchemeInk(name_);
        ui::installTextLimit(name_, kNameMax, ui::LimitUnit::utf16);
        name_->setText(w.name);
        name_->installEventFilter(this);
        connect(name_, &QLineEdit::returnPressed, this, [this] { commit(); });
        head->addWidget(name_, 1);
        column->addLayout(head);
        line_ = new ui::TextBox({}, ui::TextStyle::of(12.5).ink(ui::Ink::n400));
        line_->setObjectName(QStringLiteral("webhook-line:") + id_);
        line_->setContentsMargins(28, 0, 0, 0);
        column->addWidget(line_);
        column->addSpacing(4);
        column->addWidget(new ui::TextBox(tr_.t("webhooks.link"), ui::TextStyle::of(12).ink(ui::Ink::n400)));
        auto* linkRow = new QHBoxLayout;
        linkRow->setSpacing(10);
        auto mono = ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n200);
        mono.mono = true;
        link_ = new ui::TextBox({}, mono);
        link_->setObjectName(QStringLiteral("webhook-link:") + id_);
        linkRow->addWidget(link_, 1, Qt::AlignVCenter);
        copy_ = new ui::AppButton(tr_.t("webhooks.copy"), {}, outlinedButton(ui::AppIconName::copy));
        copy_->setObjectName(QStringLiteral("webhook-copy:") + id_);
        linkRow->addWidget(copy_, 0, Qt::AlignVCenter);
        column->addLayout(linkRow);
        auto* actionsRow = new QHBoxLayout;
        actionsRow->setSpacing(6);
        reset_ = settingsTextAction(tr_.t("webhooks.reset"), QStringLiteral("webhook-reset:") + id_, false);
        actionsRow->addWidget(reset_, 0, Qt::AlignVCenter);
        auto* hint =
            new ui::TextBox(tr_.t("webhooks.reset.hint"), ui::TextStyle::of(12).lines(1).ink(ui::Ink::n500));
        actionsRow->addWidget(hint, 1, Qt::AlignVCenter);
        remove_ = settingsTextAction(tr_.t("webhooks.delete"), QStringLiteral("webhook-delete:") + id_, true);
        actionsRow->addWidget(remove_, 0, Qt::AlignVCenter);
        column->addLayout(actionsRow);
    }

    const QString& id() const { return id_; }

    void update(const contracts::WebhookPayload& w, const QString& base, bool control, bool busy) {
        stored_ = w.name;
        // A renamed webhook shows its new name unless the user is typing one.
        if (!name_->hasFocus()) setLine(w.name);
        name_->setReadOnly(busy);
        line_->setText(webhookLine(tr_, w, control));
        link_->setText(maskedWebhookLink(base, w.id));
        copy_->setOnTap(busy ? std::function<void()>() : actions_.copy);
        reset_->setOnTap(busy ? std::function<void()>() : actions_.reset);
        remove_->setOnTap(busy ? std::function<void()>() : actions_.remove);
        SettingsFrame::update();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == name_ && event->type() == QEvent::FocusOut) commit();
        return SettingsFrame::eventFilter(watched, event);
    }

private:
    void setLine(const QString& text) {
        if (name_->text() != text) name_->setText(text);
    }
    void commit() {
        const QString typed = name_->text().trimmed();
        // A blank name is never sent: the stored one comes back.
        if (typed.isEmpty()) {
            setLine(stored_);
            return;
        }
        if (typed == stored_ || name_->isReadOnly()) return;
        if (actions_.rename) actions_.rename(typed);
    }

    i18n::Translator tr_;
    QString id_;
    QString stored_;
    Actions actions_;
    QLineEdit* name_;
    ui::TextBox* line_;
    ui::TextBox* link_;
    ui::AppButton* copy_;
    ui::ChromeButton* reset_;
    ui::ChromeButton* remove_;
};

namespace {

WebhooksController& hooksOf(WebhooksPane* pane) {
    return pane->container().read(webhooksControllerProvider.notifier());
}

QCoro::Task<> createHook(QPointer<WebhooksPane> self, QString target, QString name) {
    if (!self) co_return;
    auto creating = hooksOf(self).create(target, name);
    co_await std::move(creating);
}

QCoro::Task<> renameHook(QPointer<WebhooksPane> self, QString target, QString id, QString name) {
    if (!self) co_return;
    auto renaming = hooksOf(self).rename(target, id, name);
    co_await std::move(renaming);
}

QCoro::Task<> copyHook(QPointer<WebhooksPane> self, QString id) {
    if (!self) co_return;
    const i18n::Translator tr = self->read(i18n::translatorProvider);
    auto asking = hooksOf(self).link(id);
    const QString url = co_await std::move(asking);
    // The link goes to the clipboard only.
    QGuiApplication::clipboard()->setText(url);
    if (self) ui::showStatusToast(self, tr.t("webhooks.copied"), successToast());
}

QCoro::Task<> resetHook(QPointer<WebhooksPane> self, QString target, QString id, QString name) {
    if (!self) co_return;
    const i18n::Translator tr = self->read(i18n::translatorProvider);
    auto asked = showControlConfirm(self, tr, tr.t("webhooks.reset.go"),
                                    tr.t("webhooks.reset.title", {{QStringLiteral("name"), name}}),
                                    tr.t("webhooks.reset.body"), true);
    const std::optional<bool> yes = co_await std::move(asked);
    if (!self || yes != true) co_return;
    auto resetting = hooksOf(self).reset(target, id);
    co_await std::move(resetting);
    // The new link is neither shown nor copied.
    if (self) ui::showStatusToast(self, tr.t("webhooks.reset.done"), successToast());
}

QCoro::Task<> removeHook(QPointer<WebhooksPane> self, QString target, QString id, QString name,
                         bool control) {
    if (!self) co_return;
    const i18n::Translator tr = self->read(i18n::translatorProvider);
    auto asked = showControlConfirm(
        self, tr, tr.t("webhooks.delete.go"), tr.t("webhooks.delete.title", {{QStringLiteral("name"), name}}),
        control ? tr.t("webhooks.delete.body.control") : tr.t("webhooks.delete.body.channel"), true);
    const std::optional<bool> yes = co_await std::move(asked);
    if (!self || yes != true) co_return;
    auto removing = hooksOf(self).remove(target, id);
    co_await std::move(removing);
}

}  // namespace

// ---- the pane

WebhooksPane::WebhooksPane(QWidget* context, QString target, QWidget* parent)
    : ui::Screen(OpenedFrom{context}, parent),
      target_(std::move(target)),
      control_(target_.startsWith(QStringLiteral("control:"))) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* head = new QHBoxLayout;
    count_ = new ui::TextBox({}, ui::TextStyle::of(13.5, 500).lines(1).ink(ui::Ink::n200));
    count_->setObjectName(QStringLiteral("webhooks-count"));
    head->addWidget(count_, 1, Qt::AlignVCenter);
    ui::AppButton::Options primary;
    primary.icon = ui::AppIconName::plus;
    primary.size = ui::AppButtonSize::medium;
    new_ = new ui::AppButton(tr.t("webhooks.new"), {}, primary);
    new_->setObjectName(QStringLiteral("webhooks-new"));
    head->addWidget(new_, 0, Qt::AlignVCenter);
    column->addLayout(head);
    spinner_ = new ui::SpinningIcon(ui::AppIconName::circleNotch, 18, ui::tokensOf(context).n[3]);
    column->addWidget(spinner_, 0, Qt::AlignLeft);
    auto* failed = new QHBoxLayout;
    error_ = new ui::TextBox({}, ui::TextStyle::of(13).ink(ui::Ink::dangerInk));
    error_->setObjectName(QStringLiteral("webhooks-error"));
    failed->addWidget(error_, 1, Qt::AlignVCenter);
    QPointer<WebhooksPane> self(this);
    retry_ = new ui::AppButton(
        tr.t("common.retry"),
        [self] {
            if (self) {
                const state::Owner owner(self);
                state::spawnFor(owner)(hooksOf(self).load(self->target_), QStringLiteral("webhooks load"));
            }
        },
        outlinedButton());
    retry_->setObjectName(QStringLiteral("webhooks-retry"));
    failed->addWidget(retry_, 0, Qt::AlignVCenter);
    column->addLayout(failed);
    cards_ = new QVBoxLayout;
    cards_->setSpacing(10);
    column->addLayout(cards_);
    usage_ = new ui::TextBox({}, ui::TextStyle::of(12.5).ink(ui::Ink::n400));
    usage_->setObjectName(QStringLiteral("webhooks-usage"));
    column->addWidget(usage_);
    note_ = new ui::TextBox(control_ ? tr.t("webhooks.note.control") : tr.t("webhooks.note.channel"),
                            ui::TextStyle::of(12.5, 400, 1.45).ink(ui::Ink::n400));
    column->addWidget(note_);
    actionErrorLine_ = new ui::TextBox({}, ui::TextStyle::of(13).ink(ui::Ink::dangerInk));
    actionErrorLine_->setObjectName(QStringLiteral("webhooks-action-error"));
    column->addWidget(actionErrorLine_);
    column->addStretch(1);
    watch(state::select(webhooksControllerProvider, [t = target_](const WebhooksState& s) {
        const auto list = s.lists.find(t);
        const auto err = s.errors.find(t);
        return std::pair(list == s.lists.end() ? std::nullopt : std::optional(list->second),
                         err == s.errors.end() ? std::nullopt : std::optional(err->second));
    }));
    QTimer::singleShot(0, this, [self] {
        if (self) {
            const state::Owner owner(self);
            state::spawnFor(owner)(hooksOf(self).load(self->target_), QStringLiteral("webhooks load"));
        }
    });
    refresh();
}

WebhooksPane::~WebhooksPane() = default;

void WebhooksPane::act(std::function<QCoro::Task<>(QPointer<WebhooksPane>)> action) {
    if (busy_) return;
    state::spawnFor(this)(runAct(QPointer<WebhooksPane>(this), std::move(action)),
                          QStringLiteral("webhooks action"));
}

QCoro::Task<> WebhooksPane::runAct(QPointer<WebhooksPane> self,
                                   std::function<QCoro::Task<>(QPointer<WebhooksPane>)> action) {
    if (!self || self->busy_) co_return;
    const i18n::Translator tr = self->read(i18n::translatorProvider);
    self->busy_ = true;
    self->actionError_.reset();
    self->refresh();
    try {
        auto running = action(self);
        co_await std::move(running);
    } catch (...) {
        if (self) self->actionError_ = error_texts::controlErrorText(tr, std::current_exception());
    }
    if (!self) co_return;
    self->busy_ = false;
    self->refresh();
}

void WebhooksPane::refresh() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const WebhooksState s = read(webhooksControllerProvider);
    const auto listAt = s.lists.find(target_);
    const auto errAt = s.errors.find(target_);
    const bool listed = listAt != s.lists.end();
    const bool failed = !listed && errAt != s.errors.end();
    spinner_->setVisible(!listed && !failed);
    error_->setVisible(failed);
    retry_->setVisible(failed);
    if (failed) error_->setText(error_texts::controlErrorText(tr, errAt->second));
    retry_->setOnTap(failed && !busy_ ? std::function<void()>([self = QPointer<WebhooksPane>(this)] {
        if (self) {
            const state::Owner owner(self);
            state::spawnFor(owner)(hooksOf(self).load(self->target_), QStringLiteral("webhooks load"));
        }
    })
                                      : std::function<void()>());
    std::vector<contracts::WebhookPayload> hooks;
    if (listed)
        for (const auto& w : listAt->second.webhooks) hooks.push_back(w);
    const int n = int(hooks.size());
    count_->setText(tr.plural("webhooks.count", n, {{QStringLiteral("n"), QString::number(n)}}));
    QPointer<WebhooksPane> self(this);
    const QString target = target_;
    new_->setOnTap(listed && !busy_ ? std::function<void()>([self, target, n, tr] {
        if (!self) return;
        const QString name = tr.t("webhooks.defaultName", {{QStringLiteral("n"), QString::number(n + 1)}});
        self->act([target, name](QPointer<WebhooksPane> p) { return createHook(p, target, name); });
    })
                                    : std::function<void()>());
    // The cards stay while the same webhooks are listed, so that a name being typed keeps its focus.
    QStringList ids;
    for (const auto& w : hooks) ids << w.id;
    QStringList shownIds;
    for (const auto& v : cardViews_)
        if (v) shownIds << v->id();
    if (ids != shownIds) {
        for (auto& v : cardViews_)
            if (v) v->deleteLater();
        cardViews_.clear();
        for (const auto& w : hooks) {
            const QString id = w.id;
            const bool control = control_;
            WebhookCardView::Actions actions;
            actions.rename = [self, target, id](QString name) {
                if (self)
                    self->act([target, id, name](QPointer<WebhooksPane> p) {
                        return renameHook(p, target, id, name);
                    });
            };
            actions.copy = [self, id] {
                if (self) self->act([id](QPointer<WebhooksPane> p) { return copyHook(p, id); });
            };
            actions.reset = [self, target, id] {
                if (!self) return;
                const QString name = self->nameOf(id);
                self->act(
                    [target, id, name](QPointer<WebhooksPane> p) { return resetHook(p, target, id, name); });
            };
            actions.remove = [self, target, id, control] {
                if (!self) return;
                const QString name = self->nameOf(id);
                self->act([target, id, name, control](QPointer<WebhooksPane> p) {
                    return removeHook(p, target, id, name, control);
                });
            };
            auto* card = new WebhookCardView(tr, w, std::move(actions));
            cards_->addWidget(card);
            cardViews_.emplace_back(card);
        }
    }
    for (std::size_t i = 0; i < hooks.size() && i < cardViews_.size(); ++i)
        if (cardViews_[i]) cardViews_[i]->update(hooks[i], listAt->second.base, control_, busy_);
    const auto& usage = listed ? listAt->second.usage : std::nullopt;
    usage_->setVisible(control_ && usage && usage->limit);
    if (control_ && usage && usage->limit)
        usage_->setText(tr.t("webhooks.usage", {{QStringLiteral("n"), QString::number(usage->hour)},
                                                {QStringLiteral("limit"), QString::number(*usage->limit)}}));
    actionErrorLine_->setVisible(actionError_.has_value());
    if (actionError_) actionErrorLine_->setText(*actionError_);
    shown_ = listed ? std::optional(listAt->second) : std::nullopt;
}

QString WebhooksPane::nameOf(const QString& id) const {
    if (shown_)
        for (const auto& w : shown_->webhooks)
            if (w.id == id) return w.name;
    return id;
}

void installChannelWebhooks() {
    servers::dialogs::channelWebhooksView.set([](QWidget* context, const QString& target) -> QWidget* {
        return new WebhooksPane(context, target);
    });
}

}  // namespace talemo::control
