#include "features/control/run_form/run_form.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/i18n/translator.h"
#include "core/platform/window_state.h"
#include "features/control/buttons/button_rules.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/placement.h"
#include "shared/widgets/popover_card.h"
#include "shared/widgets/surfaces.h"

namespace talemo::control {

namespace {

// What the form holds while it is open: the values as typed and the snapshot taken when it opened.
struct FormValues {
    RunFormStart values;
    QString opened;
    std::shared_ptr<bool> dirty;
    void changed() {
        if (dirty) *dirty = runFormSnapshot(values) != opened;
    }
};

template <class V>
V* entryOf(std::vector<std::pair<QString, V>>& list, const QString& name) {
    for (auto& [n, v] : list)
        if (n == name) return &v;
    return nullptr;
}

// The icon box at the head of the form: the accent with a hand, a terminal for an event test, the danger
// colour with a warning for a dangerous look.
class HeadIcon : public QWidget {
public:
    HeadIcon(ui::AppIconName icon, bool danger) : danger_(danger) {
        setFixedSize(34, 34);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* glyph = new ui::AppIcon(icon, 18);
        glyph->setInk(danger ? ui::Ink::danger : ui::Ink::accent);
        layout->addWidget(glyph, 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::tint(danger_ ? t.danger : t.accent, 0.14));
        p.drawRoundedRect(QRectF(rect()), 9, 9);
    }

private:
    bool danger_;
};

// The frame of a free input's editor: the scheme's ground, 8 px corners, the border in n800 and in the
// accent while the editor has the focus. Inside: the editor across the width left, 8 px and the type note.
// The editor has no ground of its own and the scheme's ink.
class FieldFrame : public QWidget {
public:
    FieldFrame(QWidget* editor, QWidget* note, bool multiline, bool phone) : editor_(editor) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, multiline ? 8 : 0, 12, multiline ? 8 : 0);
        row->setSpacing(8);
        row->addWidget(editor, 1);
        row->addWidget(note, 0, Qt::AlignVCenter);
        ui::useSchemeInk(editor);
        editor->setFont(ui::fontFor(ui::TextStyle::of(phone ? 17 : 14)));
        editor->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == editor_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
            update();
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(editor_ && editor_->hasFocus() ? t.accent : t.step(800), 1));
        p.setBrush(t.bg);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

private:
    QPointer<QWidget> editor_;
};

// The framed field of one free input: two lines at most and Enter submits, up to 8 lines for JSON; numbers
// take only the characters a number is written with. On the phone it stands taller (48) with larger text
// (17) and note (12.5).
QWidget* freeField(const contracts::ControlScenarioInput& input, const QString& start,
                   const QString& typeLabel, std::shared_ptr<FormValues> form, std::function<void()> submit,
                   bool phone) {
    const int minHeight = phone ? 48 : 42;
    auto* frame = new QWidget;
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const QString name = input.name;
    const QString key = QStringLiteral("control-run-input:") + name;
    QWidget* field = nullptr;
    if (input.type == u"json" || input.type == u"array") {
        auto* area = new QPlainTextEdit(start);
        area->setObjectName(key);
        area->setTabChangesFocus(true);
        area->setFrameShape(QFrame::NoFrame);
        area->viewport()->setAutoFillBackground(false);
        area->setMinimumHeight(minHeight - 16);
        area->setMaximumHeight(8 * 18);
        QObject::connect(area, &QPlainTextEdit::textChanged, area, [area, form, name] {
            if (QString* v = entryOf(form->values.texts, name)) *v = area->toPlainText();
            form->changed();
        });
        field = area;
    } else {
        auto* line = new QLineEdit(start);
        line->setObjectName(key);
        line->setFrame(false);
        line->setMinimumHeight(minHeight);
        // A validator would refuse a pasted "12 500" whole: the refused characters are taken out instead.
        if (input.type == u"number") ui::keepAllowedCharacters(line, QStringLiteral("[-0-9.,]"));
        QObject::connect(line, &QLineEdit::textChanged, line, [form, name](const QString& text) {
            if (QString* v = entryOf(form->values.texts, name)) *v = text;
            form->changed();
        });
        QObject::connect(line, &QLineEdit::returnPressed, line, [submit] { submit(); });
        field = line;
    }
    auto* type = new ui::TextBox(typeLabel, ui::TextStyle::of(phone ? 12.5 : 12).ink(ui::Ink::n400).lines(1));
    type->setObjectName(QStringLiteral("control-run-input-note:") + name);
    row->addWidget(new FieldFrame(field, type, qobject_cast<QPlainTextEdit*>(field) != nullptr, phone), 1);
    return frame;
}

// The phone's run button: a box 44 high across the form, corners 8, edged in its base colour (the danger
// colour for a dangerous run, else the accent) and filled with it tinted 0.12 (0.2 while pressed), with the
// play icon (15), 8 px and the label at 15 medium in the text colour.
class PhoneGo : public ui::ChromeButton {
public:
    PhoneGo(QString label, bool danger, std::function<void()> onTap)
        : label_(std::move(label)), danger_(danger) {
        setRadius(8);
        setFeedback(ui::ChromeFeedback::underlay);
        setFixedHeight(44);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(label_);
        setOnTap(std::move(onTap));
    }
    bool danger() const { return danger_; }

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor base = danger_ ? t.danger : t.accent;
        p.setPen(QPen(base, 1));
        p.setBrush(ui::tint(base, state().pressed ? 0.2 : 0.12));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        const QFont font = ui::fontFor(ui::TextStyle::of(15, 500));
        const qreal text = QFontMetricsF(font).horizontalAdvance(label_);
        const qreal left = (width() - (15 + 8 + text)) / 2;
        ui::paintAppIcon(p, QRectF(left, (height() - 15) / 2.0, 15, 15), ui::AppIconName::playFill, 15,
                         t.text);
        p.setFont(font);
        p.setPen(t.text);
        p.drawText(QRectF(left + 15 + 8, 0, text + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, label_);
    }

private:
    QString label_;
    bool danger_;
};

// The form itself: head, inputs, notes, the error line and the buttons.
class RunFormView : public QWidget {
public:
    RunFormView(const i18n::Translator& tr, const RunFormAsk& ask, bool anchored, bool phone,
                std::shared_ptr<bool> dirty, std::function<void(std::optional<Json>)> done)
        : ask_(ask), done_(std::move(done)) {
        const bool card = ask.look.has_value();
        setObjectName(card ? QStringLiteral("control-card-confirm") : QStringLiteral("control-run-form"));
        form_ = std::make_shared<FormValues>();
        std::map<QString, QString> presets = card ? ask.look->preset : std::map<QString, QString>();
        form_->values = runFormStart(ask.inputs, presets);
        form_->opened = runFormSnapshot(form_->values);
        form_->dirty = std::move(dirty);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(anchored ? 16 : 0, anchored ? 16 : 0, anchored ? 16 : 0,
                                   anchored ? 16 : 0);
        column->setSpacing(10);

        const bool danger = card && ask.look->danger;
        auto* head = new QHBoxLayout;
        head->setSpacing(12);
        head->addWidget(new HeadIcon(danger        ? ui::AppIconName::warning
                                     : ask.asEvent ? ui::AppIconName::terminalWindow
                                                   : ui::AppIconName::handTap,
                                     danger),
                        0, Qt::AlignTop);
        auto* titles = new QVBoxLayout;
        titles->setSpacing(2);
        auto* title = new ui::TextBox(card && !ask.look->title.isEmpty() ? ask.look->title : ask.scenarioName,
                                      ui::TextStyle::of(16, 600).ink(ui::Ink::text).lines(2));
        if (card) title->setObjectName(QStringLiteral("control-card-confirm-title"));
        titles->addWidget(title);
        const QString subtitle = card && !ask.look->body.isEmpty() ? ask.look->body
                                 : ask.asEvent
                                     ? tr.t("control.run.asEvent", {{QStringLiteral("event"), *ask.asEvent}})
                                     : tr.t("control.run.of", {{QStringLiteral("control"), ask.controlName}});
        auto* sub = new ui::TextBox(subtitle, ui::TextStyle::of(13).ink(ui::Ink::n300).lines(3));
        if (danger) sub->setObjectName(QStringLiteral("control-card-confirm-danger"));
        titles->addWidget(sub);
        head->addLayout(titles, 1);
        if (anchored) {
            auto* close = new ui::ChromeButton;
            close->setObjectName(QStringLiteral("control-run-close"));
            close->setFixedSize(28, 28);
            close->setRadius(8);
            close->contentLayout()->addWidget(new ui::AppIcon(ui::AppIconName::x, 16), 0, Qt::AlignCenter);
            close->setOnTap([this] { finish(std::nullopt); });
            close->setTooltip(tr.t("common.close"));
            head->addWidget(close, 0, Qt::AlignTop);
        } else {
            head->addSpacing(36);  // the modal's own close button
        }
        column->addLayout(head);

        const auto submit = [this] { this->submit(); };
        for (const auto& input : ask.inputs) {
            column->addWidget(
                new ui::TextBox(input.name, ui::TextStyle::of(12.5, 600).ink(ui::Ink::n200).lines(1)));
            const QString key = QStringLiteral("control-run-input:") + input.name;
            const QString name = input.name;
            if (input.type == u"boolean") {
                bool* on = entryOf(form_->values.bools, name);
                auto* sw = new ui::ClassicSwitch(on && *on, [form = form_, name](bool value) {
                    if (bool* v = entryOf(form->values.bools, name)) *v = value;
                    form->changed();
                });
                sw->setObjectName(key);
                column->addWidget(sw, 0, Qt::AlignLeft);
            } else if (QString* chosen = entryOf(form_->values.picked, name)) {
                std::vector<ui::AppSelectOption> options;
                for (const QString& c : *input.choices) options.push_back({c, c});
                auto* select = new ui::AppSelectField(*chosen, options, [form = form_, name](QVariant value) {
                    if (QString* v = entryOf(form->values.picked, name)) *v = value.toString();
                    form->changed();
                });
                select->setObjectName(key);
                column->addWidget(select);
            } else {
                const QString* start = entryOf(form_->values.texts, name);
                const QString typeLabel = card && ask.look->preset.count(name)
                                              ? tr.t("controlCard.confirm.fromRow")
                                              : inputTypeLabel(tr, input.type);
                column->addWidget(
                    freeField(input, start ? *start : QString(), typeLabel, form_, submit, phone));
            }
            if (input.description && !input.description->trimmed().isEmpty()) {
                auto* hint =
                    new ui::TextBox(input.description->trimmed(), ui::TextStyle::of(12).ink(ui::Ink::n400));
                hint->setObjectName(QStringLiteral("control-run-input-hint:") + input.name);
                column->addWidget(hint);
            }
        }
        if (card && ask.look->consequence && !ask.look->consequence->trimmed().isEmpty()) {
            auto* consequence = new ui::TextBox(ask.look->consequence->trimmed(),
                                                ui::TextStyle::of(13, 500).ink(ui::Ink::dangerInk));
            consequence->setObjectName(QStringLiteral("control-card-confirm-consequence"));
            column->addWidget(consequence);
        } else if (!card && ask.confirm) {
            auto* warn = new ui::TextBox(tr.t("control.run.confirm.form"),
                                         ui::TextStyle::of(13, 500).ink(ui::Ink::dangerInk));
            warn->setObjectName(QStringLiteral("control-run-confirm"));
            column->addWidget(warn);
        }
        error_ = ui::makeModalErrorText({});
        error_->setObjectName(QStringLiteral("control-run-error"));
        error_->hide();
        column->addWidget(error_);

        tr_ = tr;
        std::vector<QWidget*> buttons;
        if (card) {
            auto* cancel = ui::makeSecondaryButton(
                tr.t("common.cancel"), [this] { finish(std::nullopt); }, true);
            cancel->setObjectName(QStringLiteral("control-card-confirm-cancel"));
            buttons.push_back(cancel);
        }
        const QString goLabel = card && !ask.look->label.isEmpty() ? ask.look->label : tr.t("control.run.go");
        QWidget* go = phone
                          ? static_cast<QWidget*>(new PhoneGo(goLabel, danger || ask.confirm, submit))
                          : ui::makePrimaryButton(goLabel, submit, danger || ask.confirm,
                                                  danger ? ui::AppIconName::warning : ui::AppIconName::play);
        go->setObjectName(card ? QStringLiteral("control-card-confirm-go")
                               : QStringLiteral("control-run-go"));
        buttons.push_back(go);
        if (phone) {
            // The phone: the run button across the form, a cancel of a card's look above it.
            for (QWidget* b : buttons) column->addWidget(b);
        } else if (anchored) {
            auto* actions = new QHBoxLayout;
            actions->addStretch(1);
            for (QWidget* b : buttons) actions->addWidget(b);
            column->addLayout(actions);
        } else {
            column->addWidget(new ui::ModalFooter(buttons));
        }
    }

    void submit() {
        const RunFormResult got = runFormValues(ask_.inputs, form_->values);
        if (!got.ok()) {
            const char* key =
                got.errorKey == u"control.run.badNumber" ? "control.run.badNumber" : "control.run.badJson";
            error_->setText(tr_.t(i18n::trKey(key), {{QStringLiteral("name"), got.errorName}}));
            error_->show();
            return;
        }
        finish(got.values);
    }

private:
    void finish(std::optional<Json> values) {
        if (done_) done_(std::move(values));
    }
    RunFormAsk ask_;
    std::function<void(std::optional<Json>)> done_;
    std::shared_ptr<FormValues> form_;
    ui::TextBox* error_ = nullptr;
    i18n::Translator tr_;
};

// The card beside its anchor on a transparent barrier: a press outside closes it only while nothing was
// changed; Escape always does.
class RunFormPopup : public ui::PopoverCard {
public:
    RunFormPopup(QRectF anchor, bool beside, std::shared_ptr<bool> dirty)
        : ui::PopoverCard(QStringLiteral("control-run-popup")),
          anchor_(anchor),
          beside_(beside),
          dirty_(std::move(dirty)) {
        past_ = new QWidget(this);
        past_->setObjectName(QStringLiteral("control-run-past"));
        past_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Placed at once, also before the layer is pushed.
    void showCard(QWidget* card) {
        followLayoutOf(card);
        setCard(card);
        place();
    }

protected:
    void pressedOutside() override {
        if (!dirty_ || !*dirty_) close();
    }
    void resizeEvent(QResizeEvent* event) override {
        past_->setGeometry(rect());
        ui::PopoverCard::resizeEvent(event);
    }
    void paintEvent(QPaintEvent*) override {
        if (!card()) return;
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(card()->geometry());
        ui::paintRingShadow(p, box, 14, t.panelShadow);
        p.setPen(QPen(t.step(800), 1));
        p.setBrush(t.surface);
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 13.5, 13.5);
    }

    QRect placeCard(QWidget& card) override {
        past_->setGeometry(rect());
        const QRectF local = ui::overlayRect(this, anchor_);
        const ui::AnchoredPopupLayout layout =
            beside_ ? ui::AnchoredPopupLayout::beside(local) : ui::AnchoredPopupLayout::above(local);
        const QSizeF room(width(), height());
        const QSizeF most = layout.maxSize(room);
        const int w = int(most.width());
        QLayout* l = card.layout();
        const int want = l && l->hasHeightForWidth() ? l->heightForWidth(w) : card.sizeHint().height();
        const int h = std::min(want, int(most.height()));
        return QRect(layout.position(QSizeF(w, h), room).toPoint(), QSize(w, h));
    }

private:
    QRectF anchor_;
    bool beside_;
    std::shared_ptr<bool> dirty_;
    QWidget* past_;
};

// Closes the modal on a press outside its card while the form is unchanged.
class PastModalCard : public QObject {
public:
    PastModalCard(ui::Layer* layer, std::shared_ptr<bool> dirty)
        : QObject(layer), layer_(layer), dirty_(std::move(dirty)) {
        layer->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != layer_ || event->type() != QEvent::MouseButtonPress) return false;
        const auto* press = static_cast<QMouseEvent*>(event);
        QWidget* card = layer_->findChild<QWidget*>(QStringLiteral("app-modal"));
        if (card && card->geometry().contains(press->position().toPoint())) return false;
        if (!*dirty_) layer_->close();
        return false;
    }

private:
    QPointer<ui::Layer> layer_;
    std::shared_ptr<bool> dirty_;
};

}  // namespace

QCoro::Task<std::optional<Json>> showRunForm(QWidget* context, i18n::Translator tr,
                                             std::optional<QRect> anchor, RunFormAsk ask) {
    auto dirty = std::make_shared<bool>(false);
    const bool phone = platform::isMobileShell(context);
    const bool anchored =
        !phone && anchor && anchor->left() < anchor->right() && anchor->top() < anchor->bottom();
    if (anchored) {
        ui::Env* env = ui::findEnv(context);
        if (!env) co_return std::nullopt;
        auto* popup = new RunFormPopup(QRectF(*anchor), ask.beside, dirty);
        QPointer<RunFormPopup> layer(popup);
        auto* view = new RunFormView(tr, ask, true, false, dirty, [layer](std::optional<Json> values) {
            if (!layer) return;
            if (values) {
                layer->close(*values);
            } else {
                layer->close();
            }
        });
        view->setMinimumWidth(320);
        popup->showCard(view);
        env->layers().push(popup);
        auto outcome = popup->result<Json>();
        std::optional<Json> values = co_await outcome;
        co_return values;
    }
    ui::ModalOptions options;
    options.width = 520;
    options.dismissible = false;
    ui::Layer* modal = ui::openAppModal(
        context,
        [tr, ask, dirty, phone](ui::Layer& layer) -> QWidget* {
            QPointer<ui::Layer> self(&layer);
            return new RunFormView(tr, ask, false, phone, dirty, [self](std::optional<Json> values) {
                if (!self) return;
                if (values) {
                    self->close(*values);
                } else {
                    self->close();
                }
            });
        },
        options);
    if (!phone) new PastModalCard(modal, dirty);
    auto outcome = modal->result<Json>();
    std::optional<Json> values = co_await outcome;
    co_return values;
}

}  // namespace talemo::control
