#include "features/chat/dialogs/message_search.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/net_providers.h"
#include "core/net/ops/message_ops.h"
#include "core/net/rest/rest_client.h"
#include "core/state/clock.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/chat/areas/header_panel_card.h"
#include "features/chat/dialogs/message_dialogs_metrics.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/conversations/data/message_bucket.h"
#include "features/preferences/local_nicknames.h"
#include "features/preferences/settings_controller.h"
#include "features/servers/server_display_names.h"
#include "features/servers/servers_controller.h"
#include "features/view/view_controller.h"
#include "shared/markdown/message_tokens.h"
#include "shared/markdown_view/preview_spans.h"
#include "shared/shell_slots/title_bar_state.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/keyed.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/placement.h"
#include "shared/widgets/relative_time.h"
#include "shared/widgets/surfaces.h"

namespace talemo::chat {

namespace {

const char* kSearchLayerName = "message-search-layer";
constexpr int kLoadMoreDistance = 120;

// The query box: 38 high, rounded by 8, its border the accent colour while the input has focus.
class QueryBox : public QWidget {
public:
    explicit QueryBox(QWidget* parent) : QWidget(parent) {
        setFixedHeight(MessageSearchMetrics::queryHeight);
    }
    QLineEdit* input = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        const bool focused = input && input->hasFocus();
        p.setPen(QPen(focused ? t.accent : t.divider, 1));
        p.setBrush(t.bg);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), MessageSearchMetrics::queryRadius,
                          MessageSearchMetrics::queryRadius);
    }
    void mousePressEvent(QMouseEvent*) override {
        if (input) input->setFocus(Qt::MouseFocusReason);
    }
};

// The preview of a result: at most two lines (the second cut with an ellipsis), the matched words on a
// rounded mark. Each mark is a keyed box ("search-mark") over its words, so a reader of the widget tree
// finds the marks where they are painted.
class SearchPreview : public QWidget {
public:
    SearchPreview(std::vector<markdown::PreviewSpan> spans, std::vector<std::pair<int, int>> marks,
                  QWidget* parent = nullptr)
        : QWidget(parent),
          spans_(std::move(spans)),
          text_(markdown::previewPlainText(spans_)),
          marks_(std::move(marks)) {
        setObjectName(QStringLiteral("search-preview"));
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        QSizePolicy policy = sizePolicy();
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    const QString& text() const { return text_; }
    const std::vector<std::pair<int, int>>& marks() const { return marks_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const int lines = std::max(1, std::min(MessageSearchMetrics::previewLines, lineCount(width)));
        return static_cast<int>(std::ceil(lines * lineHeight()));
    }
    QSize sizeHint() const override {
        return {MessageSearchMetrics::previewHintWidth,
                heightForWidth(MessageSearchMetrics::previewHintWidth)};
    }

protected:
    void resizeEvent(QResizeEvent*) override { placeMarks(); }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        const Laid laid = layOut();
        const qreal lh = lineHeight();
        QColor mark = t.accent;
        mark.setAlphaF(MessageSearchMetrics::markAlpha);
        for (std::size_t i = 0; i < laid.lines.size(); ++i) {
            const QTextLine& line = laid.lines[i];
            const bool last = laid.cut && i + 1 == laid.lines.size();
            const qreal limit = last ? width() - laid.ellipsis : width();
            p.save();
            p.setClipRect(QRectF(0, line.y() - MessageSearchMetrics::markBleed, limit,
                                 lh + 2 * MessageSearchMetrics::markBleed));
            for (const QRectF& box : laid.boxes) {
                if (box.center().y() < line.y() || box.center().y() > line.y() + line.height()) continue;
                QPainterPath path;
                path.addRoundedRect(box, MessageSearchMetrics::markRadius, MessageSearchMetrics::markRadius);
                p.fillPath(path, mark);
            }
            p.setPen(t.text);
            line.draw(&p, QPointF(0, 0));
            p.restore();
        }
        if (laid.lines.empty()) return;
        const QTextLine& lastLine = laid.lines.back();
        const qreal limit = laid.cut ? width() - laid.ellipsis : width();
        p.save();
        if (laid.cut)
            p.setClipRegion(QRegion(rect()) - QRect(int(limit),
                                                    int(lastLine.y()) - MessageSearchMetrics::markBleed,
                                                    width(), int(lh) + 2 * MessageSearchMetrics::markBleed));
        markdown::paintPictures(p, *laid.layout, laid.pictured, QPointF(0, 0),
                                lastLine.textStart() + lastLine.textLength());
        p.restore();
        if (laid.cut) {
            p.setPen(t.text);
            p.setFont(laid.font);
            p.drawText(QPointF(lastLine.naturalTextWidth() < limit ? lastLine.naturalTextWidth() : limit,
                               lastLine.y() + lastLine.ascent()),
                       QStringLiteral("…"));
        }
    }

private:
    // The preview laid out for the widget's width: its shown lines (two at most), whether it was cut, and
    // the boxes of the marks on those lines (2 px beside the words, as high as the text at line height
    // 1.21, around the line's text).
    struct Laid {
        QFont font;
        markdown::PicturedText pictured;
        std::unique_ptr<QTextLayout> layout;
        std::vector<QTextLine> lines;
        bool cut = false;
        qreal ellipsis = 0;
        std::vector<QRectF> boxes;
    };
    Laid layOut() const {
        Laid laid;
        laid.font = ui::fontFor(style());
        // Emoji are pictures over widened spaces: the shown text keeps the preview's length, so the marks
        // stay in place.
        laid.pictured = markdown::picturedText(spans_, laid.font);
        laid.layout = std::make_unique<QTextLayout>(laid.pictured.shown, laid.font);
        laid.layout->setFormats(laid.pictured.formats);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        laid.layout->setTextOption(option);
        const qreal lh = lineHeight();
        const QFontMetricsF metrics(laid.font);
        laid.ellipsis = metrics.horizontalAdvance(QStringLiteral("…"));
        laid.layout->beginLayout();
        for (int i = 0; i < 3; ++i) {
            QTextLine line = laid.layout->createLine();
            if (!line.isValid()) break;
            line.setLineWidth(width());
            line.setPosition(QPointF(0, i * lh + (lh - metrics.height()) / 2));
            laid.lines.push_back(line);
        }
        laid.layout->endLayout();
        laid.cut = laid.lines.size() > MessageSearchMetrics::previewLines;
        if (laid.cut) laid.lines.resize(MessageSearchMetrics::previewLines);
        const qreal boxHeight = style().size * 1.21;
        for (std::size_t i = 0; i < laid.lines.size(); ++i) {
            const QTextLine& line = laid.lines[i];
            const int from = line.textStart();
            const int to = from + line.textLength();
            const bool last = laid.cut && i + 1 == laid.lines.size();
            const qreal limit = last ? width() - laid.ellipsis : width();
            for (const auto& [start, end] : marks_) {
                const int a = std::max(start, from);
                const int b = std::min(end, to);
                if (a >= b) continue;
                const qreal x1 = line.cursorToX(a);
                const qreal x2 = std::min(line.cursorToX(b), limit);
                if (x2 <= x1) continue;
                laid.boxes.emplace_back(x1 - 2, line.y() + (line.height() - boxHeight) / 2, x2 - x1 + 4,
                                        boxHeight);
            }
        }
        return laid;
    }
    // One keyed box per mark shown, reused by place; they take no input and paint nothing themselves.
    void placeMarks() {
        const Laid laid = layOut();
        while (boxes_.size() < laid.boxes.size()) {
            auto* box = new QWidget(this);
            box->setObjectName(QStringLiteral("search-mark"));
            box->setAttribute(Qt::WA_TransparentForMouseEvents);
            box->setAttribute(Qt::WA_NoSystemBackground);
            boxes_.push_back(box);
        }
        for (std::size_t i = 0; i < boxes_.size(); ++i) {
            if (i < laid.boxes.size()) {
                boxes_[i]->setGeometry(laid.boxes[i].toAlignedRect());
                boxes_[i]->show();
            } else {
                boxes_[i]->hide();
            }
        }
    }
    static ui::TextStyle style() {
        return ui::TextStyle::of(MessageSearchMetrics::previewText, 400,
                                 MessageSearchMetrics::previewLineHeight);
    }
    qreal lineHeight() const {
        return MessageSearchMetrics::previewText * MessageSearchMetrics::previewLineHeight;
    }
    int lineCount(int width) const {
        if (width <= 0) return 1;
        const QFont font = ui::fontFor(style());
        const markdown::PicturedText pictured = markdown::picturedText(spans_, font);
        QTextLayout layout(pictured.shown, font);
        layout.setFormats(pictured.formats);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int n = 0;
        while (n < 3) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(width);
            ++n;
        }
        layout.endLayout();
        return n;
    }

    std::vector<markdown::PreviewSpan> spans_;
    QString text_;
    std::vector<std::pair<int, int>> marks_;
    std::vector<QWidget*> boxes_;
};

class ResultDivider : public QWidget {
public:
    explicit ResultDivider(QWidget* parent = nullptr) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), ui::tokensOf(this).divider);
    }
};

}  // namespace

QStringList searchQueryWords(const QString& query) {
    static const QRegularExpression separators(QStringLiteral("[^\\p{L}\\p{N}_]+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    QStringList words = query.toLower().split(separators, Qt::SkipEmptyParts);
    if (words.size() > 8) words = words.mid(0, 8);
    return words;
}

std::vector<std::pair<int, int>> searchMatchRanges(const QString& text, const QString& query) {
    static const QRegularExpression wordPattern(QStringLiteral("[\\p{L}\\p{N}_]+"),
                                                QRegularExpression::UseUnicodePropertiesOption);
    const QStringList words = searchQueryWords(query);
    std::vector<std::pair<int, int>> out;
    if (words.isEmpty()) return out;
    const QString lastWord = words.back();
    const QStringList earlier = words.mid(0, words.size() - 1);
    auto it = wordPattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString word = m.captured(0);
        const QString lower = word.toLower();
        const int start = static_cast<int>(m.capturedStart(0));
        const int length = static_cast<int>(word.size());
        if (earlier.contains(lower)) {
            out.emplace_back(start, start + length);
        } else if (lower.startsWith(lastWord)) {
            const int marked = lower.size() != word.size() ? length : static_cast<int>(lastWord.size());
            out.emplace_back(start, start + marked);
        }
    }
    return out;
}

MessageSearch::MessageSearch(QString conversationId, bool directChat, QWidget* anchor, QWidget* window)
    : TitleBarPanel(window, anchor), conversationId_(std::move(conversationId)), directChat_(directChat) {
    setObjectName(QString::fromLatin1(kSearchLayerName));
    setProperty("searchKey", QStringLiteral("search:") + conversationId_);
    card_ = new chat::HeaderPanelCard(this);
    card_->setObjectName(QStringLiteral("search-panel"));
    auto* column = new QVBoxLayout(card_);
    using M = MessageSearchMetrics;
    column->setContentsMargins(M::padding, M::padding, M::padding, M::bottom);
    column->setSpacing(M::spacing);
    auto* box = new QueryBox(card_);
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(M::querySide, 0, M::querySide, 0);
    boxRow->setSpacing(M::querySpacing);
    auto* icon = new ui::AppIcon(ui::AppIconName::search, M::queryIcon, std::nullopt, box);
    icon->setInk(ui::Ink::n400);
    icon->setFixedSize(M::queryIcon, M::queryIcon);
    boxRow->addWidget(icon, 0, Qt::AlignVCenter);
    query_ = new QLineEdit(box);
    query_->setObjectName(QStringLiteral("message-search-query"));
    query_->setFrame(false);
    query_->setAttribute(Qt::WA_MacShowFocusRect, false);
    query_->setFont(ui::fontFor(ui::TextStyle::of(M::queryText)));
    box->input = query_;
    boxRow->addWidget(query_, 1, Qt::AlignVCenter);
    count_ = new ui::TextBox({}, ui::TextStyle::of(M::countText).lines(1).ink(ui::Ink::n400), box);
    count_->setObjectName(QStringLiteral("message-search-count"));
    boxRow->addWidget(count_, 0, Qt::AlignVCenter);
    column->addWidget(box);
    hintBox_ = new QWidget(card_);
    auto* hintColumn = new QVBoxLayout(hintBox_);
    hintColumn->setContentsMargins(M::hintSide, M::hintVertical, M::hintSide, M::hintVertical);
    hint_ = new ui::TextBox(
        {},
        ui::TextStyle::of(M::hintText, 400, M::hintLineHeight).ink(ui::Ink::n400).aligned(Qt::AlignHCenter),
        hintBox_);
    hint_->setObjectName(QStringLiteral("message-search-hint"));
    hintColumn->addWidget(hint_);
    column->addWidget(hintBox_);
    scroll_ = new QScrollArea(card_);
    scroll_->setObjectName(QStringLiteral("message-search-results"));
    ui::makePlainScroll(scroll_);
    ui::styleThinScrollBar(scroll_->verticalScrollBar(), ui::tokensOf(this).step(700));
    list_ = new QWidget;
    rows_ = new QVBoxLayout(list_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    rows_->addStretch(1);
    keyed_ = std::make_unique<ui::KeyedRows>(rows_);
    scroll_->setWidget(list_);
    list_->setAutoFillBackground(false);
    column->addWidget(scroll_, 1);

    QPointer<MessageSearch> self(this);
    debounce_ = ui::kitClock().createTimer([self] {
        if (self) self->runSearch();
    });
    connect(query_, &QLineEdit::textChanged, this, [this](const QString& text) { queryChanged(text); });
    connect(query_, &QLineEdit::returnPressed, this, [this] { runSearch(); });
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        const int rest = std::max(0, scroll_->verticalScrollBar()->maximum() - value);
        if (scroll_->verticalScrollBar()->maximum() > 0 && rest < kLoadMoreDistance) loadMore();
    });
    query_->installEventFilter(this);

    watch(i18n::translatorProvider);
    watch(shell_slots::rootRouteWatchProvider);
    watch(state::select(view::viewControllerProvider, &chat::openConversationViewKey));
    // The authors of the results are named as the chat names them: a nickname given meanwhile shows at once.
    watch(servers::serverDisplayNamesProvider);
    watch(state::select(preferences::settingsControllerProvider,
                        [](const preferences::SettingsState& s) { return s.localNicknames; }));
    openView_ = chat::openConversationViewKey(read(view::viewControllerProvider));
    hide();
    showState();
}

MessageSearch::~MessageSearch() = default;

MessageSearch* MessageSearch::in(const QWidget* window) {
    if (!window) return nullptr;
    for (auto* search : window->findChildren<MessageSearch*>(QString::fromLatin1(kSearchLayerName),
                                                             Qt::FindDirectChildrenOnly))
        if (!search->closing()) return search;
    return nullptr;
}

void MessageSearch::toggle(state::ProviderContainer& container, QWidget* anchor) {
    QWidget* window = anchor ? anchor->window() : nullptr;
    if (!window) return;
    const std::optional<chat::PanelConversation> open =
        chat::panelConversationOf(container.read(view::viewControllerProvider),
                                  container.read(conversations::messagesControllerProvider));
    MessageSearch* search = in(window);
    if (search && (!open || search->conversationId() != open->id)) {
        if (search->isOpen() || !open) {
            search->retire();
            return;
        }
        search->retire();
        search = nullptr;
    }
    if (!open) return;
    if (!search) search = new MessageSearch(open->id, open->directChat, anchor, window);
    search->toggleOpen(anchor);
}

void MessageSearch::followTitleBar(QWidget* owner) {
    if (!owner) return;
    state::ProviderContainer* graph = ui::envOf(owner).container();
    if (!graph) return;
    const auto controller = graph->read(shell_slots::titleBarControllerProvider);
    if (!controller) return;
    QPointer<QWidget> who(owner);
    QObject::connect(controller.get(), &shell_slots::TitleBarController::command, owner,
                     [who](shell_slots::TitleBarCommand command) {
                         if (!who || command != shell_slots::TitleBarCommand::openSearch) return;
                         QWidget* window = who->window();
                         if (MessageSearch* open = in(window); open && open->isOpen()) return;
                         QWidget* anchor = window->findChild<QWidget*>(QStringLiteral("titlebar:search"));
                         if (!anchor || !anchor->isVisible()) anchor = who;
                         state::ProviderContainer* g = ui::envOf(who).container();
                         if (g) toggle(*g, anchor);
                     });
}

void MessageSearch::toggleOpen(QWidget* anchor) {
    if (closing()) return;
    auto controller = read(shell_slots::titleBarControllerProvider);
    if (!isOpen()) {
        if (anchor) setAnchor(anchor);
        anchorRect_ = this->anchor() ? ui::globalRectOf(this->anchor()) : QRectF();
        if (controller) controller->rememberReturn();
        openPanel();
        showState();
        QPointer<MessageSearch> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->isOpen()) self->query_->setFocus(Qt::OtherFocusReason);
        });
    } else {
        hidePanel();
        if (controller) controller->leave();
    }
}

void MessageSearch::retire() {
    if (closing()) return;
    if (isOpen()) toggleOpen();
    if (debounce_) debounce_->stop();
    closePanel();
}

void MessageSearch::refresh() {
    if (closing()) return;
    if (chat::openConversationViewKey(read(view::viewControllerProvider)) != openView_) {
        // Another conversation gets a fresh search.
        retire();
        return;
    }
    const shell_slots::RootOverlayKind overlay = read(shell_slots::rootRouteWatchProvider);
    if (isOpen() &&
        (overlay == shell_slots::RootOverlayKind::menu || overlay == shell_slots::RootOverlayKind::dialog)) {
        QPointer<MessageSearch> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->isOpen()) self->toggleOpen();
        });
        return;
    }
    // The rows whose author is named otherwise now (a nickname, a member's name) are made again.
    syncRows();
    showState();
}

void MessageSearch::queryChanged(const QString& text) {
    if (debounce_) debounce_->stop();
    if (!text.trimmed().isEmpty()) {
        loading_ = true;
        if (debounce_) debounce_->start(std::chrono::milliseconds(250));
    } else {
        ++serial_;
        results_.clear();
        loading_ = false;
        hasMore_ = false;
        loadingMore_ = false;
        syncRows();
    }
    showState();
}

void MessageSearch::runSearch() {
    if (debounce_) debounce_->stop();
    const QString query = query_->text().trimmed();
    if (query.isEmpty()) return;
    const int serial = ++serial_;
    loading_ = true;
    showState();
    state::spawnFor(this)(firstPage(query, serial), QStringLiteral("messages search"));
}

QCoro::Task<> MessageSearch::firstPage(QString query, int serial) {
    QPointer<MessageSearch> self(this);
    auto& controller = container().read(conversations::messagesControllerProvider.notifier());
    auto request = controller.searchMessages(conversationId_, query);
    std::vector<conversations::UiMessage> found = co_await request;
    if (!self || self->closing() || self->serial_ != serial) co_return;
    applyFirstPage(std::move(found));
}

void MessageSearch::applyFirstPage(std::vector<conversations::UiMessage> page) {
    results_ = std::move(page);
    loading_ = false;
    hasMore_ = static_cast<int>(results_.size()) >= kSearchPageSize;
    loadingMore_ = false;
    syncRows();
    scroll_->verticalScrollBar()->setValue(0);
    showState();
}

void MessageSearch::loadMore() {
    const QString query = query_->text().trimmed();
    if (!hasMore_ || loading_ || loadingMore_ || results_.empty() || query.isEmpty()) return;
    loadingMore_ = true;
    showState();
    state::spawnFor(this)(nextPage(query, results_.back().id, serial_),
                          QStringLiteral("messages search more"));
}

QCoro::Task<> MessageSearch::nextPage(QString query, QString before, int serial) {
    QPointer<MessageSearch> self(this);
    const net::MessageOps ops = read(net::messageOpsProvider);
    const QString conversation = conversationId_;
    std::vector<conversations::UiMessage> page;
    bool failed = false;
    try {
        auto request = ops.searchMessages(conversation, query, before, kSearchPageSize);
        const std::vector<contracts::MessagePayload> payloads = co_await request;
        for (const auto& p : payloads) page.push_back(conversations::uiMessageFromPayload(p, conversation));
    } catch (...) {
        logging::AppLogger::root().warning(QStringLiteral("messages search.more.error: ") +
                                           state::errorText(std::current_exception()));
        failed = true;
    }
    if (!self || self->closing() || self->serial_ != serial) co_return;
    for (auto& m : page) {
        const bool known = std::any_of(results_.begin(), results_.end(),
                                       [&](const conversations::UiMessage& r) { return r.id == m.id; });
        if (!known) results_.push_back(std::move(m));
    }
    hasMore_ = !failed && static_cast<int>(page.size()) >= kSearchPageSize;
    loadingMore_ = false;
    syncRows();
    showState();
}

// Rows by message id: a new page of results keeps the rows of messages it shares with the shown ones when
// they look the same (same text, author, time and searched words), and a further page only adds rows.
void MessageSearch::syncRows() {
    // Rows go above the closing stretch (and the "searching" row, re-added by showState).
    if (moreRow_) {
        rows_->removeWidget(moreRow_);
        moreRow_->deleteLater();
        moreRow_ = nullptr;
    }
    const i18n::Translator tr = read(i18n::translatorProvider);
    const auto auth = read(accounts::authControllerProvider);
    const QStringList words = searchQueryWords(query_->text());
    keyed_->begin();
    for (const conversations::UiMessage& m : results_) {
        const bool own = auth.user && auth.user->id == m.authorId;
        keyed_->put(QStringLiteral("search-result-") + m.id,
                    std::make_tuple(m.content, m.authorId, m.authorAvatarId, authorOf(m), own,
                                    ui::formatChatListTime(tr, m.createdAt), words),
                    [&] { return rowFor(m); });
    }
    keyed_->end();
}

QString MessageSearch::authorOf(const conversations::UiMessage& m) const {
    if (m.controlName()) return *m.controlName();
    if (m.webhookName()) return *m.webhookName();
    if (!directChat_) {
        if (const auto name = read(servers::serverDisplayNamesProvider).value(m.authorId)) return *name;
    }
    // The nickname given here names the author also where the server's member table does not hold them.
    if (const auto nick = preferences::LocalNicknames::current().value(m.authorId); nick && !nick->isEmpty())
        return *nick;
    return m.authorDisplayName;
}

QWidget* MessageSearch::rowFor(const conversations::UiMessage& m) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const auto auth = read(accounts::authControllerProvider);
    const bool own = auth.user && auth.user->id == m.authorId;
    const auto names = read(servers::serverDisplayNamesProvider);
    const QString author = authorOf(m);
    auto* row = new ui::ChromeButton(list_);
    row->setObjectName(QStringLiteral("search-result-") + m.id);
    row->setRadius(0);
    row->setFeedback(ui::ChromeFeedback::underlay);
    const QString id = m.id;
    row->setOnTap([this, id] { openResult(id); });
    auto* outer = new QVBoxLayout;
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new ResultDivider(row));
    auto* line = new QHBoxLayout;
    using M = MessageSearchMetrics;
    line->setContentsMargins(M::resultSide, M::resultVertical, M::resultSide, M::resultVertical);
    line->setSpacing(M::resultSpacing);
    ui::AvatarSpec look;
    look.imageUrl = net::mediaObjectUrlIn(container(), m.authorAvatarId);
    look.name = author;
    look.userId = m.authorId;
    const PanelRowHead head =
        addPanelRowHead(row, line, std::move(look), ui::formatChatListTime(tr, m.createdAt), own,
                        {.avatar = M::resultAvatar,
                         .lineGap = M::resultLineGap,
                         .topGap = M::resultTopGap,
                         .nameText = M::authorText,
                         .timeText = M::timeText,
                         .otherInk = ui::Ink::text,
                         .nameFills = false});
    head.name->setObjectName(QStringLiteral("search-result-author"));
    head.time->setObjectName(QStringLiteral("search-result-time"));
    // Names of the open server for mentions; a direct chat names nobody.
    const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
    auto userName = [names](const QString& uid) -> std::optional<QString> { return names.value(uid); };
    auto roleName = [detail](const QString& rid) -> std::optional<QString> {
        if (!detail) return std::nullopt;
        for (const auto& role : detail->roles)
            if (role.id == rid) return role.name;
        return std::nullopt;
    };
    auto channelName = [detail](const QString& cid) -> std::optional<QString> {
        if (!detail) return std::nullopt;
        for (const auto& channel : detail->channels)
            if (channel.id == cid) return channel.name;
        return std::nullopt;
    };
    std::vector<markdown::PreviewSpan> spans = markdown::previewSpans(
        m.content, markdown::installedInlinePictures(), channelName, roleName,
        ui::TextStyle::of(M::previewText, 400, M::previewLineHeight), tr.t("channel.link.unknown"),
        M::previewEmoji, userName, ui::tokensOf(this).text);
    const QString preview = markdown::previewPlainText(spans);
    auto* body = new SearchPreview(std::move(spans), searchMatchRanges(preview, query_->text()), row);
    head.column->addWidget(body);
    outer->addLayout(line);
    row->contentLayout()->setContentsMargins(0, 0, 0, 0);
    row->contentLayout()->addLayout(outer, 1);
    return row;
}

void MessageSearch::showState() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const QString trimmed = query_->text().trimmed();
    query_->setPlaceholderText(directChat_ ? tr.t("messageSearch.placeholderChat")
                                           : tr.t("messageSearch.placeholderServer"));
    const ui::Tokens& tokens = ui::tokensOf(this);
    QPalette palette = query_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, tokens.text);
    palette.setColor(QPalette::PlaceholderText, ui::inkOf(tokens, ui::Ink::n400));
    query_->setPalette(palette);
    const bool counted = !trimmed.isEmpty() && !loading_ && !results_.empty();
    count_->setText(counted ? tr.plural("messageSearch.found", static_cast<int>(results_.size())) +
                                  (hasMore_ ? QStringLiteral("+") : QString())
                            : QString());
    count_->setVisible(counted);
    QString hint;
    if (trimmed.isEmpty()) {
        hint = tr.t("messageSearch.emptyQuery");
    } else if (loading_) {
        hint = tr.t("messageSearch.searching");
    } else if (results_.empty()) {
        hint = tr.t("messageSearch.noResults");
    }
    hint_->setText(hint);
    hintBox_->setVisible(!hint.isEmpty());
    scroll_->setVisible(hint.isEmpty());
    if (loadingMore_ && !moreRow_) {
        auto* more = new ui::TextBox(
            tr.t("messageSearch.searching"),
            ui::TextStyle::of(MessageSearchMetrics::moreText).ink(ui::Ink::n400).aligned(Qt::AlignHCenter),
            list_);
        more->setObjectName(QStringLiteral("message-search-more"));
        more->setContentsMargins(0, MessageSearchMetrics::moreVertical, 0,
                                 MessageSearchMetrics::moreVertical);
        moreRow_ = more;
        rows_->insertWidget(rows_->count() - 1, more);
    } else if (!loadingMore_ && moreRow_) {
        rows_->removeWidget(moreRow_);
        moreRow_->deleteLater();
        moreRow_ = nullptr;
    }
    place();
}

void MessageSearch::place() {
    if (!parentWidget()) return;
    const QRectF anchor = ui::overlayRect(this, anchorRect_);
    using M = MessageSearchMetrics;
    const qreal width =
        std::min<qreal>(M::maxWidth, std::max<qreal>(M::minWidth, this->width() - 2 * M::windowSide));
    card_->setFixedWidth(static_cast<int>(width));
    const qreal maxHeight =
        std::max<qreal>(M::leastHeight, height() - (anchor.bottom() + M::anchorGap) - M::bottomRoom);
    const int inner = static_cast<int>(width) - 2 * M::padding;
    int content = M::padding + M::queryHeight + M::spacing + M::bottom;
    if (hintBox_->isVisibleTo(card_)) {
        QLayout* hint = hintBox_->layout();
        content += hint->hasHeightForWidth() ? hint->heightForWidth(inner) : hint->sizeHint().height();
    } else {
        list_->setFixedWidth(inner);
        QLayout* rows = list_->layout();
        content += rows->hasHeightForWidth() ? rows->heightForWidth(inner) : rows->sizeHint().height();
    }
    card_->setFixedHeight(
        static_cast<int>(std::min<qreal>(content, std::min<qreal>(maxHeight, M::maxHeight))));
    qreal left = anchor.right() - width;
    left = std::clamp<qreal>(left, M::windowSide,
                             std::max<qreal>(M::windowSide, this->width() - width - M::windowSide));
    card_->move(static_cast<int>(left), static_cast<int>(anchor.bottom() + M::anchorGap));
    card_->raise();
}

void MessageSearch::dismiss() {
    if (isOpen()) toggleOpen();
}

bool MessageSearch::eventFilter(QObject* watched, QEvent* event) {
    if (watched == query_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        if (QWidget* box = query_->parentWidget()) box->update();
    }
    return TitleBarPanel::eventFilter(watched, event);
}

void MessageSearch::openResult(const QString& messageId) {
    auto& controller = container().read(conversations::messagesControllerProvider.notifier());
    const QString conversation = conversationId_;
    if (isOpen()) toggleOpen();
    state::spawnFor(this)(controller.jumpToMessage(conversation, messageId), QStringLiteral("search open"));
}

}  // namespace talemo::chat
