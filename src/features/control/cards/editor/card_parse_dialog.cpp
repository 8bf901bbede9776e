// The parse dialog: marking parts of a text answer, the pattern, the values taken from the sample.
#include "features/control/cards/editor/card_parse_dialog.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <nlohmann/json.hpp>

#include "features/control/cards/card_parse_dialog_model.h"
#include "features/control/cards/editor/editor_parts.h"
#include "shared/card_format/card_format.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/wrap_layout.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/selectable_text.h"
#include "shared/widgets/surfaces.h"

namespace talemo::control {

namespace {

ui::ChromeButton* iconButton(const QString& key, ui::AppIconName icon, int square, const QString& tip,
                             std::function<void()> onTap) {
    auto* b = new ui::ChromeButton;
    b->setObjectName(key);
    b->setFixedSize(square, square);
    b->setRadius(6);
    auto* i = new ui::AppIcon(icon, 14);
    i->setFixedSize(14, 14);
    i->setInk(ui::Ink::n400);
    i->setAttribute(Qt::WA_TransparentForMouseEvents);
    b->contentLayout()->addWidget(i, 0, Qt::AlignCenter);
    b->setTooltip(tip);
    b->setOnTap(std::move(onTap));
    return b;
}

std::vector<ui::AppSelectOption> optionsOf(const std::vector<std::pair<QString, QString>>& pairs) {
    std::vector<ui::AppSelectOption> out;
    for (const auto& [v, l] : pairs) out.push_back({v, l});
    return out;
}

// The subject's characters as runs: words, and each line end as glue of its own character (a CR, a line
// or paragraph separator), so that the parts' texts put together are the shown text exactly; a line feed
// and the separators also end the line.
void appendRuns(std::vector<ui::InlineRun>& runs, const QString& text) {
    QString words;
    const auto flush = [&] {
        if (!words.isEmpty()) runs.push_back(ui::InlineRun::words(words));
        words.clear();
    };
    for (const QChar c : text) {
        if (c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029)) {
            flush();
            runs.push_back(ui::InlineRun::glue(QString(c)));
        } else {
            words += c;
        }
    }
    flush();
}

class ParseDialog : public QWidget {
public:
    ParseDialog(ui::Layer& layer, i18n::Translator tr, ParseDialogModel model, QString sourceLine)
        : layer_(&layer), tr_(std::move(tr)), m_(std::move(model)), source_(std::move(sourceLine)) {
        setObjectName(QStringLiteral("card-parse"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        // head
        auto* head = new QHBoxLayout;
        head->setSpacing(10);
        auto* title = new ui::TextBox(tr_.t("controlCard.parse.title"), ui::TextStyle::of(16, 600).lines(1));
        head->addWidget(title);
        const QString sub =
            m_.json() ? source_ : tr_.t("controlCard.parse.subtitleNotJson", {{"source", source_}});
        head->addWidget(new ui::TextBox(sub, ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n400)), 1);
        head->addWidget(iconButton(QStringLiteral("card-parse-close"), ui::AppIconName::x, 28,
                                   tr_.t("controlCard.panel.close"), [this] { layer_->close(); }));
        column->addLayout(head);
        column->addSpacing(10);
        column->addWidget(
            new ui::TextBox(tr_.t("controlCard.parse.hint"), ui::TextStyle::of(13.5).ink(ui::Ink::n300)));
        column->addSpacing(12);
        // the sample
        sampleArea_ = new QScrollArea;
        sampleArea_->setObjectName(QStringLiteral("card-parse-sample"));
        sampleArea_->setWidgetResizable(true);
        sampleArea_->setFrameShape(QFrame::NoFrame);
        sampleArea_->setMaximumHeight(240);
        sampleFrame_ = new CardFrame(8);
        auto* sf = new QVBoxLayout(sampleFrame_);
        sf->setContentsMargins(14, 10, 14, 10);
        sampleBox_ = sf;
        sampleArea_->setWidget(sampleFrame_);
        // The frame paints the faint panel; the area itself has no ground of its own.
        sampleArea_->viewport()->setAutoFillBackground(false);
        sampleFrame_->setAutoFillBackground(false);
        column->addWidget(sampleArea_);
        column->addSpacing(10);
        // the line under the sample
        handRow_ = new QWidget;
        {
            auto* r = new QHBoxLayout(handRow_);
            r->setContentsMargins(0, 0, 0, 0);
            auto* note = new ui::TextBox(tr_.t("controlCard.parse.handNote"),
                                         ui::TextStyle::of(12.5).ink(ui::Ink::n400));
            note->setObjectName(QStringLiteral("card-parse-hand"));
            r->addWidget(note, 1);
            rebuild_ = smallText(QStringLiteral("card-parse-rebuild"), tr_.t("controlCard.parse.rebuild"),
                                 std::nullopt, [this] {
                                     m_.rebuild();
                                     refresh();
                                 });
            r->addWidget(rebuild_);
        }
        column->addWidget(handRow_);
        selectHint_ = new ui::TextBox({}, ui::TextStyle::of(12.5).ink(ui::Ink::n400));
        selectHint_->setObjectName(QStringLiteral("card-parse-select-hint"));
        column->addWidget(selectHint_);
        pickRow_ = new QWidget;
        {
            auto* wrap = new ui::WrapLayout(8, pickRow_);
            wrap->setContentsMargins(0, 0, 0, 0);
            selected_ = new ui::TextBox({}, ui::TextStyle::of(13).lines(1));
            selected_->setMaximumWidth(220);
            wrap->addWidget(selected_);
            pickName_ = new CardInput(QStringLiteral("card-parse-name"), m_.pickName,
                                      tr_.t("controlCard.parse.namePlaceholder"), 24);
            pickName_->setFixedWidth(140);
            pickName_->input->onChanged = [this] { refresh(); };
            pickName_->input->onSubmitted = [this] { take(); };
            wrap->addWidget(pickName_);
            pickType_ = new SelectSlot(QStringLiteral("card-parse-type"), 190);
            wrap->addWidget(pickType_);
            take_ =
                new ui::AppButton(tr_.t("controlCard.parse.take"), nullptr,
                                  cardButtonOptions(ui::AppButtonKind::outline, ui::AppButtonSize::medium));
            take_->setObjectName(QStringLiteral("card-parse-take"));
            wrap->addWidget(take_);
        }
        column->addWidget(pickRow_);
        // the entries
        entriesBox_ = new QWidget;
        entries_ = new QVBoxLayout(entriesBox_);
        entries_->setContentsMargins(0, 12, 0, 0);
        entries_->setSpacing(6);
        column->addWidget(entriesBox_);
        addName_ = smallText(QStringLiteral("card-parse-add-name"), tr_.t("controlCard.parse.addName"),
                             ui::AppIconName::plus, [this] {
                                 m_.addName();
                                 refresh();
                             });
        column->addWidget(addName_, 0, Qt::AlignLeft);
        // values from the sample
        fromLast_ = new QWidget;
        {
            auto* c = new QVBoxLayout(fromLast_);
            c->setContentsMargins(0, 14, 0, 0);
            c->setSpacing(8);
            c->addWidget(
                new ui::TextBox(tr_.t("controlCard.parse.fromLast"),
                                ui::TextStyle::of(11.5, 600).caps().spacing(0.8).ink(ui::Ink::n400)));
            valuesNote_ = new ui::TextBox({}, ui::TextStyle::of(13));
            c->addWidget(valuesNote_);
            tiles_ = new QWidget;
            tilesLayout_ = new ui::WrapLayout(8, tiles_);
            tilesLayout_->setContentsMargins(0, 0, 0, 0);
            c->addWidget(tiles_);
        }
        column->addWidget(fromLast_);
        column->addSpacing(14);
        // the pattern
        advanced_ = new ui::ChromeButton;
        advanced_->setObjectName(QStringLiteral("card-parse-advanced"));
        advanced_->contentLayout()->setSpacing(6);
        caret_ = new ui::AppIcon(ui::AppIconName::caretRight, 12);
        caret_->setFixedSize(12, 12);
        caret_->setAttribute(Qt::WA_TransparentForMouseEvents);
        advanced_->contentLayout()->addWidget(caret_);
        auto* adv = new ui::TextBox(tr_.t("controlCard.parse.advanced"), ui::TextStyle::of(13).lines(1));
        adv->setAttribute(Qt::WA_TransparentForMouseEvents);
        advanced_->contentLayout()->addWidget(adv);
        patternPeek_ = new ui::TextBox({}, monoStyle(12).lines(2).ink(ui::Ink::n400));
        patternPeek_->setAttribute(Qt::WA_TransparentForMouseEvents);
        advanced_->contentLayout()->addWidget(patternPeek_, 1);
        advanced_->setOnTap([this] {
            m_.patternOpen = !m_.patternOpen;
            refresh();
        });
        column->addWidget(advanced_);
        // The pattern editor, framed like the sample: the faint panel, its border and 8 px corners, and
        // the scheme's ink on no ground of its own.
        regexFrame_ = new CardFrame(8);
        auto* rf = new QVBoxLayout(regexFrame_);
        rf->setContentsMargins(12, 6, 6, 6);
        regex_ = new QPlainTextEdit;
        regex_->setObjectName(QStringLiteral("card-parse-regex"));
        regex_->setFont(ui::fontFor(monoStyle(12.5)));
        regex_->setFrameShape(QFrame::NoFrame);
        ui::useSchemeInk(regex_);
        ui::styleThinScrollBar(regex_->verticalScrollBar(), ui::tokensOf(this).step(700));
        regex_->viewport()->setAutoFillBackground(false);
        regex_->document()->setDocumentMargin(2);
        regex_->setPlainText(m_.pattern);
        const int line = QFontMetrics(regex_->font()).lineSpacing();
        regex_->setMinimumHeight(line * 2 + 8);
        regex_->setMaximumHeight(line * 5 + 8);
        rf->addWidget(regex_);
        QObject::connect(regex_, &QPlainTextEdit::textChanged, this, [this] {
            if (syncingRegex_) return;
            m_.editPattern(regex_->toPlainText());
            refresh();
        });
        column->addSpacing(6);
        column->addWidget(regexFrame_);
        regexNote_ = new ui::TextBox({}, ui::TextStyle::of(12).ink(ui::Ink::n400));
        column->addWidget(regexNote_);
        problem_ = new ui::TextBox({}, ui::TextStyle::of(13).ink(ui::Ink::dangerInk));
        problem_->setObjectName(QStringLiteral("card-parse-error"));
        column->addSpacing(10);
        column->addWidget(problem_);
        column->addSpacing(18);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        if (m_.openedWithRule()) {
            auto* remove = new ui::AppButton(
                tr_.t("controlCard.parse.remove"), [this] { layer_->close(CardParseResult{std::nullopt}); },
                cardButtonOptions(ui::AppButtonKind::dangerOutline, ui::AppButtonSize::medium));
            remove->setObjectName(QStringLiteral("card-parse-remove"));
            buttons->addWidget(remove);
        }
        buttons->addStretch(1);
        auto* cancel = new ui::AppButton(
            tr_.t("controlCard.editor.cancel"), [this] { layer_->close(); },
            cardButtonOptions(ui::AppButtonKind::text, ui::AppButtonSize::medium));
        cancel->setObjectName(QStringLiteral("card-parse-cancel"));
        buttons->addWidget(cancel);
        auto* done = new ui::AppButton(
            tr_.t("controlCard.editor.done"), [this] { finish(); },
            cardButtonOptions(ui::AppButtonKind::primary, ui::AppButtonSize::medium));
        done->setObjectName(QStringLiteral("card-parse-done"));
        buttons->addWidget(done);
        column->addLayout(buttons);
        refresh();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == shown_ &&
            (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::KeyRelease)) {
            QPointer<ParseDialog> self(this);
            QTimer::singleShot(0, this, [self] {
                if (!self || self->m_.handWritten) return;
                self->m_.onSelection(self->shownSelection());
                self->refresh();
            });
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    void take() {
        if (m_.take()) refresh();
    }
    void finish() {
        if (m_.done())
            layer_->close(CardParseResult{m_.reading()});
        else
            refresh();
    }

    // The shown selection in shown-text positions, from the parts' texts (never Qt's text positions).
    std::optional<std::pair<qsizetype, qsizetype>> shownSelection() const {
        if (!shown_) return std::nullopt;
        const ui::InlineSelection& sel = shown_->selection();
        if (sel.empty()) return std::nullopt;
        std::optional<qsizetype> from, to;
        qsizetype at = 0;
        const auto& parts = sel.pieces();
        for (int i = 0; i < int(parts.size()); ++i) {
            const ui::SelectablePiece& p = parts[std::size_t(i)];
            if (sel.highlighted(i)) {
                qsizetype a = at, b = at + p.text.size();
                if (p.kind == ui::SelectablePiece::Kind::text) {
                    const auto [x, y] = sel.selectedRange(i);
                    a = at + x;
                    b = at + y;
                }
                if (!from) from = a;
                to = b;
            }
            at += p.text.size();
        }
        if (!from || *to <= *from) return std::nullopt;
        return std::pair{*from, *to};
    }

    void fillSample() {
        if (shown_) shown_->deleteLater();
        shown_ = nullptr;
        std::vector<ui::InlineRun> runs;
        ui::TextStyle style = monoStyle(13.5);
        style.height = 1.6;
        if (m_.handWritten) {
            const QString& s = m_.subject();
            appendRuns(runs, s.size() > kParseMarkLimit ? s.left(kParseMarkLimit) + QStringLiteral("…") : s);
        } else {
            // A mark shows its name in braces, in the strong text colour on a highlight.
            const ui::Tokens& t = ui::tokensOf(this);
            const QColor highlight = ui::over(t.accent, t.surface, 0.28);
            for (const ParseSegment& seg : m_.segments()) {
                if (seg.entry >= 0)
                    runs.push_back(ui::InlineRun::marked(seg.text, t.text, highlight));
                else
                    appendRuns(runs, seg.text);
            }
        }
        shown_ = new ui::SelectableText(std::move(runs), style.ink(ui::Ink::n200));
        shown_->setObjectName(QStringLiteral("card-parse-shown:") + QString::number(m_.generation));
        shown_->setSelectable(true);
        // The selection counts when the user ends it (a release or a key), not when a new layout of the
        // text drops it.
        if (!m_.handWritten) shown_->installEventFilter(this);
        sampleBox_->addWidget(shown_);
        shownGeneration_ = m_.generation;
        shownHand_ = m_.handWritten;
    }

    void fillEntries() {
        while (QLayoutItem* item = entries_->takeAt(0)) {
            if (item->widget()) item->widget()->deleteLater();
            delete item;
        }
        for (int i = 0; i < int(m_.entries.size()); ++i) {
            ParseEntry& e = m_.entries[std::size_t(i)];
            auto* row = new QWidget;
            auto* r = new QHBoxLayout(row);
            r->setContentsMargins(0, 0, 0, 0);
            r->setSpacing(0);
            auto* name = new CardInput(QStringLiteral("card-parse-name:") + QString::number(i), e.name,
                                       tr_.t("controlCard.parse.namePlaceholder"), 24);
            name->setFixedWidth(180);
            name->input->onChanged = [this] { refresh(); };
            r->addWidget(name);
            r->addSpacing(8);
            auto* type = new SelectSlot(QStringLiteral("card-parse-type:") + QString::number(i), 200);
            const QString value = ParseDialogModel::typeValue(e);
            type->set(value, optionsOf(ParseDialogModel::choices(tr_, value)), [this, i](QVariant v) {
                if (!v.isValid()) return;
                m_.setType(i, v.toString());
                refresh();
            });
            r->addWidget(type);
            r->addSpacing(4);
            r->addWidget(iconButton(QStringLiteral("card-parse-drop:") + QString::number(i),
                                    ui::AppIconName::x, 26, tr_.t("controlCard.parse.drop"), [this, i] {
                                        // The row's input goes after this frame, with the rows made again.
                                        QTimer::singleShot(0, this, [this, i] {
                                            m_.drop(i);
                                            refresh();
                                        });
                                    }));
            r->addStretch(1);
            entries_->addWidget(row);
        }
        entryCount_ = int(m_.entries.size());
        entryGeneration_ = m_.generation;
    }

    QWidget* tile(const QString& name, const Json* value) {
        auto* t = new CardFrame(8);
        t->setObjectName(QStringLiteral("card-parse-value:") + name);
        t->setFixedWidth(186);
        auto* c = new QVBoxLayout(t);
        c->setContentsMargins(12, 10, 12, 12);
        c->setSpacing(6);
        c->addWidget(
            new ui::TextBox(name, ui::TextStyle::of(11).caps().spacing(0.6).lines(1).ink(ui::Ink::n400)));
        if (value && value->is_array()) {
            auto* chips = new QWidget;
            auto* w = new ui::WrapLayout(6, chips);
            w->setContentsMargins(0, 0, 0, 0);
            int n = 0;
            for (const Json& item : *value) {
                if (n++ == 6) break;
                w->addWidget(new ui::TextBox(card_format::cardPlainText(item, tr_.language()),
                                             ui::TextStyle::of(13).lines(1)));
            }
            c->addWidget(chips);
            if (value->size() > 6)
                c->addWidget(new ui::TextBox(tr_.t("controlCard.more", {{"n", qint64(value->size() - 6)}}),
                                             ui::TextStyle::of(12).ink(ui::Ink::n400)));
        } else if (!value || value->is_null()) {
            c->addWidget(new ui::TextBox(QStringLiteral("—"), ui::TextStyle::of(15, 500).lines(2)));
        } else if (value->is_number()) {
            c->addWidget(new ui::TextBox(card_format::cardNumber(value->get<double>(), tr_.language()),
                                         ui::TextStyle::of(24, 500).lines(2)));
        } else {
            c->addWidget(new ui::TextBox(card_format::cardPlainText(*value, tr_.language()),
                                         ui::TextStyle::of(15, 500).lines(2)));
        }
        return t;
    }

    void refresh() {
        if (shown_ == nullptr || shownGeneration_ != m_.generation || shownHand_ != m_.handWritten)
            fillSample();
        const auto picked = m_.picked();
        handRow_->setVisible(m_.handWritten);
        rebuild_->setVisible(m_.mayRebuild());
        const bool emptySelection = !m_.selection || m_.selection->first >= m_.selection->second;
        selectHint_->setVisible(!m_.handWritten && !picked);
        selectHint_->setText(emptySelection ? tr_.t("controlCard.parse.selectHint")
                                            : tr_.t("controlCard.parse.problem.overlap"));
        pickRow_->setVisible(!m_.handWritten && picked.has_value());
        if (picked) {
            selected_->setText(
                tr_.t("controlCard.parse.selected",
                      {{"text", m_.subject().mid(picked->first, picked->second - picked->first)}}));
            pickType_->set(m_.pickType, optionsOf(ParseDialogModel::choices(tr_, std::nullopt)),
                           [this](QVariant v) {
                               if (!v.isValid()) return;
                               m_.pickType = v.toString();
                               refresh();
                           });
            if (m_.free(m_.pickName->text().trimmed()))
                take_->setOnTap([this] { take(); });
            else
                take_->setOnTap(nullptr);
        }
        if (entryCount_ != int(m_.entries.size()) || entryGeneration_ != m_.generation ||
            entryHand_ != m_.handWritten) {
            fillEntries();
            entryHand_ = m_.handWritten;
        }
        entriesBox_->setVisible(!m_.entries.empty());
        addName_->setVisible(m_.handWritten && int(m_.entries.size()) < kParseMaxNames);
        // the values
        fromLast_->setVisible(!m_.entries.empty());
        const ParseDialogModel::Live live = m_.live();
        while (QLayoutItem* item = tilesLayout_->takeAt(0)) {
            if (item->widget()) item->widget()->deleteLater();
            delete item;
        }
        valuesNote_->setObjectName(QString());
        if (live.risky) {
            valuesNote_->setText(tr_.t("controlCard.parse.risky"));
            valuesNote_->setObjectName(QStringLiteral("card-parse-risky"));
        } else if (!live.values) {
            // A search the engine's step limit stopped is no proof that the pattern misses.
            valuesNote_->setText(live.tooManySteps ? tr_.t("controlCard.parse.steps")
                                                   : tr_.t("controlCard.parse.noMatch"));
            valuesNote_->setObjectName(live.tooManySteps ? QStringLiteral("card-parse-steps")
                                                         : QStringLiteral("card-parse-nomatch"));
            valuesNote_->setStyle(ui::TextStyle::of(13).ink(ui::tokensOf(this).afk));
        }
        valuesNote_->setVisible(live.risky || !live.values);
        tiles_->setVisible(live.values.has_value() && !live.risky);
        if (live.values && !live.risky)
            for (const ParseEntry& e : m_.entries) {
                const QString name = e.name->text().trimmed();
                const std::string key = name.toStdString();
                tilesLayout_->addWidget(
                    tile(name, live.values->contains(key) ? &(*live.values)[key] : nullptr));
            }
        // the pattern
        caret_->setIcon(m_.patternOpen ? ui::AppIconName::caretDown : ui::AppIconName::caretRight);
        patternPeek_->setVisible(!m_.patternOpen);
        patternPeek_->setText(m_.pattern);
        regexFrame_->setVisible(m_.patternOpen);
        regexNote_->setVisible(m_.patternOpen);
        if (regex_->toPlainText() != m_.pattern) {
            syncingRegex_ = true;
            regex_->setPlainText(m_.pattern);
            syncingRegex_ = false;
        }
        regexNote_->setText(tr_.t("controlCard.parse.regexNote",
                                  {{"n", qint64(m_.pattern.size())}, {"max", qint64(kParsePatternMax)}}));
        const std::optional<QString> problem = m_.shownProblem();
        problem_->setVisible(problem.has_value());
        if (problem) {
            QString text = tr_.t(QStringLiteral("controlCard.parse.problem.") + *problem,
                                 {{"max", qint64(kParsePatternMax)}});
            // The engine's own words say where a hand-written pattern goes wrong.
            const QString why = *problem == u"syntax" ? m_.syntaxError() : QString();
            if (!why.isEmpty()) text += QStringLiteral(" · ") + why;
            problem_->setText(text);
        }
    }

    ui::Layer* layer_;
    i18n::Translator tr_;
    ParseDialogModel m_;
    QString source_;
    QScrollArea* sampleArea_;
    CardFrame* sampleFrame_;
    QVBoxLayout* sampleBox_;
    QPointer<ui::SelectableText> shown_;
    int shownGeneration_ = -1;
    bool shownHand_ = false;
    QWidget* handRow_;
    ui::AppButton* rebuild_;
    ui::TextBox* selectHint_;
    QWidget* pickRow_;
    ui::TextBox* selected_;
    CardInput* pickName_;
    SelectSlot* pickType_;
    ui::AppButton* take_;
    QWidget* entriesBox_;
    QVBoxLayout* entries_;
    int entryCount_ = -1;
    int entryGeneration_ = -1;
    bool entryHand_ = false;
    ui::AppButton* addName_;
    QWidget* fromLast_;
    ui::TextBox* valuesNote_;
    QWidget* tiles_;
    ui::WrapLayout* tilesLayout_;
    ui::ChromeButton* advanced_;
    ui::AppIcon* caret_;
    ui::TextBox* patternPeek_;
    CardFrame* regexFrame_;
    QPlainTextEdit* regex_;
    bool syncingRegex_ = false;
    ui::TextBox* regexNote_;
    ui::TextBox* problem_;
};

}  // namespace

QCoro::Task<std::optional<CardParseResult>> showCardParseDialog(
    QWidget* context, i18n::Translator tr, QString sample, std::optional<contracts::ControlCardParse> rule,
    QString sourceLine, bool json) {
    ui::ModalOptions options;
    options.width = 680;
    options.closeButton = false;
    options.contentPadding = QMargins(22, 18, 22, 20);
    auto shown = ui::showAppModal<CardParseResult>(
        context,
        [tr, sample, rule, sourceLine, json](ui::Layer& layer) -> QWidget* {
            return new ParseDialog(layer, tr, ParseDialogModel(sample, rule, json), sourceLine);
        },
        options);
    co_return co_await std::move(shown);
}

}  // namespace talemo::control
