#include "features/ai/screens/agent_steps_panel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <chrono>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "features/ai/agent/agent_ask.h"
#include "features/ai/agent/agent_run_controller.h"
#include "features/ai/agent/agent_tools.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/keyed.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/surfaces.h"

namespace talemo::ai {

namespace {

// A small turning arc.
class StepSpinner : public QWidget {
public:
    StepSpinner() : ticker_(this, std::chrono::milliseconds(1000), [this] { update(); }) {
        setFixedSize(14, 14);
        ticker_.start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ui::tokensOf(this).accent, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(1, 1, 12, 12), qRound((90 - 360.0 * ticker_.value()) * 16), -270 * 16);
    }

private:
    ui::PhaseTicker ticker_;
};

ui::AppIconName iconOf(AgentStepStatus s) {
    switch (s) {
        case AgentStepStatus::running:
            return ui::AppIconName::gear;
        case AgentStepStatus::waitingConfirm:
            return ui::AppIconName::checkCircle;
        case AgentStepStatus::done:
            return ui::AppIconName::check;
        case AgentStepStatus::denied:
            return ui::AppIconName::prohibit;
        case AgentStepStatus::failed:
            return ui::AppIconName::warningCircle;
    }
    return ui::AppIconName::gear;
}

// A bordered button of the card: the primary one with the accent border and a light accent fill.
class CardButton : public ui::ChromeButton {
public:
    CardButton(const QString& label, bool primary, std::function<void()> action) : primary_(primary) {
        setMinimumHeight(40);
        setRadius(8);
        auto* text = new ui::TextBox(label, ui::TextStyle::of(13.5, primary ? 500 : 400)
                                                .ink(primary ? ui::Ink::accent : ui::Ink::n200)
                                                .lines(1)
                                                .aligned(Qt::AlignHCenter));
        contentLayout()->setContentsMargins(8, 0, 8, 0);
        contentLayout()->addWidget(text, 1, Qt::AlignVCenter);
        setOnTap(std::move(action));
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            QPainter p(this);
            const ui::Tokens& t = ui::tokensOf(this);
            QColor fill = t.accent;
            fill.setAlphaF(0.12);
            ui::paintRoundedBox(p, QRectF(rect()), 8, primary_ ? std::optional<QColor>(fill) : std::nullopt,
                                primary_ ? t.accent : t.divider);
        }
        ui::ChromeButton::paintEvent(event);
    }

private:
    bool primary_;
};

// The confirmation card of the awaited step.
class ConfirmCard : public QWidget {
public:
    ConfirmCard(const AgentAsk& ask, const AgentStepLog& step, const i18n::Translator& tr,
                std::function<void(bool approve, bool all)> answer) {
        setObjectName(QStringLiteral("agent-confirm"));
        setFixedWidth(300);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(14, 12, 14, 10);
        column->setSpacing(6);
        column->addWidget(new ui::TextBox(QStringLiteral("✦ ") + tr.t("message.aiSource.agent"),
                                          ui::TextStyle::of(11.5, 500).ink(ui::Ink::accent).lines(1)));
        auto* title = new ui::TextBox(ask.title, ui::TextStyle::of(14, 500).ink(ui::Ink::text));
        title->setObjectName(QStringLiteral("agent-ask"));
        column->addWidget(title);
        if (ask.quote && !ask.quote->isEmpty()) {
            auto* quote = new QWidget;
            quote->setObjectName(QStringLiteral("agent-ask-quote"));
            auto* row = new QHBoxLayout(quote);
            row->setContentsMargins(0, 2, 0, 2);
            row->setSpacing(8);
            auto* bar = new QWidget;
            bar->setFixedWidth(3);
            bar->setAutoFillBackground(true);
            QPalette palette = bar->palette();
            palette.setColor(QPalette::Window, ui::tokensOf(this).accent);
            bar->setPalette(palette);
            row->addWidget(bar);
            row->addWidget(new ui::TextBox(*ask.quote, ui::TextStyle::of(13).ink(ui::Ink::n200).lines(6)), 1);
            column->addWidget(quote);
        }
        for (const QString& d : ask.details)
            column->addWidget(new ui::TextBox(d, ui::TextStyle::of(12.5).ink(ui::Ink::n300)));
        if (ask.raw) {
            ui::TextStyle mono = ui::TextStyle::of(11.5).ink(ui::Ink::n400).lines(4);
            mono.mono = true;
            auto* raw = new ui::TextBox(step.tool + QLatin1Char(' ') + step.argsJson, mono);
            raw->setObjectName(QStringLiteral("agent-ask-raw"));
            column->addWidget(raw);
        }
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        auto* allow = new CardButton(tr.t("aiChat.agent.allow"), true, [answer] { answer(true, false); });
        allow->setObjectName(QStringLiteral("agent-allow"));
        auto* deny = new CardButton(tr.t("aiChat.agent.deny"), false, [answer] { answer(false, false); });
        deny->setObjectName(QStringLiteral("agent-deny"));
        buttons->addWidget(allow, 1);
        buttons->addWidget(deny, 1);
        column->addSpacing(4);
        column->addLayout(buttons);
        auto* all = new ui::ChromeButton;
        all->setObjectName(QStringLiteral("agent-allow-all"));
        all->setRadius(4);
        all->contentLayout()->setContentsMargins(6, 4, 6, 4);
        all->contentLayout()->addWidget(new ui::TextBox(
            tr.t("aiChat.agent.allowAll"), ui::TextStyle::of(12.5, 500).ink(ui::Ink::accent).lines(1)));
        all->setOnTap([answer] { answer(true, true); });
        column->addWidget(all, 0, Qt::AlignRight);
        // The card is as tall as its wrapped texts need at its fixed width.
        setFixedHeight(column->totalHeightForWidth(300));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const ui::Tokens& t = ui::tokensOf(this);
        ui::paintRoundedBox(p, QRectF(rect()), 10, t.surface, t.divider);
    }
};

// One step: its line, or its card while it is asked.
class StepRow : public QWidget {
public:
    explicit StepRow(bool compact) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, compact ? 2 : 6, 0, 0);
        column->setSpacing(0);
        line_ = new QWidget;
        auto* row = new QHBoxLayout(line_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        spinner_ = new StepSpinner;
        row->addWidget(spinner_, 0, Qt::AlignTop);
        icon_ = new ui::AppIcon(ui::AppIconName::check, 14);
        icon_->setFixedSize(14, 14);
        row->addWidget(icon_, 0, Qt::AlignTop);
        text_ = new ui::TextBox({}, ui::TextStyle::of(12.5).ink(ui::Ink::n300).lines(2));
        row->addWidget(text_, 1);
        column->addWidget(line_);
        cardBox_ = new QVBoxLayout;
        column->addLayout(cardBox_);
    }

    // `shape`: what the row shows; the widgets change only when it changed.
    void show(const QString& shape, const AgentStepLog& step, const QString& text, bool pending,
              const std::function<QWidget*()>& makeCard) {
        if (shape == shape_) return;
        shape_ = shape;
        if (card_) {
            card_->deleteLater();
            card_ = nullptr;
        }
        line_->setVisible(!pending);
        if (pending) {
            card_ = makeCard();
            cardBox_->addWidget(card_, 0, Qt::AlignLeft);
            return;
        }
        spinner_->setVisible(step.status == AgentStepStatus::running);
        icon_->setVisible(step.status != AgentStepStatus::running);
        icon_->setIcon(iconOf(step.status));
        icon_->setInk(step.status == AgentStepStatus::failed ? ui::Ink::dangerInk : ui::Ink::n400);
        text_->setText(text);
        text_->setStyle(ui::TextStyle::of(12.5)
                            .ink(step.status == AgentStepStatus::failed ? ui::Ink::dangerInk : ui::Ink::n300)
                            .lines(2));
    }
    ui::TextBox* text() const { return text_; }

private:
    QString shape_;
    QWidget* line_;
    StepSpinner* spinner_;
    ui::AppIcon* icon_;
    ui::TextBox* text_;
    QVBoxLayout* cardBox_;
    QWidget* card_ = nullptr;
};

// A step of a tool that only reads, in the user's words; a name the table does not know stays as it came.
QString readingStepLabel(const QString& tool, const i18n::Translator& tr) {
    static const std::pair<const char*, const char*> kLabels[] = {
        {"list_servers", i18n::trKey("aiChat.agent.step.listServers")},
        {"get_server", i18n::trKey("aiChat.agent.step.getServer")},
        {"read_messages", i18n::trKey("aiChat.agent.step.readMessages")},
        {"search_messages", i18n::trKey("aiChat.agent.step.searchMessages")},
        {"list_dms", i18n::trKey("aiChat.agent.step.listDms")},
        {"voice_roster", i18n::trKey("aiChat.agent.step.voiceRoster")},
        {"my_status", i18n::trKey("aiChat.agent.step.myStatus")},
    };
    for (const auto& [name, key] : kLabels)
        if (tool == QLatin1String(name)) return tr.t(key);
    return tool;
}

}  // namespace

AgentStepsPanel::AgentStepsPanel(bool compact, std::optional<QString> scope, QWidget* parent)
    : Screen(parent), compact_(compact), scope_(std::move(scope)) {
    setObjectName(QStringLiteral("agent-steps-panel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(compact ? 12 : 0, compact ? 6 : 0, compact ? 12 : 0, compact ? 4 : 0);
    column_ = new QWidget;
    column_->setObjectName(QStringLiteral("agent-steps"));
    rows_ = new QVBoxLayout(column_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    outer->addWidget(column_);
    setVisible(false);
    bindWhenPlaced();
}

void AgentStepsPanel::bind() {
    watch(agentRunControllerProvider);
    watch(agentNamesProvider);
    refresh();
}

void AgentStepsPanel::refresh() {
    if (!bound()) return;
    const AgentRunState run = read(agentRunControllerProvider);
    const bool mine = !scope_ || run.scope == scope_;
    const bool shown = mine && (run.running || run.pendingIndex) && (run.running || !run.steps.empty());
    if (!shown) {
        setVisible(false);
        return;
    }
    const AgentNamesPtr namesPtr = read(agentNamesProvider);
    const AgentNames& names = *namesPtr;
    const i18n::Translator tr = read(i18n::translatorProvider);
    AgentRunController* controller = &container().read(agentRunControllerProvider.notifier());

    // Rows by key: one per step, the working line last.
    std::vector<QString> keys;
    for (std::size_t i = 0; i < run.steps.size(); ++i)
        keys.push_back(QStringLiteral("agent-step:") + QString::number(i));
    const bool thinking = run.running && !run.pendingIndex &&
                          (run.steps.empty() || run.steps.back().status != AgentStepStatus::running);
    if (thinking) keys.push_back(QStringLiteral("agent-working"));

    if (!rowsList_) rowsList_ = std::make_unique<ui::KeyedList<QWidget>>(rows_, 0);
    const bool compact = compact_;
    rowsList_->update(
        keys,
        [compact](const QString& key) -> QWidget* {
            if (key == QLatin1String("agent-working")) {
                auto* w = new QWidget;
                auto* row = new QHBoxLayout(w);
                row->setContentsMargins(0, compact ? 2 : 6, 0, 0);
                row->setSpacing(6);
                row->addWidget(new StepSpinner, 0, Qt::AlignVCenter);
                auto* text = new ui::TextBox({}, ui::TextStyle::of(12.5).ink(ui::Ink::n400).lines(1));
                text->setObjectName(QStringLiteral("agent-working"));
                row->addWidget(text, 1);
                return w;
            }
            return new StepRow(compact);
        },
        [&](QWidget* w, const QString& key) {
            if (key == QLatin1String("agent-working")) {
                if (auto* text = w->findChild<ui::TextBox*>(QStringLiteral("agent-working")))
                    text->setText(tr.t("aiChat.agent.working"));
                return;
            }
            const int index = key.mid(11).toInt();
            const AgentStepLog& step = run.steps[static_cast<std::size_t>(index)];
            const AgentToolSpec* tool = agentTool(step.tool);
            const bool confirming = tool && tool->needsConfirm;
            const AgentAsk ask = confirming ? agentAskFor(step.tool, step.argsJson, names, tr) : AgentAsk{};
            const QString label = confirming ? ask.label() : readingStepLabel(step.tool, tr);
            std::optional<QString> note = step.note;
            if (confirming && step.status == AgentStepStatus::denied) note = tr.t("aiChat.agent.denied");
            const QString text = note ? label + QStringLiteral(" — ") + *note : label;
            const bool pending = run.pendingIndex == index;
            const QString shape = QString::number(static_cast<int>(step.status)) + QLatin1Char('|') + text +
                                  QLatin1Char('|') +
                                  (pending ? ask.title + ask.details.join(QLatin1Char('\n')) : QString());
            auto* row = static_cast<StepRow*>(w);
            row->show(shape, step, text, pending, [&]() -> QWidget* {
                return new ConfirmCard(
                    ask, step, tr, [controller, alive = controller->aliveToken()](bool approve, bool all) {
                        if (alive) controller->resolveConfirm(approve, all);
                    });
            });
            row->text()->setObjectName(QStringLiteral("agent-step-") + label);
        });
    setVisible(true);
}

}  // namespace talemo::ai
