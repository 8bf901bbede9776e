// The card editor screen.
#include "features/control/cards/editor/card_editor_view.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "core/i18n/i18n_providers.h"
#include "core/state/leave_guards.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/control/cards/editor/card_button_editor.h"
#include "features/control/cards/editor/card_field_panel.h"
#include "features/control/cards/editor/card_parse_dialog.h"
#include "features/control/cards/editor/editor_parts.h"
#include "features/control/cards/view/control_card_view.h"
#include "features/control/control_scenarios/control_confirm.h"
#include "features/control/scenario/scenario_words.h"
#include "features/servers/servers_controller.h"
#include "shared/card_format/card_format.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/keyed.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/kit/wrap_layout.h"
#include "shared/widgets/reorderable_list.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::control {

namespace {

using contracts::ChannelPayload;

// ---- the answer tree: painted rows in a virtual list

class TreeItem final : public ui::ListItem {
public:
    explicit TreeItem(CardTreeRow row) : row_(std::move(row)) {}
    int layout(int) override { return 26; }
    void paint(QPainter& p, const QRect& r, const ui::ItemState& state, const ui::Tokens& t) override {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        if (row_.used) {
            p.setPen(Qt::NoPen);
            p.setBrush(ui::tint(t.accent, 0.10));
            p.drawRoundedRect(QRectF(r).adjusted(1, 1, -1, -1), 6, 6);
        } else if (state.hovered && row_.picks) {
            p.setPen(Qt::NoPen);
            p.setBrush(ui::tint(t.text, 0.05));
            p.drawRoundedRect(QRectF(r).adjusted(1, 1, -1, -1), 6, 6);
        }
        qreal x = r.left() + row_.depth * 18 + 6;
        if (row_.open) {
            ui::paintAppIcon(p, QRectF(x, r.top() + 5, 16, 16),
                             *row_.open ? ui::AppIconName::caretDown : ui::AppIconName::caretRight, 11,
                             t.step(400));
        }
        x += 16 + 4;
        const QFont font = ui::fontFor(monoStyle(13));
        p.setFont(font);
        const QFontMetricsF m(font);
        const qreal mid = r.top() + (26 - m.height()) / 2 + m.ascent();
        p.setPen(t.step(300));
        p.drawText(QPointF(x, mid), row_.label);
        x += m.horizontalAdvance(row_.label);
        p.setPen(t.step(500));
        p.drawText(QPointF(x, mid), QStringLiteral(" : "));
        x += m.horizontalAdvance(QStringLiteral(" : "));
        QColor ink = t.step(400);
        if (row_.tone == u"text") ink = t.accent200;
        if (row_.tone == u"flag") ink = t.afk;
        if (row_.tone == u"number") ink = t.online;
        p.setPen(ink);
        p.drawText(QPointF(x, mid),
                   m.elidedText(value_, Qt::ElideRight, std::max<qreal>(0, r.right() - 6 - x)));
        p.restore();
    }
    ui::ItemHit hitTest(QPoint) const override {
        ui::ItemHit hit;
        hit.cursor = row_.picks || row_.toggles ? Qt::PointingHandCursor : Qt::ArrowCursor;
        return hit;
    }
    QString accessibleName() const override { return row_.label + QStringLiteral(" : ") + value_; }
    std::vector<Part> parts() const override {
        return {Part{QStringLiteral("card-editor-tree-value:") + row_.path, QRect(0, 0, 10, 26), value_}};
    }
    void setValueText(QString v) { value_ = std::move(v); }
    const CardTreeRow& row() const { return row_; }
    // Where the caret sits: a press there toggles, never picks.
    bool onCaret(int x) const {
        const int left = row_.depth * 18 + 6;
        return row_.open && x >= left && x < left + 16;
    }

private:
    CardTreeRow row_;
    QString value_;
};

QString treeKey(const CardTreeRow& row, std::size_t i) {
    if (row.more) return QStringLiteral("card-editor-tree-more:") + QString::number(i);
    return QStringLiteral("card-editor-tree:") + row.path;
}

class TreeSource final : public ui::VirtualListSource {
public:
    std::vector<CardTreeRow> rows;
    std::vector<QString> keys;
    std::unordered_map<QString, std::size_t> index;
    i18n::Translator tr;
    void set(std::vector<CardTreeRow> next) {
        rows = std::move(next);
        keys.clear();
        index.clear();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            keys.push_back(treeKey(rows[i], i));
            index.emplace(keys.back(), i);
        }
    }
    std::size_t count() const override { return rows.size(); }
    QString keyAt(std::size_t i) const override { return keys[i]; }
    std::optional<std::size_t> indexOf(const QString& key) const override {
        const auto it = index.find(key);
        if (it == index.end()) return std::nullopt;
        return it->second;
    }
    std::unique_ptr<ui::ListItem> makeItem(const QString& key) override {
        const auto i = indexOf(key);
        if (!i) return nullptr;
        auto item = std::make_unique<TreeItem>(rows[*i]);
        item->setValueText(rows[*i].more ? tr.t("controlCard.editor.more", {{"n", rows[*i].value}})
                                         : rows[*i].value);
        return item;
    }
    int estimatedHeightAt(std::size_t) const override { return 26; }
};

// ---- one field row

class FieldRow : public QWidget {
public:
    FieldRow(CardEditorModel& model, FieldDraft* draft) : model_(model), draft_(draft) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(6, 6, 6, 6);
        column->setSpacing(6);
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        auto* handle = new ui::AppIcon(ui::AppIconName::dotsSixVertical, 14);
        handle->setFixedSize(14, 36);
        handle->setInk(ui::Ink::n500);
        handle->setCursor(Qt::OpenHandCursor);
        line->addWidget(handle);
        label_ = new CardInput(QString(), draft->label, QString(), 40);
        line->addWidget(label_, 3);
        path_ = new CardInput(QString(), draft->path, QStringLiteral("data.players"), 200, true);
        line->addWidget(path_, 4);
        pathless_ = new ui::TextBox({}, ui::TextStyle::of(13).lines(1).ink(ui::Ink::n400));
        pathless_->setFixedHeight(36);
        line->addWidget(pathless_, 4);
        kind_ = new SelectSlot(QString(), 112);
        line->addWidget(kind_);
        widths_ = new QWidget;
        widths_->setFixedHeight(32);
        auto* segs = new QHBoxLayout(widths_);
        segs->setContentsMargins(0, 0, 0, 0);
        segs->setSpacing(0);
        for (const char* w : {"third", "half", "full"}) {
            auto* seg = new ui::ChromeButton;
            seg->setFixedSize(34, 32);
            seg->setRadius(8);
            auto* text = new ui::TextBox({}, ui::TextStyle::of(12).lines(1).aligned(Qt::AlignHCenter));
            text->setAttribute(Qt::WA_TransparentForMouseEvents);
            seg->contentLayout()->addWidget(text, 0, Qt::AlignCenter);
            const QString width = QString::fromLatin1(w);
            seg->setOnTap([this, width] {
                draft_->width = width;
                model_.edited();
            });
            segs->addWidget(seg);
            segments_.push_back({seg, text, width});
        }
        line->addWidget(widths_);
        gear_ = new ui::ChromeButton;
        gear_->setFixedSize(30, 30);
        gear_->setRadius(6);
        gearIcon_ = new ui::AppIcon(ui::AppIconName::slidersHorizontal, 15);
        gearIcon_->setFixedSize(15, 15);
        gearIcon_->setAttribute(Qt::WA_TransparentForMouseEvents);
        gear_->contentLayout()->addWidget(gearIcon_, 0, Qt::AlignCenter);
        gear_->setOnTap([this] {
            if (onGear) onGear(draft_);
        });
        line->addWidget(gear_);
        remove_ = new ui::ChromeButton;
        remove_->setFixedSize(30, 30);
        remove_->setRadius(6);
        auto* x = new ui::AppIcon(ui::AppIconName::x, 14);
        x->setFixedSize(14, 14);
        x->setInk(ui::Ink::n400);
        x->setAttribute(Qt::WA_TransparentForMouseEvents);
        remove_->contentLayout()->addWidget(x, 0, Qt::AlignCenter);
        remove_->setOnTap([this] { model_.removeField(draft_); });
        line->addWidget(remove_);
        column->addLayout(line);
        noButton_ = new QWidget;
        {
            auto* r = new QHBoxLayout(noButton_);
            r->setContentsMargins(22, 0, 0, 0);
            r->setSpacing(6);
            auto* icon = new ui::AppIcon(ui::AppIconName::handTap, 13);
            icon->setFixedSize(13, 13);
            r->addWidget(icon);
            noButtonText_ = new ui::TextBox({}, ui::TextStyle::of(12.5).lines(1));
            r->addWidget(noButtonText_, 1);
            addButton_ = smallText(QString(), {}, std::nullopt, nullptr);
            r->addWidget(addButton_);
        }
        column->addWidget(noButton_);
        error_ = new ui::TextBox({}, ui::TextStyle::of(12.5).ink(ui::Ink::dangerInk));
        error_->setContentsMargins(22, 0, 0, 0);
        column->addWidget(error_);
        phrase_ = new ui::TextBox({}, ui::TextStyle::of(12.5).ink(ui::Ink::n400));
        phrase_->setContentsMargins(22, 0, 0, 0);
        column->addWidget(phrase_);
        strip_ = new QWidget;
        {
            auto* s = new QVBoxLayout(strip_);
            s->setContentsMargins(12, 10, 12, 10);
            s->setSpacing(6);
            stripTitle_ = new ui::TextBox({}, ui::TextStyle::of(13, 500).ink(ui::Ink::text));
            s->addWidget(stripTitle_);
            stripBody_ = new ui::TextBox({}, ui::TextStyle::of(12.5).ink(ui::Ink::n200));
            s->addWidget(stripBody_);
            auto* buttons = new QHBoxLayout;
            buttons->setSpacing(8);
            show_ = new ui::AppButton(
                {},
                [this] {
                    draft_->reveal = true;
                    model_.edited();
                },
                cardButtonOptions(ui::AppButtonKind::outline, ui::AppButtonSize::small));
            drop_ = new ui::AppButton(
                {}, [this] { model_.removeField(draft_); },
                cardButtonOptions(ui::AppButtonKind::primary, ui::AppButtonSize::small));
            buttons->addWidget(show_);
            buttons->addWidget(drop_);
            buttons->addStretch(1);
            s->addLayout(buttons);
            stripNote_ = new ui::TextBox({}, ui::TextStyle::of(12).ink(ui::Ink::n400));
            s->addWidget(stripNote_);
            strip_->installEventFilter(this);
        }
        column->addWidget(strip_);
        label_->input->onChanged = [this] { model_.edited(true); };
        path_->input->onChanged = [this] { model_.edited(true); };
    }

    FieldDraft* draft() const { return draft_; }
    // Opens the field panel on the row's draft; adds a button bound to the row's element.
    std::function<void(FieldDraft*)> onGear;
    std::function<void(FieldDraft*)> onAddButton;

    void update(const i18n::Translator& tr, int index) {
        FieldDraft& d = *draft_;
        const QString i = QString::number(index);
        setObjectName(QStringLiteral("card-editor-field:") + i + u':' + d.id);
        label_->setObjectName(QStringLiteral("card-editor-field-label:") + i);
        label_->input->setObjectName(QStringLiteral("card-editor-field-label:") + i +
                                     QStringLiteral(":input"));
        label_->input->setPlaceholderText(tr.t("controlCard.editor.label"));
        const bool input = d.kind == u"input";
        path_->setVisible(!input);
        pathless_->setVisible(input);
        (input ? static_cast<QWidget*>(pathless_) : path_)
            ->setObjectName(QStringLiteral("card-editor-field-path:") + i);
        (input ? static_cast<QWidget*>(path_) : pathless_)->setObjectName(QString());
        pathless_->setText(tr.t("controlCard.editor.pathless"));
        std::vector<ui::AppSelectOption> kinds;
        for (const QString& k : cardFieldKinds())
            kinds.push_back({k, tr.t(QStringLiteral("controlCard.editor.kind.") + k)});
        kind_->setObjectName(QStringLiteral("card-editor-field-kind:") + i + QStringLiteral(":slot"));
        kind_->set(d.kind, kinds, [this](QVariant v) {
            if (!v.isValid() || v.toString() == draft_->kind) return;
            model_.setKind(*draft_, v.toString());
            model_.edited(true);
        });
        if (kind_->select()) kind_->select()->setObjectName(QStringLiteral("card-editor-field-kind:") + i);
        for (auto& s : segments_) {
            s.button->setObjectName(QStringLiteral("card-editor-field-width:") + i + u':' + s.width);
            s.text->setText(tr.t(QStringLiteral("controlCard.editor.width.") + s.width));
            const bool on = d.width == s.width;
            s.text->setStyle(ui::TextStyle::of(12, on ? 600 : 400)
                                 .lines(1)
                                 .aligned(Qt::AlignHCenter)
                                 .ink(on ? ui::Ink::text : ui::Ink::n400));
            s.button->setBackgroundOf([on](const ui::Tokens& t) -> std::optional<QColor> {
                return on ? std::optional<QColor>(ui::tint(t.accent, 0.18)) : std::nullopt;
            });
        }
        gear_->setObjectName(QStringLiteral("card-editor-field-gear:") + i);
        gear_->setTooltip(tr.t("controlCard.editor.gear"));
        // The gear shows in the accent tone once the field uses a setting of the panel.
        gearIcon_->setInk(d.usesPanel() ? ui::Ink::accent : ui::Ink::n400);
        remove_->setObjectName(QStringLiteral("card-editor-field-remove:") + i);
        remove_->setTooltip(tr.t("controlCard.editor.remove"));
        const bool needs = model_.needsButton(d);
        noButton_->setVisible(needs);
        noButton_->setObjectName(needs ? QStringLiteral("card-editor-element-nobutton:") + i : QString());
        noButtonText_->setText(tr.t("controlCard.editor.elementNoButton"));
        addButton_->setObjectName(QStringLiteral("card-editor-element-add:") + i);
        addButton_->setLabel(tr.t("controlCard.editor.buttons.add"));
        const bool room = model_.buttons.size() < std::size_t(kCardMaxButtons);
        addButton_->setOnTap(room ? std::function<void()>([this] {
            if (onAddButton) onAddButton(draft_);
        })
                                  : std::function<void()>());
        addButton_->setTooltip(
            room ? QString() : tr.t("controlCard.editor.buttons.full", {{"n", qint64(kCardMaxButtons)}}));
        const bool invalid = model_.pathInvalid(d);
        const bool missing = !invalid && model_.pathMissing(d);
        const QString err = invalid   ? tr.t("controlCard.editor.pathInvalid")
                            : missing ? tr.t("controlCard.editor.pathMissing")
                                      : QString();
        error_->setVisible(!err.isEmpty());
        error_->setText(err);
        error_->setObjectName(err.isEmpty() ? QString() : QStringLiteral("card-editor-field-error:") + i);
        hasError_ = !err.isEmpty();
        const contracts::ControlCardField field = d.toField();
        const std::optional<QString> phrase =
            err.isEmpty() ? card_format::cardPhrase(field, tr) : std::nullopt;
        phrase_->setVisible(phrase.has_value());
        phrase_->setText(phrase.value_or(QString()));
        phrase_->setObjectName(phrase ? QStringLiteral("card-editor-phrase:") + i : QString());
        const std::optional<CardEditorModel::Privacy> privacy = model_.privacyOf(d);
        strip_->setVisible(privacy.has_value());
        strip_->setObjectName(privacy ? QStringLiteral("card-editor-reveal:") + i : QString());
        if (privacy) {
            const ChannelPayload* channel = model_.chosenChannel();
            const QString channelName = channel ? channel->name : QString();
            QStringList who = privacy->seers.roles;
            if (privacy->seers.members) who << tr.t("controlCard.privacy.members");
            stripTitle_->setText(
                privacy->seers.everybody
                    ? tr.t("controlCard.privacy.all", {{"channel", channelName}})
                    : tr.t("controlCard.privacy.roles",
                           {{"roles", who.join(QStringLiteral(", "))}, {"channel", channelName}}));
            stripBody_->setText(
                tr.t("controlCard.privacy.body",
                     {{"label", field.label}, {"path", privacy->path}, {"value", privacy->text}}));
            show_->setLabel(tr.t("controlCard.privacy.show"));
            show_->setObjectName(QStringLiteral("card-editor-reveal-show:") + i);
            drop_->setLabel(tr.t("controlCard.privacy.drop"));
            drop_->setObjectName(QStringLiteral("card-editor-reveal-drop:") + i);
            stripNote_->setText(tr.t("controlCard.privacy.note"));
        }
        label_->setBorder(std::nullopt);
        QWidget::update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!hasError_) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ui::tint(ui::tokensOf(this).danger, 0.7), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == strip_ && event->type() == QEvent::Paint) {
            QPainter p(strip_);
            p.setRenderHint(QPainter::Antialiasing);
            const ui::Tokens& t = ui::tokensOf(this);
            p.setPen(QPen(ui::tint(t.afk, 0.5), 1));
            p.setBrush(ui::tint(t.afk, 0.10));
            p.drawRoundedRect(QRectF(strip_->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
            ui::paintAppIcon(p, QRectF(strip_->width() - 26, 10, 14, 14), ui::AppIconName::eye, 14, t.afk);
            return false;
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    struct Segment {
        ui::ChromeButton* button;
        ui::TextBox* text;
        QString width;
    };
    CardEditorModel& model_;
    FieldDraft* draft_;
    CardInput* label_;
    CardInput* path_;
    ui::TextBox* pathless_;
    SelectSlot* kind_;
    QWidget* widths_;
    std::vector<Segment> segments_;
    ui::ChromeButton* gear_;
    ui::AppIcon* gearIcon_;
    ui::ChromeButton* remove_;
    QWidget* noButton_;
    ui::TextBox* noButtonText_;
    ui::AppButton* addButton_;
    ui::TextBox* error_;
    ui::TextBox* phrase_;
    QWidget* strip_;
    ui::TextBox* stripTitle_;
    ui::TextBox* stripBody_;
    ui::TextBox* stripNote_;
    ui::AppButton* show_;
    ui::AppButton* drop_;
    bool hasError_ = false;
};

}  // namespace

// ---- the body: head and the four sections

class CardEditorBody : public QWidget {
public:
    CardEditorBody(ControlCardEditor* editor, CardEditorModel& model, state::ProviderContainer& container)
        : editor_(editor), model_(model), container_(container) {
        setObjectName(QStringLiteral("card-editor"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(18);
        buildHead(column);
        auto* body = new QHBoxLayout;
        body->setSpacing(16);
        auto* left = new QVBoxLayout;
        left->setSpacing(16);
        auto* right = new QVBoxLayout;
        right->setSpacing(16);
        body->addLayout(left, 5);
        body->addLayout(right, 7);
        column->addLayout(body);
        column->addStretch(1);
        buildSource(left);
        buildSample(left);
        left->addStretch(1);
        buildFields(right);
        buildButtons(right);
        buildPreview(right);
        right->addStretch(1);
    }

    void update(const i18n::Translator& tr) {
        updateHead(tr);
        updateSource(tr);
        updateSample(tr);
        updateFields(tr);
        updateButtons(tr);
        updatePreview(tr);
    }

private:
    // ---- head
    void buildHead(QVBoxLayout* column) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        back_ = smallText(QStringLiteral("card-editor-back"), {}, std::nullopt,
                          [this] { editor_->requestClose(); });
        texts->addWidget(back_, 0, Qt::AlignLeft);
        title_ = new ui::TextBox({}, ui::TextStyle::of(26, 600).lines(1).ink(ui::Ink::text));
        title_->setObjectName(QStringLiteral("card-editor-title"));
        texts->addWidget(title_);
        subtitle_ = new ui::TextBox({}, ui::TextStyle::of(13.5).lines(1).ink(ui::Ink::n400));
        subtitle_->setObjectName(QStringLiteral("card-editor-subtitle"));
        texts->addWidget(subtitle_);
        row->addLayout(texts, 1);
        liveNote_ = new ui::TextBox({}, ui::TextStyle::of(12).lines(1).ink(ui::Ink::n400));
        row->addWidget(liveNote_, 0, Qt::AlignBottom);
        cancel_ = new ui::AppButton(
            {}, [this] { editor_->requestClose(); },
            cardButtonOptions(ui::AppButtonKind::outline, ui::AppButtonSize::medium));
        cancel_->setObjectName(QStringLiteral("card-editor-cancel"));
        row->addWidget(cancel_, 0, Qt::AlignBottom);
        save_ = new ui::AppButton({}, nullptr,
                                  cardButtonOptions(ui::AppButtonKind::primary, ui::AppButtonSize::medium));
        save_->setObjectName(QStringLiteral("card-editor-save"));
        row->addWidget(save_, 0, Qt::AlignBottom);
        column->addLayout(row);
    }
    QString intervalWords(const i18n::Translator& tr) const {
        if (model_.sourceKind == u"scenario") {
            const auto* s = model_.scenario();
            const QString words = s && s->schedule ? scheduleWords(tr, s->schedule->json()) : QString();
            return words.isEmpty() ? tr.t("controlCard.source.byEvent") : words;
        }
        return tr.t(QStringLiteral("controlCard.editor.interval.%1").arg(model_.intervalS));
    }
    void updateHead(const i18n::Translator& tr) {
        back_->setLabel(tr.t("control.settings.cards") + QStringLiteral(" →"));
        const QString name = model_.name->text().trimmed();
        title_->setText(name.isEmpty() ? tr.t("controlCard.editor.newTitle") : name);
        const ChannelPayload* channel = model_.chosenChannel();
        subtitle_->setText(tr.t("controlCard.editor.subtitle",
                                {{"control", model_.controlName()},
                                 {"channel", channel ? u'#' + channel->name : QStringLiteral("—")},
                                 {"interval", intervalWords(tr)}}));
        liveNote_->setText(tr.t("controlCard.editor.liveNote"));
        cancel_->setLabel(tr.t("controlCard.editor.cancel"));
        save_->setLabel(tr.t("controlCard.editor.save"));
        if (model_.canSave())
            save_->setOnTap([this] { model_.save(); });
        else
            save_->setOnTap(nullptr);
    }

    // ---- source
    void buildSource(QVBoxLayout* column) {
        source_ = new EditorBox(QStringLiteral("card-editor-source-box"), {});
        column->addWidget(source_);
        QVBoxLayout* b = source_->body();
        name_ = new CardInput(QStringLiteral("card-editor-name"), model_.name, {}, 60);
        name_->input->onChanged = [this] { model_.edited(); };
        b->addWidget(name_);
        auto* kinds = new QHBoxLayout;
        kinds->setSpacing(6);
        for (const char* k : {"command", "scenario"}) {
            const QString kind = QString::fromLatin1(k);
            auto* chip = new IntervalChip(QStringLiteral("card-editor-source:") + kind, {},
                                          [this, kind] { model_.setSourceKind(kind); });
            kinds->addWidget(chip);
            kindChips_.push_back(chip);
        }
        kinds->addStretch(1);
        b->addLayout(kinds);
        commandRow_ = new QWidget;
        {
            auto* r = new QHBoxLayout(commandRow_);
            r->setContentsMargins(0, 0, 0, 0);
            r->setSpacing(8);
            connection_ = new SelectSlot(QStringLiteral("card-editor-connection"), 120);
            r->addWidget(connection_);
            command_ = new CardInput(QStringLiteral("card-editor-command"), model_.command, {}, 500, true);
            command_->input->onChanged = [this] { model_.edited(); };
            command_->input->onSubmitted = [this] { model_.fetch(); };
            r->addWidget(command_, 1);
        }
        b->addWidget(commandRow_);
        scenario_ = new SelectSlot(QStringLiteral("card-editor-scenario"), 0);
        b->addWidget(scenario_);
        scenarioHint_ = new ui::TextBox({}, ui::TextStyle::of(12.5));
        scenarioHint_->setObjectName(QStringLiteral("card-editor-scenario-hint"));
        b->addWidget(scenarioHint_);
        auto* fetchRow = new QHBoxLayout;
        fetchRow->setSpacing(10);
        // A command is sampled, a scenario is run: each has its button.
        fetch_ = new ui::AppButton({}, nullptr,
                                   cardButtonOptions(ui::AppButtonKind::outline, ui::AppButtonSize::medium,
                                                     ui::AppIconName::arrowClockwise));
        fetch_->setObjectName(QStringLiteral("card-editor-sample"));
        fetchRow->addWidget(fetch_);
        run_ = new ui::AppButton(
            {}, nullptr,
            cardButtonOptions(ui::AppButtonKind::outline, ui::AppButtonSize::medium, ui::AppIconName::play));
        run_->setObjectName(QStringLiteral("card-editor-scenario-run"));
        fetchRow->addWidget(run_);
        lastSample_ = new ui::TextBox({}, ui::TextStyle::of(12).lines(2).ink(ui::Ink::n400));
        lastSample_->setObjectName(QStringLiteral("card-editor-last-sample"));
        fetchRow->addWidget(lastSample_, 1);
        b->addLayout(fetchRow);
    }
    void updateSource(const i18n::Translator& tr) {
        source_->setTitle(tr.t("controlCard.editor.source"));
        name_->input->setPlaceholderText(tr.t("controlCard.editor.namePlaceholder"));
        const bool scenario = model_.sourceKind == u"scenario";
        for (IntervalChip* chip : kindChips_) {
            const QString kind = chip->objectName().section(u':', 1);
            chip->setLabel(tr.t(QStringLiteral("controlCard.source.") + kind));
            chip->setSelected(model_.sourceKind == kind);
        }
        commandRow_->setVisible(!scenario);
        scenario_->setVisible(scenario);
        const QStringList offered = model_.connections();
        connection_->setVisible(!offered.isEmpty());
        if (!offered.isEmpty()) {
            std::vector<ui::AppSelectOption> options;
            for (const QString& k : offered)
                options.push_back({k, tr.t(QStringLiteral("controlCard.connection.") + k)});
            connection_->set(offered.contains(model_.connection) ? model_.connection : offered.front(),
                             options, [this](QVariant v) {
                                 if (!v.isValid()) return;
                                 model_.connection = v.toString();
                                 model_.edited();
                             });
        }
        command_->input->setPlaceholderText(model_.connection == u"http" ? QStringLiteral("GET /status")
                                                                         : QStringLiteral("#tl players"));
        const auto* chosen = model_.scenario();
        if (scenario) {
            std::vector<ui::AppSelectOption> options;
            if (!chosen) options.push_back({QVariant(), tr.t("controlCard.source.pick")});
            for (const auto& s : model_.scenarios) {
                QStringList parts{s.name};
                if (!s.enabled) parts << tr.t("controlCard.source.off");
                if (!CardEditorModel::manual(s)) parts << tr.t("controlCard.source.event");
                if (!model_.reaches(s)) parts << tr.t("controlCard.source.noUpdate");
                options.push_back({s.id, parts.join(QStringLiteral(" · "))});
            }
            scenario_->set(chosen ? QVariant(chosen->id) : QVariant(), options, [this](QVariant v) {
                model_.pickScenario(v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt);
            });
        }
        QString hint;
        if (scenario) {
            if (!chosen)
                hint = model_.scenarios.empty() ? tr.t("controlCard.source.noScenarios") : QString();
            else if (model_.reaches(*chosen))
                hint = CardEditorModel::manual(*chosen) ? QString() : tr.t("controlCard.source.eventHint");
            else
                hint = tr.t("controlCard.source.noUpdateHint", {{"name", chosen->name}});
        }
        scenarioHint_->setVisible(!hint.isEmpty());
        scenarioHint_->setText(hint);
        scenarioHint_->setStyle(ui::TextStyle::of(12.5).ink(ui::tokensOf(this).afk));
        fetch_->setVisible(!scenario);
        run_->setVisible(scenario);
        fetch_->setLabel(tr.t("controlCard.editor.fetch"));
        run_->setLabel(tr.t("controlCard.source.run"));
        const bool enabled =
            !model_.fetching && (scenario ? chosen && chosen->enabled && CardEditorModel::manual(*chosen)
                                          : !model_.command->text().trimmed().isEmpty());
        ui::AppButton* shown = scenario ? run_ : fetch_;
        if (enabled)
            shown->setOnTap([this] { model_.fetch(); });
        else
            shown->setOnTap(nullptr);
        lastSample_->setVisible(model_.sample.has_value());
        if (model_.sample)
            lastSample_->setText(
                tr.t(scenario ? "controlCard.source.lastUpdate" : "controlCard.editor.lastSample",
                     {{"time", cardClockOf(model_.sample->at)},
                      {"size", cardSizeText(tr, model_.sample->bytes)},
                      {"kind", model_.sample->json ? QStringLiteral("JSON")
                                                   : tr.t("controlCard.editor.notJsonShort")}}));
    }

    // ---- sample
    void buildSample(QVBoxLayout* column) {
        sampleBox_ = new EditorBox(QStringLiteral("card-editor-sample-box"), {});
        column->addWidget(sampleBox_);
        QVBoxLayout* b = sampleBox_->body();
        sampleEmpty_ = new ui::TextBox({}, ui::TextStyle::of(13).ink(ui::Ink::n400));
        sampleEmpty_->setObjectName(QStringLiteral("card-editor-sample-empty"));
        b->addWidget(sampleEmpty_);
        parsed_ = new ui::TextBox({}, ui::TextStyle::of(12.5).ink(ui::Ink::n300));
        parsed_->setObjectName(QStringLiteral("card-editor-parsed"));
        b->addWidget(parsed_);
        problem_ = new ui::TextBox({}, ui::TextStyle::of(13));
        problem_->setObjectName(QStringLiteral("card-editor-not-json"));
        b->addWidget(problem_);
        parseButton_ = new ui::AppButton(
            {}, [this] { openParseDialog(); },
            cardButtonOptions(ui::AppButtonKind::outline, ui::AppButtonSize::small));
        parseButton_->setObjectName(QStringLiteral("card-editor-parse"));
        b->addWidget(parseButton_, 0, Qt::AlignLeft);
        raw_ = new ui::TextBox({}, monoStyle(12.5).ink(ui::Ink::n300));
        raw_->setObjectName(QStringLiteral("card-editor-raw"));
        raw_->setMaximumHeight(260);
        b->addWidget(raw_);
        tree_ = new ui::VirtualList;
        tree_->setObjectName(QStringLiteral("card-editor-tree"));
        tree_->setFrameShape(QFrame::NoFrame);
        treeSource_ = std::make_unique<TreeSource>();
        tree_->setSource(treeSource_.get());
        // The section box's fill under the rows.
        tree_->setGround([](const ui::Tokens& t) { return ui::over(t.surface, t.bg, 0.5); });
        tree_->onActivated = [this](const QString& key) { activate(key); };
        tree_->viewport()->installEventFilter(this);
        b->addWidget(tree_);
    }
    // The parse dialog on the current sample; its rule (or none) takes the sample again.
    void openParseDialog() {
        if (!model_.sample) return;
        const i18n::Translator tr = container_.read(i18n::translatorProvider);
        const QString source = tr.t(QStringLiteral("controlCard.connection.") + model_.connection) +
                               QStringLiteral(" · ") + model_.command->text().trimmed();
        QPointer<CardEditorBody> self(this);
        auto run = [](QPointer<CardEditorBody> self,
                      QCoro::Task<std::optional<CardParseResult>> shown) -> QCoro::Task<> {
            const std::optional<CardParseResult> result = co_await std::move(shown);
            if (!self || !result) co_return;
            self->model_.setParse(result->rule);
        };
        state::spawnFor(this)(run(self, showCardParseDialog(this, tr, model_.sample->text, model_.parse,
                                                            source, model_.sample->json)),
                              QStringLiteral("card parse dialog"));
    }
    void activate(const QString& key) {
        const auto i = treeSource_->indexOf(key);
        if (!i) return;
        const CardTreeRow row = treeSource_->rows[*i];
        if (row.picks)
            model_.pick(row);
        else if (row.toggles)
            model_.toggle(row.path);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == tree_->viewport() && event->type() == QEvent::MouseButtonPress) {
            auto* me = static_cast<QMouseEvent*>(event);
            const std::optional<QString> key = tree_->keyAt(me->position().toPoint());
            if (key)
                if (auto* item = dynamic_cast<TreeItem*>(tree_->visibleItem(*key));
                    item && item->onCaret(me->position().toPoint().x() - tree_->itemRect(*key).left())) {
                    const QString path = item->row().path;
                    model_.toggle(path);
                    return true;
                }
        }
        return QWidget::eventFilter(watched, event);
    }
    void updateSample(const i18n::Translator& tr) {
        sampleBox_->setTitle(tr.t("controlCard.editor.sampleTitle"));
        const bool has = model_.sample.has_value();
        const std::optional<QString>& problem = model_.sampleProblem;
        sampleBox_->setNote(has && !problem ? tr.t("controlCard.editor.sampleHint") : QString());
        sampleEmpty_->setVisible(!has);
        sampleEmpty_->setText(tr.t("controlCard.editor.sampleEmpty"));
        const bool parsedShown = has && !problem && model_.parse;
        parsed_->setVisible(parsedShown);
        if (parsedShown) {
            QStringList names;
            for (const auto& n : model_.parse->names) names << n.name;
            parsed_->setText(
                tr.t("controlCard.editor.parsed", {{"names", names.join(QStringLiteral(", "))}}));
        }
        problem_->setVisible(has && problem);
        raw_->setVisible(has && problem);
        // A rule is written for a text answer, or mended when it no longer takes the answer.
        const bool parseShown = has && (problem ? *problem != u"empty" : model_.parse.has_value());
        parseButton_->setVisible(parseShown);
        parseButton_->setLabel(model_.parse ? tr.t("controlCard.parse.edit")
                                            : tr.t("controlCard.parse.open"));
        if (has && problem) {
            const QString key = *problem == u"empty"     ? QStringLiteral("controlCard.editor.emptyAnswer")
                                : *problem == u"pattern" ? QStringLiteral("controlCard.editor.patternMiss")
                                : *problem == u"risky"   ? QStringLiteral("controlCard.editor.patternRisky")
                                                         : QStringLiteral("controlCard.editor.notJson");
            problem_->setText(tr.t(key));
            problem_->setStyle(ui::TextStyle::of(13).ink(ui::tokensOf(this).afk));
            // Game-server text, shown plain and cut.
            const QString text = model_.sample->text;
            raw_->setText(text.size() > 2000 ? text.left(2000) + QStringLiteral("…") : text);
        }
        const bool treeShown = has && !problem;
        std::vector<CardTreeRow> rows = treeShown ? model_.treeRows() : std::vector<CardTreeRow>();
        tree_->setVisible(treeShown && !rows.empty());
        const int height = static_cast<int>(std::min<std::size_t>(rows.size(), 16)) * 26 + 2;
        treeSource_->tr = tr;
        if (rows.size() != treeSource_->rows.size() || !sameRows(rows)) {
            treeSource_->set(std::move(rows));
            tree_->reload();
        }
        tree_->setFixedHeight(height);
    }
    bool sameRows(const std::vector<CardTreeRow>& rows) const {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const CardTreeRow& a = rows[i];
            const CardTreeRow& b = treeSource_->rows[i];
            if (a.path != b.path || a.value != b.value || a.open != b.open || a.used != b.used ||
                a.picks != b.picks || a.label != b.label)
                return false;
        }
        return true;
    }

    // ---- fields
    void buildFields(QVBoxLayout* column) {
        fieldsBox_ = new EditorBox(QStringLiteral("card-editor-fields-box"), {});
        column->addWidget(fieldsBox_);
        QVBoxLayout* b = fieldsBox_->body();
        captions_ = new QWidget;
        {
            auto* r = new QHBoxLayout(captions_);
            r->setContentsMargins(28, 0, 6, 0);
            r->setSpacing(8);
            for (int i = 0; i < 4; ++i) {
                auto* c = new ui::TextBox({}, ui::TextStyle::of(11, 600).lines(1).caps().ink(ui::Ink::n400));
                captionTexts_.push_back(c);
            }
            r->addWidget(captionTexts_[0], 3);
            r->addWidget(captionTexts_[1], 4);
            captionTexts_[2]->setFixedWidth(112);
            r->addWidget(captionTexts_[2]);
            captionTexts_[3]->setFixedWidth(102 + 38);
            r->addWidget(captionTexts_[3]);
        }
        b->addWidget(captions_);
        rows_ = new ui::ReorderableList;
        rows_->setObjectName(QStringLiteral("card-editor-fields"));
        rows_->onReorder = [this](int from, int to) { model_.moveField(from, to); };
        b->addWidget(rows_);
        add_ = smallText(QStringLiteral("card-editor-add-field"), {}, ui::AppIconName::plus,
                         [this] { model_.addField(); });
        b->addWidget(add_, 0, Qt::AlignLeft);
    }
    void updateFields(const i18n::Translator& tr) {
        fieldsBox_->setTitle(tr.t("controlCard.editor.fields"));
        fieldsBox_->setNote(tr.t("controlCard.editor.fieldsNote"));
        captions_->setVisible(!model_.fields.empty());
        captionTexts_[0]->setText(tr.t("controlCard.editor.label"));
        captionTexts_[1]->setText(tr.t("controlCard.editor.path"));
        captionTexts_[2]->setText(tr.t("controlCard.editor.kind"));
        captionTexts_[3]->setText(tr.t("controlCard.editor.width"));
        std::vector<QWidget*> order;
        std::map<FieldDraft*, FieldRow*> kept;
        for (int i = 0; i < rows_->count(); ++i)
            if (auto* row = dynamic_cast<FieldRow*>(rows_->row(i))) kept[row->draft()] = row;
        int index = 0;
        for (const auto& d : model_.fields) {
            FieldRow* row = kept.count(d.get()) ? kept[d.get()] : new FieldRow(model_, d.get());
            if (!row->onGear) row->onGear = [this](FieldDraft* draft) { openPanel(draft); };
            if (!row->onAddButton)
                row->onAddButton = [this](FieldDraft* draft) { buttons_->addFor(draft->toField()); };
            row->update(tr, index++);
            order.push_back(row);
        }
        bool same = static_cast<int>(order.size()) == rows_->count();
        for (int i = 0; same && i < rows_->count(); ++i)
            same = rows_->row(i) == order[static_cast<std::size_t>(i)];
        if (!same)
            rows_->setRows(order);
        else
            rows_->relayout();
        add_->setVisible(model_.fields.size() < static_cast<std::size_t>(kCardMaxFields));
        add_->setLabel(tr.t("controlCard.editor.addField"));
    }

    // The field panel over a draft; the editor rebuilds once more when it closes. The panel marks the card
    // changed itself when something in it changes; closing it changes nothing.
    void openPanel(FieldDraft* draft) {
        QPointer<CardEditorBody> self(this);
        auto run = [](QPointer<CardEditorBody> self, QCoro::Task<> shown) -> QCoro::Task<> {
            co_await std::move(shown);
            if (self) self->model_.changed();
        };
        state::spawnFor(this)(run(self, showCardFieldPanel(this, &container_, &model_, draft)),
                              QStringLiteral("card field panel"));
    }

    // ---- buttons
    std::vector<contracts::ControlCardField> fieldsOf(std::initializer_list<const char*> kinds) const {
        std::vector<contracts::ControlCardField> out;
        for (const auto& d : model_.fields)
            for (const char* k : kinds)
                if (d->kind == QLatin1String(k)) out.push_back(d->toField());
        return out;
    }
    void buildButtons(QVBoxLayout* column) {
        buttonsBox_ = new EditorBox(QStringLiteral("card-editor-buttons-box"), {});
        column->addWidget(buttonsBox_);
        buttons_ = new CardButtonsBox(&container_, model_.buttons, [this] { model_.edited(true); });
        buttonsBox_->body()->addWidget(buttons_);
    }
    void updateButtons(const i18n::Translator& tr) {
        buttonsBox_->setTitle(tr.t("controlCard.editor.buttons"));
        buttonsBox_->setNote(tr.t("controlCard.editor.buttons.note"));
        CardButtonsBoxInput in;
        in.controlId = model_.controlId();
        in.cardName = model_.name->text().trimmed();
        in.channelId = model_.channelId;
        const ChannelPayload* channel = model_.chosenChannel();
        in.channelName = channel ? channel->name : QString();
        in.tables = fieldsOf({"table"});
        in.elements = fieldsOf({"switch", "select", "input"});
        in.rcon = model_.connections().contains(QStringLiteral("rcon"));
        buttons_->update(tr, std::move(in));
    }

    // ---- preview
    void buildPreview(QVBoxLayout* column) {
        previewBox_ = new EditorBox(QStringLiteral("card-editor-preview-box"), {});
        column->addWidget(previewBox_);
        QVBoxLayout* b = previewBox_->body();
        auto* settings = new QWidget;
        auto* wrap = new ui::WrapLayout(14, settings);
        wrap->setContentsMargins(0, 0, 0, 0);
        auto* channelItem = new QWidget;
        {
            auto* r = new QHBoxLayout(channelItem);
            r->setContentsMargins(0, 0, 0, 0);
            r->setSpacing(8);
            channelLabel_ = new ui::TextBox({}, ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n300));
            r->addWidget(channelLabel_);
            channel_ = new SelectSlot(QStringLiteral("card-editor-channel"), 170);
            r->addWidget(channel_);
        }
        wrap->addWidget(channelItem);
        audienceItem_ = new QWidget;
        {
            auto* r = new QHBoxLayout(audienceItem_);
            r->setContentsMargins(0, 0, 0, 0);
            r->setSpacing(6);
            auto* eye = new ui::AppIcon(ui::AppIconName::eye, 13);
            eye->setFixedSize(13, 13);
            eye->setInk(ui::Ink::n400);
            r->addWidget(eye);
            audience_ = new ui::TextBox({}, ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n300));
            audience_->setObjectName(QStringLiteral("card-editor-audience"));
            r->addWidget(audience_);
        }
        wrap->addWidget(audienceItem_);
        intervalItem_ = new QWidget;
        {
            auto* r = new QHBoxLayout(intervalItem_);
            r->setContentsMargins(0, 0, 0, 0);
            r->setSpacing(4);
            intervalLabel_ = new ui::TextBox({}, ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n300));
            r->addWidget(intervalLabel_);
            r->addSpacing(4);
            for (int s : {60, 30, 15}) {
                auto* chip = new IntervalChip(QStringLiteral("card-editor-interval:") + QString::number(s),
                                              {}, [this, s] {
                                                  model_.intervalS = s;
                                                  model_.edited();
                                              });
                r->addWidget(chip);
                intervalChips_.push_back({chip, s});
            }
        }
        wrap->addWidget(intervalItem_);
        schedule_ = new ui::TextBox({}, ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n300));
        schedule_->setObjectName(QStringLiteral("card-editor-schedule"));
        wrap->addWidget(schedule_);
        b->addWidget(settings);
        boostRow_ = new QWidget;
        {
            auto* r = new QHBoxLayout(boostRow_);
            r->setContentsMargins(0, 0, 0, 0);
            r->setSpacing(10);
            boost_ = new ui::ClassicSwitch(model_.boostWhenOpen, [this](bool on) {
                model_.boostWhenOpen = on;
                model_.edited();
            });
            boost_->setObjectName(QStringLiteral("card-editor-boost"));
            r->addWidget(boost_);
            boostText_ = new ui::TextBox({}, ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n300));
            r->addWidget(boostText_, 1);
        }
        b->addWidget(boostRow_);
        scenarioRefresh_ = new ui::TextBox({}, ui::TextStyle::of(12.5).ink(ui::Ink::n300));
        scenarioRefresh_->setObjectName(QStringLiteral("card-editor-scenario-refresh"));
        b->addWidget(scenarioRefresh_);
        notRuns_ = new ui::TextBox({}, ui::TextStyle::of(12).ink(ui::Ink::n400));
        b->addWidget(notRuns_);
        tooLarge_ = new ui::TextBox({}, ui::TextStyle::of(12.5).ink(ui::Ink::dangerInk));
        tooLarge_->setObjectName(QStringLiteral("card-editor-preview-too-large"));
        b->addWidget(tooLarge_);
        b->addSpacing(4);
        preview_ = new ControlCardView(&container_, QStringLiteral("draft"), QString(),
                                       std::make_shared<const contracts::ControlCardPayload>(), false, true);
        preview_->setObjectName(QStringLiteral("card-editor-preview"));
        // The preview takes no pointer input and no focus.
        preview_->setAttribute(Qt::WA_TransparentForMouseEvents);
        preview_->setFocusPolicy(Qt::NoFocus);
        b->addWidget(preview_);
    }
    void updatePreview(const i18n::Translator& tr) {
        previewBox_->setTitle(tr.t("controlCard.editor.preview"));
        previewBox_->setNote(tr.t("controlCard.editor.previewNote"));
        channelLabel_->setText(tr.t("controlCard.editor.channel"));
        const std::vector<ChannelPayload> channels = model_.textChannels();
        std::vector<ui::AppSelectOption> options;
        if (!model_.channelId) options.push_back({QVariant(), tr.t("controlCard.editor.noChannel")});
        for (const auto& c : channels) options.push_back({c.id, u'#' + c.name});
        channel_->set(model_.channelId ? QVariant(*model_.channelId) : QVariant(), options,
                      [this](QVariant v) {
                          if (!v.isValid()) return;
                          model_.channelId = v.toString();
                          model_.edited();
                      });
        const ChannelPayload* chosen = model_.chosenChannel();
        audienceItem_->setVisible(chosen != nullptr);
        if (chosen) audience_->setText(model_.audience(tr, *chosen));
        const bool scenario = model_.sourceKind == u"scenario";
        intervalItem_->setVisible(!scenario);
        schedule_->setVisible(scenario);
        intervalLabel_->setText(tr.t("controlCard.editor.intervalLabel"));
        for (auto& [chip, s] : intervalChips_) {
            chip->setLabel(tr.t(QStringLiteral("controlCard.editor.interval.%1").arg(s)));
            chip->setSelected(model_.intervalS == s);
        }
        if (scenario) {
            const auto* sc = model_.scenario();
            const QString words = sc && sc->schedule ? scheduleWords(tr, sc->schedule->json()) : QString();
            schedule_->setText(
                tr.t("controlCard.source.schedule",
                     {{"words", words.isEmpty() ? tr.t("controlCard.source.byEvent") : words}}));
        }
        boostRow_->setVisible(!scenario);
        boost_->setValue(model_.boostWhenOpen);
        boostText_->setText(tr.t("controlCard.editor.boost") + QStringLiteral(" · ") +
                            tr.t("controlCard.editor.boostHint"));
        scenarioRefresh_->setVisible(scenario);
        scenarioRefresh_->setText(tr.t("controlCard.source.refresh"));
        notRuns_->setText(scenario ? tr.t("controlCard.source.notRuns") : tr.t("controlCard.editor.notRuns"));
        tooLarge_->setVisible(model_.previewTooLarge);
        tooLarge_->setText(tr.t("controlCard.editor.previewTooLarge"));
        preview_->setCard(std::make_shared<const contracts::ControlCardPayload>(model_.previewCard(tr)));
    }

    ControlCardEditor* editor_;
    CardEditorModel& model_;
    state::ProviderContainer& container_;
    // head
    ui::AppButton* back_;
    ui::TextBox* title_;
    ui::TextBox* subtitle_;
    ui::TextBox* liveNote_;
    ui::AppButton* cancel_;
    ui::AppButton* save_;
    // source
    EditorBox* source_;
    CardInput* name_;
    std::vector<IntervalChip*> kindChips_;
    QWidget* commandRow_;
    SelectSlot* connection_;
    CardInput* command_;
    SelectSlot* scenario_;
    ui::TextBox* scenarioHint_;
    ui::AppButton* fetch_;
    ui::AppButton* run_;
    ui::TextBox* lastSample_;
    // sample
    EditorBox* sampleBox_;
    ui::TextBox* sampleEmpty_;
    ui::TextBox* parsed_;
    ui::TextBox* problem_;
    ui::AppButton* parseButton_;
    ui::TextBox* raw_;
    ui::VirtualList* tree_;
    std::unique_ptr<TreeSource> treeSource_;
    // fields
    EditorBox* fieldsBox_;
    QWidget* captions_;
    std::vector<ui::TextBox*> captionTexts_;
    ui::ReorderableList* rows_;
    ui::AppButton* add_;
    // buttons
    EditorBox* buttonsBox_;
    CardButtonsBox* buttons_;
    // preview
    EditorBox* previewBox_;
    ui::TextBox* channelLabel_;
    SelectSlot* channel_;
    QWidget* audienceItem_;
    ui::TextBox* audience_;
    QWidget* intervalItem_;
    ui::TextBox* intervalLabel_;
    std::vector<std::pair<IntervalChip*, int>> intervalChips_;
    ui::TextBox* schedule_;
    QWidget* boostRow_;
    ui::ClassicSwitch* boost_;
    ui::TextBox* boostText_;
    ui::TextBox* scenarioRefresh_;
    ui::TextBox* notRuns_;
    ui::TextBox* tooLarge_;
    ControlCardView* preview_;
};

// ---- the editor

namespace {

// The leave guard's question: an editor already gone holds no edits.
QCoro::Task<bool> askBeforeDropping(QPointer<ControlCardEditor> self) {
    if (!self) co_return true;
    const bool went = co_await self->askToLeave();
    co_return went;
}

}  // namespace

ControlCardEditor::ControlCardEditor(QWidget* context, QString controlId, contracts::ControlPayload control,
                                     CardEditTarget target, std::function<void()> onClose, QWidget* parent)
    : ui::Screen(OpenedFrom{context}, parent), onClose_(std::move(onClose)) {
    setObjectName(QStringLiteral("card-editor:") + target.cardId.value_or(QStringLiteral("new")));
    model_ = std::make_unique<CardEditorModel>(container(), std::move(controlId), std::move(control),
                                               std::move(target));
    model_->onChange = [this] { markDirty(); };
    QPointer<ControlCardEditor> self(this);
    model_->onToast = [self](const QString& text, bool ok) {
        if (self) {
            ui::ToastOptions options;
            options.kind = ok ? ui::StatusToastKind::success : ui::StatusToastKind::error;
            ui::showStatusToast(self, text, options);
        }
    };
    model_->onSaved = [self] {
        if (self && self->onClose_) self->onClose_();
    };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    watch(i18n::translatorProvider);
    watch(servers::activeServerDetailProvider);
    refresh();
    model_->start();
    // Quitting, signing out and switching accounts ask before unsaved edits of the card are dropped.
    leaveGuard_ = state::addLeaveGuard([self] { return askBeforeDropping(self); });
}

ControlCardEditor::~ControlCardEditor() = default;

bool ControlCardEditor::hasUnsavedEdits() const {
    return model_->dirty && !model_->loading && !model_->loadError;
}

QCoro::Task<bool> ControlCardEditor::askToLeave() {
    if (!hasUnsavedEdits()) co_return true;
    // One question at a time: while it stands, another way out waits for its answer.
    if (asking_) co_return false;
    asking_ = true;
    const QPointer<ControlCardEditor> self(this);
    const i18n::Translator tr = read(i18n::translatorProvider);
    auto asked = showControlConfirm(this, tr, tr.t("controlCard.editor.leave.confirm"),
                                    tr.t("controlCard.editor.leave.title"),
                                    tr.t("controlCard.editor.leave.body"), true);
    const std::optional<bool> yes = co_await std::move(asked);
    // The editor went meanwhile: its edits went with it.
    if (!self) co_return true;
    self->asking_ = false;
    if (!yes || !*yes) co_return false;
    self->model_->dirty = false;
    co_return true;
}

void ControlCardEditor::requestClose(std::function<void()> then) {
    const auto leave = [this, then] {
        const std::function<void()> close = onClose_;
        if (then)
            then();
        else if (close)
            close();
    };
    if (!hasUnsavedEdits()) {
        leave();
        return;
    }
    if (asking_) return;
    auto ask = [](QPointer<ControlCardEditor> self, std::function<void()> then) -> QCoro::Task<> {
        const bool went = co_await self->askToLeave();
        if (!went || !self) co_return;
        if (then)
            then();
        else if (self->onClose_)
            self->onClose_();
    };
    state::spawnFor(this)(ask(QPointer<ControlCardEditor>(this), then),
                          QStringLiteral("control.card.editor.leave"));
}

void ControlCardEditor::refresh() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    auto* column = static_cast<QVBoxLayout*>(layout());
    if (model_->loading || model_->loadError) {
        if (!status_) {
            status_ = new QWidget;
            auto* s = new QVBoxLayout(status_);
            spinner_ = new ui::SpinningIcon(ui::AppIconName::circleNotch, 22, ui::tokensOf(this).step(400));
            spinner_->setFixedSize(22, 22);
            s->addWidget(spinner_, 0, Qt::AlignHCenter);
            error_ = new ui::TextBox({}, ui::TextStyle::of(13.5).ink(ui::Ink::n400));
            error_->setObjectName(QStringLiteral("card-editor-load-error"));
            s->addWidget(error_);
            s->addStretch(1);
            column->addWidget(status_);
        }
        spinner_->setVisible(model_->loading);
        error_->setVisible(model_->loadError.has_value());
        error_->setText(model_->loadError.value_or(QString()));
        return;
    }
    if (status_) {
        status_->deleteLater();
        status_ = nullptr;
    }
    if (!body_) {
        body_ = new CardEditorBody(this, *model_, container());
        column->addWidget(body_);
    }
    body_->update(tr);
}

}  // namespace talemo::control
