// The field panel: every setting of one field draft, with its live preview and phrase.
#include "features/control/cards/editor/card_field_panel.h"

#include <QDateTime>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <nlohmann/json.hpp>

#include "core/i18n/i18n_providers.h"
#include "core/state/provider_container.h"
#include "features/control/cards/card_editor_model.h"
#include "features/control/cards/card_field_panel_model.h"
#include "features/control/cards/card_parse.h"
#include "features/control/cards/editor/editor_parts.h"
#include "features/control/cards/view/card_layout.h"
#include "features/control/cards/view/control_card_view.h"
#include "shared/card_format/card_format.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/wrap_layout.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/surfaces.h"

namespace talemo::control {

namespace {

using contracts::ControlCardField;
using contracts::ControlCardValue;

// A 9 px square in the level's colour and the level's word; a tap flips warn and bad.
class LevelToggle : public ui::ChromeButton {
public:
    LevelToggle(const QString& key, const QString& level, const QString& word,
                std::function<void(QString)> onChange)
        : level_(level) {
        setObjectName(key);
        setFixedHeight(28);
        setRadius(6);
        contentLayout()->setContentsMargins(8, 0, 8, 0);
        // The square's 9 px and 6 px to the word (a box layout puts no spacing beside a spacer).
        contentLayout()->addSpacing(9 + 6);
        auto* text = new ui::TextBox(word, ui::TextStyle::of(12.5).lines(1));
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        contentLayout()->addWidget(text, 1, Qt::AlignVCenter);
        setBorderColorOf([](const ui::Tokens& t) -> std::optional<QColor> { return t.divider; });
        setOnTap([this, onChange] {
            onChange(level_ == u"bad" ? QStringLiteral("warn") : QStringLiteral("bad"));
        });
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        ui::ChromeButton::paintEvent(e);
        QPainter p(this);
        const ui::Tokens& t = ui::tokensOf(this);
        p.fillRect(QRectF(8, (height() - 9) / 2.0, 9, 9), level_ == u"bad" ? t.danger : t.afk);
    }

private:
    QString level_;
};

// The settings box's scrolled column: as tall as its content, up to the window's height less the dialog's
// 24 px on each side; only a taller column scrolls, under the kit's thin bar.
class SettingsScroll : public QScrollArea {
public:
    explicit SettingsScroll(QWidget* window) : window_(window) {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        ui::styleThinScrollBar(verticalScrollBar(), ui::tokensOf(window).step(700));
    }
    QSize sizeHint() const override {
        QSize hint = QScrollArea::sizeHint();
        if (QWidget* content = widget()) hint.setHeight(capped(content->sizeHint().height()));
        return hint;
    }
    // Rows that wrap make the settings taller on a narrower box.
    bool hasHeightForWidth() const override { return widget() && widget()->hasHeightForWidth(); }
    int heightForWidth(int width) const override {
        QWidget* content = widget();
        if (!content) return QScrollArea::heightForWidth(width);
        return capped(content->hasHeightForWidth() ? content->heightForWidth(width)
                                                   : content->sizeHint().height());
    }

private:
    int capped(int wanted) const {
        return window_ ? std::min(wanted, std::max(120, window_->height() - 48)) : wanted;
    }

    QPointer<QWidget> window_;
};

// The settings box, and beside it on a wide window 16 px and the preview box.
int panelWidth(bool wide) {
    return wide ? 640 + 16 + 300 : 640;
}

class FieldPanel : public QWidget {
public:
    FieldPanel(ui::Layer& layer, QWidget* owner, state::ProviderContainer* container, CardEditorModel* model,
               FieldDraft* draft)
        : layer_(&layer), owner_(owner), container_(container), model_(model), d_(draft) {
        // The editor may go while the panel is open: the panel then closes and touches nothing of it.
        if (owner)
            QObject::connect(owner, &QObject::destroyed, this, [this] {
                model_ = nullptr;
                d_ = nullptr;
                layer_->close();
            });
        setObjectName(QStringLiteral("card-editor-field-panel-dialog"));
        tr_ = container_->read(i18n::translatorProvider);
        outer_ = new QHBoxLayout(this);
        outer_->setContentsMargins(0, 0, 0, 0);
        outer_->setSpacing(16);
        // New preview values (and every other change of the editor) rebuild the panel's derived parts.
        previousOnChange_ = model_->onChange;
        QPointer<FieldPanel> self(this);
        model_->onChange = [self, previous = previousOnChange_] {
            if (previous) previous();
            if (self) self->refreshLive();
        };
        if (QWidget* w = window()) w->installEventFilter(this);
        build();
    }
    ~FieldPanel() override {
        if (owner_ && model_) model_->onChange = previousOnChange_;
    }

    // After the dialog is on the window: the width decides where the preview stands.
    void watchWindow(QWidget* w) {
        window_ = w;
        if (w) w->installEventFilter(this);
        build();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The panel is built again for the window's new size: the preview beside or below the settings
        // across 1000 px, and the settings' height up to the window's.
        if (watched == window_ && event->type() == QEvent::Resize && !rebuildPending_) {
            rebuildPending_ = true;
            QTimer::singleShot(0, this, [this] {
                rebuildPending_ = false;
                build();
            });
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    // ---- the panel's helpers
    QWidget* row(const QString& label, const std::vector<QWidget*>& controls, const QString& note = {}) {
        auto* r = new QWidget;
        auto* h = new QHBoxLayout(r);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(0);
        auto* l = new ui::TextBox(label, ui::TextStyle::of(13).ink(ui::Ink::n300));
        l->setFixedWidth(140);
        h->addWidget(l, 0, Qt::AlignTop);
        auto* box = new QWidget;
        auto* wrap = new ui::WrapLayout(8, box);
        wrap->setContentsMargins(0, 0, 0, 0);
        for (QWidget* c : controls) wrap->addWidget(c);
        if (!note.isEmpty()) wrap->addWidget(new ui::TextBox(note, ui::TextStyle::of(12).ink(ui::Ink::n400)));
        h->addWidget(box, 1);
        return r;
    }
    QWidget* select(const QString& key, const QString& value, const CardOptions& options,
                    std::function<void(QString)> onChange, int width = 150) {
        auto* slot = new SelectSlot(key, width);
        std::vector<ui::AppSelectOption> opts;
        bool known = false;
        for (const auto& [v, l] : options) {
            opts.push_back({v, l});
            known = known || v == value;
        }
        const QString shown = known ? value : (options.empty() ? QString() : options.front().first);
        slot->set(shown, opts, [this, onChange](QVariant v) {
            if (!v.isValid()) return;
            const QString picked = v.toString();
            update([onChange, picked] { onChange(picked); });
        });
        return slot;
    }
    QWidget* input(const TextRef& text, const QString& hint, const QString& key, int maxLength, int width) {
        auto* in = new CardInput(key, text, hint, maxLength);
        in->setFixedWidth(width);
        // Typing keeps the panel's inputs: only what follows from the text is shown again.
        in->input->onChanged = [this] { typed(); };
        return in;
    }
    QWidget* addButton(const QString& key, const QString& label, std::function<void()> action) {
        return smallText(key, label, ui::AppIconName::plus, [this, action] { update(action); });
    }
    QWidget* removeButton(const QString& key, std::function<void()> action) {
        auto* b = new ui::ChromeButton;
        b->setObjectName(key);
        b->setFixedSize(28, 28);
        b->setRadius(6);
        auto* i = new ui::AppIcon(ui::AppIconName::x, 13);
        i->setFixedSize(13, 13);
        i->setInk(ui::Ink::n400);
        i->setAttribute(Qt::WA_TransparentForMouseEvents);
        b->contentLayout()->addWidget(i, 0, Qt::AlignCenter);
        b->setTooltip(tr_.t("controlCard.editor.remove"));
        // The row's text goes after this frame, with the rows made again.
        b->setOnTap([this, action] { QTimer::singleShot(0, this, [this, action] { update(action); }); });
        return b;
    }
    QWidget* chip(const QString& key, const QString& label, bool selected, std::function<void()> action) {
        auto* c = new IntervalChip(key, label, [this, action] { update(action); });
        c->setSelected(selected);
        return c;
    }
    QWidget* sectionTitle(const QString& text) {
        return new ui::TextBox(text, ui::TextStyle::of(11, 600).caps().spacing(0.8).ink(ui::Ink::n400));
    }
    QWidget* divider() {
        auto* line = new QWidget;
        line->setFixedHeight(1);
        line->setAutoFillBackground(true);
        QPalette pal = line->palette();
        pal.setColor(QPalette::Window, ui::tokensOf(this).divider);
        line->setPalette(pal);
        return line;
    }

    // A change: the panel is built again, the editor rebuilds and the preview waits anew.
    void update(const std::function<void()>& change) {
        if (!model_) return;
        if (change) change();
        model_->edited(true);
        QTimer::singleShot(0, this, [this] { build(); });
    }
    // A keystroke: the editor's change reaches the panel's live parts through its onChange, once.
    void typed() {
        if (model_) model_->edited(true);
    }

    // ---- the derived parts that follow every keystroke and every new preview
    const ControlCardValue* value() const {
        const auto it = model_->previewValues.find(d_->id);
        return it == model_->previewValues.end() ? nullptr : &it->second;
    }
    void refreshLive() {
        if (!headTitle_ || !model_) return;
        const QString label = d_->label->text().trimmed();
        headTitle_->setText(tr_.t("controlCard.panel.title",
                                  {{"name", label.isEmpty() ? tr_.t("controlCard.editor.gear") : label}}));
        const ControlCardField field = d_->toField();
        const ControlCardValue* v = value();
        // What the header line would show for this field alone.
        QString hint = tr_.t("controlCard.editor.headerHint");
        if (v) {
            contracts::ControlCardPayload one;
            ControlCardField f = field;
            f.header = true;
            one.fields = json::List<ControlCardField>(std::vector<ControlCardField>{f});
            one.values =
                json::Map<ControlCardValue>(std::vector<std::pair<QString, ControlCardValue>>{{d_->id, *v}});
            const QStringList parts =
                card_format::cardHeaderParts(one, tr_, QDateTime::currentMSecsSinceEpoch());
            if (!parts.isEmpty()) hint += QStringLiteral(" → «") + parts.join(QStringLiteral(" · ")) + u'»';
        }
        headerHint_->setText(hint);
        // The field's preview: a card of this field alone.
        contracts::ControlCardPayload card;
        card.id = QStringLiteral("panel");
        card.name = label.isEmpty() ? tr_.t("controlCard.editor.gear") : label;
        card.controlName = model_->controlName();
        ControlCardField shown = field;
        shown.width = QStringLiteral("full");
        card.fields = json::List<ControlCardField>(std::vector<ControlCardField>{shown});
        if (v)
            card.values =
                json::Map<ControlCardValue>(std::vector<std::pair<QString, ControlCardValue>>{{d_->id, *v}});
        card.state = v ? QStringLiteral("ok") : QStringLiteral("first");
        card.controlState = QStringLiteral("on");
        if (v && model_->sample) card.valuesAt = model_->sample->at;
        preview_->setCard(std::make_shared<const contracts::ControlCardPayload>(card));
        const std::optional<QString> phrase = card_format::cardPhrase(field, tr_);
        phraseBox_->setVisible(phrase.has_value());
        phrase_->setText(phrase.value_or(QString()));
        if (sendNote_) sendNote_->setVisible(!sendPairReady());
    }
    bool sendPairReady() const {
        const QString on = d_->sendOn->text().trimmed(), off = d_->sendOff->text().trimmed();
        return (on.isEmpty() && off.isEmpty()) || (!on.isEmpty() && !off.isEmpty() && on != off);
    }

    QWidget* previewColumn() {
        auto* col = new QWidget;
        auto* c = new QVBoxLayout(col);
        c->setContentsMargins(0, 0, 0, 0);
        c->setSpacing(0);
        c->addWidget(
            new ui::TextBox(tr_.t("controlCard.panel.aside"), ui::TextStyle::of(12).ink(ui::Ink::n400)));
        c->addSpacing(8);
        preview_ = new ControlCardView(container_, QStringLiteral("draft"), QString(),
                                       std::make_shared<const contracts::ControlCardPayload>(), false, true);
        preview_->setObjectName(QStringLiteral("card-editor-panel-preview"));
        preview_->setAttribute(Qt::WA_TransparentForMouseEvents);
        c->addWidget(preview_);
        phraseBox_ = new CardFrame(8);
        phraseBox_->setObjectName(QStringLiteral("card-editor-panel-phrase"));
        auto* p = new QVBoxLayout(phraseBox_);
        p->setContentsMargins(12, 10, 12, 10);
        phrase_ = new ui::TextBox({}, ui::TextStyle::of(13, 400, 1.45));
        p->addWidget(phrase_);
        c->addSpacing(10);
        c->addWidget(phraseBox_);
        return col;
    }

    // ---- the whole panel
    void build() {
        if (!model_) return;
        QWidget* w = window_ ? window_.data() : window();
        wide_ = w && w->width() >= 1000;
        // The dialog follows the window across 1000 px: the preview box beside the settings, or none.
        ui::setAppModalWidth(layer_, panelWidth(wide_));
        while (QLayoutItem* item = outer_->takeAt(0)) {
            if (item->widget()) item->widget()->deleteLater();
            delete item;
        }
        sendNote_ = nullptr;
        const QString path = d_->path->text().trimmed();
        const Json* sample = model_->sampleData.get();
        const QStringList keys = sample ? cardItemKeys(*sample, path) : QStringList();
        const Json* sampleValue = sample ? cardValueAt(*sample, path) : nullptr;
        const contracts::ControlCardReduce reduce = cardReduceInEdit(*d_);
        const QStringList numeric = cardNumericKeys(sampleValue, keys);
        const QStringList groupNames = cardGroupNames(*d_, value());
        const CardPanelSections sections = cardPanelSections(*d_, sampleValue, groupNames);
        const CardOptions ops = cardOperatorOptions(tr_);

        auto* settingsBox = new CardFrame(14);
        settingsBox->setObjectName(QStringLiteral("card-editor-field-panel"));
        settingsBox->setMaximumWidth(640);
        auto* sb = new QVBoxLayout(settingsBox);
        sb->setContentsMargins(0, 0, 0, 0);
        auto* scroll = new SettingsScroll(w);
        auto* content = new QWidget;
        auto* c = new QVBoxLayout(content);
        c->setContentsMargins(20, 16, 20, 18);
        c->setSpacing(10);
        scroll->setWidget(content);
        // The box paints the ground; the scrolled settings have none of their own.
        scroll->setAutoFillBackground(false);
        scroll->viewport()->setAutoFillBackground(false);
        content->setAutoFillBackground(false);
        sb->addWidget(scroll);

        // 1. head
        auto* head = new QHBoxLayout;
        auto* titles = new QVBoxLayout;
        titles->setSpacing(2);
        headTitle_ = new ui::TextBox({}, ui::TextStyle::of(16, 600).lines(1));
        titles->addWidget(headTitle_);
        QString where = path;
        if (sampleValue && sampleValue->is_array())
            where += QStringLiteral(" · ") +
                     tr_.t("controlCard.panel.items",
                           {{"n", qint64(sampleValue->size())}, {"count", qint64(sampleValue->size())}});
        auto* whereText = new ui::TextBox(where, monoStyle(12).lines(1).ink(ui::Ink::n400));
        whereText->setObjectName(QStringLiteral("card-editor-panel-path"));
        titles->addWidget(whereText);
        head->addLayout(titles, 1);
        auto* close = new ui::ChromeButton;
        close->setObjectName(QStringLiteral("card-editor-panel-close"));
        close->setFixedSize(28, 28);
        close->setRadius(6);
        auto* x = new ui::AppIcon(ui::AppIconName::x, 14);
        x->setFixedSize(14, 14);
        x->setInk(ui::Ink::n400);
        x->setAttribute(Qt::WA_TransparentForMouseEvents);
        close->contentLayout()->addWidget(x, 0, Qt::AlignCenter);
        close->setTooltip(tr_.t("controlCard.panel.close"));
        close->setOnTap([this] { layer_->close(); });
        head->addWidget(close, 0, Qt::AlignTop);
        c->addLayout(head);
        c->addWidget(divider());
        // 3. label, 4. kind
        c->addWidget(row(tr_.t("controlCard.editor.label"),
                         {input(d_->label, tr_.t("controlCard.editor.label"),
                                QStringLiteral("card-editor-panel-label"), 40, 240)}));
        CardOptions kinds;
        for (const QString& k : cardFieldKinds())
            kinds.push_back({k, tr_.t(QStringLiteral("controlCard.editor.kind.") + k)});
        c->addWidget(row(tr_.t("controlCard.editor.kind"),
                         {select(
                             QStringLiteral("card-editor-panel-kind"), d_->kind, kinds,
                             [this](QString k) {
                                 if (k != d_->kind) model_->setKind(*d_, k);
                             },
                             200)}));
        // 5. the kind's own rows
        kindRows(c, keys, ops);
        // 6. reduce
        if (sections.reduce) {
            c->addWidget(divider());
            c->addWidget(sectionTitle(tr_.t("controlCard.panel.reduce")));
            reduceRows(c, reduce, keys, numeric, ops);
        }
        // 7. columns
        if (sections.columns) {
            c->addWidget(divider());
            c->addWidget(sectionTitle(tr_.t("controlCard.panel.columns")));
            for (int i = 0; i < int(d_->columns.size()); ++i) {
                const QString n = QString::number(i);
                auto* r =
                    row(QString(),
                        {select(
                             QStringLiteral("card-editor-panel-column-path:") + n,
                             d_->columns[std::size_t(i)].path,
                             cardPathOptions(d_->columns[std::size_t(i)].path, keys),
                             [this, i](QString p) {
                                 if (i < int(d_->columns.size())) d_->columns[std::size_t(i)].path = p;
                             },
                             180),
                         input(d_->columns[std::size_t(i)].label, tr_.t("controlCard.editor.label"),
                               QStringLiteral("card-editor-panel-column-label:") + n, 40, 200),
                         removeButton(QStringLiteral("card-editor-panel-column-remove:") + n, [this, i] {
                             if (i < int(d_->columns.size())) d_->columns.erase(d_->columns.begin() + i);
                         })});
                r->setObjectName(QStringLiteral("card-editor-panel-column:") + n);
                c->addWidget(r);
            }
            if (int(d_->columns.size()) < kPanelMaxColumns)
                c->addWidget(addButton(QStringLiteral("card-editor-panel-column-add"),
                                       tr_.t("controlCard.panel.columnAdd"),
                                       [this, keys] { cardAddColumn(*d_, keys); }),
                             0, Qt::AlignLeft);
        }
        // 8. colours
        if (sections.colors) {
            c->addWidget(divider());
            c->addWidget(sectionTitle(tr_.t("controlCard.panel.colors")));
            std::vector<QWidget*> chips;
            for (int i = 0; i < int(groupNames.size()); ++i) {
                auto* chipButton = new ui::ChromeButton;
                chipButton->setObjectName(QStringLiteral("card-editor-panel-color:") + groupNames[i]);
                chipButton->setFixedHeight(28);
                chipButton->setRadius(14);
                chipButton->contentLayout()->setContentsMargins(10, 0, 10, 0);
                chipButton->contentLayout()->setSpacing(6);
                auto* square = new QWidget;
                square->setFixedSize(14, 14);
                square->setAutoFillBackground(true);
                QPalette pal = square->palette();
                pal.setColor(QPalette::Window, cardGroupColour(cardPanelHue(*d_, value(), i)));
                square->setPalette(pal);
                square->setAttribute(Qt::WA_TransparentForMouseEvents);
                chipButton->contentLayout()->addWidget(square, 0, Qt::AlignVCenter);
                auto* name = new ui::TextBox(groupNames[i], ui::TextStyle::of(12.5).lines(1));
                name->setAttribute(Qt::WA_TransparentForMouseEvents);
                chipButton->contentLayout()->addWidget(name, 1, Qt::AlignVCenter);
                chipButton->setBorderColorOf(
                    [](const ui::Tokens& t) -> std::optional<QColor> { return t.divider; });
                chipButton->setOnTap([this, i] { update([this, i] { cardCycleColor(*d_, value(), i); }); });
                chips.push_back(chipButton);
            }
            c->addWidget(row(QString(), chips, tr_.t("controlCard.panel.colorsNote")));
        }
        // 9. conditions
        if (sections.conditions) {
            c->addWidget(divider());
            c->addWidget(sectionTitle(tr_.t("controlCard.panel.conditions")));
            CardOptions condOps;
            for (const QString& o : cardConditionOps(d_->kind))
                condOps.push_back({o, card_format::cardOpWord(o, tr_)});
            for (int i = 0; i < int(d_->conditions.size()); ++i) {
                const QString n = QString::number(i);
                CondDraft& cd = d_->conditions[std::size_t(i)];
                std::vector<QWidget*> controls;
                if (d_->kind == u"lamp") {
                    controls.push_back(select(
                        QStringLiteral("card-editor-panel-cond-lamp:") + n, cd.lamp,
                        {{"on", tr_.t("controlCard.lamp.yes")}, {"off", tr_.t("controlCard.lamp.no")}},
                        [this, i](QString v) {
                            if (i < int(d_->conditions.size())) d_->conditions[std::size_t(i)].lamp = v;
                        },
                        104));
                } else {
                    controls.push_back(select(
                        QStringLiteral("card-editor-panel-cond-op:") + n, cd.op, condOps,
                        [this, i](QString v) {
                            if (i < int(d_->conditions.size())) d_->conditions[std::size_t(i)].op = v;
                        },
                        104));
                    controls.push_back(
                        input(cd.value, d_->kind == u"text" ? QStringLiteral("Everon") : QStringLiteral("60"),
                              QStringLiteral("card-editor-panel-cond-value:") + n, 80, 110));
                }
                controls.push_back(
                    new ui::TextBox(QStringLiteral("→"), ui::TextStyle::of(13).ink(ui::Ink::n400)));
                controls.push_back(new LevelToggle(
                    QStringLiteral("card-editor-panel-cond-level:") + n, cd.level,
                    tr_.t(QStringLiteral("controlCard.panel.level.") + cd.level), [this, i](QString level) {
                        update([this, i, level] {
                            if (i < int(d_->conditions.size())) d_->conditions[std::size_t(i)].level = level;
                        });
                    }));
                controls.push_back(
                    removeButton(QStringLiteral("card-editor-panel-cond-remove:") + n, [this, i] {
                        if (i < int(d_->conditions.size())) d_->conditions.erase(d_->conditions.begin() + i);
                    }));
                auto* r = row(QString(), controls);
                r->setObjectName(QStringLiteral("card-editor-panel-cond:") + n);
                c->addWidget(r);
            }
            if (int(d_->conditions.size()) < kPanelMaxConditions)
                c->addWidget(addButton(QStringLiteral("card-editor-panel-cond-add"),
                                       tr_.t("controlCard.panel.condAdd"), [this] { cardAddCondition(*d_); }),
                             0, Qt::AlignLeft);
            if (d_->conditions.size() >= 2)
                c->addWidget(new ui::TextBox(tr_.t("controlCard.panel.condNote"),
                                             ui::TextStyle::of(12).ink(ui::Ink::n400)));
        }
        // 10. header
        c->addWidget(divider());
        auto* headerRow = new QHBoxLayout;
        headerRow->setSpacing(10);
        auto* sw =
            new ui::ClassicSwitch(d_->header, [this](bool on) { update([this, on] { d_->header = on; }); });
        sw->setObjectName(QStringLiteral("card-editor-panel-header"));
        headerRow->addWidget(sw, 0, Qt::AlignTop);
        auto* headerTexts = new QVBoxLayout;
        headerTexts->setSpacing(2);
        headerTexts->addWidget(new ui::TextBox(tr_.t("controlCard.editor.header"), ui::TextStyle::of(13)));
        headerHint_ = new ui::TextBox({}, ui::TextStyle::of(12).ink(ui::Ink::n400));
        headerHint_->setObjectName(QStringLiteral("card-editor-panel-header-hint"));
        headerTexts->addWidget(headerHint_);
        headerRow->addLayout(headerTexts, 1);
        c->addLayout(headerRow);
        // 11. the preview below the settings on a narrow window
        QWidget* previewCol = previewColumn();
        if (!wide_) {
            c->addSpacing(16);
            c->addWidget(previewCol);
        }
        // 12. done
        c->addSpacing(18);
        auto* done = new ui::AppButton(
            tr_.t("controlCard.editor.done"), [this] { layer_->close(); },
            cardButtonOptions(ui::AppButtonKind::primary, ui::AppButtonSize::medium));
        done->setObjectName(QStringLiteral("card-editor-panel-done"));
        c->addWidget(done, 0, Qt::AlignRight);
        outer_->addWidget(settingsBox, 1, Qt::AlignTop);
        if (wide_) {
            auto* aside = new CardFrame(14);
            aside->setObjectName(QStringLiteral("card-editor-panel-aside"));
            aside->setFixedWidth(300);
            auto* a = new QVBoxLayout(aside);
            a->setContentsMargins(14, 14, 14, 14);
            a->addWidget(previewCol);
            outer_->addWidget(aside, 0, Qt::AlignTop);
            aside->show();
        }
        // Shown now, not on a later turn: the modal measures its card from what the layout holds.
        settingsBox->show();
        // The settings take their own height, up to the window's; past it they scroll.
        const int room = w ? std::max(240, w->height() - 80) : 600;
        scroll->setMinimumHeight(std::min(content->sizeHint().height(), room));
        updateGeometry();
        refreshLive();
    }

    void kindRows(QVBoxLayout* c, const QStringList& keys, const CardOptions& ops) {
        const QString& k = d_->kind;
        if (k == u"number")
            c->addWidget(row(tr_.t("controlCard.editor.of"),
                             {input(d_->ofText, tr_.t("controlCard.editor.ofHint"),
                                    QStringLiteral("card-editor-panel-of"), 80, 200)}));
        if (k == u"bar")
            c->addWidget(row(tr_.t("controlCard.editor.max"),
                             {input(d_->max, tr_.t("controlCard.editor.maxHint"),
                                    QStringLiteral("card-editor-panel-max"), 80, 200)}));
        if (k == u"lamp" || k == u"switch") {
            c->addWidget(row(tr_.t("controlCard.editor.on"),
                             {input(d_->on, tr_.t("controlCard.editor.onHint"),
                                    QStringLiteral("card-editor-panel-on"), 40, 200)}));
            c->addWidget(row(tr_.t("controlCard.editor.off"),
                             {input(d_->off, tr_.t("controlCard.editor.offHint"),
                                    QStringLiteral("card-editor-panel-off"), 40, 200)}));
            CardOptions when{{QString(), tr_.t("controlCard.panel.whenAsIs")}};
            when.insert(when.end(), ops.begin(), ops.end());
            std::vector<QWidget*> controls{select(
                QStringLiteral("card-editor-panel-when-op"), d_->whenOp.value_or(QString()), when,
                [this](QString op) { d_->whenOp = op.isEmpty() ? std::nullopt : std::optional<QString>(op); },
                160)};
            if (d_->whenOp)
                controls.push_back(input(d_->whenValue,
                                         k == u"switch" ? QStringLiteral("Rainy") : QStringLiteral("online"),
                                         QStringLiteral("card-editor-panel-when-value"), 80, 140));
            c->addWidget(
                row(tr_.t(k == u"lamp" ? "controlCard.panel.when" : "controlCard.panel.whenOn"), controls));
        }
        if (k == u"switch") {
            auto* onWord = new ui::TextBox(tr_.t("controlCard.panel.sendOn"),
                                           ui::TextStyle::of(12.5).ink(ui::Ink::n400));
            auto* offWord = new ui::TextBox(tr_.t("controlCard.panel.sendOff"),
                                            ui::TextStyle::of(12.5).ink(ui::Ink::n400));
            auto* r = row(tr_.t("controlCard.panel.send"),
                          {onWord,
                           input(d_->sendOn, QStringLiteral("on"),
                                 QStringLiteral("card-editor-panel-send-on"), 80, 110),
                           offWord,
                           input(d_->sendOff, QStringLiteral("off"),
                                 QStringLiteral("card-editor-panel-send-off"), 80, 110)});
            c->addWidget(r);
            sendNote_ = new ui::TextBox(tr_.t("controlCard.panel.sendBoth"),
                                        ui::TextStyle::of(12).ink(ui::Ink::dangerInk));
            sendNote_->setObjectName(QStringLiteral("card-editor-panel-send-both"));
            sendNote_->setContentsMargins(140, 0, 0, 0);
            c->addWidget(sendNote_);
        }
        if (k == u"select") {
            c->addWidget(row(tr_.t("controlCard.panel.options"),
                             {chip(QStringLiteral("card-editor-panel-options:answer"),
                                   tr_.t("controlCard.panel.options.answer"), !d_->choicesListed,
                                   [this] { cardSetChoicesListed(*d_, false, model_->sampleData.get()); }),
                              chip(QStringLiteral("card-editor-panel-options:list"),
                                   tr_.t("controlCard.panel.options.list"), d_->choicesListed,
                                   [this] { cardSetChoicesListed(*d_, true, model_->sampleData.get()); })}));
            if (d_->choicesListed) {
                for (int i = 0; i < int(d_->choices.size()); ++i) {
                    const QString n = QString::number(i);
                    auto* r =
                        row(QString(),
                            {input(d_->choices[std::size_t(i)], i == 0 ? QStringLiteral("Everon") : QString(),
                                   QStringLiteral("card-editor-panel-choice:") + n, 80, 220),
                             removeButton(QStringLiteral("card-editor-panel-choice-remove:") + n, [this, i] {
                                 if (i < int(d_->choices.size())) d_->choices.erase(d_->choices.begin() + i);
                             })});
                    r->setObjectName(QStringLiteral("card-editor-panel-choice-row:") + n);
                    c->addWidget(r);
                }
                if (int(d_->choices.size()) < kPanelMaxChoices)
                    c->addWidget(row(QString(), {addButton(QStringLiteral("card-editor-panel-choice-add"),
                                                           tr_.t("controlCard.panel.choiceAdd"),
                                                           [this] { d_->choices.push_back(makeText()); })}));
            } else {
                const Json* sample = model_->sampleData.get();
                const QStringList lists = sample ? cardListPaths(*sample) : QStringList();
                const QString current = d_->options.value_or(QString());
                CardOptions paths;
                if (current.isEmpty()) paths.push_back({QString(), QStringLiteral("—")});
                if (!current.isEmpty() && !lists.contains(current)) paths.push_back({current, current});
                for (const QString& l : lists) paths.push_back({l, l});
                c->addWidget(row(tr_.t("controlCard.panel.optionsPath"),
                                 {select(
                                     QStringLiteral("card-editor-panel-options-path"), current, paths,
                                     [this](QString p) {
                                         d_->options = p.isEmpty() ? std::nullopt : std::optional<QString>(p);
                                     },
                                     220)}));
                const QStringList itemKeys =
                    sample && !current.isEmpty() ? cardItemKeys(*sample, current) : QStringList();
                c->addWidget(row(tr_.t("controlCard.panel.item"), {itemSelect(itemKeys)}));
            }
        }
        if (k == u"input")
            c->addWidget(row(tr_.t("controlCard.panel.placeholder"),
                             {input(d_->placeholder, tr_.t("controlCard.panel.placeholderHint"),
                                    QStringLiteral("card-editor-panel-placeholder"), 80, 280)}));
        if (k == u"time")
            c->addWidget(
                row(tr_.t("controlCard.editor.time"),
                    {select(
                        QStringLiteral("card-editor-panel-time"), d_->time.value_or(QStringLiteral("until")),
                        {{"until", tr_.t("controlCard.editor.time.until")},
                         {"since", tr_.t("controlCard.editor.time.since")}},
                        [this](QString t) { d_->time = t; }, 240)}));
        if (k == u"list") c->addWidget(row(tr_.t("controlCard.panel.item"), {itemSelect(keys)}));
    }
    QWidget* itemSelect(const QStringList& keys) {
        const QString current = d_->item.value_or(QString());
        CardOptions items{{QString(), tr_.t("controlCard.panel.itemSelf")}};
        for (const QString& k : keys) items.push_back({k, k});
        if (!current.isEmpty() && !keys.contains(current)) items.push_back({current, current});
        return select(
            QStringLiteral("card-editor-panel-item"), current, items,
            [this](QString v) { d_->item = v.isEmpty() ? std::nullopt : std::optional<QString>(v); }, 180);
    }

    void reduceRows(QVBoxLayout* c, const contracts::ControlCardReduce& r, const QStringList& keys,
                    const QStringList& numeric, const CardOptions& ops) {
        const QString& k = d_->kind;
        if (k == u"balance")
            c->addWidget(
                row(tr_.t("controlCard.panel.groupBy"),
                    {select(QStringLiteral("card-editor-panel-reduce-group"), r.groupBy.value_or(QString()),
                            cardPathOptions(r.groupBy.value_or(QString()), keys), [this](QString g) {
                                contracts::ControlCardReduce e = cardReduceInEdit(*d_);
                                e.groupBy = g.isEmpty() ? std::nullopt : std::optional<QString>(g);
                                d_->reduce = e;
                            })}));
        if (k == u"balance" || k == u"number" || k == u"bar") {
            std::vector<QWidget*> controls;
            for (const char* count : {"count", "sum", "avg"}) {
                const QString cnt = QString::fromLatin1(count);
                controls.push_back(
                    chip(QStringLiteral("card-editor-panel-reduce-count:") + cnt,
                         tr_.t(QStringLiteral("controlCard.panel.count.") + cnt), r.count == cnt,
                         [this, cnt, numeric, keys] { cardPickCount(*d_, cnt, numeric, keys); }));
            }
            if (r.count != u"count")
                controls.push_back(select(
                    QStringLiteral("card-editor-panel-reduce-of"), r.of.value_or(QString()),
                    cardPathOptions(r.of.value_or(QString()), keys),
                    [this](QString o) {
                        contracts::ControlCardReduce e = cardReduceInEdit(*d_);
                        e.of = o.isEmpty() ? std::nullopt : std::optional<QString>(o);
                        d_->reduce = e;
                    },
                    130));
            c->addWidget(row(tr_.t("controlCard.panel.count"), controls));
        }
        const QString wherePath = r.where && r.where->path ? *r.where->path : QString();
        c->addWidget(row(tr_.t("controlCard.panel.where"),
                         {select(
                              QStringLiteral("card-editor-panel-reduce-where-path"), wherePath,
                              cardPathOptions(wherePath, keys, QStringLiteral("—")),
                              [this](QString p) { cardSetWherePath(*d_, p); }, 130),
                          select(
                              QStringLiteral("card-editor-panel-reduce-where-op"),
                              r.where ? r.where->op : QStringLiteral("="), ops,
                              [this](QString o) { cardSetWhereOp(*d_, o); }, 104),
                          input(d_->whereValue, QStringLiteral("BLUFOR"),
                                QStringLiteral("card-editor-panel-reduce-where-value"), 80, 120)},
                         tr_.t("controlCard.panel.whereEmpty")));
        if (k == u"balance" || k == u"table" || k == u"list") {
            CardOptions by{{QString(), tr_.t("controlCard.panel.sort.none")}};
            const QString current = r.sort ? r.sort->by : QString();
            if (k == u"balance") {
                by.push_back({"value", tr_.t("controlCard.panel.sort.value")});
                by.push_back({"name", tr_.t("controlCard.panel.sort.name")});
            } else {
                for (const auto& o : cardPathOptions(current, keys))
                    if (!o.first.isEmpty()) by.push_back(o);
            }
            std::vector<QWidget*> controls{select(QStringLiteral("card-editor-panel-reduce-sort-by"), current,
                                                  by, [this](QString b) { cardSetSortBy(*d_, b); })};
            if (r.sort)
                controls.push_back(select(QStringLiteral("card-editor-panel-reduce-sort-dir"), r.sort->dir,
                                          {{"desc", tr_.t("controlCard.panel.sort.desc")},
                                           {"asc", tr_.t("controlCard.panel.sort.asc")}},
                                          [this](QString dir) { cardSetSortDir(*d_, dir); }));
            c->addWidget(row(tr_.t("controlCard.panel.sort"), controls));
            auto* first = input(d_->first,
                                k == u"balance" ? QStringLiteral("6")
                                : k == u"table" ? QStringLiteral("5")
                                                : QStringLiteral("10"),
                                QStringLiteral("card-editor-panel-reduce-first"), 2, 64);
            c->addWidget(row(tr_.t("controlCard.panel.first"), {first},
                             tr_.t(QStringLiteral("controlCard.panel.first.") + k)));
        }
    }

    ui::Layer* layer_;
    QPointer<QWidget> owner_;
    state::ProviderContainer* container_;
    CardEditorModel* model_;
    FieldDraft* d_;
    i18n::Translator tr_;
    std::function<void()> previousOnChange_;
    QPointer<QWidget> window_;
    bool rebuildPending_ = false;
    bool wide_ = false;
    QHBoxLayout* outer_;
    ui::TextBox* headTitle_ = nullptr;
    ui::TextBox* headerHint_ = nullptr;
    ui::TextBox* sendNote_ = nullptr;
    ControlCardView* preview_ = nullptr;
    CardFrame* phraseBox_ = nullptr;
    ui::TextBox* phrase_ = nullptr;
};

}  // namespace

QCoro::Task<> showCardFieldPanel(QWidget* context, state::ProviderContainer* container,
                                 CardEditorModel* model, FieldDraft* draft) {
    ui::ModalOptions options;
    options.closeButton = false;
    options.contentPadding = QMargins(0, 0, 0, 0);
    QWidget* window = context ? context->window() : nullptr;
    options.width = panelWidth(window && window->width() >= 1000);
    FieldPanel* panel = nullptr;
    ui::Layer* layer = ui::openAppModal(
        context,
        [&panel, context, container, model, draft](ui::Layer& l) -> QWidget* {
            panel = new FieldPanel(l, context, container, model, draft);
            return panel;
        },
        options);
    if (panel) panel->watchWindow(window);
    auto closed = layer->result<bool>();
    co_await std::move(closed);
}

}  // namespace talemo::control
