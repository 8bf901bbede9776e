// The connections section: the server host field, the connection cards and the add menu.
#include "features/control/dialogs/control_connections_pane.h"

#include "features/control/dialogs/control_settings_parts.h"
#include "features/control/dialogs/control_settings_rows.h"

#include <QClipboard>
#include <QCoroTask>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/control/control_controller.h"
#include "features/control/control_scenarios/control_confirm.h"
#include "features/control/screens/control_widgets.h"
#include "features/control/settings/connection_calls.h"
#include "features/control/settings/control_settings_rules.h"
#include "features/control/settings/link_card_model.h"
#include "features/control/settings/rcon_card_model.h"
#include "shared/error_texts/control_error_text.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::control {

namespace {

using i18n::trKey;

const QStringList kKinds{QStringLiteral("rcon"), QStringLiteral("ws"), QStringLiteral("http")};

QString kindTitle(const QString& kind) {
    if (kind == u"rcon") return QStringLiteral("RCON");
    if (kind == u"ws") return QStringLiteral("WebSocket");
    if (kind == u"http") return QStringLiteral("HTTP");
    return kind;
}

ui::AppIconName kindIcon(const QString& kind) {
    if (kind == u"ws") return ui::AppIconName::plugsConnected;
    if (kind == u"http") return ui::AppIconName::globe;
    return ui::AppIconName::terminalWindow;
}

ui::TextBox* note(const QString& text, ui::Ink ink = ui::Ink::n400, qreal size = 12.5) {
    auto* box = new ui::TextBox(text, ui::TextStyle::of(size).ink(ink));
    return box;
}

// A labelled field of the cards: its line editor carries `key` + ":input".
using Field = SettingsField;

Field makeField(const QString& label, const QString& key, const QString& footer, bool masked, bool digits,
                bool mono, std::function<void()> onSubmit, QObject* focusWatcher, const QString& unit = {}) {
    SettingsFieldOptions options;
    options.label = label;
    options.note = footer;
    options.obscure = masked;
    options.digits = digits;
    options.mono = mono;
    options.unit = unit;
    options.maxLength = digits ? 5 : kMaxHostLength;
    options.onCommit = std::move(onSubmit);
    return makeSettingsField(key, std::move(options), focusWatcher);
}

void setLineText(QLineEdit* line, const QString& text) {
    setFieldText(line, text);
}

}  // namespace

// ---- the cards

class ConnectionCardView : public QWidget {
public:
    using QWidget::QWidget;
    virtual void follow(const contracts::ControlPayload& control) = 0;
};

namespace {

// The frame of a connection card: the header with the kind's icon, title, state dot, summary and caret,
// and the body under it while open.
class CardFrame : public QWidget {
public:
    CardFrame(const QString& kind, QWidget* parent = nullptr) : QWidget(parent) {
        setObjectName(QStringLiteral("control-conn-frame:") + kind);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(1, 1, 1, 1);
        column->setSpacing(0);
        header_ = new ui::ChromeButton;
        // The RCON card's header carries the card's own key; a link card's is its toggle.
        header_->setObjectName(kind == u"rcon" ? QStringLiteral("control-conn:rcon")
                                               : QStringLiteral("control-conn-toggle:") + kind);
        header_->setMinimumHeight(58);
        header_->setRadius(10);
        auto* row = header_->contentLayout();
        row->setContentsMargins(16, 8, 16, 8);
        row->setSpacing(10);
        auto* tile = new ControlTile(34, 9, kindIcon(kind));
        tile->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(tile, 0, Qt::AlignVCenter);
        // The kind's title with the state dot, the summary line under them.
        auto* words = new QVBoxLayout;
        words->setContentsMargins(0, 0, 0, 0);
        words->setSpacing(2);
        auto* titleRow = new QHBoxLayout;
        titleRow->setContentsMargins(0, 0, 0, 0);
        titleRow->setSpacing(7);
        auto* title =
            new ui::TextBox(kindTitle(kind), ui::TextStyle::of(14.5, 600).lines(1).ink(ui::Ink::text));
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        titleRow->addWidget(title, 0, Qt::AlignVCenter);
        dot_ = new ControlDot(7);
        dot_->setObjectName(QStringLiteral("control-conn-dot:") + kind);
        dot_->setAttribute(Qt::WA_TransparentForMouseEvents);
        titleRow->addWidget(dot_, 0, Qt::AlignVCenter);
        titleRow->addStretch(1);
        words->addLayout(titleRow);
        summary_ = new ui::TextBox({}, ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n400));
        summary_->setObjectName(QStringLiteral("control-conn-summary:") + kind);
        summary_->setAttribute(Qt::WA_TransparentForMouseEvents);
        words->addWidget(summary_);
        row->addLayout(words, 1);
        caret_ = new ui::AppIcon(ui::AppIconName::caretUp, 14);
        caret_->setFixedSize(14, 14);
        caret_->setInk(ui::Ink::n400);
        caret_->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(caret_, 0, Qt::AlignVCenter);
        column->addWidget(header_);
        body_ = new QWidget;
        bodyColumn_ = new QVBoxLayout(body_);
        bodyColumn_->setContentsMargins(16, 14, 16, 16);
        bodyColumn_->setSpacing(12);
        column->addWidget(body_);
        header_->setOnTap([this] { setOpen(!open_); });
    }
    QVBoxLayout* body() const { return bodyColumn_; }
    void setState(const std::optional<QString>& state) {
        dot_->setVisible(state.has_value());
        if (state) dot_->setState(*state);
    }
    void setSummary(const QString& text) { summary_->setText(text); }
    void setOpen(bool open) {
        open_ = open;
        body_->setVisible(open);
        caret_->setIcon(open ? ui::AppIconName::caretUp : ui::AppIconName::caretDown);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        // The border takes the stronger line while the card is open.
        p.setPen(QPen(open_ ? t.n[6] : t.n[8], 1));
        p.setBrush(t.surface);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        if (open_) {
            p.setPen(QPen(t.n[8], 1));
            const qreal y = header_->geometry().bottom() + 0.5;
            p.drawLine(QPointF(1, y), QPointF(width() - 1, y));
        }
    }

private:
    ui::ChromeButton* header_;
    ControlDot* dot_;
    ui::TextBox* summary_;
    ui::AppIcon* caret_;
    QWidget* body_;
    QVBoxLayout* bodyColumn_;
    bool open_ = true;
};

// The information line on the addresses the service connects from, with the copy link.
class FirewallHint : public QWidget {
public:
    FirewallHint(const i18n::Translator& tr, const QString& kind, QWidget* parent = nullptr)
        : QWidget(parent), tr_(tr) {
        setObjectName(QStringLiteral("control-conn-firewall:") + kind);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto* icon = new ui::AppIcon(ui::AppIconName::info, 15);
        icon->setFixedSize(15, 15);
        icon->setInk(ui::Ink::n400);
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* column = new QVBoxLayout;
        column->setSpacing(4);
        text_ = note({}, ui::Ink::n300, 12.5);
        column->addWidget(text_);
        column->addWidget(
            settingsTextLink(tr.t("control.conn.firewall.copy"), QStringLiteral("control-conn-firewall-copy"),
                             [this] {
                                 // One address a line, on the press only.
                                 QGuiApplication::clipboard()->setText(ips_.join(u'\n'));
                                 ui::showStatusToast(this, tr_.t("control.conn.firewall.copied"),
                                                     successToast());
                             }),
            0, Qt::AlignLeft);
        row->addLayout(column, 1);
    }
    void set(const QString& transport, std::optional<int> port, const QStringList& ips) {
        ips_ = ips;
        const QString joined = ips.join(QStringLiteral(", "));
        if (port)
            text_->setText(
                tr_.t("control.conn.firewall", {{QStringLiteral("transport"), transport},
                                                {QStringLiteral("port"), QString::number(*port)},
                                                {QStringLiteral("ips"), joined},
                                                {QStringLiteral("n"), QString::number(ips.size())}}));
        else
            text_->setText(
                tr_.t("control.conn.firewall.noPort", {{QStringLiteral("transport"), transport},
                                                       {QStringLiteral("ips"), joined},
                                                       {QStringLiteral("n"), QString::number(ips.size())}}));
    }

private:
    i18n::Translator tr_;
    ui::TextBox* text_;
    QStringList ips_;
};

const char* gameLabelKey(const QString& game) {
    if (game == u"reforger") return trKey("control.rcon.game.reforger");
    if (game == u"source") return trKey("control.rcon.game.source");
    return trKey("control.rcon.game.arma");
}

const char* whereKey(const QString& game) {
    if (game == u"reforger") return trKey("control.rcon.where.reforger");
    if (game == u"source") return trKey("control.rcon.where.source");
    return trKey("control.rcon.where.arma");
}

const char* whereConfigKey(const QString& game) {
    if (game == u"reforger") return trKey("control.rcon.where.reforger.config");
    if (game == u"source") return trKey("control.rcon.where.source.config");
    return trKey("control.rcon.where.arma.config");
}

const char* summaryKey(const QString& game) {
    if (game == u"reforger") return trKey("control.rcon.summary.reforger");
    if (game == u"source") return trKey("control.rcon.summary.source");
    return trKey("control.rcon.summary.arma");
}

// The RCON card: game, port, password, own host, the check with its result and hint, removal.
class RconCardView : public ConnectionCardView {
public:
    RconCardView(state::ProviderContainer& container, i18n::Translator tr, RconCardModel::Inputs inputs,
                 const contracts::ControlPayload& control, bool wide, QWidget* parent = nullptr)
        : ConnectionCardView(parent), tr_(std::move(tr)), wide_(wide) {
        setObjectName(QStringLiteral("control-conn-card:rcon"));
        model_ = new RconCardModel(connectionCallsOf(container), tr_, std::move(inputs), control, this);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        frame_ = new CardFrame(QStringLiteral("rcon"));
        column->addWidget(frame_);
        QVBoxLayout* body = frame_->body();
        selectSlot_ = new QVBoxLayout;
        selectSlot_->setContentsMargins(0, 0, 0, 0);
        body->addLayout(selectSlot_);
        if (model_->inputs().connectionsServed) {
            where_ =
                settingsTextLink(tr_.t("control.rcon.where"), QStringLiteral("control-rcon-where"), [this] {
                    whereOpen_ = !whereOpen_;
                    sync();
                });
            body->addWidget(where_, 0, Qt::AlignLeft);
            whereBox_ = new WhereBox(QStringLiteral("control-rcon-where-box"));
            body->addWidget(whereBox_);
        }
        port_ = makeField(
            tr_.t("control.port"), QStringLiteral("control-rcon-port"), {}, false, true, false,
            [this] { model_->commitPort(); }, this);
        auto* eye = new ui::ChromeButton;
        eye->setObjectName(QStringLiteral("control-rcon-password-eye"));
        eye->setFixedSize(30, 30);
        eye->setRadius(6);
        eyeIcon_ = new ui::AppIcon(ui::AppIconName::eye, 16);
        eyeIcon_->setFixedSize(16, 16);
        eyeIcon_->setInk(ui::Ink::n300);
        eyeIcon_->setAttribute(Qt::WA_TransparentForMouseEvents);
        eye->contentLayout()->addWidget(eyeIcon_, 0, Qt::AlignCenter);
        eye->setOnTap([this] {
            shown_ = !shown_;
            password_.line->setEchoMode(shown_ ? QLineEdit::Normal : QLineEdit::Password);
            eyeIcon_->setIcon(shown_ ? ui::AppIconName::eyeSlash : ui::AppIconName::eye);
        });
        {
            ui::InputGroup::Options options;
            options.obscure = true;
            options.trailing = eye;
            options.footer = tr_.t("control.password.hint");
            options.onSubmitted = [this](const QString&) { model_->commitPassword(); };
            // The group's own limit never splits a surrogate pair.
            options.maxGraphemes = 256;
            options.limitUnit = ui::LimitUnit::utf16;
            auto* group = new ui::InputGroup(tr_.t("control.password"), options);
            group->setObjectName(QStringLiteral("control-rcon-password"));
            auto* line = qobject_cast<QLineEdit*>(group->field());
            line->setObjectName(QStringLiteral("control-rcon-password:input"));
            line->setContextMenuPolicy(Qt::NoContextMenu);
            line->setDragEnabled(false);
            line->installEventFilter(this);
            password_ = {group, line};
        }
        auto* fields = wide_ ? static_cast<QBoxLayout*>(new QHBoxLayout) : new QVBoxLayout;
        fields->setSpacing(12);
        if (wide_) port_.group->setFixedWidth(140);
        fields->addWidget(port_.group, 0, Qt::AlignTop);
        fields->addWidget(password_.group, 1, Qt::AlignTop);
        body->addLayout(fields);
        own_ = makeField(
            tr_.t("control.conn.hostOverride"), QStringLiteral("control-rcon-host"),
            tr_.t("control.conn.hostOverride.hint"), false, false, true, [this] { model_->commitOwnHost(); },
            this);
        body->addWidget(own_.group);
        ownAdd_ = settingsTextLink(tr_.t("control.conn.ownHost.add"), QStringLiteral("control-rcon-host-add"),
                                   [this] {
                                       model_->showOwnHost();
                                       QPointer<QLineEdit> line(own_.line);
                                       QTimer::singleShot(0, this, [line] {
                                           if (line) line->setFocus(Qt::OtherFocusReason);
                                       });
                                   });
        body->addWidget(ownAdd_, 0, Qt::AlignLeft);
        // The check row.
        check_ = new ui::AppButton(tr_.t("control.conn.check"), {}, outlinedButton(ui::AppIconName::plugs));
        check_->setObjectName(QStringLiteral("control-conn-test"));
        auto* result = new QWidget;
        auto* resultRow = new QHBoxLayout(result);
        resultRow->setContentsMargins(0, 0, 0, 0);
        ok_ = new TestOk(QStringLiteral("control-conn-result"));
        resultRow->addWidget(ok_, 1);
        wait_ = note(tr_.t("control.conn.check.passwordFirst"), ui::Ink::n400, 12.5);
        wait_->setObjectName(QStringLiteral("control-conn-test-wait"));
        resultRow->addWidget(wait_, 1);
        remove_ =
            settingsTextLink(tr_.t("control.conn.remove"), QStringLiteral("control-conn-remove"), {}, true);
        body->addWidget(makeCheckRow(wide_, check_, result, remove_));
        fail_ = new FailCard(QStringLiteral("control-conn-fail"), tr_.t("control.conn.details"));
        body->addWidget(fail_);
        error_ = new ui::TextBox({}, ui::TextStyle::of(13).ink(ui::Ink::dangerInk));
        error_->setObjectName(QStringLiteral("control-conn-error"));
        body->addWidget(error_);
        firewall_ = new FirewallHint(tr_, QStringLiteral("rcon"));
        body->addWidget(firewall_);
        // Every edit goes into the model at once, so that a commit sees the text as typed.
        connect(port_.line, &QLineEdit::textEdited, this,
                [this] { model_->setPortText(port_.line->text()); });
        connect(password_.line, &QLineEdit::textEdited, this,
                [this](const QString& t) { model_->setPasswordText(t); });
        connect(own_.line, &QLineEdit::textEdited, this,
                [this](const QString& t) { model_->setOwnHostText(t); });
        connect(model_, &RconCardModel::changed, this, [this] { sync(); });
        sync();
        if (!model_->saved()) {
            QPointer<QLineEdit> line(password_.line);
            QTimer::singleShot(0, this, [line] {
                if (line) line->setFocus(Qt::OtherFocusReason);
            });
        }
    }

    void follow(const contracts::ControlPayload& control) override { model_->follow(control); }
    RconCardModel& model() { return *model_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            const bool in = event->type() == QEvent::FocusIn;
            if (watched == port_.line) {
                model_->setFocused(in ? RconCardModel::Field::port : RconCardModel::Field::none);
                if (!in) model_->commitPort();
            } else if (watched == password_.line) {
                model_->setFocused(in ? RconCardModel::Field::password : RconCardModel::Field::none);
                if (!in) model_->commitPassword();
            } else if (watched == own_.line) {
                model_->setFocused(in ? RconCardModel::Field::ownHost : RconCardModel::Field::none);
                if (!in) model_->commitOwnHost();
            }
        }
        return ConnectionCardView::eventFilter(watched, event);
    }

private:
    // The typed texts into the model.
    void pull() {
        model_->setPortText(port_.line->text());
        model_->setPasswordText(password_.line->text());
        model_->setOwnHostText(own_.line->text());
    }

    void sync() {
        const RconCardModel& m = *model_;
        const auto* saved = m.saved();
        frame_->setState(saved ? std::optional(saved->state) : std::nullopt);
        frame_->setSummary(
            saved ? tr_.t(summaryKey(m.savedGame()),
                          {{QStringLiteral("port"), saved->port ? QString::number(*saved->port) : QString()}})
                  : tr_.t("control.conn.summary.fresh"));
        // The game select, made again when its options change.
        const QStringList games = m.games();
        if (games != shownGames_ || !select_) {
            shownGames_ = games;
            delete select_;
            std::vector<ui::AppSelectOption> options;
            if (m.inputs().connectionsServed)
                for (const QString& g : games) options.push_back({g, tr_.t(gameLabelKey(g))});
            else
                options.push_back({QStringLiteral("arma"), tr_.t("control.rcon.protocol")});
            select_ = new SettingsSelect(QStringLiteral("control-conn-protocol"), tr_.t("control.conn.game"),
                                         m.game(), std::move(options), {});
            selectSlot_->addWidget(select_);
        }
        select_->setValue(m.game());
        // No picks while a write runs.
        QPointer<RconCardView> picker(this);
        select_->setOnChange(m.saving() ? std::function<void(QVariant)>() : [picker](QVariant v) {
            if (picker) picker->model_->setGame(v.toString());
        });
        if (whereBox_) {
            whereBox_->setVisible(whereOpen_);
            whereBox_->set(tr_.t(whereConfigKey(m.game())), tr_.t(whereKey(m.game())));
        }
        setLineText(port_.line, m.portText());
        if (password_.line->text() != m.passwordText()) password_.line->setText(m.passwordText());
        password_.line->setPlaceholderText(saved && saved->hasSecret ? tr_.t("control.password.kept")
                                                                     : QString());
        setLineText(own_.line, m.ownHostText());
        own_.group->setVisible(m.ownShown());
        ownAdd_->setVisible(!m.ownShown() && saved);
        check_->setLabel(m.checking() ? tr_.t("control.conn.checking") : tr_.t("control.conn.check"));
        QPointer<RconCardView> self(this);
        check_->setOnTap(m.canCheck() ? std::function<void()>([self] {
            if (!self) return;
            self->pull();
            self->model_->pressCheck();
        })
                                      : std::function<void()>());
        const auto& result = m.result();
        ok_->setVisible(result && result->ok && !result->warn);
        if (result && result->ok)
            ok_->setText(tr_.t("control.conn.ok",
                               {{QStringLiteral("ms"), QString::number(result->latencyMs.value_or(0))}}));
        wait_->setVisible(!(result && result->ok) && !saved && m.passwordText().isEmpty());
        remove_->setVisible(saved);
        remove_->setOnTap(saved && !m.saving() ? std::function<void()>([self] {
            if (self) {
                const state::Owner owner(self);
                state::spawnFor(owner)(askRemove(self), QStringLiteral("control.rcon.remove"));
            }
        })
                                               : std::function<void()>());
        fail_->setVisible(result && (!result->ok || result->warn));
        if (result && (!result->ok || result->warn)) {
            const QString reason =
                error_texts::failReason(result->error).value_or(tr_.t("control.error.control_down"));
            fail_->set(tr_.t("control.rcon") + QStringLiteral(": ") + reason,
                       failHint(tr_, result->error, m.inputs().egressText, m.protocol()), result->detail,
                       result->warn);
        }
        error_->setVisible(m.error().has_value());
        if (m.error()) error_->setText(*m.error());
        firewall_->setVisible(!m.inputs().egressText.isEmpty());
        if (!m.inputs().egressText.isEmpty())
            firewall_->set(m.transport(), m.portNumber(), m.inputs().egressText.split(QStringLiteral(", ")));
    }

    static QCoro::Task<> askRemove(QPointer<RconCardView> self);

    i18n::Translator tr_;
    bool wide_;
    RconCardModel* model_;
    CardFrame* frame_;
    QVBoxLayout* selectSlot_;
    QPointer<SettingsSelect> select_;
    QStringList shownGames_;
    ui::ChromeButton* where_ = nullptr;
    WhereBox* whereBox_ = nullptr;
    bool whereOpen_ = false;
    Field port_;
    Field password_;
    Field own_;
    ui::AppIcon* eyeIcon_;
    bool shown_ = false;
    ui::ChromeButton* ownAdd_;
    ui::AppButton* check_;
    TestOk* ok_;
    ui::TextBox* wait_;
    ui::ChromeButton* remove_;
    FailCard* fail_;
    ui::TextBox* error_;
    FirewallHint* firewall_;
};

}  // namespace

// Removal asks first.
QCoro::Task<bool> confirmConnectionRemoval(QWidget* from, QString kind);

namespace {

QCoro::Task<> RconCardView::askRemove(QPointer<RconCardView> self) {
    if (!self) co_return;
    auto asked = confirmConnectionRemoval(self, QStringLiteral("rcon"));
    const bool yes = co_await std::move(asked);
    if (!self || !yes) co_return;
    self->model_->remove();
}

// The WebSocket and HTTP card: the address, port and path (ws) or time-out (http), TLS, the headers,
// the check and removal.
class LinkCardView : public ConnectionCardView {
public:
    LinkCardView(state::ProviderContainer& container, i18n::Translator tr, LinkCardModel::Inputs inputs,
                 const contracts::ControlPayload& control, bool wide, bool startOpen,
                 QWidget* parent = nullptr)
        : ConnectionCardView(parent), tr_(std::move(tr)), wide_(wide) {
        const QString kind = inputs.kind;
        setObjectName(QStringLiteral("control-conn-card:") + kind);
        model_ = new LinkCardModel(connectionCallsOf(container), tr_, std::move(inputs), control, this);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        frame_ = new CardFrame(kind);
        frame_->setOpen(startOpen);
        column->addWidget(frame_);
        QVBoxLayout* body = frame_->body();
        const bool http = model_->http();
        address_ = makeField(
            tr_.t("control.conn.address"), QStringLiteral("control-conn-address:") + kind,
            http ? tr_.t("control.conn.address.hintHttp") : tr_.t("control.conn.address.hint"), false, false,
            true,
            [this] {
                pull();
                model_->commitAddress();
            },
            this);
        address_.line->setPlaceholderText(control.host.value_or(QString()));
        body->addWidget(address_.group);
        if (!http) {
            auto* row = wide_ ? static_cast<QBoxLayout*>(new QHBoxLayout) : new QVBoxLayout;
            row->setSpacing(12);
            port_ = makeField(
                tr_.t("control.port"), QStringLiteral("control-conn-port:") + kind, {}, false, true, false,
                [this] {
                    pull();
                    model_->commitPort();
                },
                this);
            if (wide_) port_.group->setFixedWidth(140);
            row->addWidget(port_.group, 0, Qt::AlignTop);
            path_ = makeField(
                tr_.t("control.conn.path"), QStringLiteral("control-conn-path:") + kind, {}, false, false,
                true,
                [this] {
                    pull();
                    model_->commitPath();
                },
                this);
            path_.line->setPlaceholderText(QStringLiteral("/"));
            row->addWidget(path_.group, 1, Qt::AlignTop);
            body->addLayout(row);
        }
        tls_ = new SwitchRow(QStringLiteral("control-conn-tls:") + kind,
                             http ? QStringLiteral("HTTPS") : QStringLiteral("WSS"),
                             http ? tr_.t("control.conn.tls.hint.http") : tr_.t("control.conn.tls.hint.ws"),
                             model_->tls(), {});
        body->addWidget(tls_);
        body->addWidget(
            new ui::TextBox(http ? tr_.t("control.conn.headers.http") : tr_.t("control.conn.headers.ws"),
                            ui::TextStyle::of(13, 600).ink(ui::Ink::n200)));
        headers_ = new QVBoxLayout;
        headers_->setSpacing(8);
        body->addLayout(headers_);
        addHeader_ = settingsTextLink(
            tr_.t("control.conn.header.add"), QStringLiteral("control-conn-header-add:") + kind, [this] {
                pull();
                if (!model_->addHeader()) return;
                QPointer<LinkCardView> self(this);
                QTimer::singleShot(0, this, [self] {
                    if (self && !self->rowFields_.empty())
                        self->rowFields_.back().first.line->setFocus(Qt::OtherFocusReason);
                });
            });
        body->addWidget(addHeader_, 0, Qt::AlignLeft);
        if (http) {
            timeout_ = makeField(
                tr_.t("control.conn.timeout"), QStringLiteral("control-conn-timeout:") + kind, {}, false,
                true, false,
                [this] {
                    pull();
                    model_->commitTimeout();
                },
                this, tr_.t("control.conn.timeout.unit"));
            timeout_.group->setMaximumWidth(320);
            body->addWidget(timeout_.group, 0, Qt::AlignLeft);
        }
        check_ = new ui::AppButton(tr_.t("control.conn.check"), {}, outlinedButton(ui::AppIconName::plugs));
        check_->setObjectName(QStringLiteral("control-conn-test:") + kind);
        ok_ = new TestOk(QStringLiteral("control-conn-result:") + kind);
        remove_ = settingsTextLink(tr_.t("control.conn.remove"),
                                   QStringLiteral("control-conn-remove:") + kind, {}, true);
        body->addWidget(makeCheckRow(wide_, check_, ok_, remove_));
        fail_ = new FailCard(QStringLiteral("control-conn-fail:") + kind, tr_.t("control.conn.details"));
        body->addWidget(fail_);
        error_ = new ui::TextBox({}, ui::TextStyle::of(13).ink(ui::Ink::dangerInk));
        error_->setObjectName(QStringLiteral("control-conn-error:") + kind);
        body->addWidget(error_);
        firewall_ = new FirewallHint(tr_, kind);
        body->addWidget(firewall_);
        // Every edit goes into the model at once, so that a redraw keeps what is typed.
        // The line's own text, as the digits filter left it.
        connect(address_.line, &QLineEdit::textChanged, this,
                [this] { model_->address() = address_.line->text(); });
        if (port_.line)
            connect(port_.line, &QLineEdit::textChanged, this,
                    [this] { model_->port() = port_.line->text(); });
        if (path_.line)
            connect(path_.line, &QLineEdit::textChanged, this,
                    [this] { model_->path() = path_.line->text(); });
        if (timeout_.line)
            connect(timeout_.line, &QLineEdit::textChanged, this,
                    [this] { model_->timeout() = timeout_.line->text(); });
        connect(model_, &LinkCardModel::changed, this, [this] { sync(); });
        sync();
        if (!model_->saved()) {
            // A new HTTP card with a host typed is saved at once; else its first field takes the focus.
            QPointer<LinkCardView> self(this);
            QTimer::singleShot(0, this, [self, http] {
                if (!self) return;
                if (http && self->model_->inputs().controlHost && self->model_->inputs().controlHost()) {
                    self->model_->write();
                    return;
                }
                QLineEdit* line = http ? self->address_.line : self->port_.line;
                if (line) line->setFocus(Qt::OtherFocusReason);
            });
        }
    }
    void follow(const contracts::ControlPayload& control) override { model_->follow(control); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            const bool in = event->type() == QEvent::FocusIn;
            pull();
            QString field;
            if (watched == address_.line) field = QStringLiteral("address");
            if (port_.line && watched == port_.line) field = QStringLiteral("port");
            if (path_.line && watched == path_.line) field = QStringLiteral("path");
            if (timeout_.line && watched == timeout_.line) field = QStringLiteral("timeout");
            model_->setFocused(in ? field : QString());
            if (!in) {
                if (field == u"address")
                    model_->commitAddress();
                else if (field == u"port")
                    model_->commitPort();
                else if (field == u"path")
                    model_->commitPath();
                else if (field == u"timeout")
                    model_->commitTimeout();
                for (int i = 0; i < int(rowFields_.size()); ++i)
                    if (watched == rowFields_[std::size_t(i)].first.line ||
                        watched == rowFields_[std::size_t(i)].second.line)
                        model_->commitHeader(i);
            }
        }
        return ConnectionCardView::eventFilter(watched, event);
    }

private:
    void pull() {
        model_->address() = address_.line->text();
        if (port_.line) model_->port() = port_.line->text();
        if (path_.line) model_->path() = path_.line->text();
        if (timeout_.line) model_->timeout() = timeout_.line->text();
        auto& rows = model_->rows();
        for (std::size_t i = 0; i < rows.size() && i < rowFields_.size(); ++i) {
            rows[i].name = rowFields_[i].first.line->text();
            rows[i].value = rowFields_[i].second.line->text();
        }
    }
    void syncRows() {
        auto& rows = model_->rows();
        while (rowFields_.size() > rows.size()) {
            rowWidgets_.back()->deleteLater();
            rowWidgets_.pop_back();
            rowFields_.pop_back();
            rowDrops_.pop_back();
        }
        const QString kind = model_->inputs().kind;
        while (rowFields_.size() < rows.size()) {
            const int i = int(rowFields_.size());
            auto* w = new QWidget;
            auto* row = new QHBoxLayout(w);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(8);
            Field name = makeField(
                {}, QStringLiteral("control-conn-header-name:") + kind + u':' + QString::number(i), {}, false,
                false, true, [this] { pull(); }, this);
            name.group->setFixedWidth(wide_ ? 170 : 130);
            Field value = makeField(
                {}, QStringLiteral("control-conn-header-value:") + kind + u':' + QString::number(i), {}, true,
                false, false, [this] { pull(); }, this);
            QPointer<LinkCardView> self(this);
            auto* drop = new ui::ChromeButton;
            drop->setObjectName(QStringLiteral("control-conn-header-remove:") + kind + u':' +
                                QString::number(i));
            drop->setFixedSize(32, 32);
            drop->setRadius(6);
            drop->setTooltip(tr_.t("control.conn.header.remove"));
            auto* x = new ui::AppIcon(ui::AppIconName::x, 15);
            x->setFixedSize(15, 15);
            x->setInk(ui::Ink::n400);
            x->setAttribute(Qt::WA_TransparentForMouseEvents);
            drop->contentLayout()->addWidget(x, 0, Qt::AlignCenter);
            rowDrops_.push_back(drop);
            connect(name.line, &QLineEdit::textEdited, this, [self, i](const QString& t) {
                if (self && i < int(self->model_->rows().size()))
                    self->model_->rows()[std::size_t(i)].name = t;
            });
            connect(value.line, &QLineEdit::textEdited, this, [self, i](const QString& t) {
                if (self && i < int(self->model_->rows().size()))
                    self->model_->rows()[std::size_t(i)].value = t;
            });
            row->addWidget(name.group);
            row->addWidget(value.group, 1);
            row->addWidget(drop);
            headers_->addWidget(w);
            rowWidgets_.push_back(w);
            rowFields_.push_back({name, value});
        }
        for (std::size_t i = 0; i < rows.size(); ++i) {
            auto& [name, value] = rowFields_[i];
            setLineText(name.line, rows[i].name);
            name.line->setReadOnly(rows[i].stored);
            name.line->setPlaceholderText(tr_.t("control.conn.header.name"));
            setLineText(value.line, rows[i].value);
            value.line->setPlaceholderText(rows[i].stored ? tr_.t("control.conn.header.kept")
                                                          : tr_.t("control.conn.header.value"));
            QPointer<LinkCardView> self(this);
            const int at = int(i);
            rowDrops_[i]->setOnTap(model_->saving() ? std::function<void()>() : [self, at] {
                if (!self) return;
                self->pull();
                self->model_->removeHeader(at);
            });
        }
    }
    void sync() {
        LinkCardModel& m = *model_;
        const auto* saved = m.saved();
        frame_->setState(saved ? std::optional(saved->state) : std::nullopt);
        frame_->setSummary(LinkCardModel::summary(tr_, saved, m.http()));
        setLineText(address_.line, m.address());
        if (port_.line) setLineText(port_.line, m.port());
        if (path_.line) setLineText(path_.line, m.path());
        if (timeout_.line) setLineText(timeout_.line, m.timeout());
        tls_->setValue(m.tls());
        QPointer<LinkCardView> switcher(this);
        tls_->setOnChange(m.saving() ? std::function<void(bool)>() : [switcher](bool on) {
            if (!switcher) return;
            switcher->pull();
            switcher->model_->setTls(on);
        });
        syncRows();
        addHeader_->setVisible(int(m.rows().size()) < LinkCardModel::kMaxHeaders);
        check_->setLabel(m.checking() ? tr_.t("control.conn.checking") : tr_.t("control.conn.check"));
        QPointer<LinkCardView> self(this);
        check_->setOnTap(saved && !m.checking() ? std::function<void()>([self] {
            if (self) self->model_->check();
        })
                                                : std::function<void()>());
        remove_->setVisible(saved);
        remove_->setOnTap(saved && !m.saving() ? std::function<void()>([self] {
            if (self) {
                const state::Owner owner(self);
                state::spawnFor(owner)(askRemove(self), QStringLiteral("control.link.remove"));
            }
        })
                                               : std::function<void()>());
        const auto& r = m.result();
        ok_->setVisible(r && r->ok && !r->warn);
        if (r && r->ok && !r->warn)
            ok_->setText(
                m.http() ? tr_.t("control.conn.ok.http",
                                 {{QStringLiteral("request"), r->request.value_or(QStringLiteral("GET /"))},
                                  {QStringLiteral("status"), QString::number(r->status.value_or(0))},
                                  {QStringLiteral("ms"), QString::number(r->latencyMs.value_or(0))}})
                         : tr_.t("control.conn.ok.ws",
                                 {{QStringLiteral("ms"), QString::number(r->latencyMs.value_or(0))}}));
        fail_->setVisible(r && (!r->ok || r->warn));
        if (r && (!r->ok || r->warn))
            fail_->set(kindTitle(m.inputs().kind) + QStringLiteral(": ") +
                           error_texts::failReason(r->error).value_or(tr_.t("control.conn.fail.down")),
                       failHint(tr_, r->error, m.inputs().egressText), r->detail, r->warn);
        error_->setVisible(m.error().has_value());
        if (m.error()) error_->setText(*m.error());
        firewall_->setVisible(!m.inputs().egressText.isEmpty());
        if (!m.inputs().egressText.isEmpty())
            firewall_->set(QStringLiteral("TCP"), m.hintPort(),
                           m.inputs().egressText.split(QStringLiteral(", ")));
    }
    static QCoro::Task<> askRemove(QPointer<LinkCardView> self) {
        if (!self) co_return;
        auto asked = confirmConnectionRemoval(self, self->model_->inputs().kind);
        const bool yes = co_await std::move(asked);
        if (!self || !yes) co_return;
        self->model_->remove();
    }

    i18n::Translator tr_;
    bool wide_;
    LinkCardModel* model_;
    CardFrame* frame_;
    Field address_{};
    Field port_{};
    Field path_{};
    Field timeout_{};
    SwitchRow* tls_;
    QVBoxLayout* headers_;
    std::vector<QWidget*> rowWidgets_;
    std::vector<std::pair<Field, Field>> rowFields_;
    std::vector<ui::ChromeButton*> rowDrops_;
    ui::ChromeButton* addHeader_;
    ui::AppButton* check_;
    TestOk* ok_;
    ui::ChromeButton* remove_;
    FailCard* fail_;
    ui::TextBox* error_;
    FirewallHint* firewall_;
};

ConnectionCardView* makeLinkCardView(state::ProviderContainer& container, const i18n::Translator& tr,
                                     const QString& kind, const QString& channelId,
                                     const contracts::ControlPayload& control, bool wide,
                                     std::function<std::optional<QString>()> controlHost,
                                     const QString& egressText, bool startOpen) {
    return new LinkCardView(container, tr,
                            LinkCardModel::Inputs{.kind = kind,
                                                  .channelId = channelId,
                                                  .controlHost = std::move(controlHost),
                                                  .egressText = egressText},
                            control, wide, startOpen);
}

}  // namespace

QCoro::Task<bool> confirmConnectionRemoval(QWidget* from, QString kind) {
    const i18n::Translator tr = ui::envOf(from).requireContainer().read(i18n::translatorProvider);
    auto asked = showControlConfirm(
        from, tr, tr.t("control.conn.remove"),
        tr.t("control.conn.remove.title", {{QStringLiteral("kind"), kindTitle(kind)}}),
        kind == u"rcon" ? tr.t("control.conn.remove.body.rcon") : tr.t("control.conn.remove.body"), true);
    const std::optional<bool> answer = co_await std::move(asked);
    co_return answer.value_or(false);
}

// ---- the section

ControlConnectionsPane::ControlConnectionsPane(QWidget* context, QString channelId, bool wide, QString adding,
                                               QWidget* parent)
    : ui::Screen(OpenedFrom{context}, parent),
      channelId_(std::move(channelId)),
      wide_(wide),
      firstAdding_(std::move(adding)) {
    setObjectName(QStringLiteral("control-connections:") + channelId_);
    const i18n::Translator tr = read(i18n::translatorProvider);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    ui::InputGroup::Options options;
    options.footer = tr.t("control.host.hint");
    options.onSubmitted = [this](const QString&) { commitHost(); };
    options.maxGraphemes = kMaxHostLength;
    options.limitUnit = ui::LimitUnit::utf16;
    host_ = new ui::InputGroup(tr.t("control.host"), options);
    host_->setObjectName(QStringLiteral("control-host"));
    hostLine_ = qobject_cast<QLineEdit*>(host_->field());
    hostLine_->setObjectName(QStringLiteral("control-host:input"));
    hostLine_->setPlaceholderText(QStringLiteral("203.0.113.10"));
    hostLine_->installEventFilter(this);
    column->addWidget(host_);
    portCut_ = note({}, ui::Ink::n300);
    portCut_->setObjectName(QStringLiteral("control-host-port-cut"));
    column->addWidget(portCut_);
    hostPending_ = note(tr.t("control.host.pending"), ui::Ink::n300);
    hostPending_->setObjectName(QStringLiteral("control-host-pending"));
    column->addWidget(hostPending_);
    hostError_ = new ui::TextBox({}, ui::TextStyle::of(13).ink(ui::Ink::dangerInk));
    hostError_->setObjectName(QStringLiteral("control-host-error"));
    column->addWidget(hostError_);
    column->addSpacing(8);
    cards_ = new QVBoxLayout;
    cards_->setSpacing(12);
    column->addLayout(cards_);
    add_ = new ui::AppButton(
        tr.t("control.conn.add"), [this] { openAddMenu(); }, outlinedButton(ui::AppIconName::plus));
    column->addWidget(add_, 0, Qt::AlignLeft);
    nobody_ = new QWidget;
    nobody_->setObjectName(QStringLiteral("control-conn-nobody"));
    {
        auto* row = new QHBoxLayout(nobody_);
        row->setContentsMargins(0, 0, 0, 0);
        auto* icon = new ui::AppIcon(ui::AppIconName::shieldCheck, 15);
        icon->setFixedSize(15, 15);
        icon->setInk(ui::Ink::n400);
        row->addWidget(icon, 0, Qt::AlignTop);
        row->addWidget(note(tr.t("control.conn.nobodySees"), ui::Ink::n300), 1);
    }
    column->addWidget(nobody_);
    egress_ = note({}, ui::Ink::n300);
    egress_->setObjectName(QStringLiteral("control-egress"));
    column->addWidget(egress_);
    column->addStretch(1);
    watch(state::select(controlControllerProvider, [id = channelId_](const ControlState& s) {
        const contracts::ControlPayload* c = s.of(id);
        return c ? std::optional(*c) : std::nullopt;
    }));
    watch(state::select(net::gatewayConnectionProvider,
                        [](const net::GatewayConnectionState& g) { return g.features; }));
    const ControlState controls = read(controlControllerProvider);
    if (const auto* c = controls.of(channelId_)) {
        hostLine_->setText(c->host.value_or(QString()));
        if (!firstAdding_.isEmpty() && !std::any_of(c->connections.begin(), c->connections.end(),
                                                    [&](const auto& x) { return x.kind == firstAdding_; }))
            adding_.insert(firstAdding_);
    }
    refresh();
}

ControlConnectionsPane::~ControlConnectionsPane() = default;

std::optional<QString> ControlConnectionsPane::controlHost() const {
    const QString host = hostLine_->text().trimmed();
    if (host.isEmpty()) return std::nullopt;
    return host;
}

bool ControlConnectionsPane::has(const QString& kind) const {
    if (!control_) return false;
    for (const auto& c : control_->connections)
        if (c.kind == kind) return true;
    return false;
}

bool ControlConnectionsPane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == hostLine_ && event->type() == QEvent::FocusOut) commitHost();
    return ui::Screen::eventFilter(watched, event);
}

void ControlConnectionsPane::commitHost() {
    const QString trimmed = hostLine_->text().trimmed();
    if (!plainHostText(trimmed)) {
        // Refused here, and it outranks the answer of any save still on its way.
        ++hostSaves_;
        hostError_->setText(error_texts::controlErrorText(read(i18n::translatorProvider),
                                                          QStringLiteral("control_host_invalid")));
        hostError_->show();
        return;
    }
    hostError_->hide();
    const CleanHost clean = cleanServerHost(trimmed);
    if (clean.host != trimmed) {
        hostLine_->setText(clean.host);
        cutPort_ = clean.port;
        cutFrom_ = clean.host;
    } else if (cutPort_ && clean.host != cutFrom_) {
        cutPort_.reset();
    }
    syncNotes();
    if (clean.host.isEmpty() || !control_) return;
    if (clean.host == control_->host.value_or(QString())) return;
    for (const QString& kind : kKinds)
        for (const auto& c : control_->connections)
            if (c.kind == kind && c.port) {
                writeHost(kind, *c.port, clean.host);
                return;
            }
    // No connection carries it yet: the first card that saves one sends it (the note says so).
}

void ControlConnectionsPane::writeHost(QString kind, qint64 port, QString host) {
    hostError_->hide();
    const int number = ++hostSaves_;
    QPointer<ControlConnectionsPane> self(this);
    state::ProviderContainer* c = &container();
    auto run = [](QPointer<ControlConnectionsPane> self, state::ProviderContainer* c, QString channelId,
                  QString kind, qint64 port, QString host, int number) -> QCoro::Task<> {
        try {
            net::ControlConnectionSettings settings;
            settings.controlHost = host;
            auto set =
                c->read(controlControllerProvider.notifier()).setConnection(channelId, kind, port, settings);
            co_await std::move(set);
        } catch (...) {
            // Only the newest commit's failure is shown.
            if (!self || number != self->hostSaves_) co_return;
            self->hostError_->setText(error_texts::controlErrorText(self->read(i18n::translatorProvider),
                                                                    std::current_exception()));
            self->hostError_->show();
        }
    };
    state::spawnFor(this)(run(self, c, channelId_, std::move(kind), port, std::move(host), number),
                          QStringLiteral("control.host.save"));
}

void ControlConnectionsPane::add(const QString& kind) {
    adding_.insert(kind);
    refresh();
}

void ControlConnectionsPane::openAddMenu() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    QSet<QString> shown;
    for (const auto& [kind, view] : cardViews_)
        if (view) shown.insert(kind);
    ui::MenuOptions options;
    options.anchorRect = QRectF(QRect(add_->mapToGlobal(QPoint(0, 0)), add_->size()));
    options.align = ui::AnchoredAlign::start;
    options.width = 210;
    options.sheetTitle = tr.t("control.conn.add");
    QPointer<ControlConnectionsPane> self(this);
    auto run = [](QPointer<ControlConnectionsPane> self, ui::MenuRows rows,
                  ui::MenuOptions options) -> QCoro::Task<> {
        if (!self) co_return;
        auto menu = ui::showAdaptiveMenu<QString>(self, std::move(rows), options);
        const std::optional<QString> kind = co_await std::move(menu);
        if (!self || !kind) co_return;
        self->add(*kind);
    };
    ui::MenuRows rows = [tr, shown](ui::Layer& layer) {
        std::vector<QWidget*> out;
        ui::Layer* l = &layer;
        for (const QString& kind : kKinds) {
            ui::MenuItem item;
            item.label = kindTitle(kind);
            item.icon = kindIcon(kind);
            item.key = QStringLiteral("control-conn-add:") + kind;
            item.enabled = !shown.contains(kind);
            if (shown.contains(kind)) item.note = tr.t("control.conn.exists");
            item.onTap = [l, kind] { l->close(kind); };
            out.push_back(new ui::MenuRow(item));
        }
        return out;
    };
    state::spawnFor(this)(run(self, std::move(rows), options), QStringLiteral("control.conn.add"));
}

void ControlConnectionsPane::syncNotes() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    portCut_->setVisible(cutPort_.has_value());
    if (cutPort_)
        portCut_->setText(
            tr.t("control.host.portCut", {{QStringLiteral("port"), QString::number(*cutPort_)}}));
    // A host typed while no connection has a port waits for the first card's save.
    bool carried = false;
    if (control_)
        for (const auto& c : control_->connections)
            if (c.port) carried = true;
    const QString typed = hostLine_->text().trimmed();
    hostPending_->setVisible(control_ && !carried && !typed.isEmpty() &&
                             typed != control_->host.value_or(QString()));
}

void ControlConnectionsPane::refresh() {
    const ControlState controls = read(controlControllerProvider);
    const contracts::ControlPayload* c = controls.of(channelId_);
    if (!c) return;
    const bool fresh = !control_ || !(*control_ == *c);
    const std::optional<contracts::ControlPayload> before = control_;
    control_ = *c;
    const QSet<QString> features = read(net::gatewayConnectionProvider).features;
    const bool several = features.contains(QStringLiteral("controlConnections"));
    const i18n::Translator tr = read(i18n::translatorProvider);
    // The host follows the server unless the field is being edited.
    if (before && before->host != c->host && !hostLine_->hasFocus() &&
        hostLine_->text() != c->host.value_or(QString()))
        hostLine_->setText(c->host.value_or(QString()));
    for (const QString& kind : kKinds)
        if (has(kind)) adding_.remove(kind);
    const QStringList offered = several ? kKinds : QStringList{QStringLiteral("rcon")};
    QStringList shown;
    for (const QString& kind : kKinds)
        if (has(kind) || adding_.contains(kind)) shown << kind;
    QStringList ips;
    for (const QString& ip : c->egressIps) ips << ip;
    const QString egressText = ips.join(QStringLiteral(", "));
    // The cards: made for each kind shown, dropped for one no longer shown.
    for (const QString& kind : kKinds) {
        QPointer<ConnectionCardView>& view = cardViews_[kind];
        if (!shown.contains(kind)) {
            if (view) view->deleteLater();
            view = nullptr;
            continue;
        }
        if (view) {
            if (fresh) view->follow(*c);
            continue;
        }
        if (kind == u"rcon") {
            QPointer<ControlConnectionsPane> self(this);
            RconCardModel::Inputs inputs{
                .channelId = channelId_,
                .connectionsServed = several,
                .sourceServed = features.contains(QStringLiteral("controlSourceRcon")),
                .controlHost = [self]() -> std::optional<QString> {
                    return self ? self->controlHost() : std::nullopt;
                },
                .egressText = egressText};
            view = new RconCardView(container(), tr, std::move(inputs), *c, wide_);
        } else {
            view = makeLinkCardView(
                container(), tr, kind, channelId_, *c, wide_,
                [self = QPointer<ControlConnectionsPane>(this)]() -> std::optional<QString> {
                    return self ? self->controlHost() : std::nullopt;
                },
                egressText, !has(kind) || firstAdding_ == kind);
        }
        int at = 0;
        for (const QString& k : kKinds) {
            if (k == kind) break;
            if (cardViews_[k]) ++at;
        }
        cards_->insertWidget(at, view);
    }
    QStringList addable;
    for (const QString& kind : offered)
        if (!shown.contains(kind)) addable << kind;
    add_->setVisible(!addable.isEmpty());
    add_->setObjectName(several ? QStringLiteral("control-conn-add")
                                : QStringLiteral("control-conn-add:rcon"));
    if (several)
        add_->setOnTap([this] { openAddMenu(); });
    else
        add_->setOnTap([this] { add(QStringLiteral("rcon")); });
    nobody_->setVisible(!c->connections.empty() && nobodySees(*c));
    egress_->setVisible(!egressText.isEmpty() && shown.isEmpty());
    egress_->setText(tr.t("control.egress", {{QStringLiteral("ips"), egressText}}));
    syncNotes();
}

}  // namespace talemo::control
