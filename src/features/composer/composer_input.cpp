#include "features/composer/composer_input.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>
#include <functional>
#include <set>
#include <vector>

#include "core/platform/window_state.h"
#include "core/state/clock.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/chat/list/message_list_view.h"
#include "features/composer/composer.h"
#include "features/composer/composer_field.h"
#include "features/composer/composer_format_bar.h"
#include "features/composer/composer_keys.h"
#include "features/composer/composer_paste.h"
#include "features/composer/composer_spelling.h"
#include "features/composer/composer_styling.h"
#include "features/composer/composer_suggestions.h"
#include "features/composer/composer_texts.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/expressions/emoji/custom_emoji.h"
#include "shared/markdown/markdown_wrap.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::composer {

namespace {

constexpr int pageOverlap = 40;

const char* formatTipKey(ComposerFormat format) {
    switch (format) {
        case ComposerFormat::bold:
            return i18n::trKey("composer.format.bold.tip");
        case ComposerFormat::italic:
            return i18n::trKey("composer.format.italic.tip");
        case ComposerFormat::underline:
            return i18n::trKey("composer.format.underline.tip");
        case ComposerFormat::strike:
            return i18n::trKey("composer.format.strike.tip");
        case ComposerFormat::code:
            return i18n::trKey("composer.format.code.tip");
        case ComposerFormat::codeBlock:
            return i18n::trKey("composer.format.codeBlock.tip");
        case ComposerFormat::quote:
            return i18n::trKey("composer.format.quote.tip");
    }
    return i18n::trKey("composer.format.bold.tip");
}

}  // namespace

ComposerInput::ComposerInput(Composer& composer) : c_(composer) {
    formatArmTimer_ = ui::kitClock().createTimer([self = QPointer<ComposerInput>(this)] {
        if (!self) return;
        self->formatArmed_ = true;
        self->applyFormatBar();
    });
}

ComposerInput::~ComposerInput() {
    if (formatBar_) delete formatBar_.data();
    if (formatArmTimer_) formatArmTimer_->stop();
}

bool ComposerInput::formatBarShown() const {
    return formatBar_ && formatBar_->isVisible();
}

bool ComposerInput::onKey(QKeyEvent* event) {
    if (c_.slashKey(event)) return true;
    // Page Up and Page Down in the empty field page the chat's messages.
    if ((event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) &&
        event->modifiers() == Qt::NoModifier && c_.field_->text().isEmpty() && c_.parentWidget()) {
        chat::MessageListView* list = nullptr;
        for (QWidget* w : shell_slots::composerChatOf(c_.parentWidget())
                              ->findChildren<QWidget*>(QStringLiteral("message-list")))
            if ((list = dynamic_cast<chat::MessageListView*>(w))) break;
        if (list) {
            // A page is the messages' height less one line of what was seen.
            ui::VirtualList* scroll = list->scroll();
            const int page = std::max(1, scroll->viewport()->height() - pageOverlap);
            scroll->scrollBy(event->key() == Qt::Key_PageUp ? -page : page);
            return true;
        }
    }
    FieldKeyInput in = keyInputOf(*event);
    in.mentionsShown = c_.mentions_->shown() && !c_.mentions_->hits().empty();
    in.panelOpen = c_.panelOpen();
    in.formatBarShown = formatBar_ && formatBar_->isVisible();
    in.editing = c_.editing_.has_value();
    in.replying = c_.replyingHere();
    in.fieldEmpty = c_.field_->text().isEmpty();
    in.canCloseChat = static_cast<bool>(c_.actions_.closeChat);
    switch (fieldKeyAction(in)) {
        case FieldKeyAction::none:
            return false;
        case FieldKeyAction::paste:
            c_.field_->paste();
            return true;
        case FieldKeyAction::copy:
        case FieldKeyAction::cut:
            return copySelection(in.key == Qt::Key_X);
        case FieldKeyAction::mentionNext:
            c_.mentions_->next();
            return true;
        case FieldKeyAction::mentionPrevious:
            c_.mentions_->previous();
            return true;
        case FieldKeyAction::mentionApply:
            c_.mentions_->applyHighlighted();
            return true;
        case FieldKeyAction::mentionHide:
            c_.mentions_->hide();
            return true;
        case FieldKeyAction::closePanel:
            c_.closePanel();
            return true;
        case FieldKeyAction::collapseSelection: {
            c_.field_->setSelectionRange(c_.field_->selectionEnd(), c_.field_->selectionEnd());
            return true;
        }
        case FieldKeyAction::cancelEdit:
            c_.cancelEdit();
            return true;
        case FieldKeyAction::clearReply:
            c_.container().read(conversations::messagesControllerProvider.notifier()).clearReply();
            return true;
        case FieldKeyAction::closeChat:
            return c_.actions_.closeChat();
        case FieldKeyAction::bold:
            applyMarker(QStringLiteral("**"));
            return true;
        case FieldKeyAction::italic:
            applyMarker(QStringLiteral("*"));
            return true;
        case FieldKeyAction::underline:
            applyMarker(QStringLiteral("__"));
            return true;
        case FieldKeyAction::strike:
            applyMarker(QStringLiteral("~~"));
            return true;
        case FieldKeyAction::send:
            c_.send();
            return true;
        case FieldKeyAction::editLast:
            return c_.startEditLast();
    }
    return false;
}

void ComposerInput::applyMarker(const QString& marker) {
    const QTextCursor c = c_.field_->textCursor();
    const markdown::MarkdownWrapResult r =
        markdown::wrapSelection(c_.field_->text(), {c.anchor(), c.position()}, marker);
    c_.field_->setValue(r.text, r.selection.base);
    c_.field_->setSelectionRange(r.selection.base, r.selection.extent);
}

bool ComposerInput::eventFilter(QObject* watched, QEvent* event) {
    if (watched == c_.field_->viewport()) {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
            // A right click outside the selection puts the caret where it was made, so the menu speaks of
            // the word under the pointer.
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            const int offset = c_.field_->cursorForPosition(at).position();
            if (offset < c_.field_->selectionStart() || offset > c_.field_->selectionEnd())
                c_.field_->setSelectionRange(offset, offset);
            openFieldMenu(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            return true;
        }
        if (event->type() == QEvent::MouseButtonPress) {
            pointerInField_ = true;
            formatArmTimer_->stop();
        } else if (event->type() == QEvent::MouseButtonRelease && pointerInField_) {
            pointerInField_ = false;
            armFormatBar(std::chrono::milliseconds(120));
        }
    }
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() && formatBar_ &&
        formatBar_->isVisible()) {
        // A press outside the input row and the bar dismisses the bar until the selection changes.
        const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        const bool inside =
            QRect(c_.inputRow_->mapToGlobal(QPoint(0, 0)), c_.inputRow_->size()).contains(at) ||
            QRect(formatBar_->mapToGlobal(QPoint(0, 0)), formatBar_->size()).contains(at);
        if (!inside) {
            formatHidden_ = true;
            placeFormatBar();
        }
    }
    if (c_.dock_ && watched == c_.field_->viewport() && event->type() == QEvent::MouseButtonPress)
        probeClipboard();
    return false;
}

bool ComposerInput::copySelection(bool cut) {
    const int s = c_.field_->selectionStart();
    const int e = c_.field_->selectionEnd();
    const QString text = c_.field_->text();
    if (s == e || !c_.mentionDraft_.insideLabel(text, s, e)) return false;
    // A selection with labels goes out as the readable text; the wire form keeps its mentions when pasted
    // back into a composer of the same conversation.
    const QString selected = text.mid(s, e - s);
    auto* data = new QMimeData;
    // A custom emoji reads as the emoji it stands for in the plain text.
    state::ProviderContainer* graph = ui::envOf(&c_).container();
    data->setText(
        c_.mentionDraft_.readable(selected, [graph](const QString& mediaId) -> std::optional<QString> {
            if (!graph) return std::nullopt;
            const auto known = expressions::knownCustomEmoji(*graph, mediaId);
            return known ? known->emoji : std::nullopt;
        }));
    data->setData(QString::fromLatin1(messageWireFormat), c_.mentionDraft_.serialize(selected).toUtf8());
    QApplication::clipboard()->setMimeData(data);
    if (cut) c_.field_->setValue(text.left(s) + text.mid(e), s);
    return true;
}

void ComposerInput::openFieldMenu(QPoint globalPos) {
    // The format bar stays out of the menu's way.
    formatHidden_ = true;
    if (formatBar_) formatBar_->hide();
    auto issue = c_.spell_->issueAt(c_.field_->selectionStart(), c_.field_->selectionEnd());
    if (issue && issue->suggestions.isEmpty() && c_.container().read(platform::spellCheckerProvider)) {
        const QString word = c_.field_->text().mid(issue->start, issue->end - issue->start);
        const auto known = c_.spell_->knownSuggestions(word);
        if (!known) {
            state::spawnFor(this)(runFieldMenu(QPointer<ComposerInput>(this), globalPos, *issue),
                                  QStringLiteral("composer spell suggest"));
            return;
        }
        issue->suggestions = *known;
    }
    showFieldMenu(globalPos, issue);
}

QCoro::Task<> ComposerInput::runFieldMenu(QPointer<ComposerInput> self, QPoint globalPos,
                                          platform::SpellIssue issue) {
    auto checker = self->c_.container().read(platform::spellCheckerProvider);
    const QString text = self->c_.field_->text();
    const QString word = text.mid(issue.start, issue.end - issue.start);
    auto suggesting = checker->suggest(word);
    const QStringList suggestions = co_await std::move(suggesting);
    if (!self) co_return;
    self->c_.spell_->rememberSuggestions(word, suggestions);
    // The text or the caret moved on meanwhile: the menu would offer the wrong word.
    if (self->c_.field_->text() != text ||
        self->c_.spell_->issueAt(self->c_.field_->selectionStart(), self->c_.field_->selectionEnd()) != issue)
        co_return;
    issue.suggestions = suggestions;
    self->showFieldMenu(globalPos, issue);
}

void ComposerInput::showFieldMenu(QPoint globalPos, std::optional<platform::SpellIssue> issue) {
    const bool hasChecker = static_cast<bool>(c_.container().read(platform::spellCheckerProvider));
    const bool selection = c_.field_->selectionStart() != c_.field_->selectionEnd();
    // Paste is offered for text on the clipboard (the field's own item) and, from the last probe, for files
    // and pictures, except while a safe's message is edited.
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    const bool pasteable = (clip && clip->hasText() && !clip->text().isEmpty()) ||
                           (clipboardHasMedia_ && !(c_.editing_ && c_.params_.vault));
    const bool phone = c_.dock_ != nullptr;
    QPointer<ComposerInput> self(this);
    ui::MenuRows rows = [self, issue, hasChecker, selection, pasteable, phone, globalPos](ui::Layer& menu) {
        std::vector<QWidget*> out;
        if (!self) return out;
        auto close = [&menu] { menu.close(); };
        if (issue) {
            for (int i = 0; i < std::min<int>(5, static_cast<int>(issue->suggestions.size())); ++i) {
                const QString word = issue->suggestions[i];
                out.push_back(ui::contextMenuItem({.label = word,
                                                   .onTap =
                                                       [self, issue, word, close] {
                                                           close();
                                                           if (self) self->c_.spell_->replace(*issue, word);
                                                       },
                                                   .key = QStringLiteral("composer-spell:%1").arg(i)}));
            }
            if (hasChecker) {
                out.push_back(ui::contextMenuItem({.label = trText(&self->c_, "spell.add"),
                                                   .onTap =
                                                       [self, issue, close] {
                                                           close();
                                                           if (self) self->c_.spell_->addToDictionary(*issue);
                                                       },
                                                   .key = QStringLiteral("composer-spell-add")}));
            }
            out.push_back(ui::contextMenuSeparator());
        }
        // The field's own items, run through the composer (a copy with labels goes out as the wire form).
        const auto entry = [&](const char* label, const char* key, std::function<void(ComposerInput&)> act,
                               bool enabled) {
            return ui::contextMenuItem({.label = trText(&self->c_, label),
                                        .onTap =
                                            [self, close, act] {
                                                close();
                                                if (self) act(*self);
                                            },
                                        .enabled = enabled,
                                        .key = QString::fromLatin1(key)});
        };
        out.push_back(entry(
            i18n::trKey("composer.menu.cut"), "composer-menu-cut",
            [](ComposerInput& c) {
                if (!c.copySelection(true)) c.c_.field_->cut();
            },
            selection));
        out.push_back(entry(
            i18n::trKey("copy"), "composer-menu-copy",
            [](ComposerInput& c) {
                if (!c.copySelection(false)) c.c_.field_->copy();
            },
            selection));
        // On the phone there is no format bar: the selection's formats are a menu of their own.
        if (phone && selection)
            out.push_back(entry(
                i18n::trKey("composer.format.menu"), "composer-menu-format",
                [globalPos](ComposerInput& c) {
                    // After the field menu has gone.
                    QMetaObject::invokeMethod(
                        &c,
                        [self = QPointer<ComposerInput>(&c), globalPos] {
                            if (self) self->showFormatMenu(globalPos);
                        },
                        Qt::QueuedConnection);
                },
                true));
        if (pasteable)
            out.push_back(entry(
                i18n::trKey("composer.menu.paste"), "composer-menu-paste",
                [](ComposerInput& c) { c.c_.field_->paste(); }, true));
        out.push_back(entry(
            i18n::trKey("composer.menu.selectAll"), "composer-menu-select-all",
            [](ComposerInput& c) { c.c_.field_->selectAll(); }, true));
        return out;
    };
    ui::MenuOptions options;
    options.globalPosition = QPointF(globalPos);
    options.requestFocus = false;
    ui::openAdaptiveMenu(c_.field_, std::move(rows), options);
}

namespace {

const char* formatMenuLabel(ComposerFormat format) {
    switch (format) {
        case ComposerFormat::bold:
            return i18n::trKey("composer.format.bold");
        case ComposerFormat::italic:
            return i18n::trKey("composer.format.italic");
        case ComposerFormat::underline:
            return i18n::trKey("composer.format.underline");
        case ComposerFormat::strike:
            return i18n::trKey("composer.format.strike");
        case ComposerFormat::code:
            return i18n::trKey("composer.format.code");
        case ComposerFormat::codeBlock:
            return i18n::trKey("composer.format.codeBlock");
        case ComposerFormat::quote:
            return i18n::trKey("composer.format.quote");
    }
    return "";
}

}  // namespace

void ComposerInput::showFormatMenu(QPoint anchor) {
    const QTextCursor c = c_.field_->textCursor();
    const FieldValue opened{c_.field_->text(), c.anchor(), c.position()};
    QPointer<ComposerInput> self(this);
    ui::MenuRows rows = [self, opened](ui::Layer& menu) {
        std::vector<QWidget*> out;
        if (!self) return out;
        for (const ComposerFormat format : composerFormats) {
            out.push_back(ui::contextMenuItem(
                {.label = trText(&self->c_, formatMenuLabel(format)),
                 .onTap =
                     [self, opened, format, &menu] {
                         menu.close();
                         if (!self) return;
                         self->c_.field_->setValue(opened.text, opened.base);
                         self->c_.field_->setSelectionRange(opened.base, opened.extent);
                         self->applyFormat(format);
                     },
                 .icon = composerFormatGlyph(format),
                 .key = QStringLiteral("composer-format-menu:") + composerFormatName(format)}));
        }
        return out;
    };
    ui::MenuOptions options;
    options.anchorRect = QRectF(QPointF(anchor), QSizeF(0, 0));
    options.grow = ui::MenuGrow::above;
    options.gap = 8;
    options.width = 236;
    options.requestFocus = false;
    ui::openAdaptiveMenu(c_.field_, std::move(rows), options);
}

void ComposerInput::probeClipboard() {
    state::spawnFor(this)(runProbeClipboard(QPointer<ComposerInput>(this)),
                          QStringLiteral("composer clipboard probe"));
}

QCoro::Task<> ComposerInput::runProbeClipboard(QPointer<ComposerInput> self) {
    if (!self) co_return;
    try {
        const ClipboardHasMedia ask = self->c_.container().read(clipboardHasMediaProvider);
        std::optional<bool> answer;
        if (ask) {
            auto asking = ask();
            answer = co_await std::move(asking);
        }
        if (!self) co_return;
        // Without the host's answer the clipboard's own formats tell.
        self->clipboardHasMedia_ =
            answer ? *answer : clipboardOffersMedia(QApplication::clipboard()->mimeData());
    } catch (const std::exception& e) {
        composerLog().fine(QStringLiteral("composer clipboard.probe.failed: ") + QString::fromUtf8(e.what()));
    }
}

ComposerFormatBar* ComposerInput::formatBar() const {
    return formatBar_.data();
}

void ComposerInput::applyFormat(ComposerFormat format) {
    const QTextCursor c = c_.field_->textCursor();
    const FieldValue before{c_.field_->text(), c.anchor(), c.position()};
    const std::optional<std::pair<FieldValue, FieldValue>> cached =
        std::exchange(formattedCache_, std::nullopt);
    FieldValue after;
    if (format == ComposerFormat::codeBlock && cached && cached->first == before) {
        after = cached->second;
    } else {
        const markdown::MarkdownWrapResult r =
            applyComposerFormat(before.text, {before.base, before.extent}, format);
        after = {r.text, r.selection.base, r.selection.extent};
        if (format == ComposerFormat::codeBlock && after.text.size() > before.text.size())
            formattedCache_ = std::make_pair(after, before);
    }
    // The format's own selection counts as seen, so the bar stays where it is with its new state.
    formatApplying_ = true;
    c_.field_->setValue(after.text, after.base);
    c_.field_->setSelectionRange(after.base, after.extent);
    formatApplying_ = false;
    formatSelection_ = {c_.field_->selectionStart(), c_.field_->selectionEnd()};
    c_.field_->setFocus(Qt::OtherFocusReason);
    applyFormatBar();
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<ComposerInput>(this)] {
            if (self && self->formatBar_ && self->formatBar_->isVisible()) self->placeFormatBar();
        },
        Qt::QueuedConnection);
}

void ComposerInput::syncFormatBar() {
    if (formatApplying_) return;
    const std::pair<int, int> now{c_.field_->selectionStart(), c_.field_->selectionEnd()};
    if (now != formatSelection_) {
        formatSelection_ = now;
        formatHidden_ = false;
        formatArmed_ = false;
        formatArmTimer_->stop();
        if (!pointerInField_) armFormatBar(std::chrono::milliseconds(300));
    }
    applyFormatBar();
}

void ComposerInput::armFormatBar(std::chrono::milliseconds delay) {
    formatArmTimer_->stop();
    formatArmTimer_->start(delay);
}

bool ComposerInput::formatWanted() const {
    if (platform::isMobileShell(&c_) || !formatArmed_ || !c_.field_->hasFocus()) return false;
    const int s = c_.field_->selectionStart();
    const int e = c_.field_->selectionEnd();
    if (s < 0 || e < 0 || s == e) return false;
    // An input method composing text: no bar until it is done.
    const QTextBlock block = c_.field_->textCursor().block();
    if (block.layout() && !block.layout()->preeditAreaText().isEmpty()) return false;
    return true;
}

void ComposerInput::applyFormatBar() {
    const bool wanted = formatWanted();
    const bool shown = formatBar_ && formatBar_->isVisible();
    if (wanted == shown && !wanted) return;
    if (!wanted) {
        formatBar_->hide();
        qApp->removeEventFilter(this);
        return;
    }
    if (!formatBar_) {
        // Over the whole window: the bar may stand above the slot that holds the composer.
        QWidget* host = c_.window();
        formatBar_ = new ComposerFormatBar(
            [self = QPointer<ComposerInput>(this)](ComposerFormat f) {
                if (self) self->applyFormat(f);
            },
            host);
        formatBar_->setTooltips([this](ComposerFormat f) { return trText(&c_, formatTipKey(f)); });
    }
    if (!shown) qApp->installEventFilter(this);
    placeFormatBar();
}

bool ComposerInput::selectionLines(QRect& first, QRect& last) const {
    const int s = c_.field_->selectionStart();
    const int e = c_.field_->selectionEnd();
    if (s < 0 || e <= s) return false;
    QTextDocument* doc = c_.field_->document();
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    const QPoint scroll(c_.field_->horizontalScrollBar()->value(), c_.field_->verticalScrollBar()->value());
    const QRect visible(QPoint(0, 0), c_.field_->viewport()->size());
    std::vector<QRectF> boxes;
    for (QTextBlock b = doc->findBlock(s); b.isValid() && b.position() <= e; b = b.next()) {
        const QTextLayout* tl = b.layout();
        if (!tl) continue;
        const QPointF origin = layout->blockBoundingRect(b).topLeft() - QPointF(scroll);
        for (int i = 0; i < tl->lineCount(); ++i) {
            const QTextLine line = tl->lineAt(i);
            const int from = b.position() + line.textStart();
            const int to = from + line.textLength();
            if (to < s || from > e) continue;
            const qreal x0 = line.cursorToX(std::max(s, from) - b.position());
            const qreal x1 = line.cursorToX(std::min(e, to) - b.position());
            QRectF box(origin.x() + std::min(x0, x1), origin.y() + line.y(),
                       std::max<qreal>(1, std::abs(x1 - x0)), line.height());
            if (box.right() > 0 && box.left() < visible.width() && box.bottom() > 0 &&
                box.top() < visible.height())
                boxes.push_back(box);
        }
    }
    if (boxes.empty()) return false;
    qreal top = boxes.front().top();
    qreal bottom = boxes.front().bottom();
    for (const QRectF& b : boxes) {
        top = std::min(top, b.top());
        bottom = std::max(bottom, b.bottom());
    }
    QRectF f, l;
    for (const QRectF& b : boxes) {
        if (b.top() - top <= 1.0) f = f.isNull() ? b : f.united(b);
        if (bottom - b.bottom() <= 1.0) l = l.isNull() ? b : l.united(b);
    }
    QWidget* host = formatBar_ ? formatBar_->parentWidget() : c_.window();
    const auto toHost = [&](const QRectF& r) {
        return QRect(c_.field_->viewport()->mapTo(host, r.topLeft().toPoint()),
                     c_.field_->viewport()->mapTo(host, r.bottomRight().toPoint()));
    };
    first = toHost(f);
    last = toHost(l);
    return true;
}

void ComposerInput::placeFormatBar() {
    if (!formatBar_) return;
    QRect first, last;
    if (formatHidden_ || !formatWanted() || !selectionLines(first, last)) {
        formatBar_->hide();
        return;
    }
    std::set<ComposerFormat> active;
    const QTextCursor c = c_.field_->textCursor();
    for (ComposerFormat f : composerFormats) {
        if (composerFormatActive(c_.field_->text(), {c.anchor(), c.position()}, f)) active.insert(f);
    }
    formatBar_->setActive(active);
    QWidget* host = formatBar_->parentWidget();
    const QRect box(c_.mapTo(host, QPoint(0, 0)), c_.size());
    formatBar_->move(composerFormatBarPosition(first, last, box, formatBar_->size()));
    formatBar_->show();
    formatBar_->raise();
}

}  // namespace talemo::composer
