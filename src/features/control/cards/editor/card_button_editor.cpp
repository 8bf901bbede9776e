// The card's button form and buttons box.
#include "features/control/cards/editor/card_button_editor.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <nlohmann/json.hpp>

#include "core/i18n/i18n_providers.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/control/buttons/quick_button.h"
#include "features/control/cards/card_editor_model.h"
#include "features/control/cards/editor/editor_parts.h"
#include "features/control/control_scenarios/control_confirm.h"
#include "features/control/control_scenarios_controller.h"
#include "features/control/scenario_graph.h"
#include "shared/error_texts/control_error_text.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/wrap_layout.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/reorderable_list.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::control {

namespace {

ControlScenariosController& scenariosOf(state::ProviderContainer* c) {
    return c->read(controlScenariosControllerProvider.notifier());
}

ui::AppIcon* icon(ui::AppIconName name, qreal size, ui::Ink ink) {
    auto* i = new ui::AppIcon(name, size);
    i->setFixedSize(int(size), int(size));
    i->setInk(ink);
    i->setAttribute(Qt::WA_TransparentForMouseEvents);
    return i;
}

// A 16 px radio and its label; without a change action it is dimmed and ignores taps.
class Choice : public ui::ChromeButton {
public:
    Choice(const QString& key, const QString& label) {
        setObjectName(key);
        setFixedHeight(26);
        contentLayout()->setContentsMargins(0, 0, 6, 0);
        // The radio's 16 px and 8 px to the label (a box layout puts no spacing beside a spacer).
        contentLayout()->addSpacing(16 + 8);
        text_ = new ui::TextBox(label, ui::TextStyle::of(13).lines(1));
        text_->setAttribute(Qt::WA_TransparentForMouseEvents);
        contentLayout()->addWidget(text_, 1, Qt::AlignVCenter);
    }
    void set(bool selected, std::function<void()> onTap) {
        selected_ = selected;
        enabled_ = static_cast<bool>(onTap);
        setOnTap(std::move(onTap));
        text_->setStyle(ui::TextStyle::of(13).lines(1).ink(enabled_ ? ui::Ink::text : ui::Ink::n500));
        update();
    }
    bool selected() const { return selected_; }

protected:
    void paintEvent(QPaintEvent* e) override {
        ui::ChromeButton::paintEvent(e);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!enabled_) p.setOpacity(0.5);
        ui::paintClassicRadio(p, QRectF(0, (height() - 16) / 2.0, 16, 16), selected_, ui::tokensOf(this));
    }

private:
    ui::TextBox* text_;
    bool selected_ = false;
    bool enabled_ = true;
};

ui::TextBox* heading(const QString& text) {
    return new ui::TextBox(text, ui::TextStyle::of(12.5, 600).lines(1).ink(ui::Ink::n300));
}

class ButtonForm : public QWidget {
public:
    ButtonForm(ui::Layer& layer, state::ProviderContainer* container, i18n::Translator tr,
               CardButtonFormModel model)
        : layer_(&layer), container_(container), tr_(std::move(tr)), m_(std::move(model)) {
        setObjectName(QStringLiteral("card-button-form"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        column->addWidget(
            new ui::ModalHeader(tr_.t("controlCard.editor.button.title"),
                                tr_.t("controlCard.editor.button.of", {{"name", m_.input().cardName}})));
        column->addWidget(heading(tr_.t("control.quickButton.label")));
        label_ = new CardInput(QStringLiteral("card-button-label"), m_.label,
                               tr_.t("control.quickButton.labelExample"), 40);
        label_->input->onChanged = [this] { refresh(); };
        column->addWidget(label_);
        commandBox_ = new QWidget;
        {
            auto* c = new QVBoxLayout(commandBox_);
            c->setContentsMargins(0, 0, 0, 0);
            c->setSpacing(6);
            c->addWidget(heading(tr_.t("control.quickButton.command")));
            auto* command = new CardInput(QStringLiteral("card-button-command"), m_.command,
                                          QStringLiteral("#tl players"), 500, true);
            command->input->onChanged = [this] { refresh(); };
            c->addWidget(command);
            auto* hintRow = new QHBoxLayout;
            hintRow->setSpacing(8);
            fieldsHint_ = new ui::TextBox({}, ui::TextStyle::of(12).ink(ui::Ink::n400));
            hintRow->addWidget(fieldsHint_, 1);
            danger_ = new QWidget;
            danger_->setObjectName(QStringLiteral("card-button-dangerous"));
            auto* d = new QHBoxLayout(danger_);
            d->setContentsMargins(0, 0, 0, 0);
            d->setSpacing(4);
            d->addWidget(icon(ui::AppIconName::warning, 13, ui::Ink::dangerInk));
            d->addWidget(new ui::TextBox(tr_.t("controlCard.editor.button.dangerous"),
                                         ui::TextStyle::of(12).lines(1).ink(ui::Ink::dangerInk)));
            hintRow->addWidget(danger_);
            c->addLayout(hintRow);
        }
        column->addWidget(commandBox_);
        scenarioLine_ = new ui::TextBox({}, ui::TextStyle::of(12.5).ink(ui::Ink::n300));
        column->addWidget(scenarioLine_);
        elementLine_ = new ui::TextBox({}, ui::TextStyle::of(12.5));
        elementLine_->setObjectName(QStringLiteral("card-button-element-input"));
        column->addWidget(elementLine_);
        auto* confirmRow = new QHBoxLayout;
        confirmRow->setSpacing(10);
        confirm_ = new ui::ClassicSwitch(m_.confirm, [this](bool on) {
            if (m_.dangerous()) return;
            m_.confirm = on;
            refresh();
        });
        confirm_->setObjectName(QStringLiteral("card-button-confirm"));
        confirmRow->addWidget(confirm_);
        auto* confirmTexts = new QVBoxLayout;
        confirmTexts->addWidget(new ui::TextBox(tr_.t("control.quickButton.confirm"), ui::TextStyle::of(13)));
        confirmNote_ = new ui::TextBox(tr_.t("controlCard.editor.button.confirmAlways"),
                                       ui::TextStyle::of(12).ink(ui::Ink::n400));
        confirmTexts->addWidget(confirmNote_);
        confirmRow->addLayout(confirmTexts, 1);
        column->addLayout(confirmRow);
        column->addWidget(heading(tr_.t("controlCard.editor.button.audience")));
        for (const char* a : {"channel", "buttons"}) {
            auto* c =
                new Choice(QStringLiteral("card-button-audience:") + QLatin1String(a),
                           tr_.t(QStringLiteral("controlCard.editor.button.audience.") + QLatin1String(a)));
            audiences_.push_back({c, QString::fromLatin1(a)});
            column->addWidget(c, 0, Qt::AlignLeft);
        }
        audienceNote_ = new ui::TextBox(tr_.t("controlCard.editor.button.audienceDangerous"),
                                        ui::TextStyle::of(12).ink(ui::Ink::n400));
        column->addWidget(audienceNote_);
        answerBox_ = new QWidget;
        {
            auto* c = new QVBoxLayout(answerBox_);
            c->setContentsMargins(0, 0, 0, 0);
            c->setSpacing(4);
            c->addWidget(heading(tr_.t("controlCard.editor.button.answer")));
            for (CardButtonAnswer a :
                 {CardButtonAnswer::channel, CardButtonAnswer::presser, CardButtonAnswer::feed}) {
                const QString name = cardAnswerName(a);
                auto* choice = new Choice(QStringLiteral("card-button-answer:") + name,
                                          tr_.t(QStringLiteral("controlCard.editor.button.answer.") + name));
                answers_.push_back({choice, a});
                c->addWidget(choice, 0, Qt::AlignLeft);
            }
        }
        column->addWidget(answerBox_);
        column->addWidget(heading(tr_.t("controlCard.editor.button.consequence")));
        column->addWidget(new CardInput(QStringLiteral("card-button-consequence"), m_.consequence,
                                        tr_.t("controlCard.editor.button.consequenceExample"), 160));
        placeBox_ = new QWidget;
        {
            auto* c = new QVBoxLayout(placeBox_);
            c->setContentsMargins(0, 0, 0, 0);
            c->setSpacing(6);
            c->addWidget(heading(tr_.t("controlCard.editor.button.row")));
            place_ = new SelectSlot(QStringLiteral("card-button-row"), 0);
            c->addWidget(place_);
        }
        column->addWidget(placeBox_);
        auto* cancel = ui::makeSecondaryButton(tr_.t("common.cancel"), [this] { layer_->close(); });
        cancel->setObjectName(QStringLiteral("card-button-cancel"));
        done_ = ui::makePrimaryButton(tr_.t("controlCard.editor.button.done"), nullptr);
        done_->setObjectName(QStringLiteral("card-button-done"));
        column->addWidget(new ui::ModalFooter({cancel, done_}));
        refresh();
        loadCatalog();
        // The modal gives its first field the focus as it is shown; the label takes it right after.
        QTimer::singleShot(0, label_->input,
                           [input = label_->input] { input->setFocus(Qt::OtherFocusReason); });
    }

private:
    void loadCatalog() {
        QPointer<ButtonForm> self(this);
        auto run = [](QPointer<ButtonForm> self,
                      QCoro::Task<std::shared_ptr<const contracts::ControlCatalog>> read) -> QCoro::Task<> {
            std::shared_ptr<const contracts::ControlCatalog> catalog;
            try {
                catalog = co_await std::move(read);
            } catch (...) {
                co_return;  // no catalog: the fixed words alone
            }
            if (!self || !catalog) co_return;
            self->m_.catalog = std::move(catalog);
            self->refresh();
        };
        state::spawnFor(this)(run(self, scenariosOf(container_).catalog()),
                              QStringLiteral("card button catalog"));
    }

    void finish() {
        if (!m_.mayFinish()) return;
        if (!m_.replacesEdits(tr_)) {
            layer_->close(m_.finished(tr_));
            return;
        }
        // The button's scenario was changed in the scenario editor: making it again loses that.
        QPointer<ButtonForm> self(this);
        auto ask = [](QPointer<ButtonForm> self, QCoro::Task<std::optional<bool>> asked) -> QCoro::Task<> {
            const std::optional<bool> yes = co_await std::move(asked);
            if (!self || !yes || !*yes) co_return;
            self->layer_->close(self->m_.finished(self->tr_));
        };
        state::spawnFor(this)(
            ask(self, showControlConfirm(this, tr_, tr_.t("controlCard.editor.button.replace"),
                                         tr_.t("controlCard.editor.button.replaceTitle"),
                                         tr_.t("controlCard.editor.button.replaceBody"), true)),
            QStringLiteral("card button replace"));
    }

    void refresh() {
        const bool quick = m_.quick();
        const bool danger = m_.dangerous();
        commandBox_->setVisible(quick);
        const QStringList fields = quickButtonFields(m_.command->text());
        fieldsHint_->setText(
            fields.isEmpty()
                ? tr_.t("controlCard.editor.button.fieldsHint",
                        {{"field", u'{' + tr_.t("control.quickButton.fieldExample") + u'}'}})
                : tr_.t("control.quickButton.fields", {{"names", fields.join(QStringLiteral(", "))}}));
        danger_->setVisible(quick && danger);
        scenarioLine_->setVisible(!quick);
        scenarioLine_->setText(
            tr_.t("controlCard.editor.buttons.scenario", {{"name", m_.draft().scenarioName}}));
        const contracts::ControlCardField* element = m_.element();
        elementLine_->setVisible(element != nullptr);
        if (element) {
            const i18n::TrArgs args{{"input", u'{' + m_.requiredInput() + u'}'}, {"name", element->label}};
            const bool met = m_.inputMet();
            elementLine_->setText(
                met ? tr_.t(QStringLiteral("controlCard.editor.button.elementInput.") + element->kind, args)
                : quick ? tr_.t("controlCard.editor.button.elementNeeds", args)
                        : tr_.t("controlCard.editor.button.elementMissing", args));
            elementLine_->setStyle(ui::TextStyle::of(12.5).ink(met ? ui::Ink::n400 : ui::Ink::dangerInk));
        }
        confirm_->setValue(m_.confirm || danger);
        confirmNote_->setVisible(danger);
        const QString audience = danger ? QStringLiteral("buttons") : m_.audience;
        for (auto& [choice, value] : audiences_) {
            const QString v = value;
            const bool locked = danger && v == u"channel";
            choice->set(audience == v, locked ? std::function<void()>() : std::function<void()>([this, v] {
                            m_.audience = v;
                            refresh();
                        }));
        }
        audienceNote_->setVisible(danger);
        answerBox_->setVisible(quick);
        for (auto& [choice, value] : answers_) {
            const CardButtonAnswer a = value;
            choice->set(m_.answer == a, [this, a] {
                m_.answer = a;
                refresh();
            });
        }
        const auto places = m_.placeOptions(tr_);
        placeBox_->setVisible(places.size() >= 2);
        std::vector<ui::AppSelectOption> options;
        bool known = false;
        for (const auto& [v, l] : places) {
            options.push_back({v, l});
            known = known || v == m_.place;
        }
        place_->set(known ? m_.place : QString(), options, [this](QVariant v) {
            if (!v.isValid()) return;
            m_.setPlace(v.toString(), tr_);
            refresh();
        });
        if (m_.mayFinish())
            done_->setOnTap([this] { finish(); });
        else
            done_->setOnTap(nullptr);
        done_->setEnabled(m_.mayFinish());
    }

    ui::Layer* layer_;
    state::ProviderContainer* container_;
    i18n::Translator tr_;
    CardButtonFormModel m_;
    CardInput* label_;
    QWidget* commandBox_;
    ui::TextBox* fieldsHint_;
    QWidget* danger_;
    ui::TextBox* scenarioLine_;
    ui::TextBox* elementLine_;
    ui::ClassicSwitch* confirm_;
    ui::TextBox* confirmNote_;
    std::vector<std::pair<Choice*, QString>> audiences_;
    ui::TextBox* audienceNote_;
    QWidget* answerBox_;
    std::vector<std::pair<Choice*, CardButtonAnswer>> answers_;
    QWidget* placeBox_;
    SelectSlot* place_;
    ui::AppButton* done_;
};

// The buttons box's small outlined button: dimmed without an action, its tooltip then says why.
ui::AppButton* smallOutline(const QString& key, ui::AppIconName iconName, std::function<void()> onTap) {
    auto* b =
        new ui::AppButton({}, std::move(onTap),
                          cardButtonOptions(ui::AppButtonKind::outline, ui::AppButtonSize::small, iconName));
    b->setObjectName(key);
    b->setFixedHeight(30);
    return b;
}

// Notes a left press on a row's grip before the press reaches the row, where the list decides on a drag.
class GripPress : public QObject {
public:
    GripPress(QWidget* grip, std::function<void()> pressed) : QObject(grip), pressed_(std::move(pressed)) {
        grip->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            pressed_();
        return false;
    }

private:
    std::function<void()> pressed_;
};

class ButtonRow : public QWidget {
public:
    ButtonRow(const i18n::Translator& tr, int index, const CardButtonDraft& d, const CardButtonsBoxInput& in,
              std::function<void()> onEdit, std::function<void()> onRemove, std::function<void()> onGrip) {
        setObjectName(QStringLiteral("card-editor-button:") + QString::number(index));
        auto* r = new QHBoxLayout(this);
        r->setContentsMargins(4, 4, 4, 4);
        r->setSpacing(8);
        auto* handle = icon(ui::AppIconName::dotsSixVertical, 14, ui::Ink::n500);
        handle->setObjectName(QStringLiteral("card-editor-button-handle:") + QString::number(index));
        handle->setFixedSize(14, 28);
        handle->setCursor(Qt::OpenHandCursor);
        handle->setAttribute(Qt::WA_TransparentForMouseEvents, false);  // the grip takes the press
        new GripPress(handle, std::move(onGrip));
        r->addWidget(handle);
        auto* pill = new QWidget;
        pill->setObjectName(QStringLiteral("card-editor-button-pill:") + QString::number(index));
        auto* p = new QHBoxLayout(pill);
        p->setContentsMargins(10, 0, 10, 0);
        p->setSpacing(6);
        pill->setFixedHeight(24);
        p->addWidget(icon(d.dangerous ? ui::AppIconName::warning : ui::AppIconName::handTap, 13,
                          d.dangerous ? ui::Ink::dangerInk : ui::Ink::n300));
        auto* label = new ui::TextBox(d.label, ui::TextStyle::of(12.5, 500).lines(1).ink(
                                                   d.dangerous ? ui::Ink::dangerInk : ui::Ink::text));
        label->setMaximumWidth(140);
        p->addWidget(label);
        danger_ = d.dangerous;
        pill_ = pill;
        pill->installEventFilter(this);
        r->addWidget(pill);
        QString where;
        if (d.row)
            for (const auto& t : in.tables)
                if (t.id == *d.row) where = tr.t("controlCard.editor.buttons.rowOf", {{"name", t.label}});
        if (d.element)
            for (const auto& e : in.elements)
                if (e.id == *d.element)
                    where = tr.t("controlCard.editor.button.elementOf", {{"name", e.label}});
        const bool command = d.own && d.command;
        QString text =
            command ? *d.command : tr.t("controlCard.editor.buttons.scenario", {{"name", d.scenarioName}});
        if (!where.isEmpty()) text += QStringLiteral(" · ") + where;
        auto* desc = new ui::TextBox(
            text, (command ? monoStyle(12) : ui::TextStyle::of(12)).lines(1).ink(ui::Ink::n300));
        desc->setObjectName(QStringLiteral("card-editor-button-desc:") + QString::number(index));
        r->addWidget(desc, 1);
        r->addWidget(icon(d.audience == u"channel" ? ui::AppIconName::eye : ui::AppIconName::shieldCheck, 13,
                          ui::Ink::n400));
        r->addWidget(new ui::TextBox(tr.t(QStringLiteral("controlCard.editor.button.audience.") + d.audience),
                                     ui::TextStyle::of(12).lines(1).ink(ui::Ink::n400)));
        if (d.own)
            r->addWidget(new ui::TextBox(
                QStringLiteral("↳ ") +
                    tr.t(QStringLiteral("controlCard.editor.button.answer.") + cardAnswerName(d.answer)),
                ui::TextStyle::of(12).lines(1).ink(ui::Ink::n400)));
        for (auto [key, name, tip, action] :
             {std::tuple{QStringLiteral("card-editor-button-edit:"), ui::AppIconName::pencilSimple,
                         tr.t("controlCard.editor.buttons.edit"), onEdit},
              std::tuple{QStringLiteral("card-editor-button-remove:"), ui::AppIconName::x,
                         tr.t("controlCard.editor.buttons.remove"), onRemove}}) {
            auto* b = new ui::ChromeButton;
            b->setObjectName(key + QString::number(index));
            b->setFixedSize(28, 28);
            b->setRadius(6);
            b->contentLayout()->addWidget(icon(name, 14, ui::Ink::n400), 0, Qt::AlignCenter);
            b->setTooltip(tip);
            b->setOnTap(action);
            r->addWidget(b);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == pill_ && event->type() == QEvent::Paint) {
            QPainter p(pill_);
            p.setRenderHint(QPainter::Antialiasing);
            const ui::Tokens& t = ui::tokensOf(this);
            p.setPen(QPen(danger_ ? t.danger : t.step(700), 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(pill_->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    QWidget* pill_ = nullptr;
    bool danger_ = false;
};

}  // namespace

QCoro::Task<std::optional<CardButtonDraft>> showCardButtonForm(QWidget* context,
                                                               state::ProviderContainer* container,
                                                               i18n::Translator tr, CardButtonDraft draft,
                                                               CardButtonFormInput input) {
    ui::ModalOptions options;
    options.width = 520;
    auto shown = ui::showAppModal<CardButtonDraft>(
        context,
        [container, tr, draft, input](ui::Layer& layer) -> QWidget* {
            return new ButtonForm(layer, container, tr, CardButtonFormModel(draft, input));
        },
        options);
    co_return co_await std::move(shown);
}

CardButtonsBox::CardButtonsBox(state::ProviderContainer* container, std::vector<CardButtonDraft>& drafts,
                               std::function<void()> onChange, QWidget* parent)
    : QWidget(parent), container_(container), drafts_(drafts), onChange_(std::move(onChange)) {
    setObjectName(QStringLiteral("card-editor-buttons"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    empty_ = new ui::TextBox({}, ui::TextStyle::of(13).ink(ui::Ink::n400));
    column->addWidget(empty_);
    list_ = new ui::ReorderableList;
    // Only a press on a row's grip drags it; a press elsewhere on the row is left to what it hits.
    list_->canDrag = [this](int index) { return std::exchange(gripPressed_, -1) == index; };
    list_->onReorder = [this](int from, int to) {
        if (from < 0 || to < 0 || from >= int(drafts_.size()) || to >= int(drafts_.size())) return;
        CardButtonDraft moved = std::move(drafts_[std::size_t(from)]);
        drafts_.erase(drafts_.begin() + from);
        drafts_.insert(drafts_.begin() + to, std::move(moved));
        onChange_();
    };
    column->addWidget(list_);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    add_ = smallOutline(QStringLiteral("card-editor-button-add"), ui::AppIconName::plus, nullptr);
    pick_ = smallOutline(QStringLiteral("card-editor-button-pick"), ui::AppIconName::flowArrow, nullptr);
    row->addWidget(add_);
    row->addWidget(pick_);
    row->addStretch(1);
    column->addLayout(row);
}

void CardButtonsBox::update(const i18n::Translator& tr, CardButtonsBoxInput input) {
    tr_ = tr;
    input_ = std::move(input);
    empty_->setText(tr.t("controlCard.editor.buttons.empty"));
    empty_->setVisible(drafts_.empty());
    // The rows are made again only when what they show changed (not on every keystroke of the editor).
    QString sig = tr.language();
    for (const CardButtonDraft& d : drafts_)
        sig += QString::fromStdString(d.toJson().dump()) + d.scenarioName + d.command.value_or(QString()) +
               cardAnswerName(d.answer) + (d.dangerous ? u'!' : u'.') + (d.own ? u'o' : u's');
    for (const auto& f : input_.tables) sig += u'\x1f' + f.id + f.label;
    for (const auto& f : input_.elements) sig += u'\x1e' + f.id + f.label;
    QPointer<CardButtonsBox> self(this);
    if (sig != rowsSig_) {
        rowsSig_ = sig;
        std::vector<QWidget*> rows;
        for (int i = 0; i < int(drafts_.size()); ++i)
            rows.push_back(new ButtonRow(
                tr, i, drafts_[std::size_t(i)], input_,
                [self, i] {
                    if (self) {
                        const state::Owner owner(self);
                        state::spawnFor(owner)(self->edit(i), QStringLiteral("card button edit"));
                    }
                },
                [self, i] {
                    if (!self || i >= int(self->drafts_.size())) return;
                    self->drafts_.erase(self->drafts_.begin() + i);
                    self->onChange_();
                },
                [self, i] {
                    if (self) self->gripPressed_ = i;
                }));
        list_->setRows(rows);
    }
    list_->setVisible(!drafts_.empty());
    const bool full = int(drafts_.size()) >= kCardMaxButtons;
    const QString fullTip = tr.t("controlCard.editor.buttons.full", {{"n", qint64(kCardMaxButtons)}});
    add_->setLabel(tr.t("controlCard.editor.buttons.add"));
    pick_->setLabel(tr.t("controlCard.editor.buttons.pick"));
    const bool mayAdd = input_.rcon && !full;
    add_->setOnTap(mayAdd ? std::function<void()>([self] {
        if (self) {
            const state::Owner owner(self);
            state::spawnFor(owner)(self->add(std::nullopt), QStringLiteral("card button add"));
        }
    })
                          : std::function<void()>());
    add_->setEnabled(mayAdd);
    add_->setTooltip(!input_.rcon ? tr.t("controlCard.editor.buttons.noRcon") : full ? fullTip : QString());
    pick_->setOnTap(!full ? std::function<void()>([self] {
        if (self) {
            const state::Owner owner(self);
            state::spawnFor(owner)(self->pick(), QStringLiteral("card button pick"));
        }
    })
                          : std::function<void()>());
    pick_->setEnabled(!full);
    pick_->setTooltip(full ? fullTip : QString());
}

void CardButtonsBox::addFor(const contracts::ControlCardField& element) {
    if (int(drafts_.size()) >= kCardMaxButtons) return;
    state::spawnFor(this)(add(element), QStringLiteral("card button add"));
}

CardButtonFormInput CardButtonsBox::formInput(int except, bool fresh) const {
    CardButtonFormInput in;
    in.cardName = input_.cardName;
    in.channelId = input_.channelId;
    in.channelName = input_.channelName;
    in.tables = input_.tables;
    in.elements = input_.elements;
    for (int i = 0; i < int(drafts_.size()); ++i)
        if (i != except && drafts_[std::size_t(i)].element)
            in.takenElements << *drafts_[std::size_t(i)].element;
    in.fresh = fresh;
    return in;
}

QCoro::Task<> CardButtonsBox::add(std::optional<contracts::ControlCardField> element) {
    QPointer<CardButtonsBox> self(this);
    const i18n::Translator tr = tr_;
    CardButtonDraft draft = newCardButtonDraft(tr, drafts_, element);
    auto shown = showCardButtonForm(this, container_, tr, std::move(draft), formInput(-1, true));
    std::optional<CardButtonDraft> made = co_await std::move(shown);
    if (!self || !made || int(self->drafts_.size()) >= kCardMaxButtons) co_return;
    self->drafts_.push_back(std::move(*made));
    self->onChange_();
}

QCoro::Task<> CardButtonsBox::pick() {
    QPointer<CardButtonsBox> self(this);
    const QString controlId = input_.controlId;
    // The box and the account it edits for: when either goes, the pick ends at its await.
    const state::Owner owner(this, container_->ownerToken());
    try {
        auto loading = state::owned(owner, scenariosOf(container_).load(controlId));
        co_await loading;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        // The list the state already holds serves.
    }
    const auto candidates =
        cardPickCandidates(container_->read(controlScenariosControllerProvider).of(controlId), drafts_);
    const i18n::Translator tr = self->tr_;
    ui::ModalOptions options;
    options.width = 520;
    auto chosen = ui::showAppModal<contracts::ControlScenarioSummary>(
        self,
        [tr, candidates](ui::Layer& layer) -> QWidget* {
            auto* box = new QWidget;
            box->setObjectName(QStringLiteral("card-button-pick"));
            auto* c = new QVBoxLayout(box);
            c->setContentsMargins(0, 0, 0, 0);
            c->setSpacing(4);
            c->addWidget(new ui::ModalHeader(tr.t("controlCard.editor.buttons.pickTitle")));
            if (candidates.empty())
                c->addWidget(new ui::TextBox(tr.t("controlCard.editor.buttons.pickEmpty"),
                                             ui::TextStyle::of(13).ink(ui::Ink::n400)));
            ui::Layer* l = &layer;
            for (const auto& s : candidates) {
                auto* row = new ui::ChromeButton;
                row->setObjectName(QStringLiteral("card-button-pick:") + s.id);
                row->setFixedHeight(36);
                row->setRadius(8);
                row->contentLayout()->setContentsMargins(10, 0, 10, 0);
                row->contentLayout()->setSpacing(8);
                row->contentLayout()->addWidget(icon(ui::AppIconName::handTap, 14, ui::Ink::n300));
                auto* name = new ui::TextBox(
                    s.name, ui::TextStyle::of(13.5).lines(1).ink(s.enabled ? ui::Ink::text : ui::Ink::n500));
                name->setAttribute(Qt::WA_TransparentForMouseEvents);
                row->contentLayout()->addWidget(name, 1);
                row->setOnTap([l, s] { l->close(s); });
                c->addWidget(row);
            }
            return box;
        },
        options);
    const std::optional<contracts::ControlScenarioSummary> scenario = co_await std::move(chosen);
    if (!self || !scenario || !owner.alive()) co_return;
    // A scenario without an RCON command, or one that could not be read, is treated as dangerous.
    bool dangerous = true;
    try {
        auto reading = state::owned(owner, scenariosOf(container_).get(controlId, scenario->id));
        const contracts::ControlScenarioDetail detail = co_await reading;
        const std::optional<QString> command = firstRconCommand(ScenarioGraph::fromJson(detail.graph.json()));
        auto catalogRead = state::owned(owner, scenariosOf(container_).catalog());
        const std::shared_ptr<const contracts::ControlCatalog> catalog = co_await catalogRead;
        dangerous = !command || cardCommandDangerous(*command, catalog.get());
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        dangerous = true;
    }
    if (int(drafts_.size()) >= kCardMaxButtons) co_return;
    drafts_.push_back(pickedScenarioDraft(drafts_, *scenario, dangerous));
    onChange_();
}

QCoro::Task<> CardButtonsBox::edit(int index) {
    if (index < 0 || index >= int(drafts_.size())) co_return;
    QPointer<CardButtonsBox> self(this);
    const i18n::Translator tr = tr_;
    CardButtonDraft draft = drafts_[std::size_t(index)];
    const QString id = draft.id;
    if (draft.own && !draft.command && !draft.graph && draft.scenarioId) {
        // The command and answer come from the button's scenario. Unread, the form would offer an empty
        // command whose Done replaces the scenario: say so and open nothing.
        std::exception_ptr failure;
        try {
            auto reading = scenariosOf(container_).get(input_.controlId, *draft.scenarioId);
            const contracts::ControlScenarioDetail detail = co_await std::move(reading);
            const Json graph = detail.graph.json();
            draft.readGraph(graph);
            draft.stored = std::make_shared<const Json>(graph);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        if (failure) {
            ui::showStatusToast(self, tr.t("controlCard.editor.buttons.readFailed",
                                           {{"error", error_texts::controlErrorText(tr, failure)}}));
            co_return;
        }
    }
    auto shown = showCardButtonForm(self, container_, tr, draft, formInput(index, false));
    std::optional<CardButtonDraft> edited = co_await std::move(shown);
    if (!self || !edited) co_return;
    // The list may have moved while the form was open: the draft is found by its id.
    for (CardButtonDraft& d : self->drafts_)
        if (d.id == id) d = std::move(*edited);
    self->onChange_();
}

}  // namespace talemo::control
