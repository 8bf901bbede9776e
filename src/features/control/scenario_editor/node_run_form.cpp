#include "features/control/scenario_editor/node_run_form.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "core/contracts/control/control_editor_colors.h"
#include "core/state/clock.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "core/theme/text_style.h"
#include "features/control/control_grounds.h"
#include "features/control/control_scenarios/scenario_icons.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"

namespace talemo::control {

namespace {

constexpr int kFormWidth = 398;

// The scheme's warning ink (asked inputs, the real-action warning).
QColor warningInk(const QWidget* w) {
    return QColor::fromRgba(ControlGrounds::of(ui::tokensOf(w).steps()).warning());
}

class Divider : public QWidget {
public:
    Divider() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), ui::tokensOf(this).divider); }
};

class TypeDot : public QWidget {
public:
    explicit TypeDot(QString type) : type_(std::move(type)) { setFixedSize(8, 8); }

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(contracts::ControlEditorColors::pin(type_, t.steps())));
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    QString type_;
};

QString rowSuffix(const RunInput& input) {
    return input.forNode ? input.key() : input.name;
}

class NodeRunFormView : public QWidget {
public:
    NodeRunFormView(const i18n::Translator& tr, state::Clock* clock, NodeRunFormAsk ask,
                    std::function<void(std::optional<QHash<QString, QString>>)> done)
        : tr_(tr), ask_(std::move(ask)), done_(std::move(done)) {
        setObjectName(QStringLiteral("control-node-run-form"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);

        auto* head = new QHBoxLayout;
        head->setSpacing(12);
        const QColor category = QColor::fromRgba(contracts::ControlEditorColors::node(&ask_.catalogNode));
        head->addWidget(new ui::AppIcon(controlNodeIcon(ask_.catalogNode.icon), 22, category), 0,
                        Qt::AlignTop);
        auto* titles = new QVBoxLayout;
        titles->setSpacing(2);
        auto* title = new ui::TextBox(tr.t("control.node.form.title", {{"node", ask_.title}}),
                                      ui::TextStyle::of(16, 600).ink(ui::Ink::text).lines(2));
        title->setObjectName(QStringLiteral("control-node-run-title"));
        titles->addWidget(title);
        const QString subtitle = ask_.catalogNode.effect
                                     ? tr.t(QStringLiteral("control.node.form.real.") + ask_.catalogNode.type)
                                     : tr.t("control.node.form.counts");
        titles->addWidget(new ui::TextBox(subtitle, ui::TextStyle::of(13).ink(ui::Ink::n300).lines(3)));
        head->addLayout(titles, 1);
        column->addLayout(head);

        // One field per asked key; inputs that share a key share it.
        QLineEdit* first = nullptr;
        theme::TextStyle face;
        face.fontSize = 13;
        const QFont mono = theme::monoTextStyle(face).font();
        for (const RunInput& input : ask_.inputs) {
            if (!input.asked() || fields_.contains(input.key())) continue;
            ui::InputGroup::Options o;
            o.fontSize = 13;
            o.minHeight = 36;
            o.onSubmitted = [this](const QString&) { go(); };
            o.onChanged = [this, key = input.key()](const QString&) {
                if (ui::InputGroup* g = fields_.value(key)) g->setError({});
                if (debounce_) debounce_->start(std::chrono::milliseconds(350));
            };
            auto* group = new ui::InputGroup({}, o);
            group->setText(fieldStart(input, ask_.answers));
            auto* line = qobject_cast<QLineEdit*>(group->field());
            if (line) {
                line->setFont(mono);
                line->setObjectName(QStringLiteral("control-node-run-input:") + rowSuffix(input));
            }
            fields_.insert(input.key(), group);
            if (!first) first = line;
        }
        for (const RunInput& input : ask_.inputs) {
            column->addWidget(new Divider);
            column->addWidget(row(input));
        }
        if (ask_.warning) {
            auto* warn = new QWidget;
            warn->setObjectName(QStringLiteral("control-node-run-warning"));
            auto* line = new QHBoxLayout(warn);
            line->setContentsMargins(0, 4, 0, 0);
            line->setSpacing(8);
            auto* icon = new ui::AppIcon(ui::AppIconName::warning, 16);
            icon->setColor(warningInk(this));
            line->addWidget(icon, 0, Qt::AlignTop);
            auto* words = new ui::TextBox(*ask_.warning, ui::TextStyle::of(13, 500).ink(warningInk(this)));
            words->setObjectName(QStringLiteral("control-node-run-warning-text"));
            line->addWidget(words, 1);
            column->addWidget(warn);
        }
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        ui::AppButton::Options outline;
        outline.kind = ui::AppButtonKind::outline;
        outline.size = ui::AppButtonSize::small;
        auto* cancel = new ui::AppButton(
            tr.t("common.cancel"), [this] { finish(std::nullopt); }, outline);
        cancel->setObjectName(QStringLiteral("control-node-run-cancel"));
        buttons->addWidget(cancel);
        ui::AppButton::Options primary;
        primary.kind = ui::AppButtonKind::primary;
        primary.size = ui::AppButtonSize::small;
        primary.icon = ui::AppIconName::playFill;
        auto* go = new ui::AppButton(
            tr.t("control.node.run.go"), [this] { this->go(); }, primary);
        go->setObjectName(QStringLiteral("control-node-run-go"));
        buttons->addWidget(go);
        column->addSpacing(6);
        column->addLayout(buttons);

        for (const RunInput& input : ask_.inputs)
            if (input.origin == RunSource::computed) previews_ = true;
        // Every keystroke restarts the preview's wait, when some input is worked out by the server.
        if (previews_ && ask_.preview && clock) debounce_ = clock->createTimer([this] { askPreview(); });
        if (first)
            QTimer::singleShot(0, first, [f = QPointer<QLineEdit>(first)] {
                if (f) f->setFocus(Qt::OtherFocusReason);
            });
        if (previews_ && ask_.preview) askPreview();
        showPreviews();
    }
    ~NodeRunFormView() override {
        if (debounce_) debounce_->stop();
    }
    int asks() const { return asks_; }

private:
    QWidget* row(const RunInput& input) {
        auto* box = new QWidget;
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        line->addWidget(new TypeDot(input.type), 0, Qt::AlignVCenter);
        const QString label =
            input.forNode ? tr_.t("control.node.from.for", {{"pin", input.title}, {"node", *input.forNode}})
                          : input.title;
        auto* labelBox = new ui::TextBox(label, ui::TextStyle::of(12.5, 600).ink(ui::Ink::n200).lines(2));
        ui::setPlainToolTip(labelBox, label);
        line->addWidget(labelBox, 1);
        QString note;
        switch (input.origin) {
            case RunSource::value:
                note = tr_.t("control.node.from.value");
                break;
            case RunSource::computed:
                note = tr_.t("control.node.from.computed", {{"node", input.label}});
                break;
            case RunSource::answer:
                note = tr_.t("control.node.from.answer", {{"node", input.label}});
                break;
            case RunSource::notRun:
                note = tr_.t("control.node.from.notRun", {{"node", input.label}});
                break;
            case RunSource::event:
                note = tr_.t("control.node.from.event", {{"from", input.label}});
                break;
        }
        auto* noteBox = new QWidget;
        noteBox->setObjectName(QStringLiteral("control-node-run-from:") + rowSuffix(input));
        auto* noteLine = new QHBoxLayout(noteBox);
        noteLine->setContentsMargins(0, 0, 0, 0);
        noteLine->setSpacing(4);
        auto* icon =
            new ui::AppIcon(input.asked() ? ui::AppIconName::pencilLine : ui::AppIconName::checkBold, 12);
        if (input.asked())
            icon->setColor(warningInk(this));
        else
            icon->setColor(ui::tokensOf(this).online);
        noteLine->addWidget(icon);
        auto* noteText =
            new ui::TextBox(note, input.asked() ? ui::TextStyle::of(12).ink(warningInk(this)).lines(2)
                                                : ui::TextStyle::of(12).ink(ui::Ink::n400).lines(2));
        noteText->setMaximumWidth(200);
        ui::setPlainToolTip(noteText, note);
        noteLine->addWidget(noteText);
        line->addWidget(noteBox, 0, Qt::AlignVCenter);
        column->addLayout(line);
        if (input.asked()) {
            ui::InputGroup* field = fields_.value(input.key());
            // Inputs that share a key share the first one's field; a later row shows no second one.
            if (field && !field->parent()) column->addWidget(field);
        } else {
            ui::TextStyle shown = ui::TextStyle::of(12.5).lines(4);
            shown.mono = true;
            auto* value = new ui::TextBox({}, shown);
            value->setObjectName(QStringLiteral("control-node-run-value:") + input.name);
            values_.push_back({input, value});
            column->addWidget(value);
        }
        return box;
    }

    // The texts of the rows that are not asked: own values and answers as they are, computed values from
    // the newest preview (or a note).
    void showPreviews() {
        for (auto& [input, box] : values_) {
            QString text;
            bool isValue = true;
            if (input.origin != RunSource::computed) {
                text = shownValue(input.value, tr_.t("control.node.empty"));
                isValue = input.value.has_value();
            } else {
                isValue = false;
                text = tr_.t("control.node.from.atRun");
                if (peek_) {
                    const Json* v = peek_->values.json().is_object() &&
                                            peek_->values.json().contains(input.name.toStdString())
                                        ? &peek_->values.json()[input.name.toStdString()]
                                        : nullptr;
                    if (v && !input.forNode) {
                        if (!v->is_null()) {
                            text = shownValue(*v, tr_.t("control.node.empty"));
                            isValue = true;
                        }
                    } else if (const QString* needs = peek_->needs.find(input.name)) {
                        text = tr_.t("control.node.from.waits", {{"node", *needs}});
                    } else if (const QString* problem = peek_->problems.find(input.name)) {
                        text = *problem;
                    }
                }
            }
            ui::TextStyle style =
                ui::TextStyle::of(12.5).lines(4).ink(isValue ? ui::Ink::n200 : ui::Ink::n400);
            style.mono = true;
            box->setStyle(style);
            box->setText(text);
            ui::setPlainToolTip(box, text);
        }
    }

    KnownValues typedKnown() const {
        QHash<QString, QString> texts;
        for (auto it = fields_.constBegin(); it != fields_.constEnd(); ++it)
            texts.insert(it.key(), it.value()->text());
        return withAnswers(ask_.known, ask_.inputs, texts);
    }

    void askPreview() {
        const int seq = ++asks_;
        state::spawnFor(this)(preview(seq, typedKnown()), QStringLiteral("control.node.preview"));
    }
    QCoro::Task<> preview(int seq, KnownValues known) {
        const QPointer<NodeRunFormView> self(this);
        RunPreview ask = ask_.preview;
        std::optional<contracts::ControlNodeInputs> got;
        try {
            auto asked = ask(std::move(known));
            got = co_await std::move(asked);
        } catch (...) {
            got.reset();
        }
        // Only the newest request's answer applies, and only while the form is shown.
        if (!self || seq != asks_) co_return;
        peek_ = got;
        showPreviews();
    }

    void go() {
        QHash<QString, QString> typed;
        bool bad = false;
        for (const RunInput& input : ask_.inputs) {
            if (!input.asked()) continue;
            ui::InputGroup* field = fields_.value(input.key());
            const QString text = field ? field->text() : QString();
            // A boolean the form cannot read is said so, rather than sent as false.
            if (input.type == u"boolean" && !booleanAnswer(text)) {
                if (field) field->setError(tr_.t("control.node.form.badBoolean"));
                bad = true;
            }
            typed.insert(input.key(), text);
        }
        if (bad) return;
        finish(typed);
    }
    void finish(std::optional<QHash<QString, QString>> result) {
        if (debounce_) debounce_->stop();
        ++asks_;  // a preview still on its way is dropped
        if (done_) std::exchange(done_, nullptr)(std::move(result));
    }

    i18n::Translator tr_;
    NodeRunFormAsk ask_;
    std::function<void(std::optional<QHash<QString, QString>>)> done_;
    QHash<QString, ui::InputGroup*> fields_;
    std::vector<std::pair<RunInput, ui::TextBox*>> values_;
    std::optional<contracts::ControlNodeInputs> peek_;
    std::unique_ptr<state::ClockTimer> debounce_;
    int asks_ = 0;
    bool previews_ = false;
};

}  // namespace

QCoro::Task<std::optional<QHash<QString, QString>>> showNodeRunForm(QWidget* context, i18n::Translator tr,
                                                                    state::Clock* clock, NodeRunFormAsk ask) {
    ui::ModalOptions options;
    options.width = kFormWidth;
    options.closeButton = false;
    ui::Layer* modal = ui::openAppModal(
        context,
        [tr, clock, ask](ui::Layer& layer) -> QWidget* {
            QPointer<ui::Layer> self(&layer);
            return new NodeRunFormView(tr, clock, ask, [self](std::optional<QHash<QString, QString>> typed) {
                if (!self) return;
                if (typed)
                    self->close(*typed);
                else
                    self->close();
            });
        },
        options);
    auto outcome = modal->result<QHash<QString, QString>>();
    co_return co_await outcome;
}

}  // namespace talemo::control
