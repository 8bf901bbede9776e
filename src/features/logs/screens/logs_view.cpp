#include "features/logs/screens/logs_view.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <unordered_map>

#include "core/diagnostics/file_log.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/platform/system_share.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/logs/log_buffer.h"
#include "features/logs/screens/log_check_box.h"
#include "features/logs/screens/send_log_modal.h"
#include "features/logs/send/log_collector.h"
#include "features/view/view_controller.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/kit/wrap_layout.h"
#include "shared/widgets/placement.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::logs {

namespace {

struct LogsLook {
    static constexpr int headerHeight = 48;
    static constexpr int headerButton = 36;
    static constexpr int headerIcon = 20;
    static constexpr int side = 20;
    static constexpr int gap = 12;
    static constexpr int levelWidth = 44;
    static constexpr int loggerWidth = 110;
    static constexpr int detailExtra = 36;
    static constexpr int rowPad = 5;
    static constexpr qreal rowText = 12;
    static constexpr qreal rowHeight = 1.55;
    static constexpr int facetWidth = 220;
    static constexpr int jumpSize = 36;
    static constexpr int jumpRight = 16;
    static constexpr int jumpBottom = 12;
    static constexpr int farFromBottom = 48;
};

QFont rowFont() {
    ui::TextStyle style = ui::TextStyle::of(LogsLook::rowText);
    style.mono = true;
    return ui::fontFor(style);
}

qreal lineHeight() {
    return LogsLook::rowText * LogsLook::rowHeight;
}

QColor levelInk(const ui::Tokens& t, LogLevel level) {
    switch (level) {
        case LogLevel::severe:
        case LogLevel::shout:
            return t.danger;
        case LogLevel::warning:
            return QColor(0xe0, 0xa1, 0x2b);
        case LogLevel::info:
            return t.text;
        default:
            return t.step(400);
    }
}

// A text laid out in lines of the row's line height, from `at`.
struct LaidText {
    std::shared_ptr<QTextLayout> layout;
    QPointF at;
    int lines = 0;

    void set(const QString& text, const QFont& font, qreal width, bool wrap, QPointF origin) {
        QString laid = text;
        laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
        if (!wrap) {
            const QFontMetricsF metrics(font);
            laid = metrics.elidedText(laid, Qt::ElideRight, width);
        }
        layout = std::make_shared<QTextLayout>(laid, font);
        QTextOption option;
        option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        layout->setTextOption(option);
        layout->beginLayout();
        lines = 0;
        for (;;) {
            QTextLine line = layout->createLine();
            if (!line.isValid()) break;
            line.setLineWidth(std::max<qreal>(1, width));
            line.setPosition(QPointF(0, lines * lineHeight() + (lineHeight() - line.height()) / 2));
            ++lines;
        }
        layout->endLayout();
        lines = std::max(lines, 1);
        at = origin;
    }
    qreal height() const { return lines * lineHeight(); }
    void paint(QPainter& p, const QColor& ink) const {
        p.setPen(ink);
        layout->draw(&p, at);
    }
    // One piece a laid-out line; a "\n" glue after a line that ends at a break, `tail` after the last.
    void addPieces(std::vector<ui::SelectablePiece>& out, const QString& tail) const {
        const QString& laid = layout->text();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const int start = line.textStart();
            int length = line.textLength();
            const bool breaks = length > 0 && laid[start + length - 1] == QChar::LineSeparator;
            if (breaks) --length;
            ui::SelectablePiece piece;
            piece.text = laid.mid(start, length);
            const qreal top = at.y() + i * lineHeight();
            for (int c = 0; c <= length; ++c) piece.edges.push_back(at.x() + line.cursorToX(start + c));
            piece.box = QRectF(piece.edges.front(), top,
                               std::max<qreal>(1, piece.edges.back() - piece.edges.front()), lineHeight());
            const qreal right = piece.box.right();
            out.push_back(std::move(piece));
            const QString glue =
                breaks ? QStringLiteral("\n") : (i + 1 == layout->lineCount() ? tail : QString());
            if (!glue.isEmpty()) {
                ui::SelectablePiece g;
                g.kind = ui::SelectablePiece::Kind::glue;
                g.text = glue;
                g.box = QRectF(right, top, 0, lineHeight());
                out.push_back(std::move(g));
            }
        }
    }
};

class LogRowItem final : public ui::ListItem {
public:
    LogRowItem(LogEntry entry, qreal timeWidth, bool phone)
        : entry_(std::move(entry)), timeWidth_(timeWidth), phone_(phone) {}

    int layout(int width) override {
        if (phone_) return layoutPhone(width);
        const QFont font = rowFont();
        const LogLine& line = entry_.line;
        qreal x = LogsLook::side;
        const qreal top = LogsLook::rowPad;
        time_.set(line.clockTime(), font, timeWidth_ + 1, false, QPointF(x, top));
        x += timeWidth_ + LogsLook::gap;
        level_.set(logLevelWord(line.level), font, LogsLook::levelWidth, false, QPointF(x, top));
        levelX_ = x;
        x += LogsLook::levelWidth + LogsLook::gap;
        logger_.set(line.logger, font, LogsLook::loggerWidth, false, QPointF(x, top));
        x += LogsLook::loggerWidth + LogsLook::gap;
        const qreal messageWidth = std::max<qreal>(40, width - x - LogsLook::side);
        message_.set(line.message, font, messageWidth, true, QPointF(x, top));
        qreal bottom = top + message_.height();
        if (line.detail) {
            const qreal indent = LogsLook::side + timeWidth_ + LogsLook::levelWidth + LogsLook::loggerWidth +
                                 LogsLook::detailExtra;
            detail_.set(*line.detail, font, std::max<qreal>(40, width - indent - LogsLook::side), true,
                        QPointF(indent, bottom));
            bottom += detail_.height();
        } else {
            detail_ = {};
        }
        height_ = static_cast<int>(std::ceil(bottom + LogsLook::rowPad)) + 1;
        width_ = width;
        return height_;
    }

    // One line of time, level word and the logger with the message wrapping after it; the detail under it.
    int layoutPhone(int width) {
        const QFont font = rowFont();
        const LogLine& line = entry_.line;
        const qreal side = 12;
        const qreal top = 2;
        qreal x = side;
        time_.set(line.clockTime(), font, timeWidth_ + 1, false, QPointF(x, top));
        x += timeWidth_ + 8;
        const qreal levelWidth =
            std::ceil(QFontMetricsF(font).horizontalAdvance(logLevelWord(line.level))) + 1;
        level_.set(logLevelWord(line.level), font, levelWidth, false, QPointF(x, top));
        levelX_ = x;
        x += levelWidth + 8;
        logger_ = {};
        message_.set(line.logger + QStringLiteral("  ") + line.message, font,
                     std::max<qreal>(40, width - x - side), true, QPointF(x, top));
        qreal bottom = top + message_.height();
        if (line.detail) {
            detail_.set(*line.detail, font, std::max<qreal>(40, width - 30 - side), true,
                        QPointF(30, bottom + 2));
            bottom += 2 + detail_.height() + 4;
        } else {
            detail_ = {};
        }
        height_ = static_cast<int>(std::ceil(bottom + 2));
        width_ = width;
        return height_;
    }

    void paint(QPainter& p, const QRect& rect, const ui::ItemState& state, const ui::Tokens& t) override {
        (void)state;
        if (phone_) {
            time_.paint(p, t.step(400));
            level_.paint(p,
                         entry_.line.level == LogLevel::info ? t.step(300) : levelInk(t, entry_.line.level));
            // A severe line's message in the danger colour; a shout's stays in the text colour.
            message_.paint(p, entry_.line.level == LogLevel::severe ? t.danger : t.text);
            if (detail_.layout) detail_.paint(p, t.step(400));
            return;
        }
        time_.paint(p, t.step(400));
        level_.paint(p, levelInk(t, entry_.line.level));
        logger_.paint(p, t.step(200));
        message_.paint(p, t.text);
        if (detail_.layout) detail_.paint(p, t.step(400));
        p.fillRect(QRectF(LogsLook::side, rect.bottom(), rect.width() - 2 * LogsLook::side, 1), t.divider);
    }

    QString accessibleName() const override {
        return entry_.line.clockTime() + QLatin1Char(' ') + logLevelWord(entry_.line.level) +
               QLatin1Char(' ') + entry_.line.logger + QStringLiteral(": ") + entry_.line.message;
    }

    std::vector<Part> parts() const override {
        std::vector<Part> out;
        out.push_back({QStringLiteral("log-level"),
                       QRect(static_cast<int>(levelX_), LogsLook::rowPad, LogsLook::levelWidth,
                             static_cast<int>(lineHeight())),
                       logLevelWord(entry_.line.level)});
        out.push_back({QStringLiteral("log-message"), QRect(0, 0, width_, height_), entry_.line.message});
        if (entry_.line.detail) {
            out.push_back({QStringLiteral("log-detail"),
                           QRect(static_cast<int>(detail_.at.x()), static_cast<int>(detail_.at.y()), width_,
                                 static_cast<int>(detail_.height())),
                           *entry_.line.detail});
        }
        return out;
    }

    std::vector<ui::SelectablePiece> selectionPieces() const override {
        std::vector<ui::SelectablePiece> out;
        if (!time_.layout) return out;
        time_.addPieces(out, QStringLiteral(" "));
        level_.addPieces(out, QStringLiteral(" "));
        if (logger_.layout) logger_.addPieces(out, QStringLiteral(": "));
        message_.addPieces(out, QStringLiteral("\n"));
        if (detail_.layout) detail_.addPieces(out, QStringLiteral("\n"));
        return out;
    }

    QString selectionText() const override { return logLinesAsText({entry_}) + QLatin1Char('\n'); }

private:
    LogEntry entry_;
    qreal timeWidth_;
    bool phone_;
    LaidText time_, level_, logger_, message_, detail_;
    qreal levelX_ = 0;
    int height_ = 0;
    int width_ = 0;
};

QString rowKey(std::int64_t seq) {
    return QStringLiteral("log-") + QString::number(seq);
}

// The shown label of a level choice: its translation, or the level word itself.
QString levelChoiceLabel(const i18n::Translator& tr, LogLevel level) {
    const QString key = logLevelChoiceLabelKey(level);
    if (key == u"logs.level.all") return tr.t(i18n::trKey("logs.level.all"));
    if (key == u"logs.level.infoUp") return tr.t(i18n::trKey("logs.level.infoUp"));
    if (key == u"logs.level.warnUp") return tr.t(i18n::trKey("logs.level.warnUp"));
    return key;
}

// A header icon button, 36 by 36 with a 20-pixel icon.
ui::ChromeButton* headerButton(const QString& key, ui::AppIconName icon, ui::AppIcon** iconOut = nullptr) {
    auto* button = new ui::ChromeButton;
    button->setObjectName(key);
    button->setFixedSize(LogsLook::headerButton, LogsLook::headerButton);
    button->setRadius(6);
    auto* glyph = new ui::AppIcon(icon, LogsLook::headerIcon);
    glyph->setInk(ui::Ink::n300);
    button->contentLayout()->setContentsMargins(0, 0, 0, 0);
    button->contentLayout()->addWidget(glyph, 0, Qt::AlignCenter);
    if (iconOut) *iconOut = glyph;
    return button;
}

// A tick and a name of the facet column.
class FacetCheck final : public ui::ChromeButton {
public:
    FacetCheck(const QString& key, const QString& name) {
        setObjectName(key);
        setRadius(4);
        setMinimumHeight(22);
        contentLayout()->setContentsMargins(2, 0, 2, 0);
        contentLayout()->setSpacing(8);
        box_ = new QWidget;
        box_->setFixedSize(14, 14);
        contentLayout()->addWidget(box_, 0, Qt::AlignVCenter);
        auto* label = new ui::TextBox(name, ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n200));
        contentLayout()->addWidget(label, 1, Qt::AlignVCenter);
        box_->installEventFilter(this);
    }
    void setOn(bool on) {
        on_ = on;
        box_->setObjectName(on ? QStringLiteral("logs-check:on") : QStringLiteral("logs-check:off"));
        box_->update();
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == box_ && event->type() == QEvent::Paint) {
            QPainter p(box_);
            paintLogCheckBox(p, QRectF(box_->rect()).adjusted(0.5, 0.5, -0.5, -0.5), on_, ui::tokensOf(this));
            return true;
        }
        return ChromeButton::eventFilter(watched, event);
    }

private:
    QWidget* box_;
    bool on_ = true;
};

// A chip's name: struck through in the muted colour while the value is muted.
class ChipLabel final : public QWidget {
public:
    ChipLabel(QString text, bool on) : text_(std::move(text)), on_(on) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(sizeHint());
    }
    const QString& text() const { return text_; }
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font12());
        return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))) + 1,
                     static_cast<int>(std::ceil(metrics.height())));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QFont font = font12();
        font.setStrikeOut(!on_);
        p.setFont(font);
        const ui::Tokens& t = ui::tokensOf(this);
        p.setPen(on_ ? t.text : t.step(400));
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text_);
    }

private:
    static QFont font12() { return ui::fontFor(ui::TextStyle::of(12)); }
    QString text_;
    bool on_;
};

}  // namespace

// The visible entries as the list's keys and rows.
class LogsListSource final : public ui::VirtualListSource {
public:
    std::vector<LogEntry> entries;
    std::unordered_map<QString, std::size_t> index;
    qreal timeWidth = 0;
    bool phone = false;

    void set(std::vector<LogEntry> next) {
        entries = std::move(next);
        index.clear();
        index.reserve(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) index.emplace(rowKey(entries[i].seq), i);
    }
    std::size_t count() const override { return entries.size(); }
    QString keyAt(std::size_t i) const override { return rowKey(entries[i].seq); }
    std::optional<std::size_t> indexOf(const QString& key) const override {
        const auto it = index.find(key);
        if (it == index.end()) return std::nullopt;
        return it->second;
    }
    std::unique_ptr<ui::ListItem> makeItem(const QString& key) override {
        const auto i = indexOf(key);
        if (!i) return nullptr;
        return std::make_unique<LogRowItem>(entries[*i], timeWidth, phone);
    }
    QString selectionTextAt(std::size_t i) override {
        return logLinesAsText({entries[i]}) + QLatin1Char('\n');
    }
};

LogsView::LogsView(QWidget* parent) : Screen(parent), source_(std::make_unique<LogsListSource>()) {
    setObjectName(QStringLiteral("logs-screen"));
    phone_ = platform::isMobileShell(parent);
    source_->phone = phone_;
    // The facets start open on the desktop and hidden on the phone.
    facetsOpen_ = !phone_;
    setFocusPolicy(phone_ ? Qt::NoFocus : Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildHeader(column);
    buildFilterRow(column);
    if (phone_) {
        chips_ = new QWidget;
        chips_->setObjectName(QStringLiteral("logs-chips"));
        new QVBoxLayout(chips_);
        chips_->layout()->setContentsMargins(12, 0, 12, 8);
        chips_->hide();
        column->addWidget(chips_);
    }

    body_ = new QStackedWidget;
    column->addWidget(body_, 1);
    logsPage_ = new QWidget;
    auto* row = new QHBoxLayout(logsPage_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* listHolder = new QStackedWidget;
    list_ = new ui::VirtualList;
    list_->setObjectName(QStringLiteral("logs-list"));
    list_->setTextSelectable(true);
    list_->setStickZone(LogsLook::farFromBottom + 1);
    list_->setStickToBottom(true);
    list_->setSource(source_.get());
    list_->setFrameShape(QFrame::NoFrame);
    list_->onAtBottomChanged = [this](bool atBottom) {
        const bool far = !atBottom;
        if (far != showJump_) {
            showJump_ = far;
            jump_->setVisible(far && tab_ == Tab::logs && !visible_.empty());
            placeJump();
        }
        // While following, the list is brought back to its newest line after the layout that moved it.
        if (far && follow_) pinSoon();
    };
    // Only the user's own scroll toward older lines ends following.
    list_->viewport()->installEventFilter(this);
    connect(list_->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int action) {
        if (action == QAbstractSlider::SliderSingleStepSub || action == QAbstractSlider::SliderPageStepSub ||
            action == QAbstractSlider::SliderMove) {
            leaveFollow();
        }
    });
    listHolder->addWidget(list_);
    empty_ = new ui::TextBox({}, ui::TextStyle::of(13).ink(ui::Ink::n400).aligned(Qt::AlignCenter));
    empty_->setObjectName(QStringLiteral("logs-empty"));
    auto* emptyPage = new QWidget;
    auto* emptyColumn = new QVBoxLayout(emptyPage);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(empty_);
    emptyColumn->addStretch(1);
    listHolder->addWidget(emptyPage);
    listHolder->setObjectName(QStringLiteral("logs-body"));
    row->addWidget(listHolder, 1);

    facets_ = new QScrollArea;
    facets_->setObjectName(QStringLiteral("logs-facets"));
    facets_->setFixedWidth(LogsLook::facetWidth);
    facets_->setFrameShape(QFrame::NoFrame);
    facets_->setWidgetResizable(true);
    facets_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    facets_->viewport()->setAutoFillBackground(false);
    facetContent_ = new QWidget;
    facetContent_->setAutoFillBackground(false);
    auto* facetColumn = new QVBoxLayout(facetContent_);
    facetColumn->setContentsMargins(12, 0, LogsLook::side, LogsLook::side);
    facetColumn->setSpacing(6);
    facets_->setWidget(facetContent_);
    facetContent_->setAutoFillBackground(false);  // setWidget fills it with the window colour
    row->addWidget(facets_);
    if (phone_) facets_->hide();
    body_->addWidget(logsPage_);

    jump_ = new ui::ChromeButton(logsPage_);
    jump_->setObjectName(QStringLiteral("logs-jump-bottom"));
    jump_->setCircle(true);
    jump_->setFixedSize(LogsLook::jumpSize, LogsLook::jumpSize);
    jump_->setBackgroundOf([](const ui::Tokens& t) { return std::optional<QColor>(t.surface); });
    jump_->setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.divider); });
    auto* arrow = new ui::AppIcon(ui::AppIconName::arrowDown, 18);
    arrow->setInk(ui::Ink::n200);
    jump_->contentLayout()->setContentsMargins(0, 0, 0, 0);
    jump_->contentLayout()->addWidget(arrow, 0, Qt::AlignCenter);
    jump_->setOnTap([this] { jumpToBottom(); });
    jump_->hide();
    bindWhenPlaced();
}

LogsView::~LogsView() {
    if (listener_) LogBuffer::instance().removeListener(listener_);
    list_->setSource(nullptr);
}

void LogsView::bind() {
    watch(i18n::translatorProvider);
    watch(supportLogsAvailableProvider);
    QPointer<LogsView> self(this);
    listener_ = LogBuffer::instance().addListener([self] {
        if (self) self->markDirty();
    });
    refresh();
    if (phone_) return;
    QPointer<LogsView> focus(this);
    QMetaObject::invokeMethod(
        this,
        [focus] {
            if (focus) focus->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

void LogsView::buildHeader(QVBoxLayout* column) {
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("logs-header"));
    header->setFixedHeight(LogsLook::headerHeight);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(LogsLook::side, 0, 12, 0);
    row->setSpacing(6);
    auto* title = new ui::TextBox({}, ui::TextStyle::of(15, 600).lines(1).ink(ui::Ink::text));
    title->setObjectName(QStringLiteral("logs-title"));
    row->addWidget(title, 0, Qt::AlignVCenter);
    row->addSpacing(10);
    // The phone shows the tabs in a strip under the header.
    QHBoxLayout* tabRow = row;
    if (phone_) {
        tabStrip_ = new QWidget;
        tabStrip_->setObjectName(QStringLiteral("logs-tabs"));
        tabRow = new QHBoxLayout(tabStrip_);
        tabRow->setContentsMargins(12, 0, 12, 0);
        tabRow->setSpacing(4);
    }
    auto pill = [tabRow](const QString& key) {
        auto* button = new ui::ChromeButton;
        button->setObjectName(key);
        button->setRadius(6);
        button->setFixedHeight(26);
        button->contentLayout()->setContentsMargins(10, 0, 10, 0);
        auto* label = new ui::TextBox({}, ui::TextStyle::of(13, 500).lines(1).ink(ui::Ink::n200));
        label->setObjectName(key + QStringLiteral("-label"));
        button->contentLayout()->addWidget(label, 0, Qt::AlignVCenter);
        tabRow->addWidget(button, 0, Qt::AlignVCenter);
        return button;
    };
    tabLogs_ = pill(QStringLiteral("logs-tab-logs"));
    tabVoice_ = pill(QStringLiteral("logs-tab-voice"));
    tabLogs_->setOnTap([this] { setTab(Tab::logs); });
    tabVoice_->setOnTap([this] { setTab(Tab::voice); });
    if (phone_) tabRow->addStretch(1);
    row->addStretch(1);
    ui::AppButton::Options sendLook;
    sendLook.kind = ui::AppButtonKind::outline;
    sendLook.size = ui::AppButtonSize::slim;
    sendLook.icon = ui::AppIconName::paperPlaneTilt;
    send_ = new ui::AppButton({}, nullptr, sendLook);
    send_->setObjectName(QStringLiteral("logs-send"));
    send_->setOnTap([this] { sendLog(); });
    send_->hide();
    row->addWidget(send_, 0, Qt::AlignVCenter);
    follow_btn_ = headerButton(QStringLiteral("logs-follow"), ui::AppIconName::arrowLineDown, &followIcon_);
    follow_btn_->setOnTap([this] { toggleFollow(); });
    row->addWidget(follow_btn_, 0, Qt::AlignVCenter);
    copy_ = headerButton(QStringLiteral("logs-copy"), ui::AppIconName::copy);
    row->addWidget(copy_, 0, Qt::AlignVCenter);
    auto* folder = headerButton(QStringLiteral("logs-folder"), ui::AppIconName::folderOpen);
    folder->setOnTap([this] { openFolder(); });
    row->addWidget(folder, 0, Qt::AlignVCenter);
    if (!phone_) {
        // The phone shell's own navigation leaves the view.
        auto* close = headerButton(QStringLiteral("logs-close"), ui::AppIconName::x);
        close->setOnTap([this] { closeView(); });
        row->addWidget(close, 0, Qt::AlignVCenter);
    }
    column->addWidget(header);
    if (tabStrip_) column->addWidget(tabStrip_);
}

void LogsView::buildFilterRow(QVBoxLayout* column) {
    filterRow_ = new QWidget;
    filterRow_->setObjectName(QStringLiteral("logs-filter-row"));
    auto* row = new QHBoxLayout(filterRow_);
    row->setContentsMargins(LogsLook::side, 4, LogsLook::side, 10);
    row->setSpacing(8);

    auto* box = new ui::ChromeButton;
    box->setObjectName(QStringLiteral("logs-search-box"));
    box->setRadius(6);
    box->setFixedHeight(32);
    box->setFeedback(ui::ChromeFeedback::overlay);
    box->setBackgroundOf([](const ui::Tokens& t) { return std::optional<QColor>(t.sunken); });
    box->contentLayout()->setContentsMargins(10, 0, 10, 0);
    box->contentLayout()->setSpacing(8);
    auto* glass = new ui::AppIcon(ui::AppIconName::search, 16);
    glass->setInk(ui::Ink::n400);
    box->contentLayout()->addWidget(glass, 0, Qt::AlignVCenter);
    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("logs-search"));
    search_->setFrame(false);
    search_->setAttribute(Qt::WA_MacShowFocusRect, false);
    search_->setStyleSheet(QStringLiteral("background: transparent;"));
    search_->installEventFilter(this);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { setQuery(text); });
    box->contentLayout()->addWidget(search_, 1, Qt::AlignVCenter);
    count_ = new ui::TextBox({}, ui::TextStyle::of(12).lines(1).ink(ui::Ink::n400));
    count_->setObjectName(QStringLiteral("logs-count"));
    if (!phone_) box->contentLayout()->addWidget(count_, 0, Qt::AlignVCenter);
    box->setOnTap([this] { search_->setFocus(Qt::MouseFocusReason); });
    searchBox_ = box;
    row->addWidget(box, 1);

    level_ = new ui::ChromeButton;
    level_->setObjectName(QStringLiteral("logs-level"));
    level_->setRadius(6);
    level_->setFixedHeight(32);
    level_->setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.divider); });
    level_->contentLayout()->setContentsMargins(10, 0, 8, 0);
    level_->contentLayout()->setSpacing(6);
    levelLabel_ = new ui::TextBox({}, ui::TextStyle::of(12.5, 500).lines(1).ink(ui::Ink::n200));
    levelLabel_->setObjectName(QStringLiteral("logs-level-label"));
    level_->contentLayout()->addWidget(levelLabel_, 0, Qt::AlignVCenter);
    auto* caret = new ui::AppIcon(ui::AppIconName::caretDown, 12);
    caret->setInk(ui::Ink::n400);
    level_->contentLayout()->addWidget(caret, 0, Qt::AlignVCenter);
    level_->setOnTap([this] { pickLevel(); });
    row->addWidget(level_);

    filters_ = new ui::ChromeButton;
    filters_->setObjectName(QStringLiteral("logs-filters"));
    filters_->setRadius(6);
    filters_->setFixedHeight(32);
    filters_->contentLayout()->setContentsMargins(10, 0, 10, 0);
    filters_->contentLayout()->setSpacing(6);
    filtersIcon_ = new ui::AppIcon(ui::AppIconName::funnelSimple, 14);
    filtersIcon_->setInk(ui::Ink::n300);
    filters_->contentLayout()->addWidget(filtersIcon_, 0, Qt::AlignVCenter);
    filtersLabel_ = new ui::TextBox({}, ui::TextStyle::of(12.5, 500).lines(1).ink(ui::Ink::n200));
    filtersLabel_->setObjectName(QStringLiteral("logs-filters-label"));
    filters_->contentLayout()->addWidget(filtersLabel_, 0, Qt::AlignVCenter);
    filtersLabel_->setVisible(!phone_);
    filters_->setOnTap([this] {
        facetsOpen_ = !facetsOpen_;
        markDirty();
    });
    row->addWidget(filters_);
    if (phone_) {
        phoneClear_ = headerButton(QStringLiteral("logs-clear"), ui::AppIconName::x);
        phoneClear_->setFixedSize(32, 32);
        phoneClear_->setOnTap([this] { clearFilters(); });
        row->addWidget(phoneClear_);
        row->addWidget(count_);
        row->setContentsMargins(12, 0, 12, 8);
        row->setSpacing(6);
    }
    column->addWidget(filterRow_);
}

void LogsView::refresh() {
    if (!bound()) return;
    const auto& tr = read(i18n::translatorProvider);
    findChild<ui::TextBox*>(QStringLiteral("logs-title"))->setText(tr.t("logs.title"));
    findChild<ui::TextBox*>(QStringLiteral("logs-tab-logs-label"))->setText(tr.t("logs.tab.logs"));
    findChild<ui::TextBox*>(QStringLiteral("logs-tab-voice-label"))->setText(tr.t("logs.tab.voice"));
    filtersLabel_->setText(tr.t("logs.filters"));
    filters_->setTooltip(tr.t("logs.filters"));
    search_->setPlaceholderText(tr.t("logs.searchHint"));
    {
        const ui::Tokens& t = ui::tokensOf(this);
        QPalette palette = search_->palette();
        palette.setColor(QPalette::Text, t.text);
        palette.setColor(QPalette::PlaceholderText, t.step(400));
        palette.setColor(QPalette::Base, Qt::transparent);
        search_->setPalette(palette);
        search_->setFont(ui::fontFor(ui::TextStyle::of(13)));
    }
    {
        // Only once the server has said that it takes support logs.
        const auto available = read(supportLogsAvailableProvider);
        send_->setLabel(tr.t("logs.send"));
        send_->setVisible(!available.isLoading() && available.value() && *available.value());
    }
    follow_btn_->setTooltip(tr.t("logs.follow"));
    copy_->setTooltip(tr.t("logs.copy"));
    findChild<ui::ChromeButton*>(QStringLiteral("logs-folder"))->setTooltip(tr.t("logs.openFolder"));
    if (auto* close = findChild<ui::ChromeButton*>(QStringLiteral("logs-close")))
        close->setTooltip(tr.t("common.close"));
    if (phoneClear_) phoneClear_->setTooltip(tr.t("logs.clearFilters"));
    jump_->setTooltip(tr.t("logs.jumpToBottom"));
    tabLogs_->setActive(tab_ == Tab::logs);
    tabVoice_->setActive(tab_ == Tab::voice);
    const auto pillGround = [](bool on) {
        return [on](const ui::Tokens& t) { return on ? std::optional<QColor>(t.sunken) : std::nullopt; };
    };
    tabLogs_->setBackgroundOf(pillGround(tab_ == Tab::logs));
    tabVoice_->setBackgroundOf(pillGround(tab_ == Tab::voice));

    const bool logsTab = tab_ == Tab::logs;
    follow_btn_->setVisible(logsTab);
    copy_->setVisible(logsTab);
    filterRow_->setVisible(logsTab);
    body_->setCurrentWidget(logsTab || !voicePage_ ? logsPage_ : voicePage_);
    followIcon_->setInk(follow_ ? ui::Ink::accent : ui::Ink::n300);
    if (phone_) followIcon_->setIcon(follow_ ? ui::AppIconName::pauseFill : ui::AppIconName::playFill);
    follow_btn_->setActive(follow_);

    const std::vector<LogEntry> all = LogBuffer::instance().entries();
    buffered_ = all.size();
    std::vector<LogEntry> next = visibleEntries(all, filter_);

    // The time column: the width of a sample clock in the row font, measured once per refresh.
    source_->timeWidth =
        std::ceil(QFontMetricsF(rowFont()).horizontalAdvance(QStringLiteral("00:00:00.000")));

    // Lines that left at the oldest end and arrived at the newest are applied as such; anything else reloads.
    const auto& old = source_->entries;
    std::size_t dropped = 0;
    if (!old.empty() && !next.empty()) {
        while (dropped < old.size() && old[dropped].seq < next.front().seq) ++dropped;
    }
    bool atEnds = !old.empty() && dropped <= old.size();
    std::size_t kept = old.size() - dropped;
    if (atEnds && kept > next.size()) atEnds = false;
    for (std::size_t i = 0; atEnds && i < kept; ++i) {
        if (old[dropped + i].seq != next[i].seq) atEnds = false;
    }
    state::KeyedChanges<QString> changes;
    if (atEnds) {
        for (std::size_t i = 0; i < dropped; ++i) changes.removed.push_back(rowKey(old[i].seq));
        for (std::size_t i = kept; i < next.size(); ++i) changes.inserted.push_back(rowKey(next[i].seq));
    }
    source_->set(next);
    visible_ = std::move(next);
    if (atEnds) {
        if (!changes.empty()) list_->applyAtEnds(changes, follow_);
    } else {
        list_->reload();
        if (follow_) list_->scrollToBottom();
    }

    auto* holder = static_cast<QStackedWidget*>(list_->parentWidget());
    if (visible_.empty()) {
        empty_->setText(buffered_ > 0 ? tr.t("logs.noMatches") : tr.t("logs.empty"));
        holder->setCurrentIndex(1);
    } else {
        holder->setCurrentIndex(0);
    }
    count_->setText(QString::number(visible_.size()) + QStringLiteral(" / ") + QString::number(buffered_));
    if (visible_.empty()) {
        copy_->setOnTap({});
    } else {
        copy_->setOnTap([this] { copyVisible(); });
    }
    levelLabel_->setText(levelChoiceLabel(tr, filter_.minLevel));
    filters_->setActive(facetsOpen_);
    filters_->setBackgroundOf([open = facetsOpen_](const ui::Tokens& t) {
        return open ? std::optional<QColor>(t.sunken) : std::nullopt;
    });
    static_cast<ui::ChromeButton*>(searchBox_)
        ->setBorderColorOf([focused = search_->hasFocus()](const ui::Tokens& t) {
            return std::optional<QColor>(focused ? t.accent : t.divider);
        });
    if (phone_) {
        filtersIcon_->setIcon(facetsOpen_ ? ui::AppIconName::caretUp : ui::AppIconName::funnelSimple);
        filtersIcon_->setInk(filter_.isActive() ? ui::Ink::accent : ui::Ink::n300);
        phoneClear_->setVisible(filter_.isActive());
        if (tabStrip_) tabStrip_->setVisible(true);
        chips_->setVisible(logsTab && facetsOpen_);
        if (logsTab && facetsOpen_) refreshChips(linesOf(all));
    } else {
        facets_->setVisible(logsTab && facetsOpen_);
        if (facetsOpen_) refreshFacets(linesOf(all));
    }
    jump_->setVisible(logsTab && showJump_ && !visible_.empty());
    placeJump();
}

// What the facets show: their values, the muted ones and whether the clear action is offered. The facets
// are made again only when it changes.
static QString facetsKey(const std::vector<QString>& loggers, const std::vector<QString>& scopes,
                         const LogFilter& f, const QString& language) {
    QStringList parts{language, f.isActive() ? QStringLiteral("1") : QStringLiteral("0")};
    for (const auto& l : loggers)
        parts << QStringLiteral("l:") + l + QChar(f.mutedLoggers.contains(l) ? u'-' : u'+');
    for (const auto& sc : scopes)
        parts << QStringLiteral("s:") + sc + QChar(f.mutedScopes.contains(sc) ? u'-' : u'+');
    return parts.join(QChar(0x1f));
}

static void clearColumn(QLayout* column) {
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setObjectName(QString());  // a key names only the widget that shows it
            w->deleteLater();
        }
        delete item;
    }
}

void LogsView::refreshFacets(const std::vector<LogLine>& lines) {
    const auto& tr = read(i18n::translatorProvider);
    auto* column = static_cast<QVBoxLayout*>(facetContent_->layout());
    const QString key = facetsKey(loggersIn(lines), scopesIn(lines), filter_, tr.language());
    if (key == facetsShown_) return;
    facetsShown_ = key;
    clearColumn(column);
    const auto caption = [&](const QString& text, int above) {
        column->addSpacing(above);
        auto* label =
            new ui::TextBox(text, ui::TextStyle::of(10, 600).spacing(1.2).caps().lines(1).ink(ui::Ink::n400));
        column->addWidget(label);
    };
    const std::vector<QString> loggers = loggersIn(lines);
    const std::vector<QString> scopes = scopesIn(lines);
    if (!loggers.empty()) {
        caption(tr.t("logs.facet.loggers"), 4);
        for (const QString& name : loggers) {
            auto* check = new FacetCheck(QStringLiteral("logs-logger:") + name, name);
            check->setOn(!filter_.mutedLoggers.contains(name));
            check->setOnTap([this, name] { toggleLogger(name); });
            column->addWidget(check);
        }
    }
    if (!scopes.empty()) {
        caption(tr.t("logs.facet.scopes"), loggers.empty() ? 4 : 10);
        for (const QString& name : scopes) {
            auto* check = new FacetCheck(QStringLiteral("logs-scope:") + name, name);
            check->setOn(!filter_.mutedScopes.contains(name));
            check->setOnTap([this, name] { toggleScope(name); });
            column->addWidget(check);
        }
    }
    if (filter_.isActive()) {
        auto* clear = new ui::ChromeButton;
        clear->setObjectName(QStringLiteral("logs-clear"));
        clear->setRadius(6);
        clear->setFixedHeight(28);
        clear->contentLayout()->setContentsMargins(8, 0, 8, 0);
        clear->contentLayout()->addWidget(
            new ui::TextBox(tr.t("logs.clearFilters"),
                            ui::TextStyle::of(12.5, 500).lines(1).ink(ui::Ink::accent)),
            0, Qt::AlignVCenter);
        clear->setOnTap([this] { clearFilters(); });
        column->addWidget(clear);
    }
    column->addStretch(1);
}

void LogsView::refreshChips(const std::vector<LogLine>& lines) {
    const auto& tr = read(i18n::translatorProvider);
    auto* column = static_cast<QVBoxLayout*>(chips_->layout());
    const QString key = facetsKey(loggersIn(lines), scopesIn(lines), filter_, tr.language());
    if (key == facetsShown_) return;
    facetsShown_ = key;
    clearColumn(column);
    const auto group = [&](const QString& caption, const std::vector<QString>& names, const QString& prefix,
                           const std::set<QString>& muted, bool loggers) {
        column->addWidget(
            new ui::TextBox(caption, ui::TextStyle::of(11, 700).spacing(0.4).lines(1).ink(ui::Ink::n300)));
        auto* holder = new QWidget;
        auto* wrap = new ui::WrapLayout(6, holder);
        for (const QString& name : names) {
            const bool on = !muted.contains(name);
            auto* chip = new ui::ChromeButton;
            chip->setObjectName(prefix + name);
            chip->setRadius(8);
            chip->setFixedHeight(26);
            chip->setActive(on);
            chip->setBackgroundOf(
                [on](const ui::Tokens& t) { return on ? std::optional<QColor>(t.sunken) : std::nullopt; });
            chip->setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.divider); });
            chip->contentLayout()->setContentsMargins(10, 0, 10, 0);
            auto* label = new ChipLabel(name, on);
            label->setObjectName(on ? QStringLiteral("logs-chip:on") : QStringLiteral("logs-chip:off"));
            chip->contentLayout()->addWidget(label, 0, Qt::AlignVCenter);
            chip->setOnTap([this, name, loggers] { loggers ? toggleLogger(name) : toggleScope(name); });
            wrap->addWidget(chip);
        }
        column->addWidget(holder);
    };
    const std::vector<QString> loggers = loggersIn(lines);
    const std::vector<QString> scopes = scopesIn(lines);
    if (!loggers.empty()) {
        group(tr.t("logs.facet.loggers"), loggers, QStringLiteral("logs-logger:"), filter_.mutedLoggers,
              true);
        column->addSpacing(10);
    }
    if (!scopes.empty())
        group(tr.t("logs.facet.scopes"), scopes, QStringLiteral("logs-scope:"), filter_.mutedScopes, false);
}

void LogsView::setFilter(LogFilter next) {
    if (next == filter_) return;
    filter_ = std::move(next);
    markDirty();
}

void LogsView::setQuery(const QString& text) {
    LogFilter next = filter_;
    next.query = text;
    setFilter(std::move(next));
}

void LogsView::toggleLogger(const QString& name) {
    LogFilter next = filter_;
    if (!next.mutedLoggers.erase(name)) next.mutedLoggers.insert(name);
    setFilter(std::move(next));
}

void LogsView::toggleScope(const QString& name) {
    LogFilter next = filter_;
    if (!next.mutedScopes.erase(name)) next.mutedScopes.insert(name);
    setFilter(std::move(next));
}

void LogsView::clearFilters() {
    search_->clear();
    setFilter(LogFilter::defaults());
}

void LogsView::toggleFollow() {
    follow_ = !follow_;
    list_->setStickToBottom(follow_);
    if (follow_) list_->scrollToBottom();
    markDirty();
}

void LogsView::jumpToBottom() {
    follow_ = true;
    list_->setStickToBottom(true);
    list_->scrollToBottom();
    markDirty();
}

void LogsView::copyVisible() {
    QApplication::clipboard()->setText(logLinesAsText(visible_));
}

void LogsView::openFolder() {
    if (const auto path = diagnostics::FileLog::logFilePath()) platform::openContainingFolder(*path);
}

void LogsView::sendLog() {
    auto opening = [](QPointer<LogsView> self) -> QCoro::Task<> {
        if (!self) co_return;
        auto sending = showSendLog(self);
        co_await std::move(sending);
    };
    state::spawnFor(this)(opening(QPointer<LogsView>(this)), QStringLiteral("logs.send open"));
}

void LogsView::closeView() {
    container().read(view::viewControllerProvider.notifier()).closeLogs();
}

void LogsView::pickLevel() {
    const auto& tr = read(i18n::translatorProvider);
    const LogLevel current = filter_.minLevel;
    QPointer<LogsView> self(this);
    std::vector<std::pair<LogLevel, QString>> choices;
    for (LogLevel level : logLevelChoices()) choices.emplace_back(level, levelChoiceLabel(tr, level));
    ui::MenuRows rows = [self, current, choices](ui::Layer& menu) {
        std::vector<QWidget*> out;
        for (const auto& [level, label] : choices) {
            ui::MenuItem item;
            item.key = QStringLiteral("logs-level:") + logLevelName(level).toLower();
            item.label = label;
            item.checked = level == current;
            item.onTap = [&menu, self, level = level] {
                menu.close();
                if (!self) return;
                LogFilter next = self->filter_;
                next.minLevel = level;
                self->setFilter(std::move(next));
            };
            out.push_back(ui::contextMenuItem(std::move(item)));
        }
        return out;
    };
    ui::MenuOptions options;
    options.anchorRect = ui::globalRectOf(level_);
    options.align = ui::AnchoredAlign::start;
    options.width = 200;
    options.sheetTitle = levelChoiceLabel(tr, LogLevel::finest);
    ui::openAdaptiveMenu(level_, std::move(rows), options);
}

void LogsView::setTab(Tab tab) {
    if (tab_ == tab) return;
    tab_ = tab;
    if (tab == Tab::voice && voicePage_ == nullptr) {
        // Made once, inside the window, when the tab is first opened.
        voicePage_ =
            shell_slots::makeShellSlot(shell_slots::ShellSlot::voiceDiagnostics, container(), {}, body_);
        body_->addWidget(voicePage_);
    }
    markDirty();
}

void LogsView::placeJump() {
    if (!jump_->isVisible()) return;
    const QRect area = list_->geometry();
    jump_->move(area.right() - LogsLook::jumpRight - LogsLook::jumpSize,
                area.bottom() - LogsLook::jumpBottom - LogsLook::jumpSize);
    jump_->raise();
}

void LogsView::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    placeJump();
    if (follow_) pinSoon();
}

bool LogsView::onEscape() {
    if (search_->hasFocus()) {
        if (!search_->text().isEmpty()) {
            search_->clear();
            setQuery(QString());
        } else {
            setFocus(Qt::OtherFocusReason);
        }
        return true;
    }
    closeView();
    return true;
}

void LogsView::keyPressEvent(QKeyEvent* event) {
    if (!phone_ && event->key() == Qt::Key_Escape && !event->isAutoRepeat()) {
        onEscape();
        event->accept();
        return;
    }
    Screen::keyPressEvent(event);
}

void LogsView::leaveFollow() {
    if (!follow_) return;
    follow_ = false;
    list_->setStickToBottom(false);
    markDirty();
}

void LogsView::pinSoon() {
    if (pinPending_) return;
    pinPending_ = true;
    QPointer<LogsView> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self) return;
            self->pinPending_ = false;
            if (self->follow_) self->list_->scrollToBottom();
        },
        Qt::QueuedConnection);
}

void LogsView::showEvent(QShowEvent* event) {
    Screen::showEvent(event);
    if (follow_) pinSoon();
}

bool LogsView::eventFilter(QObject* watched, QEvent* event) {
    if (list_ && watched == list_->viewport() && event->type() == QEvent::Wheel) {
        if (static_cast<QWheelEvent*>(event)->angleDelta().y() > 0) leaveFollow();
        return false;
    }
    if (watched == search_) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape && !phone_) {
                if (!key->isAutoRepeat()) onEscape();
                return true;
            }
        }
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) markDirty();
    }
    return Screen::eventFilter(watched, event);
}

void registerLogsScreens() {
    shell_slots::shellSlotMakers.set(shell_slots::ShellSlot::logsView,
                                     [](state::ProviderContainer&, const shell_slots::ShellSlotArgs&,
                                        QWidget* parent) -> QWidget* { return new LogsView(parent); });
}

}  // namespace talemo::logs
