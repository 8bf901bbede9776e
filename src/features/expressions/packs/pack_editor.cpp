#include "features/expressions/packs/pack_editor.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/contracts/sticker_upload_refused.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/number_text.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/platform/file_picker.h"
#include "core/platform/window_state.h"
#include "core/state/clock_provider.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "core/state/worker.h"
#include "features/expressions/expression_pictures.h"
#include "features/expressions/expressions_metrics.h"
#include "features/expressions/packs/pack_rows.h"
#include "features/expressions/packs/pack_window.h"
#include "features/expressions/packs/sticker_sheets.h"
#include "features/expressions/panel/emoji_panel.h"
#include "features/expressions/panel/expression_panel.h"
#include "features/expressions/stickers/sticker_links.h"
#include "features/expressions/stickers/stickers_controller.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/context_press.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/phone_menu.h"
#include "shared/widgets/phone_sheet.h"
#include "shared/widgets/placement.h"
#include "shared/widgets/reorderable_list.h"
#include "shared/widgets/surfaces.h"

namespace talemo::expressions {

using contracts::StickerPackPayload;
using contracts::StickerPayload;

namespace {

const logging::Logger& editorLog() {
    return logging::AppLogger::root();
}

// One user-perceived character is an emoji: only pictographs, regional indicators, keycaps, variation
// selectors, joiners, skin tones and "0-9#*", with at least one pictograph, regional indicator or keycap.
bool emojiCluster(const QString& text) {
    if (text.isEmpty() || text.size() > 32) return false;
    bool meaningful = false;
    for (char32_t c : text.toUcs4()) {
        const bool pictograph = QChar::category(c) == QChar::Symbol_Other && c >= 0x2000;
        if (pictograph || (c >= 0x1F1E6 && c <= 0x1F1FF) || c == 0x20E3) {
            meaningful = true;
            continue;
        }
        if (c == 0xFE0E || c == 0xFE0F || c == 0x200D || (c >= 0x1F3FB && c <= 0x1F3FF) ||
            (c >= u'0' && c <= u'9') || c == u'#' || c == u'*')
            continue;
        return false;
    }
    return meaningful;
}

QStringList clusters(const QString& text) {
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int start = 0;
    while (finder.toNextBoundary() != -1) {
        const int end = finder.position();
        out << text.mid(start, end - start);
        start = end;
    }
    return out;
}

const QRegularExpression& emojiNamePattern() {
    static const QRegularExpression re(QStringLiteral("^[a-zа-яё0-9_]{2,32}$"));
    return re;
}

QString lastSegment(const QString& path) {
    const QString unix = QFileInfo(path).fileName();
    const int slash = unix.lastIndexOf('\\');
    return slash >= 0 ? unix.mid(slash + 1) : unix;
}

QString withoutExtension(const QString& name) {
    const int dot = name.lastIndexOf('.');
    return dot > 0 ? name.left(dot) : name;
}

QStringList textsOf(const json::List<QString>& list) {
    QStringList out;
    for (const QString& s : list) out << s;
    return out;
}

json::List<QString> listOf(const QStringList& texts) {
    return json::List<QString>(std::vector<QString>(texts.begin(), texts.end()));
}

constexpr int kToneOk = 0, kToneWarning = 1, kToneError = 2, kToneBusy = 3;

}  // namespace

QStringList parseStickerEmojis(const QString& text) {
    QStringList out;
    for (const QString& cluster : clusters(text)) {
        const QString c = cluster.trimmed();
        if (c.isEmpty() || c.size() > 32 || !emojiCluster(c) || out.contains(c)) continue;
        out << c;
        if (out.size() >= 20) break;
    }
    return out;
}

QString stickerEmojiLetters(const QString& text) {
    QString out;
    for (const QString& cluster : clusters(text))
        if (!emojiCluster(cluster.trimmed())) out += cluster;
    return out.trimmed();
}

QStringList parseStickerKeywords(const QString& text) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QStringList out;
    for (const QString& piece : text.split(',')) {
        QString word = piece.trimmed().toLower().replace(blanks, QStringLiteral(" "));
        if (word.size() > 32) word = word.left(32).trimmed();
        if (word.isEmpty() || out.contains(word)) continue;
        out << word;
        if (out.size() >= 20) break;
    }
    return out;
}

std::optional<QString> normalizeEmojiName(const QString& text) {
    const QString name = text.trimmed().toLower();
    if (!emojiNamePattern().match(name).hasMatch()) return std::nullopt;
    return name;
}

std::optional<QString> emojiNameFromWord(const QString& word) {
    static const QRegularExpression joiners(QStringLiteral("[\\s-]+"));
    static const QRegularExpression others(QStringLiteral("[^a-zа-яё0-9_]"));
    QString name = word.toLower().replace(joiners, QStringLiteral("_")).remove(others).left(32);
    if (!emojiNamePattern().match(name).hasMatch()) return std::nullopt;
    return name;
}

QString uniqueEmojiName(const QString& base, QSet<QString>& taken) {
    QString candidate = base;
    for (int n = 2; taken.contains(candidate); ++n) {
        const QString suffix = QStringLiteral("_") + QString::number(n);
        candidate = base.left(std::min<qsizetype>(base.size(), 32 - suffix.size())) + suffix;
    }
    taken.insert(candidate);
    return candidate;
}

// ---- rows

namespace {
int rowSerials = 0;
}  // namespace

struct StickerPackEditor::Row {
    // The row's key in the list: its widget is kept while the row keeps its file and the pack its kind.
    const QString key = QString::number(++rowSerials);
    std::optional<QString> file;
    std::optional<StickerPayload> existing;
    QString fileName;
    StickerRowStage stage = StickerRowStage::uploading;
    std::optional<contracts::StickerUploadReady> ready;
    std::optional<QString> uploadId;
    std::optional<contracts::StickerUploadError> error;
    int attempt = 0;
    QString emojiText, wordsText, nameText;
    QPointer<QWidget> widget;
    QPointer<ui::InputGroup> nameInput, emojiInput, wordsInput;
    QPointer<ui::TextBox> status, fileLabel;
    QPointer<QWidget> emojiPick;
    QPointer<QWidget> preview;

    QStringList emojis() const { return parseStickerEmojis(emojiText); }
    QStringList keywords() const { return parseStickerKeywords(wordsText); }
    bool live() const { return stage != StickerRowStage::refused && stage != StickerRowStage::failed; }
};

namespace {

// The row's picture: a spinner look while its file uploads, the sticker once there is one, else a tile.
class RowPreview : public QWidget {
public:
    RowPreview(int side, QWidget* parent) : QWidget(parent) {
        setFixedSize(side, side);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void show(std::optional<StickerPayload> sticker, bool busy) {
        sticker_ = std::move(sticker);
        busy_ = busy;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const ui::Tokens& t = ui::tokensOf(this);
        const QRectF box(rect());
        if (sticker_ && !busy_) {
            paintSticker(p, box, *sticker_, ExpressionEnv{ui::envOf(this).container(), lifetime_.token()},
                         std::nullopt, this);
            return;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(t.sunken);
        using M = PackEditorMetrics;
        p.drawRoundedRect(box, M::tileRadius, M::tileRadius);
        if (busy_) {
            p.setPen(QPen(t.n[3], M::tileRingStroke));
            p.drawArc(box.center().x() - M::tileRing / 2, box.center().y() - M::tileRing / 2, M::tileRing,
                      M::tileRing, 90 * 16, 270 * 16);
        } else {
            ui::paintAppIcon(p,
                             QRectF(box.center() - QPointF(M::tileIcon / 2, M::tileIcon / 2),
                                    QSizeF(M::tileIcon, M::tileIcon)),
                             ui::AppIconName::attach, M::tileIcon, t.n[4]);
        }
    }

private:
    std::optional<StickerPayload> sticker_;
    bool busy_ = false;
    state::Lifetime lifetime_;
};

// The drop zone's dashed rounded outline over the whole zone; repaints only when its colour changes.
class DashedOutline : public QWidget {
public:
    explicit DashedOutline(QWidget* zone) : QWidget(zone) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        zone->installEventFilter(this);
        setGeometry(zone->rect());
    }
    void setColour(const QColor& colour) {
        if (colour == colour_) return;
        colour_ = colour;
        update();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintDashedRRect(p, QSizeF(size()), colour_, PackEditorMetrics::dropRadius);
    }

private:
    QColor colour_;
};

}  // namespace

std::pair<int, int> shrinkPairWidths(int first, int second, int width) {
    const int available = width - 12;
    if (first + second <= available) return {first, second};
    const double scale = available > 0 && first + second > 0 ? double(available) / (first + second) : 0;
    return {int(std::floor(first * scale)), int(std::floor(second * scale))};
}

// The drop zone's line: "drop files here or choose them" (the choosing part in the link colour) at the
// start and the formats (12, muted) at the end, each at most its share of the width (shrinkPairWidths) and
// wrapped within it.
class StickerPackEditor::DropLine : public QWidget {
public:
    explicit DropLine(QWidget* parent) : QWidget(parent) {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        formats_ = new ui::TextBox({}, formatsStyle(), this);
        formats_->setObjectName(QStringLiteral("sticker-editor-drop-formats"));
    }
    void setTexts(const QString& drop, const QString& pick, const QString& formats) {
        if (drop == drop_ && pick == pick_ && formats == formats_->text()) return;
        drop_ = drop;
        pick_ = pick;
        formats_->setText(formats);
        updateGeometry();
        place();
        update();
    }
    // The first text's box (its share of the line), in this widget.
    QRect dropBox() const { return dropBox_; }
    QString dropText() const { return drop_ + QLatin1Char(' ') + pick_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const auto [first, second] = widths(width);
        return std::max(dropHeight(first), formats_->heightForWidth(second));
    }
    QSize sizeHint() const override {
        const int natural = naturalDrop() + PackEditorMetrics::formatsGap + naturalFormats();
        return QSize(natural, heightForWidth(natural));
    }
    QSize minimumSizeHint() const override { return QSize(0, dropHeight(0)); }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        QTextLayout layout;
        const qreal height = lay(layout, dropBox_.width(), t);
        const qreal top = dropBox_.top() + (dropBox_.height() - height) / 2;
        layout.draw(&p, QPointF(dropBox_.left(), top));
    }

private:
    static ui::TextStyle dropStyle() { return ui::TextStyle::of(PackEditorMetrics::dropText); }
    static ui::TextStyle formatsStyle() {
        return ui::TextStyle::of(PackEditorMetrics::formatsText).ink(ui::Ink::n400);
    }

    // Lays the first text out in lines of `width` (unbounded at 0) and gives its height.
    qreal lay(QTextLayout& layout, int width, const ui::Tokens& t) const {
        const ui::TextStyle style = dropStyle();
        const QString text = dropText();
        layout.setText(text);
        layout.setFont(ui::fontFor(style));
        QTextOption option(Qt::AlignLeft);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        QTextCharFormat plain;
        plain.setForeground(t.step(200));
        QTextCharFormat link;
        link.setForeground(t.accent200);
        layout.setFormats({QTextLayout::FormatRange{0, int(drop_.size()) + 1, plain},
                           QTextLayout::FormatRange{int(drop_.size()) + 1, int(pick_.size()), link}});
        const qreal lineHeight = style.size * style.height;
        const qreal leading = (lineHeight - QFontMetricsF(layout.font()).height()) / 2;
        layout.beginLayout();
        qreal y = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width > 0 ? width : 1e6);
            line.setPosition(QPointF(0, y + leading));
            y += lineHeight;
        }
        layout.endLayout();
        return y;
    }
    int naturalDrop() const {
        QTextLayout layout;
        lay(layout, 0, ui::tokensOf(this));
        qreal widest = 0;
        for (int i = 0; i < layout.lineCount(); ++i)
            widest = std::max(widest, layout.lineAt(i).naturalTextWidth());
        return int(std::ceil(widest));
    }
    int naturalFormats() const {
        return int(std::ceil(ui::measureText(formats_->text(), formatsStyle(), 0).width()));
    }
    int dropHeight(int width) const {
        QTextLayout layout;
        return int(std::ceil(lay(layout, std::max(width, 1), ui::tokensOf(this))));
    }
    std::pair<int, int> widths(int width) const {
        return shrinkPairWidths(naturalDrop(), naturalFormats(), width);
    }
    void place() {
        const auto [first, second] = widths(width());
        dropBox_ = QRect(0, 0, first, height());
        const int h = formats_->heightForWidth(second);
        formats_->setGeometry(width() - second, (height() - h) / 2, second, h);
    }

    QString drop_, pick_;
    ui::TextBox* formats_;
    QRect dropBox_;
};

namespace {

// A source button of the phone layout: a framed button (radius 12, at least 60 high) with a 36 tile holding
// the icon at 19, the title (15.5) over the hint (12.5), and a caret at the end.
ui::ChromeButton* makeSourceButton(const QString& key, ui::AppIconName icon, const QString& title,
                                   const QString& hint, std::function<void()> onTap) {
    auto* b = new ui::ChromeButton;
    b->setObjectName(key);
    using M = PackEditorMetrics;
    b->setRadius(M::sourceRadius);
    b->setMinimumHeight(M::sourceHeight);
    b->setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.divider); });
    auto* r = b->contentLayout();
    r->setContentsMargins(M::sourceInsetX, M::sourceInsetY, M::sourceInsetX, M::sourceInsetY);
    r->setSpacing(M::sourceSpacing);
    auto* tile = new ui::ChromeButton(b);
    tile->setFixedSize(M::sourceTile, M::sourceTile);
    tile->setRadius(M::sourceTileRadius);
    tile->setBackgroundOf([](const ui::Tokens& t) { return std::optional<QColor>(t.sunken); });
    tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* glyph = new ui::AppIcon(icon, M::sourceIcon, std::nullopt, tile);
    glyph->setInk(ui::Ink::n200);
    constexpr int glyphInset = (M::sourceTile - M::sourceIcon) / 2;
    glyph->setGeometry(glyphInset, glyphInset, M::sourceIcon, M::sourceIcon);
    r->addWidget(tile, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(M::sourceTextSpacing);
    auto* t = new ui::TextBox(
        title, ui::TextStyle::of(M::sourceTitleText, M::sourceTitleWeight).lines(1).ink(ui::Ink::text), b);
    auto* h = new ui::TextBox(hint, ui::TextStyle::of(M::sourceHintText).lines(2).ink(ui::Ink::n400), b);
    texts->addWidget(t);
    texts->addWidget(h);
    r->addLayout(texts, 1);
    auto* caret = new ui::AppIcon(ui::AppIconName::caretRight, M::sourceCaret, std::nullopt, b);
    caret->setInk(ui::Ink::n400);
    caret->setFixedSize(M::sourceCaret, M::sourceCaret);
    r->addWidget(caret, 0, Qt::AlignVCenter);
    for (QWidget* w : {static_cast<QWidget*>(t), static_cast<QWidget*>(h), static_cast<QWidget*>(caret)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    b->setOnTap(std::move(onTap));
    return b;
}

// A tap (press and release inside) on a widget that takes its own presses, such as a read-only input.
class TapWatch : public QObject {
public:
    TapWatch(QWidget* target, std::function<void()> onTap) : QObject(target), onTap_(std::move(onTap)) {
        target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* w = static_cast<QWidget*>(watched);
            const auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() == Qt::LeftButton && w->rect().contains(e->position().toPoint()) && onTap_)
                onTap_();
        }
        return false;
    }

private:
    std::function<void()> onTap_;
};

// The desktop file list's columns: the preview cell, the flexible file column, the name (emoji packs only),
// the emoji and the keywords, and the gap between them.
struct FileColumns {
    int preview, name, emoji, keywords, gap;
    static FileColumns of(bool emojiPack) {
        return emojiPack ? FileColumns{36, 128, 84, 120, 10} : FileColumns{44, 0, 128, 150, 12};
    }
};

// Room inside a desktop row's frame, kept by the column heads too so that heads and cells line up.
constexpr int kRowSide = PackEditorMetrics::rowSide;

}  // namespace

// ---- the editor

StickerPackEditor::StickerPackEditor(std::optional<StickerPackPayload> pack, bool pickFiles, ui::Layer* layer,
                                     QWidget* parent, bool phone)
    : Screen(parent), pack_(std::move(pack)), layer_(layer), phone_(phone) {
    setObjectName(QStringLiteral("sticker-pack-editor"));
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    const auto& tr = watch(i18n::translatorProvider);
    kind_ = pack_ ? pack_->kind : QStringLiteral("stickers");
    if (pack_) {
        showAuthor_ = !pack_->anonymous;
        textColor_ = pack_->textColor;
        for (const StickerPayload& s : pack_->stickers) {
            auto row = std::make_shared<Row>();
            row->existing = s;
            row->stage = StickerRowStage::ready;
            row->emojiText = textsOf(s.emojiList()).join(QLatin1Char(' '));
            row->wordsText = textsOf(s.keywords).join(QStringLiteral(", "));
            row->nameText = s.name.value_or(QString());
            if (pack_->thumb && pack_->thumb->id == s.id) icon_ = row;
            rows_.push_back(row);
        }
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(phone_ ? 0 : PackEditorMetrics::spacing);
    // What the layouts share goes into `content`: the dialog's column on the desktop, the sheet's scrolling
    // column on the phone.
    QVBoxLayout* content = column;
    const QString headText = tr.t(pack_ ? "stickers.editPack" : "stickers.new.title");
    if (phone_) {
        column->addWidget(new StickerSheetHead(
            headText, nullptr, nullptr,
            [this] {
                if (!busy_) close(std::nullopt);
            },
            this));
        auto* sheetScroll = new QScrollArea(this);
        sheetScroll->setObjectName(QStringLiteral("sticker-editor-scroll"));
        ui::makePlainScroll(sheetScroll);
        sheetScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* inner = new QWidget;
        content = new QVBoxLayout(inner);
        phoneContent_ = content;
        content->setContentsMargins(PackEditorMetrics::sheetSide, PackEditorMetrics::sheetTop,
                                    PackEditorMetrics::sheetSide, PackEditorMetrics::sheetSide);
        content->setSpacing(PackEditorMetrics::sheetSpacing);
        sheetScroll->setWidget(inner);
        // The sheet's own ground shows through (the scroll area fills what it holds).
        inner->setAutoFillBackground(false);
        column->addWidget(sheetScroll, 1);
    } else {
        auto* head = new QHBoxLayout;
        heading_ =
            new ui::TextBox(headText,
                            ui::TextStyle::of(PackEditorMetrics::headText, PackEditorMetrics::headWeight)
                                .lines(1)
                                .ink(ui::Ink::text),
                            this);
        head->addWidget(heading_, 1);
        closeButton_ = makeStickerCloseButton(PackEditorMetrics::close, PackEditorMetrics::closeIcon,
                                              QStringLiteral("sticker-editor-close"), this);
        closeButton_->setOnTap([this] {
            if (!busy_) close(std::nullopt);
        });
        head->addWidget(closeButton_);
        column->addLayout(head);
    }

    kinds_ = new QWidget(this);
    {
        auto* line = new QHBoxLayout(kinds_);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(PackEditorMetrics::segmentSpacing);
        const auto segment = [&](const char* key, ui::AppIconName icon, const char* label,
                                 const QString& kind) {
            auto* b = new ui::ChromeButton(kinds_);
            b->setObjectName(QString::fromLatin1(key));
            using M = PackEditorMetrics;
            b->setRadius(M::segmentRadius);
            b->setFixedHeight(M::segmentHeight);
            auto* r = b->contentLayout();
            r->setContentsMargins(M::segmentInset, 0, M::segmentInset, 0);
            r->setSpacing(M::segmentIconGap);
            r->addStretch(1);
            auto* i = new ui::AppIcon(icon, M::segmentIcon, std::nullopt, b);
            i->setFixedSize(M::segmentIcon, M::segmentIcon);
            i->setAttribute(Qt::WA_TransparentForMouseEvents);
            r->addWidget(i, 0, Qt::AlignVCenter);
            auto* l =
                new ui::TextBox(tr.t(label), ui::TextStyle::of(M::segmentText, M::segmentWeight).lines(1), b);
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
            r->addWidget(l, 0, Qt::AlignVCenter);
            r->addStretch(1);
            b->setOnTap([this, kind] {
                if (!busy_) setKind(kind);
            });
            line->addWidget(b, 1);
            return b;
        };
        kindStickers_ = segment("sticker-editor-kind-stickers", ui::AppIconName::sticker,
                                "expression.stickers", QStringLiteral("stickers"));
        kindEmoji_ = segment("sticker-editor-kind-emoji", ui::AppIconName::emoji, "expression.emoji",
                             QStringLiteral("emoji"));
        if (!phone_) {
            // Importing from Telegram is not offered yet: the entry is shown faint and does nothing.
            auto* soon = new QWidget(kinds_);
            soon->setObjectName(QStringLiteral("sticker-editor-kind-telegram"));
            using M = PackEditorMetrics;
            soon->setFixedHeight(M::segmentHeight);
            ui::setPlainToolTip(soon, tr.t("stickers.new.telegramSoon"));
            auto* r = new QHBoxLayout(soon);
            r->setContentsMargins(M::segmentInset, 0, M::segmentInset, 0);
            r->setSpacing(M::segmentIconGap);
            r->addStretch(1);
            auto* i = new ui::AppIcon(ui::AppIconName::telegramLogo, M::segmentIcon, std::nullopt, soon);
            i->setFixedSize(M::segmentIcon, M::segmentIcon);
            i->setInk(ui::Ink::n400);
            r->addWidget(i, 0, Qt::AlignVCenter);
            r->addWidget(new ui::TextBox(tr.t("stickers.new.telegram"),
                                         ui::TextStyle::of(M::segmentText).lines(1).ink(ui::Ink::n400), soon),
                         0, Qt::AlignVCenter);
            r->addStretch(1);
            auto* faint = new QGraphicsOpacityEffect(soon);
            faint->setOpacity(0.45);
            soon->setGraphicsEffect(faint);
            line->addWidget(soon, 1);
        }
    }
    kinds_->setVisible(!pack_);
    content->addWidget(kinds_);

    auto* fields = new QHBoxLayout;
    fields->setSpacing(PackEditorMetrics::fieldSpacing);
    if (phone_) fields->setDirection(QBoxLayout::TopToBottom);
    ui::InputGroup::Options titleOptions;
    titleOptions.maxGraphemes = 64;
    titleOptions.onChanged = [this](const QString&) { markDirty(); };
    title_ = new ui::InputGroup(tr.t("stickers.new.name"), titleOptions, this);
    title_->setObjectName(QStringLiteral("sticker-editor-title"));
    if (pack_) title_->setText(pack_->title);
    fields->addWidget(title_, 1);
    ui::InputGroup::Options linkOptions;
    linkOptions.maxGraphemes = 32;
    linkOptions.prefixText = stickerLinkPrefix(emoji());
    linkFree_ =
        new ui::AppIcon(ui::AppIconName::checkCircleFill, PackEditorMetrics::linkFreeIcon, std::nullopt);
    linkFree_->setObjectName(QStringLiteral("sticker-editor-link-free"));
    linkFree_->setFixedSize(PackEditorMetrics::linkFreeIcon, PackEditorMetrics::linkFreeIcon);
    linkFree_->setInk(ui::Ink::accent);
    linkOptions.trailing = linkFree_;
    linkOptions.onChanged = [this](const QString&) { checkLink(); };
    link_ = new ui::InputGroup(tr.t("stickers.new.link"), linkOptions, this);
    link_->setObjectName(QStringLiteral("sticker-editor-link"));
    if (pack_ && pack_->shortName) link_->setText(*pack_->shortName);
    fields->addWidget(link_, 1);
    // A new pack made on the phone gets no link.
    link_->setVisible(!phone_ || pack_);
    content->addLayout(fields);

    list_ = new ui::ReorderableList(reorder::Axis::vertical);
    list_->setObjectName(QStringLiteral("sticker-editor-rows"));
    // Rows are dragged by their previews on the desktop; the phone rows keep their order.
    list_->canDrag = [this](int) { return !busy_ && !phone_; };
    list_->onReorder = [this](int from, int to) { moveRow(from, to); };
    rowList_ = std::make_unique<KeyedListRows>(list_);
    if (phone_) {
        content->addWidget(list_);
    } else {
        listHead_ = new QWidget(this);
        listHead_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        column->addWidget(listHead_);
        scroll_ = new QScrollArea(this);
        ui::makePlainScroll(scroll_);
        scroll_->setWidget(list_);
        column->addWidget(scroll_);
    }
    // The rows lie on the dialog's own ground (the scroll area fills what it holds).
    list_->setAutoFillBackground(false);

    if (phone_) {
        gallery_ = makeSourceButton(
            QStringLiteral("sticker-editor-gallery"), ui::AppIconName::images,
            tr.t("stickers.new.fromGallery"), tr.t("stickers.new.fromGalleryHint"), [this] {
                if (!busy_) {
                    const state::Owner owner(this);
                    state::spawnFor(owner)(pickTask(this, nullptr, true), QStringLiteral("sticker gallery"));
                }
            });
        content->addWidget(gallery_);
        files_ = makeSourceButton(QStringLiteral("sticker-editor-files"), ui::AppIconName::folderSimple,
                                  tr.t("stickers.new.fromFiles"), tr.t("stickers.new.fromFilesHint"), [this] {
                                      if (!busy_) {
                                          const state::Owner owner(this);
                                          state::spawnFor(owner)(pickTask(this, nullptr),
                                                                 QStringLiteral("sticker files"));
                                      }
                                  });
        content->addWidget(files_);
    } else {
        drop_ = new ui::ChromeButton(this);
        drop_->setObjectName(QStringLiteral("sticker-editor-drop"));
        using M = PackEditorMetrics;
        drop_->setRadius(M::dropRadius);
        drop_->setMinimumHeight(M::dropHeight);
        {
            auto* r = drop_->contentLayout();
            r->setContentsMargins(M::dropInsetX, M::dropInsetY, M::dropInsetX, M::dropInsetY);
            r->setSpacing(M::dropSpacing);
            auto* up = new ui::AppIcon(ui::AppIconName::uploadSimple, M::dropIcon, std::nullopt, drop_);
            up->setInk(ui::Ink::n300);
            up->setFixedSize(M::dropIcon, M::dropIcon);
            r->addWidget(up, 0, Qt::AlignVCenter);
            up->setAttribute(Qt::WA_TransparentForMouseEvents);
            dropLine_ = new DropLine(drop_);
            dropLine_->setObjectName(QStringLiteral("sticker-editor-drop-line"));
            r->addWidget(dropLine_, 1);
        }
        dropOutline_ = new DashedOutline(drop_);
        drop_->setOnTap([this] {
            if (!busy_) {
                const state::Owner owner(this);
                state::spawnFor(owner)(pickTask(this, nullptr), QStringLiteral("sticker files"));
            }
        });
        column->addWidget(drop_);

        iconRow_ = new QWidget(this);
        {
            auto* r = new QHBoxLayout(iconRow_);
            r->setContentsMargins(0, 0, 0, 0);
            r->setSpacing(M::iconRowSpacing);
            iconPreview_ = new RowPreview(M::iconPreview, iconRow_);
            r->addWidget(iconPreview_);
            iconText_ =
                new ui::TextBox({}, ui::TextStyle::of(M::iconText).lines(1).ink(ui::Ink::n200), iconRow_);
            iconText_->setObjectName(QStringLiteral("sticker-editor-icon-text"));
            r->addWidget(iconText_);
            ui::AppButton::Options o;
            o.kind = ui::AppButtonKind::text;
            o.size = ui::AppButtonSize::small;
            auto* change = new ui::AppButton(tr.t("stickers.new.iconChange"), nullptr, o, iconRow_);
            change->setObjectName(QStringLiteral("sticker-editor-icon-change"));
            iconChange_ = change;
            r->addWidget(change);
            r->addStretch(1);
        }
        column->addWidget(iconRow_);
    }

    const auto toggleRow = [&](const char* key, const char* label, const char* hint, bool value,
                               std::function<void(bool)> set) {
        auto* row = new QWidget(this);
        auto* r = new QHBoxLayout(row);
        r->setContentsMargins(0, 0, 0, 0);
        using M = PackEditorMetrics;
        r->setSpacing(M::toggleSpacing);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(M::toggleTextSpacing);
        texts->addWidget(new ui::TextBox(
            tr.t(label), ui::TextStyle::of(phone_ ? M::phoneToggleText : M::toggleText).ink(ui::Ink::text),
            row));
        texts->addWidget(new ui::TextBox(tr.t(hint), ui::TextStyle::of(M::hintText).ink(ui::Ink::n400), row));
        r->addLayout(texts, 1);
        auto* toggle = new ui::ClassicSwitch(value, std::move(set), row);
        toggle->setObjectName(QString::fromLatin1(key));
        r->addWidget(toggle);
        content->addWidget(row);
        return std::pair{row, toggle};
    };
    std::tie(textColorRow_, textColorSwitch_) =
        toggleRow("sticker-editor-text-color", "stickers.new.textColor", "stickers.new.textColorHint",
                  textColor_, [this](bool on) {
                      if (!busy_) textColor_ = on;
                      markDirty();
                  });
    std::tie(authorRow_, authorSwitch_) =
        toggleRow("sticker-editor-show-author", "stickers.new.showAuthor", "stickers.new.showAuthorHint",
                  showAuthor_, [this](bool on) {
                      if (!busy_) showAuthor_ = on;
                      markDirty();
                  });

    errorText_ = ui::makeModalErrorText({});
    errorText_->setObjectName(QStringLiteral("sticker-editor-error"));
    content->addWidget(errorText_);

    if (phone_) {
        // Without rows: the note, set apart under the source buttons.
        note_ = new QWidget(this);
        note_->setObjectName(QStringLiteral("sticker-editor-note"));
        auto* r = new QHBoxLayout(note_);
        using M = PackEditorMetrics;
        r->setContentsMargins(M::noteInsetX, M::noteTop, M::noteInsetX, 0);
        r->setSpacing(M::noteSpacing);
        auto* info = new ui::AppIcon(ui::AppIconName::info, M::noteIcon, std::nullopt, note_);
        info->setInk(ui::Ink::n400);
        info->setFixedSize(M::noteIcon, M::noteIcon);
        r->addWidget(info, 0, Qt::AlignTop);
        r->addWidget(
            new ui::TextBox(tr.t("stickers.new.serverNote"),
                            ui::TextStyle::of(M::noteText, 400, M::noteLine).ink(ui::Ink::n400), note_),
            1);
        content->addWidget(note_);
        content->addStretch(1);
        // With rows: the bar under the scrolling part, a line above it.
        phoneBar_ = new StickerSheetBar(this);
        phoneBar_->setObjectName(QStringLiteral("sticker-editor-bar"));
        auto* bar = new QHBoxLayout(phoneBar_);
        bar->setContentsMargins(M::barSide, M::barTop, M::barSide,
                                static_cast<int>(stickerSheetBottomInset(this)));
        bar->setSpacing(M::barSpacing);
        phoneCancel_ =
            new ui::PhoneSheetButton(tr.t("common.cancel"), ui::PhoneSheetButtonKind::outline, nullptr);
        phoneCancel_->setObjectName(QStringLiteral("sticker-editor-cancel"));
        phoneSave_ = new ui::PhoneSheetButton(tr.t(pack_ ? "common.save" : "stickers.createPack"),
                                              ui::PhoneSheetButtonKind::main, nullptr);
        phoneSave_->setObjectName(QStringLiteral("sticker-editor-save"));
        bar->addWidget(phoneCancel_, 1);
        bar->addWidget(phoneSave_, 1);
        column->addWidget(phoneBar_);
    } else {
        cancel_ = ui::makeSecondaryButton(tr.t("common.cancel"), [this] {
            if (!busy_) close(std::nullopt);
        });
        cancel_->setObjectName(QStringLiteral("sticker-editor-cancel"));
        saveButton_ =
            ui::makePrimaryButton(tr.t(pack_ ? "common.save" : "stickers.createPack"), [this] { save(); });
        saveButton_->setObjectName(QStringLiteral("sticker-editor-save"));
        column->addWidget(new ui::ModalFooter({cancel_, saveButton_}));
    }

    auto& controller = container().read(stickersControllerProvider.notifier());
    QPointer<StickerPackEditor> self(this);
    resultsListener_ = controller.listenUploadResults([self](const contracts::StickerUploadResult& r) {
        if (self) self->onResult(r);
    });
    linkTimer_ = container().read(state::clockProvider)->createTimer([this] {
        const state::Owner owner(this);
        state::spawnFor(owner)(linkTask(this, pendingLink_, linkSeq_), QStringLiteral("sticker link check"));
    });
    checkLink();
    if (pickFiles)
        QTimer::singleShot(0, this, [this] {
            const state::Owner owner(this);
            state::spawnFor(owner)(pickTask(this, nullptr), QStringLiteral("sticker files"));
        });
    // Focused at once when creating on the desktop (the phone keyboard stays down until a tap).
    if (!pack_ && !phone_) title_->field()->setFocus();
    refresh();
}

StickerPackEditor::~StickerPackEditor() {
    try {
        auto& controller = container().read(stickersControllerProvider.notifier());
        controller.endUploadResults(resultsListener_);
        for (const auto* list : {&rows_, &removed_})
            for (const auto& row : *list)
                if (row->uploadId) controller.forgetUpload(*row->uploadId);
    } catch (...) {
        // The account went first: nothing is left to forget.
    }
}

void StickerPackEditor::close(std::optional<StickerPackPayload> result) {
    if (!layer_) return;
    if (result)
        layer_->close(*result);
    else
        layer_->close();
}

void StickerPackEditor::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (!busy_) close(std::nullopt);
        event->accept();
        return;
    }
    Screen::keyPressEvent(event);
}

void StickerPackEditor::addFiles(const QStringList& files) {
    const int room = std::max(0, max() - static_cast<int>(rows_.size()));
    const QStringList taken = files.mid(0, room);
    QSet<QString> names;
    for (const auto& row : rows_)
        if (const auto n = normalizeEmojiName(row->nameText)) names.insert(*n);
    for (const QString& file : taken) {
        auto row = std::make_shared<Row>();
        row->file = file;
        row->fileName = lastSegment(file);
        if (emoji())
            if (const auto name = emojiNameFromWord(withoutExtension(row->fileName)))
                row->nameText = uniqueEmojiName(*name, names);
        rows_.push_back(row);
    }
    const auto& tr = read(i18n::translatorProvider);
    if (taken.size() < files.size())
        error_ = tr.t(emoji() ? "stickers.error.emojiMax" : "stickers.error.stickersMax");
    else
        error_.reset();
    editorLog().info(QStringLiteral("stickers editor.files added=") + QString::number(taken.size()) +
                     QStringLiteral(" kind=") + kind_ + QStringLiteral(" pack=") +
                     (pack_ ? pack_->id : QStringLiteral("-")));
    markDirty();
    pump();
}

void StickerPackEditor::setKind(const QString& kind) {
    if (pack_ || kind == kind_) return;
    kind_ = kind;
    auto& controller = container().read(stickersControllerProvider.notifier());
    QSet<QString> names;
    for (const auto& row : rows_) {
        if (row->uploadId) controller.forgetUpload(*row->uploadId);
        row->uploadId.reset();
        row->ready.reset();
        row->error.reset();
        ++row->attempt;
        row->stage = StickerRowStage::uploading;
        if (emoji() && row->nameText.isEmpty())
            if (const auto name = emojiNameFromWord(withoutExtension(row->fileName)))
                row->nameText = uniqueEmojiName(*name, names);
    }
    error_.reset();
    link_->setPrefixText(stickerLinkPrefix(emoji()));
    markDirty();
    checkLink();
    pump();
}

void StickerPackEditor::removeRow(int index) {
    if (busy_ || index < 0 || index >= static_cast<int>(rows_.size())) return;
    const auto row = rows_[static_cast<std::size_t>(index)];
    rows_.erase(rows_.begin() + index);
    if (row->existing) removed_.push_back(row);
    if (icon_ == row) icon_.reset();
    if (row->uploadId) container().read(stickersControllerProvider.notifier()).forgetUpload(*row->uploadId);
    markDirty();
}

void StickerPackEditor::moveRow(int from, int to) {
    const int n = static_cast<int>(rows_.size());
    if (busy_ || from < 0 || from >= n || to < 0 || to >= n) {
        // The next refresh puts the dropped row back.
        markDirty();
        return;
    }
    const auto row = rows_[static_cast<std::size_t>(from)];
    rows_.erase(rows_.begin() + from);
    rows_.insert(rows_.begin() + to, row);
    markDirty();
}

void StickerPackEditor::setIcon(int readyIndex) {
    int i = 0;
    for (const auto& row : rows_) {
        if (row->stage != StickerRowStage::ready) continue;
        if (i++ == readyIndex) {
            icon_ = row;
            markDirty();
            return;
        }
    }
}

std::shared_ptr<StickerPackEditor::Row> StickerPackEditor::effectiveIcon() const {
    std::shared_ptr<Row> first;
    for (const auto& row : rows_) {
        if (row->stage != StickerRowStage::ready) continue;
        if (row == icon_) return row;
        if (!first) first = row;
    }
    return first;
}

// ---- uploads

void StickerPackEditor::pump() {
    if (pumping_) return;
    state::spawnFor(this)(pumpTask(this), QStringLiteral("sticker uploads"));
}

QCoro::Task<> StickerPackEditor::pumpTask(QPointer<StickerPackEditor> self) {
    if (!self || self->pumping_) co_return;
    self->pumping_ = true;
    while (self) {
        std::shared_ptr<Row> next;
        for (const auto& row : self->rows_)
            if (row->file && row->stage == StickerRowStage::uploading) {
                next = row;
                break;
            }
        if (!next) break;
        auto upload = uploadTask(self, next);
        co_await std::move(upload);
    }
    if (self) self->pumping_ = false;
}

QCoro::Task<> StickerPackEditor::uploadTask(QPointer<StickerPackEditor> self, std::shared_ptr<Row> row) {
    const int attempt = ++row->attempt;
    const QString kind = self->kind_;
    auto& controller = self->container().read(stickersControllerProvider.notifier());
    try {
        auto task = controller.uploadFile(*row->file, kind);
        contracts::StickerUploadAnswer answer = co_await std::move(task);
        if (!self || row->attempt != attempt) co_return;
        if (answer.ready) {
            row->ready = answer.ready;
            row->stage = StickerRowStage::ready;
        } else {
            row->uploadId = answer.uploadId;
            row->stage = StickerRowStage::processing;
        }
    } catch (const contracts::StickerUploadRefused& refused) {
        if (!self || row->attempt != attempt) co_return;
        row->error = refused.error();
        row->stage = StickerRowStage::refused;
    } catch (...) {
        editorLog().warning(QStringLiteral("stickers upload.failed: ") +
                            stickerRefusalCode(std::current_exception()));
        if (!self || row->attempt != attempt) co_return;
        row->stage = StickerRowStage::failed;
    }
    self->markDirty();
}

void StickerPackEditor::onResult(const contracts::StickerUploadResult& result) {
    for (const auto& row : rows_) {
        if (!row->uploadId || *row->uploadId != result.uploadId) continue;
        row->uploadId.reset();
        if (result.ready) {
            row->ready = result.ready;
            row->stage = StickerRowStage::ready;
        } else {
            row->error = result.error;
            row->stage = StickerRowStage::refused;
        }
        markDirty();
        return;
    }
}

QCoro::Task<> StickerPackEditor::pickTask(QPointer<StickerPackEditor> self, std::shared_ptr<Row> replace,
                                          bool gallery) {
    // This host has no photo gallery of its own: its pictures and videos are picked from the files.
    const QList<platform::FileTypeGroup> groups{
        gallery
            ? platform::FileTypeGroup(QStringLiteral("Photos and videos"),
                                      {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                       QStringLiteral("webp"), QStringLiteral("gif"), QStringLiteral("heic"),
                                       QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v"),
                                       QStringLiteral("webm")})
            : platform::FileTypeGroup(QStringLiteral("Stickers"),
                                      {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                       QStringLiteral("webp"), QStringLiteral("gif"), QStringLiteral("mp4"),
                                       QStringLiteral("mov"), QStringLiteral("m4v"), QStringLiteral("webm"),
                                       QStringLiteral("mkv"), QStringLiteral("tgs")})};
    auto pick = platform::FilePicker::openFiles(groups);
    const QList<platform::PickedFile> files = co_await std::move(pick);
    if (!self || files.isEmpty()) co_return;
    if (replace) {
        replace->file = files.front().path;
        replace->fileName = lastSegment(files.front().path);
        replace->ready.reset();
        replace->error.reset();
        replace->stage = StickerRowStage::uploading;
        self->markDirty();
        self->pump();
        co_return;
    }
    QStringList paths;
    for (const auto& f : files) paths << f.path;
    self->addFiles(paths);
}

// ---- the link

void StickerPackEditor::checkLink() {
    linkTimer_->stop();
    ++linkSeq_;
    const QString text = link_->text().trimmed();
    if (text.isEmpty()) {
        linkState_ = StickerLinkState::empty;
        markDirty();
        return;
    }
    const auto name = normalizeStickerShortName(text);
    if (!name) {
        linkState_ = StickerLinkState::malformed;
        markDirty();
        return;
    }
    linkState_ = StickerLinkState::checking;
    markDirty();
    pendingLink_ = *name;
    linkTimer_->start(std::chrono::milliseconds(300));
}

QCoro::Task<> StickerPackEditor::linkTask(QPointer<StickerPackEditor> self, QString name, int seq) {
    if (!self) co_return;
    const std::optional<QString> packId =
        self->pack_ ? std::optional<QString>(self->pack_->id) : std::nullopt;
    try {
        auto task =
            self->container().read(stickersControllerProvider.notifier()).isShortNameFree(name, packId);
        const auto answer = co_await std::move(task);
        if (!self || self->linkSeq_ != seq) co_return;
        self->linkState_ = answer.malformed ? StickerLinkState::malformed
                           : answer.free    ? StickerLinkState::free
                                            : StickerLinkState::taken;
    } catch (...) {
        if (!self || self->linkSeq_ != seq) co_return;
        self->linkState_ = StickerLinkState::unknown;
    }
    self->markDirty();
}

// ---- saving

std::vector<std::optional<QString>> StickerPackEditor::nameProblems() const {
    const auto& tr = read(i18n::translatorProvider);
    std::vector<std::optional<QString>> out;
    QSet<QString> seen;
    for (const auto& row : rows_) {
        std::optional<QString> problem;
        if (emoji() && (row->stage == StickerRowStage::ready || row->stage == StickerRowStage::failed)) {
            const auto name = normalizeEmojiName(row->nameText);
            if (!name)
                problem = tr.t("stickers.error.nameFormat");
            else if (seen.contains(*name))
                problem = tr.t("stickers.error.nameTaken");
            else
                seen.insert(*name);
        }
        out.push_back(problem);
    }
    return out;
}

bool StickerPackEditor::canSave() const {
    if (busy_) return false;
    const QString title = title_->text().trimmed();
    if (title.isEmpty() || title.size() > 64) return false;
    if (linkState_ == StickerLinkState::malformed || linkState_ == StickerLinkState::taken ||
        linkState_ == StickerLinkState::checking)
        return false;
    int live = 0;
    QSet<QString> names;
    for (const auto& row : rows_) {
        if (!row->live()) continue;
        ++live;
        if (row->stage == StickerRowStage::uploading || row->stage == StickerRowStage::processing)
            return false;
        const bool hadEmoji = !row->existing || !row->existing->emojiList().empty();
        if (row->emojis().isEmpty() && hadEmoji) return false;
        if (emoji()) {
            const auto name = normalizeEmojiName(row->nameText);
            if (!name || names.contains(*name)) return false;
            names.insert(*name);
        }
    }
    return live > 0 && live <= max();
}

void StickerPackEditor::save() {
    if (!canSave()) return;
    busy_ = true;
    error_.reset();
    refresh();
    state::spawnFor(this)(saveTask(this), QStringLiteral("sticker pack save"));
}

namespace {

contracts::NewStickerSpec specOf(const QStringList& emojis, const QStringList& keywords,
                                 const QString& mediaId, std::optional<QString> name) {
    return contracts::NewStickerSpec{
        .mediaId = mediaId, .emojis = listOf(emojis), .keywords = listOf(keywords), .name = std::move(name)};
}

}  // namespace

void StickerPackEditor::adoptMade(const std::vector<std::shared_ptr<Row>>& fresh,
                                  const StickerPackPayload& pack) {
    const std::size_t n = pack.stickers.size();
    for (std::size_t k = 0; k < fresh.size() && k < n; ++k) {
        fresh[k]->existing = pack.stickers[n - fresh.size() + k];
        fresh[k]->ready.reset();
    }
}

QCoro::Task<> StickerPackEditor::saveTask(QPointer<StickerPackEditor> self) {
    if (!self) co_return;
    auto& controller = self->container().read(stickersControllerProvider.notifier());
    // The save ends with the editor, and with the account's stickers.
    const state::Owner owner(self, controller.aliveToken());
    const QString shortName = normalizeStickerShortName(self->link_->text()).value_or(QString());
    std::vector<std::shared_ptr<Row>> ready;
    for (const auto& row : self->rows_)
        if (row->stage == StickerRowStage::ready) ready.push_back(row);
    const QString packLabel = self->pack_ ? self->pack_->id : QStringLiteral("-");
    try {
        StickerPackPayload result;
        if (!self->pack_) {
            std::vector<contracts::NewStickerSpec> specs;
            for (const auto& row : ready)
                specs.push_back(specOf(row->emojis(), row->keywords(), row->ready->mediaId,
                                       self->emoji() ? normalizeEmojiName(row->nameText) : std::nullopt));
            const QString kind = self->kind_;
            auto create = state::owned(
                owner, controller.createPack(
                           self->title_->text().trimmed(), kind,
                           shortName.isEmpty() ? std::nullopt : std::optional<QString>(shortName),
                           !self->showAuthor_, self->emoji() && self->textColor_, std::move(specs)));
            result = co_await create;
            // The pack exists now: a retry after a later failure edits it instead of making another.
            self->pack_ = result;
            adoptMade(ready, result);
            const auto icon = self->icon_;
            const auto at = std::find(ready.begin(), ready.end(), icon);
            const auto i = at == ready.end() ? 0 : at - ready.begin();
            if (icon && i >= 1 && static_cast<std::size_t>(i) < result.stickers.size()) {
                auto thumb = state::owned(
                    owner,
                    controller.updatePack(result.id, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                          result.stickers[static_cast<std::size_t>(i)].id));
                result = co_await thumb;
            }
            editorLog().info(QStringLiteral("stickers editor.created pack=") + result.id +
                             QStringLiteral(" kind=") + kind + QStringLiteral(" n=") +
                             QString::number(ready.size()));
        } else {
            auto edits = state::owned(owner, saveEdits(self, *self->pack_, ready, shortName));
            result = co_await edits;
        }
        self->close(result);
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        const QString code = stickerRefusalCode(std::current_exception());
        editorLog().warning(QStringLiteral("stickers editor.save.failed pack=") + packLabel +
                            QStringLiteral(": ") + code);
        if (!self) co_return;
        self->busy_ = false;
        if (code == u"link_taken")
            self->linkState_ = StickerLinkState::taken;
        else
            self->error_ =
                stickerRefusalText(self->read(i18n::translatorProvider), code, "stickers.error.saveFailed");
        self->markDirty();
    }
}

QCoro::Task<StickerPackPayload> StickerPackEditor::saveEdits(QPointer<StickerPackEditor> self,
                                                             StickerPackPayload pack,
                                                             std::vector<std::shared_ptr<Row>> ready,
                                                             QString shortName) {
    auto& controller = self->container().read(stickersControllerProvider.notifier());
    const state::Owner owner(self, controller.aliveToken());
    const bool emojiPack = pack.kind == u"emoji";
    StickerPackPayload latest = pack;
    const QString title = self->title_->text().trimmed();
    const auto icon = self->icon_;
    const std::optional<QString> iconId =
        icon && icon->existing ? std::optional<QString>(icon->existing->id) : std::nullopt;
    // 1. The pack's own settings, only what changed.
    {
        const std::optional<QString> t = title != pack.title ? std::optional<QString>(title) : std::nullopt;
        const std::optional<QString> s = shortName != pack.shortName.value_or(QString())
                                             ? std::optional<QString>(shortName)
                                             : std::nullopt;
        const std::optional<bool> a =
            self->showAuthor_ == pack.anonymous ? std::optional<bool>(!self->showAuthor_) : std::nullopt;
        const std::optional<bool> c = emojiPack && self->textColor_ != pack.textColor
                                          ? std::optional<bool>(self->textColor_)
                                          : std::nullopt;
        const std::optional<QString> i =
            iconId && (!pack.thumb || pack.thumb->id != *iconId) ? iconId : std::nullopt;
        if (t || s || a || c || i) {
            auto task = state::owned(owner, controller.updatePack(pack.id, t, s, a, c, i));
            latest = co_await task;
            // Each call that went through is the new baseline: a retry after a later failure sends only
            // what is still to do.
            self->pack_ = latest;
        }
    }
    // 2. Changed stickers, one call each.
    for (const auto& row : ready) {
        if (!row->existing) continue;
        const StickerPayload& s = *row->existing;
        const QStringList emojis = row->emojis();
        const QStringList keywords = row->keywords();
        const std::optional<QString> name = emojiPack ? normalizeEmojiName(row->nameText) : std::nullopt;
        const bool emojiSame = emojis.join(QString()) == textsOf(s.emojiList()).join(QString());
        const bool wordsSame = keywords.join(',') == textsOf(s.keywords).join(QStringLiteral(","));
        const bool nameSame = !emojiPack || name == s.name;
        if (!row->ready && emojiSame && wordsSame && nameSame) continue;
        auto task = state::owned(
            owner,
            controller.updateSticker(s.id, emojiSame ? std::nullopt : std::optional<QStringList>(emojis),
                                     wordsSame ? std::nullopt : std::optional<QStringList>(keywords),
                                     row->ready ? std::optional<QString>(row->ready->mediaId) : std::nullopt,
                                     nameSame ? std::nullopt : name));
        latest = co_await task;
        self->pack_ = latest;
        const auto now = std::find_if(latest.stickers.begin(), latest.stickers.end(),
                                      [&](const StickerPayload& x) { return x.id == row->existing->id; });
        if (now != latest.stickers.end()) row->existing = *now;
        row->ready.reset();
    }
    // 3. Removed stickers.
    while (!self->removed_.empty()) {
        const auto row = self->removed_.front();
        auto task = state::owned(owner, controller.removeSticker(pack.id, row->existing->id));
        latest = co_await task;
        self->pack_ = latest;
        std::erase(self->removed_, row);
    }
    // 4. New stickers, the answer's last ones in order.
    std::vector<std::shared_ptr<Row>> fresh;
    for (const auto& row : ready)
        if (!row->existing) fresh.push_back(row);
    QHash<const Row*, QString> madeIds;
    if (!fresh.empty()) {
        std::vector<contracts::NewStickerSpec> specs;
        for (const auto& row : fresh)
            specs.push_back(specOf(row->emojis(), row->keywords(), row->ready->mediaId,
                                   emojiPack ? normalizeEmojiName(row->nameText) : std::nullopt));
        auto task = state::owned(owner, controller.addStickers(pack.id, std::move(specs)));
        latest = co_await task;
        self->pack_ = latest;
        adoptMade(fresh, latest);
        for (const auto& row : fresh)
            if (row->existing) madeIds.insert(row.get(), row->existing->id);
    }
    // 5. Order.
    QStringList wanted;
    for (const auto& row : ready) wanted << (row->existing ? row->existing->id : madeIds.value(row.get()));
    QStringList now;
    for (const StickerPayload& s : latest.stickers) now << s.id;
    if (wanted.join(',') != now.join(',')) {
        auto task = state::owned(owner, controller.reorderStickers(pack.id, wanted));
        latest = co_await task;
        self->pack_ = latest;
    }
    // 6. A new sticker as the icon.
    if (icon && madeIds.contains(icon.get())) {
        auto task =
            state::owned(owner, controller.updatePack(pack.id, std::nullopt, std::nullopt, std::nullopt,
                                                      std::nullopt, madeIds.value(icon.get())));
        latest = co_await task;
    }
    editorLog().info(QStringLiteral("stickers editor.saved pack=") + pack.id + QStringLiteral(" n=") +
                     QString::number(ready.size()));
    co_return latest;
}

// ---- what is shown

StickerPayload StickerPackEditor::previewOf(const Row& row) const {
    if (!row.ready && row.existing) return *row.existing;
    Json json = Json::object();
    json["id"] = QStringLiteral("row-%1").arg(reinterpret_cast<quintptr>(&row)).toStdString();
    json["packId"] = (pack_ ? pack_->id : QString()).toStdString();
    json["mediaId"] = row.ready ? row.ready->mediaId.toStdString() : std::string();
    json["format"] = row.ready ? row.ready->format.toStdString() : std::string("webp");
    json["pending"] = false;
    return StickerPayload::fromJson(json);
}

namespace {

// The name of a refused file's type as the server words it; a word this client has no text for is shown
// as it came.
QString fileTypeText(const i18n::Translator& tr, const QString& type) {
    static const QHash<QString, const char*> keys{
        {QStringLiteral("audio"), i18n::trKey("stickers.file.type.audio")},
        {QStringLiteral("video"), i18n::trKey("stickers.file.type.video")},
        {QStringLiteral("pdf"), i18n::trKey("stickers.file.type.pdf")},
        {QStringLiteral("archive"), i18n::trKey("stickers.file.type.archive")},
        {QStringLiteral("text"), i18n::trKey("stickers.file.type.text")},
    };
    const auto it = keys.constFind(type);
    return it == keys.constEnd() ? type : tr.t(*it);
}

// Why an animation file was refused; "broken" when the server gives no reason or one this client has no
// text for.
QString tgsReasonText(const i18n::Translator& tr, const std::optional<QString>& reason) {
    static const QHash<QString, const char*> keys{
        {QStringLiteral("too_big"), i18n::trKey("stickers.file.tgs.too_big")},
        {QStringLiteral("too_long"), i18n::trKey("stickers.file.tgs.too_long")},
        {QStringLiteral("canvas"), i18n::trKey("stickers.file.tgs.canvas")},
        {QStringLiteral("fps"), i18n::trKey("stickers.file.tgs.fps")},
    };
    const auto it = reason ? keys.constFind(*reason) : keys.constEnd();
    return it == keys.constEnd() ? tr.t("stickers.file.tgs.broken") : tr.t(*it);
}

}  // namespace

QString stickerSecondsText(double value, const QString& language) {
    const double tenths = std::round(value * 10) / 10;
    QString text = std::abs(tenths - std::round(tenths)) < 1e-9 ? QString::number(qint64(std::round(tenths)))
                                                                : QString::number(tenths, 'f', 1);
    return i18n::decimalText(text, language);
}

QString stickerRefusalStatus(const i18n::Translator& tr, const contracts::StickerUploadError* error) {
    const QString code = error ? error->code : QStringLiteral("wrong_type");
    if (code == u"too_big") return tr.t("stickers.file.tooBig");
    if (code == u"tgs_invalid")
        return tr.t("stickers.file.tgsInvalid",
                    {{"reason", tgsReasonText(tr, error ? error->reason : std::nullopt)}});
    if (!error || !error->type) return tr.t("stickers.file.wrongTypeUnknown");
    return tr.t("stickers.file.wrongType", {{"type", fileTypeText(tr, *error->type)}});
}

QString stickerReadyStatus(const i18n::Translator& tr, const contracts::StickerUploadReady& r, bool emojiPack,
                           bool* warning) {
    *warning = false;
    if (emojiPack && r.format == u"tgs") return tr.t("stickers.file.tgsVector");
    const QString size =
        tr.t("settings.account.sizeKb",
             {{"n", QString::number(std::max<qint64>(1, qRound(r.bytes.value_or(0) / 1024.0)))}});
    const QString w = r.width ? QString::number(*r.width) : QStringLiteral("?");
    const QString h = r.height ? QString::number(*r.height) : QStringLiteral("?");
    QString text;
    if (r.format == u"webm" || r.durationMs) {
        // A video: the changes its conversion made are a warning, else its size and length.
        QStringList notes;
        for (const auto& note : r.notes) {
            if (note.code == u"cut")
                notes << tr.t("stickers.file.cut",
                              {{"n", stickerSecondsText(note.fromSec.value_or(0), tr.language())}});
            else if (note.code == u"muted")
                notes << tr.t("stickers.file.muted");
        }
        if (!notes.isEmpty()) {
            *warning = true;
            text = tr.t("stickers.file.videoShort") + QLatin1Char(' ') + w + QChar(0xD7) + h +
                   QStringLiteral(" · ") + notes.join(QStringLiteral(", "));
        } else {
            const QString duration =
                tr.t("stickers.file.seconds",
                     {{"n", stickerSecondsText(double(r.durationMs.value_or(3000)) / 1000, tr.language())}});
            text = tr.t("stickers.file.video", {{"w", w}, {"h", h}, {"duration", duration}, {"size", size}});
        }
    } else {
        text =
            tr.t("stickers.file.image", {{"format", r.format.toUpper()}, {"w", w}, {"h", h}, {"size", size}});
    }
    return text;
}

QString StickerPackEditor::statusOf(const Row& row, const std::optional<QString>& nameProblem, int* tone,
                                    QString* tooltip) const {
    const auto& tr = read(i18n::translatorProvider);
    switch (row.stage) {
        case StickerRowStage::uploading:
        case StickerRowStage::processing:
            *tone = kToneBusy;
            return tr.t("stickers.file.processing");
        case StickerRowStage::refused: {
            *tone = kToneError;
            return stickerRefusalStatus(tr, row.error ? &*row.error : nullptr);
        }
        case StickerRowStage::failed:
            *tone = kToneError;
            return tr.t("stickers.file.failed");
        case StickerRowStage::ready:
            break;
    }
    if (nameProblem) {
        *tone = kToneError;
        return *nameProblem;
    }
    if (row.emojis().isEmpty()) {
        *tone = kToneWarning;
        return tr.t("stickers.file.needEmoji");
    }
    *tone = kToneOk;
    if (!row.ready) {
        const QString format =
            row.existing && !row.existing->format.isEmpty() ? row.existing->format : QStringLiteral("webp");
        return format == u"webm" ? tr.t("stickers.file.videoShort") : format.toUpper();
    }
    bool warning = false;
    const QString text = stickerReadyStatus(tr, *row.ready, emoji(), &warning);
    if (warning) *tone = kToneWarning;
    if (tooltip && !(emoji() && row.ready->format == u"tgs")) *tooltip = text;
    return text;
}

std::vector<StickerPackEditor::RowView> StickerPackEditor::rowsShown() const {
    std::vector<RowView> out;
    const auto problems = nameProblems();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        int tone = 0;
        out.push_back({rows_[i]->fileName, rows_[i]->stage, statusOf(*rows_[i], problems[i], &tone)});
    }
    return out;
}

void StickerPackEditor::rebuildRows() {
    // A row is made again only when its file or the pack's kind changed (the kind sets its fields); a row
    // that keeps its file keeps its widget, with its fields, focus and cursor.
    rowList_->begin();
    for (const auto& row : rows_)
        rowList_->add(row->key, std::pair(kind_, row->fileName),
                      [&] { return phone_ ? makePhoneRow(row) : makeDesktopRow(row); });
    rowList_->end();
}

QWidget* StickerPackEditor::makeDesktopRow(const std::shared_ptr<Row>& row) {
    const auto& tr = read(i18n::translatorProvider);
    auto* box = new ui::ChromeButton;
    box->setRadius(PackEditorMetrics::rowRadius);
    box->setFeedback(ui::ChromeFeedback::overlay);
    const FileColumns columns = FileColumns::of(emoji());
    auto* line = box->contentLayout();
    line->setContentsMargins(kRowSide, PackEditorMetrics::rowInsetY, kRowSide, PackEditorMetrics::rowInsetY);
    line->setSpacing(columns.gap);
    auto* previewCell = new QWidget(box);
    previewCell->setFixedWidth(columns.preview);
    previewCell->setCursor(Qt::OpenHandCursor);
    auto* preview = new RowPreview(emoji() ? 32 : 44, previewCell);
    preview->move((columns.preview - preview->width()) / 2, 0);
    previewCell->setFixedHeight(preview->height());
    row->preview = preview;
    line->addWidget(previewCell);
    line->addLayout(makeFileTexts(*row, 13.5, box), 1);
    const auto field = [&](const QString& hint, const QString& text, int width,
                           std::function<void(const QString&)> set, ui::TextFormatter formatter = {},
                           QWidget* trailing = nullptr) {
        ui::InputGroup::Options o;
        o.trailing = trailing;
        o.hint = hint;
        o.fontSize = 13;
        o.minHeight = 32;
        o.onChanged = [this, set = std::move(set)](const QString& t) {
            set(t);
            markDirty();
        };
        o.formatter = std::move(formatter);
        auto* input = new ui::InputGroup({}, o, box);
        input->setText(text);
        input->setFixedWidth(width);
        line->addWidget(input);
        return input;
    };
    std::weak_ptr<Row> weak = row;
    if (emoji())
        row->nameInput =
            field(tr.t("stickers.new.colName"), row->nameText, columns.name, [weak](const QString& t) {
                if (auto r = weak.lock()) r->nameText = t;
            });
    // The emoji field keeps only emoji; letters typed into it open the emoji picker searching for them.
    QPointer<StickerPackEditor> editor(this);
    const ui::TextFormatter onlyEmoji = [editor, weak](const ui::TextEditValue& old,
                                                       const ui::TextEditValue& next) {
        const QString tidy = parseStickerEmojis(next.text).join(QLatin1Char(' '));
        const QString letters = stickerEmojiLetters(next.text);
        if (!letters.isEmpty()) {
            if (editor) editor->emojiWords(weak, letters);
            const QString kept =
                parseStickerEmojis(old.text + QLatin1Char(' ') + tidy).join(QLatin1Char(' '));
            return ui::TextEditValue{kept, static_cast<int>(kept.size()), static_cast<int>(kept.size())};
        }
        if (tidy == next.text) return next;
        if (tidy == old.text.trimmed()) return old;
        return ui::TextEditValue{tidy, static_cast<int>(tidy.size()), static_cast<int>(tidy.size())};
    };
    // The smiley beside the field opens the emoji picker, which puts its pick into the field.
    auto* pick = new ui::ChromeButton;
    using M = PackEditorMetrics;
    pick->setFixedSize(M::smiley, M::smiley);
    pick->setRadius(M::smileyRadius);
    auto* smiley = new ui::AppIcon(ui::AppIconName::emoji, M::smileyIcon, std::nullopt, pick);
    smiley->setInk(ui::Ink::n400);
    constexpr int smileyInset = (M::smiley - M::smileyIcon) / 2;
    smiley->setGeometry(smileyInset, smileyInset, M::smileyIcon, M::smileyIcon);
    smiley->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->emojiInput = field(
        tr.t("stickers.new.emojiHint"), row->emojiText, columns.emoji,
        [weak](const QString& t) {
            if (auto r = weak.lock()) r->emojiText = t;
        },
        onlyEmoji, pick);
    row->emojiPick = pick;
    pick->setOnTap([this, weak] {
        if (!busy_) pickEmoji(weak, {});
    });
    row->wordsInput =
        field(tr.t("stickers.new.wordsHint"), row->wordsText, columns.keywords, [weak](const QString& t) {
            if (auto r = weak.lock()) r->wordsText = t;
        });
    box->setOnSecondaryTap([this, weak](QPoint global) {
        const auto r = weak.lock();
        if (!r) return;
        const auto at = std::find(rows_.begin(), rows_.end(), r);
        if (at != rows_.end()) openRowMenu(static_cast<int>(at - rows_.begin()), global);
    });
    row->widget = box;
    return box;
}

void StickerPackEditor::rebuildListHead() {
    const auto& tr = read(i18n::translatorProvider);
    delete listHead_->layout();
    for (QWidget* old : listHead_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete old;
    const FileColumns columns = FileColumns::of(emoji());
    auto* line = new QHBoxLayout(listHead_);
    line->setContentsMargins(kRowSide, 0, kRowSide, 0);
    line->setSpacing(columns.gap);
    const auto head = [&](const char* key, const QString& text, int width) {
        auto* t = new ui::TextBox(
            text,
            ui::TextStyle::of(PackEditorMetrics::listHeadText, PackEditorMetrics::listHeadWeight)
                .lines(1)
                .ink(ui::Ink::n400),
            listHead_);
        t->setObjectName(QString::fromLatin1(key));
        if (width > 0)
            t->setFixedWidth(width);
        else
            t->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        line->addWidget(t, width > 0 ? 0 : 1);
    };
    head("sticker-editor-head-preview", {}, columns.preview);
    head("sticker-editor-head-file", tr.t("stickers.new.colFile"), 0);
    if (emoji()) head("sticker-editor-head-name", tr.t("stickers.new.colName"), columns.name);
    head("sticker-editor-head-emoji", tr.t(emoji() ? "expression.emoji" : "stickers.new.colEmoji"),
         columns.emoji);
    head("sticker-editor-head-words", tr.t(emoji() ? "stickers.new.colWords" : "stickers.new.colKeywords"),
         columns.keywords);
}

QVBoxLayout* StickerPackEditor::makeFileTexts(Row& row, qreal nameSize, QWidget* box) {
    // The file name (when there is one) over the status line.
    auto* texts = new QVBoxLayout;
    texts->setSpacing(PackEditorMetrics::fileTextSpacing);
    row.fileLabel =
        new ui::TextBox(row.fileName, ui::TextStyle::of(nameSize).lines(1).ink(ui::Ink::text), box);
    row.fileLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    row.fileLabel->setVisible(!row.fileName.isEmpty());
    texts->addWidget(row.fileLabel);
    row.status = new ui::TextBox({}, ui::TextStyle::of(PackEditorMetrics::statusText).lines(2), box);
    row.status->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(row.status);
    return texts;
}

QWidget* StickerPackEditor::makePhoneRow(const std::shared_ptr<Row>& row) {
    const auto& tr = read(i18n::translatorProvider);
    // A framed box: the preview at 44 beside the file name and the status line; under them the name (emoji
    // packs), then the emoji and the keywords side by side.
    auto* box = new ui::ChromeButton;
    using M = PackEditorMetrics;
    box->setRadius(M::rowRadius);
    box->setFeedback(ui::ChromeFeedback::overlay);
    auto* outer = box->contentLayout();
    outer->setContentsMargins(M::phoneRowInset, M::phoneRowInset, M::phoneRowInset, M::phoneRowInset);
    auto* column = new QVBoxLayout;
    column->setSpacing(M::phoneRowSpacing);
    outer->addLayout(column, 1);
    auto* top = new QHBoxLayout;
    top->setSpacing(M::phonePreviewGap);
    auto* preview = new RowPreview(M::phonePreview, box);
    row->preview = preview;
    top->addWidget(preview, 0, Qt::AlignTop);
    QVBoxLayout* texts = makeFileTexts(*row, M::phoneFileText, box);
    texts->addStretch(1);
    top->addLayout(texts, 1);
    column->addLayout(top);
    const auto field = [&](const QString& hint, const QString& text, qreal size,
                           std::function<void(const QString&)> set, bool affixes = false) {
        ui::InputGroup::Options o;
        o.hint = hint;
        o.fontSize = size;
        o.minHeight = M::fieldHeight;
        if (affixes) {
            o.prefixText = QStringLiteral(":");
            auto* colon =
                new ui::TextBox(QStringLiteral(":"), ui::TextStyle::of(size).lines(1).ink(ui::Ink::n400));
            o.trailing = colon;
        }
        o.onChanged = [this, set = std::move(set)](const QString& t) {
            set(t);
            markDirty();
        };
        auto* input = new ui::InputGroup({}, o, box);
        input->setText(text);
        return input;
    };
    std::weak_ptr<Row> weak = row;
    if (emoji()) {
        row->nameInput = field(
            tr.t("stickers.new.colName"), row->nameText, M::nameFieldText,
            [weak](const QString& t) {
                if (auto r = weak.lock()) r->nameText = t;
            },
            true);
        column->addWidget(row->nameInput);
    }
    auto* pair = new QHBoxLayout;
    pair->setSpacing(M::pairSpacing);
    // The emoji are only picked: the field is read-only and a tap opens the picker.
    row->emojiInput =
        field(tr.t("stickers.new.emojiHint"), row->emojiText, M::emojiFieldText, [weak](const QString& t) {
            if (auto r = weak.lock()) r->emojiText = t;
        });
    if (auto* line = qobject_cast<QLineEdit*>(row->emojiInput->field())) line->setReadOnly(true);
    new TapWatch(row->emojiInput->field(), [this, weak] {
        if (!busy_) pickEmoji(weak, {});
    });
    pair->addWidget(row->emojiInput, 1);
    row->wordsInput = field(tr.t("stickers.new.wordsHint"), row->wordsText, 14, [weak](const QString& t) {
        if (auto r = weak.lock()) r->wordsText = t;
    });
    pair->addWidget(row->wordsInput, 1);
    column->addLayout(pair);
    // A long press opens the row's menu where the finger is.
    new ui::ContextPress(box, [this, weak](QPointF global) {
        const auto r = weak.lock();
        if (!r) return;
        const auto at = std::find(rows_.begin(), rows_.end(), r);
        if (at != rows_.end()) openRowMenu(static_cast<int>(at - rows_.begin()), global.toPoint());
    });
    row->widget = box;
    return box;
}

void StickerPackEditor::openRowMenu(int index, QPoint global) {
    // While a save runs the rows stay as the save took them: no menu, no drag.
    if (busy_ || index < 0 || index >= static_cast<int>(rows_.size())) return;
    const auto& tr = read(i18n::translatorProvider);
    const auto row = rows_[static_cast<std::size_t>(index)];
    std::weak_ptr<Row> weak = row;
    QPointer<StickerPackEditor> self(this);
    const QString replace = tr.t("stickers.new.replace");
    const QString remove = tr.t("stickers.new.removeFile");
    const bool existing = row->existing.has_value();
    ui::MenuRows rows = [=](ui::Layer& menu) {
        std::vector<QWidget*> out;
        if (existing) {
            ui::MenuItem item;
            item.key = QStringLiteral("sticker-row-replace");
            item.label = replace;
            item.icon = ui::AppIconName::arrowsClockwise;
            item.onTap = [&menu, self, weak] {
                menu.close();
                if (auto r = weak.lock(); self && r) {
                    const state::Owner owner(self.data());
                    state::spawnFor(owner)(pickTask(self, r), QStringLiteral("sticker file"));
                }
            };
            out.push_back(ui::contextMenuItem(std::move(item)));
        }
        ui::MenuItem item;
        item.key = QStringLiteral("sticker-row-remove");
        item.label = remove;
        item.icon = ui::AppIconName::trash;
        item.danger = true;
        item.onTap = [&menu, self, weak] {
            menu.close();
            const auto r = weak.lock();
            if (!self || !r) return;
            const auto at = std::find(self->rows_.begin(), self->rows_.end(), r);
            if (at != self->rows_.end()) self->removeRow(static_cast<int>(at - self->rows_.begin()));
        };
        out.push_back(ui::contextMenuItem(std::move(item)));
        return out;
    };
    ui::MenuOptions options;
    options.globalPosition = QPointF(global);
    options.width = 220;
    options.sheetTitle = row->fileName;
    ui::openAdaptiveMenu(this, std::move(rows), options);
}

void StickerPackEditor::emojiWords(std::weak_ptr<Row> row, const QString& letters) {
    if (picking_) return;
    // After the edit that typed them has been applied.
    QPointer<StickerPackEditor> self(this);
    QTimer::singleShot(0, this, [self, row, letters] {
        if (self && !self->picking_) self->pickEmoji(row, letters);
    });
}

void StickerPackEditor::pickEmoji(std::weak_ptr<Row> weak, const QString& query) {
    const auto row = weak.lock();
    if (!row || !row->emojiInput || !row->emojiInput->isVisible() || picking_ || busy_) return;
    if (phone_) {
        pickEmojiInSheet(weak, query);
        return;
    }
    picking_ = true;
    QPointer<StickerPackEditor> self(this);
    // The clear entry only while the row's text holds at least one emoji.
    std::function<void()> onClear;
    if (!parseStickerEmojis(row->emojiText).isEmpty())
        onClear = [self, weak] {
            const auto r = weak.lock();
            if (!self || !r || !r->emojiInput) return;
            r->emojiText.clear();
            r->emojiInput->setText(QString());
            self->markDirty();
        };
    openRowEmojiPicker(
        row->emojiInput,
        [self, weak](const QString& picked) {
            if (self) self->addRowEmoji(weak, picked);
        },
        query, std::move(onClear),
        [self] {
            if (self) self->picking_ = false;
        });
}

void StickerPackEditor::addRowEmoji(const std::weak_ptr<Row>& weak, const QString& picked) {
    const auto r = weak.lock();
    if (!r || !r->emojiInput) return;
    QStringList emojis = parseStickerEmojis(r->emojiText);
    if (emojis.contains(picked) || emojis.size() >= 20) return;
    emojis << picked;
    r->emojiText = emojis.join(QLatin1Char(' '));
    r->emojiInput->setText(r->emojiText);
    markDirty();
}

void StickerPackEditor::pickEmojiInSheet(std::weak_ptr<Row> weak, const QString& query) {
    const auto row = weak.lock();
    if (!row) return;
    picking_ = true;
    const auto& tr = read(i18n::translatorProvider);
    const bool hasEmoji = !parseStickerEmojis(row->emojiText).isEmpty();
    const QString clearLabel = tr.t("stickers.new.emojiClear");
    QPointer<StickerPackEditor> self(this);
    // A pick joins the row's emoji (not twice, at most 20); the clear entry empties them.
    const auto add = [self, weak](const QString& picked) {
        if (self) self->addRowEmoji(weak, picked);
    };
    const auto clear = [self, weak] {
        const auto r = weak.lock();
        if (!self || !r || !r->emojiInput) return;
        r->emojiText.clear();
        r->emojiInput->setText({});
        self->markDirty();
    };
    using M = PackEditorMetrics;
    const int screen = window() ? window()->height() : M::pickerScreen;
    const int pickerHeight =
        std::clamp(static_cast<int>(screen * M::pickerShare), M::pickerMin, M::pickerMax);
    auto body = [=](ui::Layer& sheet) -> QWidget* {
        auto* box = new QWidget(&sheet);
        box->setObjectName(QStringLiteral("sticker-row-emoji-sheet"));
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(M::emojiSheetSpacing);
        if (hasEmoji) {
            ui::PhoneMenuItemSetup item;
            item.label = clearLabel;
            item.icon = ui::AppIconName::x;
            item.key = QStringLiteral("sticker-row-emoji-clear");
            item.onTap = [layer = &sheet, clear] {
                layer->close();
                clear();
            };
            column->addWidget(ui::makePhoneMenuItem(std::move(item)));
        }
        EmojiPanelOptions options;
        options.onPick = [layer = QPointer<ui::Layer>(&sheet), add](const QString& picked) {
            if (!layer || layer->isClosed()) return;
            layer->close();
            add(picked);
        };
        options.initialQuery = query;
        options.autofocus = false;
        options.picker = true;
        auto* picker = new EmojiPanel(options, &sheet);
        picker->setObjectName(QStringLiteral("emoji-picker"));
        picker->setFixedHeight(pickerHeight);
        column->addWidget(picker);
        return box;
    };
    ui::Layer* sheet = ui::openPhoneSheet(this, body, QStringLiteral("sticker-row-emoji-sheet-route"),
                                          {.maxFraction = 0.95});
    connect(sheet, &ui::Layer::closed, this, [self] {
        if (self) self->picking_ = false;
    });
}

void StickerPackEditor::pickIcon() {
    const auto& tr = read(i18n::translatorProvider);
    std::vector<std::pair<std::shared_ptr<Row>, StickerPayload>> ready;
    for (const auto& row : rows_)
        if (row->stage == StickerRowStage::ready) ready.emplace_back(row, previewOf(*row));
    if (ready.size() < 2) return;
    const auto current = effectiveIcon();
    QPointer<StickerPackEditor> self(this);
    // One selectable preview per ready row, wrapped in rows 4 apart; the effective icon is selected.
    ui::MenuRows rows = [ready, current, self](ui::Layer& menu) {
        auto* wrap = new QWidget;
        wrap->setObjectName(QStringLiteral("sticker-editor-icon-chooser"));
        auto* grid = new QGridLayout(wrap);
        using M = PackEditorMetrics;
        grid->setContentsMargins(M::iconInsetX, M::iconInsetY, M::iconInsetX, M::iconInsetY);
        grid->setSpacing(M::iconSpacing);
        constexpr int kColumns = 5;
        for (int i = 0; i < int(ready.size()); ++i) {
            auto* b = new ui::ChromeButton(wrap);
            b->setObjectName(QStringLiteral("sticker-editor-icon:") + QString::number(i));
            b->setFixedSize(M::iconCell, M::iconCell);
            b->setRadius(M::iconCellRadius);
            b->setActive(ready[std::size_t(i)].first == current);
            auto* face = new RowPreview(M::iconFace, b);
            face->setGeometry(M::iconFaceInset, M::iconFaceInset, M::iconFace, M::iconFace);
            face->show(ready[std::size_t(i)].second, false);
            std::weak_ptr<Row> weak = ready[std::size_t(i)].first;
            b->setOnTap([&menu, self, weak] {
                menu.close();
                const auto row = weak.lock();
                if (!self || !row || row->stage != StickerRowStage::ready) return;
                self->icon_ = row;
                self->markDirty();
            });
            grid->addWidget(b, i / kColumns, i % kColumns);
        }
        grid->setColumnStretch(kColumns, 1);
        return std::vector<QWidget*>{wrap};
    };
    ui::MenuOptions options;
    options.anchorRect = ui::globalRectOf(iconChange_);
    options.align = ui::AnchoredAlign::start;
    options.width = 280;
    options.sheetTitle = tr.t("stickers.new.iconOwn");
    ui::openAdaptiveMenu(this, std::move(rows), options);
}

void StickerPackEditor::refresh() {
    const auto& tr = read(i18n::translatorProvider);
    const ui::Tokens& t = ui::tokensOf(this);
    // Rows: kept by key; texts update in place.
    rebuildRows();
    if (listHead_ && listHeadKind_ != kind_) {
        listHeadKind_ = kind_;
        rebuildListHead();
    }
    if (listHead_) listHead_->setVisible(!rows_.empty());
    const auto problems = nameProblems();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const auto& row = *rows_[i];
        if (!row.widget) continue;
        row.widget->setObjectName(QStringLiteral("sticker-row:") + QString::number(i));
        if (row.nameInput)
            row.nameInput->setObjectName(QStringLiteral("sticker-row-name:") + QString::number(i));
        if (row.emojiInput)
            row.emojiInput->setObjectName(QStringLiteral("sticker-row-emoji:") + QString::number(i));
        if (row.wordsInput)
            row.wordsInput->setObjectName(QStringLiteral("sticker-row-words:") + QString::number(i));
        if (row.emojiPick)
            row.emojiPick->setObjectName(QStringLiteral("sticker-row-emoji-pick:") + QString::number(i));
        int tone = 0;
        QString tip;
        const QString status = statusOf(row, problems[i], &tone, &tip);
        row.status->setObjectName(QStringLiteral("sticker-row-status:") + QString::number(i));
        const QColor ink = tone == kToneError     ? t.dangerInk
                           : tone == kToneWarning ? QColor(0xE0, 0xA0, 0x30)
                                                  : t.n[3];
        row.status->setStyle(ui::TextStyle::of(12).lines(2).ink(ink));
        row.status->setText(status);
        row.status->setToolTip(tip);
        const bool problem = tone == kToneError;
        auto* box = static_cast<ui::ChromeButton*>(row.widget.data());
        box->setBorderColor(problem ? ui::over(t.danger, t.bg, 0.55) : t.n[7]);
        const bool working =
            row.stage == StickerRowStage::uploading || row.stage == StickerRowStage::processing;
        static_cast<RowPreview*>(row.preview.data())
            ->show(row.live() && (row.ready || row.existing) ? std::optional<StickerPayload>(previewOf(row))
                                                             : std::nullopt,
                   working);
        for (auto* input : {row.nameInput.data(), row.emojiInput.data(), row.wordsInput.data()})
            if (input) input->setEnabled(!busy_);
    }
    list_->relayout();
    if (scroll_) {
        scroll_->setVisible(!rows_.empty());
        scroll_->setFixedHeight(std::min(330, list_->sizeHint().height()));
    } else {
        // The phone rows scroll with the sheet.
        list_->setVisible(!rows_.empty());
        list_->setFixedHeight(list_->sizeHint().height());
    }

    kindStickers_->setActive(!emoji());
    kindEmoji_->setActive(emoji());
    kindStickers_->setBackground(!emoji() ? std::optional<QColor>(t.n[7]) : std::nullopt);
    kindEmoji_->setBackground(emoji() ? std::optional<QColor>(t.n[7]) : std::nullopt);
    title_->setEnabled(!busy_);
    link_->setEnabled(!busy_);
    linkFree_->setVisible(linkState_ == StickerLinkState::free);
    link_->setError(linkState_ == StickerLinkState::malformed ? tr.t("stickers.error.linkFormat")
                    : linkState_ == StickerLinkState::taken   ? tr.t("stickers.error.linkTaken")
                                                              : QString());
    if (drop_) {
        dropLine_->setTexts(
            tr.t("stickers.new.drop"), tr.t("stickers.new.dropPick"),
            tr.t("stickers.new.formats", {{"n", emoji() ? QStringLiteral("200") : QStringLiteral("120")}}));
        static_cast<DashedOutline*>(dropOutline_)->setColour(dragOver_ ? t.accent : t.n[5]);
        drop_->setForceHovered(dragOver_);
    }

    if (iconRow_) {
        int readyCount = 0;
        std::shared_ptr<Row> firstReady;
        for (const auto& row : rows_)
            if (row->stage == StickerRowStage::ready) {
                ++readyCount;
                if (!firstReady) firstReady = row;
            }
        const auto icon = effectiveIcon();
        iconRow_->setVisible(!rows_.empty() && !emoji());
        iconText_->setText(tr.t(!icon || icon == firstReady ? "stickers.new.icon" : "stickers.new.iconOwn"));
        static_cast<RowPreview*>(iconPreview_)
            ->show(icon ? std::optional<StickerPayload>(previewOf(*icon)) : std::nullopt, false);
        if (readyCount >= 2 && !busy_) {
            iconChange_->setOnTap([this] { pickIcon(); });
        } else {
            iconChange_->setOnTap(nullptr);
        }
    }
    // The phone layout shows the switches only once there are rows.
    const bool switches = !phone_ || !rows_.empty();
    textColorRow_->setVisible(emoji() && switches);
    authorRow_->setVisible(switches);
    textColorSwitch_->setEnabled(!busy_);
    authorSwitch_->setEnabled(!busy_);
    errorText_->setText(error_.value_or(QString()));
    errorText_->setVisible(error_.has_value());
    if (phone_) {
        // Without the bar the column itself keeps clear of the keyboard and the system bar.
        phoneContent_->setContentsMargins(
            16, 8, 16, rows_.empty() ? static_cast<int>(stickerSheetBottomInset(this)) : 16);
        note_->setVisible(rows_.empty());
        phoneBar_->setVisible(!rows_.empty());
        for (QWidget* source : {gallery_, files_}) source->setEnabled(!busy_);
        phoneSave_->setBusy(busy_);
        if (canSave())
            phoneSave_->setOnTap([this] { save(); });
        else
            phoneSave_->setOnTap(nullptr);
        if (busy_)
            phoneCancel_->setOnTap(nullptr);
        else
            phoneCancel_->setOnTap([this] {
                if (!busy_) close(std::nullopt);
            });
        return;
    }
    saveButton_->setLabel(busy_ ? QStringLiteral("...")
                                : tr.t(pack_ ? "common.save" : "stickers.createPack"));
    if (canSave())
        saveButton_->setOnTap([this] { save(); });
    else
        saveButton_->setOnTap(nullptr);
    cancel_->setEnabled(!busy_);
    closeButton_->setEnabled(!busy_);
}

namespace {

// A picture dropped as data (dragged out of a web page, say) rather than as a file: its type and bytes.
std::optional<std::pair<QString, QByteArray>> droppedPicture(const QMimeData& data) {
    for (const char* type : {"image/png", "image/gif", "image/webp", "image/jpeg", "image/apng"})
        if (data.hasFormat(QString::fromLatin1(type))) {
            const QByteArray bytes = data.data(QString::fromLatin1(type));
            if (!bytes.isEmpty()) return std::pair{QString::fromLatin1(type), bytes};
        }
    if (data.hasImage()) {
        // A picture the other side offers only as an image: written as PNG in the worker.
        const QImage image = qvariant_cast<QImage>(data.imageData());
        if (!image.isNull()) {
            QByteArray raw;
            QDataStream out(&raw, QIODevice::WriteOnly);
            out << image;
            return std::pair{QStringLiteral("image/x-qt-image"), raw};
        }
    }
    return std::nullopt;
}

// Writes a dropped picture into a file of its own under the application's cache, readable by this user
// alone; the path, or an empty text when it could not be written.
QString writeDroppedPicture(const QString& type, const QByteArray& bytes) {
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/dropped");
    if (!QDir().mkpath(folder)) return {};
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QByteArray body = bytes;
    QString extension = type.mid(type.indexOf(u'/') + 1);
    if (type == u"image/x-qt-image") {
        QImage image;
        QDataStream in(bytes);
        in >> image;
        body.clear();
        QBuffer buffer(&body);
        buffer.open(QIODevice::WriteOnly);
        if (image.isNull() || !image.save(&buffer, "PNG")) return {};
        extension = QStringLiteral("png");
    }
    QTemporaryFile file(folder + QStringLiteral("/drop-XXXXXX.") + extension);
    file.setAutoRemove(false);
    if (!file.open()) return {};  // created 0600
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(body) != body.size()) {
        file.remove();
        return {};
    }
    file.close();
    return file.fileName();
}

}  // namespace

void StickerPackEditor::dragEnterEvent(QDragEnterEvent* event) {
    if ((!event->mimeData()->hasUrls() && !droppedPicture(*event->mimeData())) || busy_) return;
    event->acceptProposedAction();
    dragOver_ = true;
    markDirty();
}

void StickerPackEditor::dragLeaveEvent(QDragLeaveEvent*) {
    dragOver_ = false;
    markDirty();
}

void StickerPackEditor::dropEvent(QDropEvent* event) {
    dragOver_ = false;
    QStringList files;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    if (!files.isEmpty() && !busy_) {
        event->acceptProposedAction();
        addFiles(files);
    } else if (files.isEmpty() && !busy_) {
        if (auto picture = droppedPicture(*event->mimeData())) {
            event->acceptProposedAction();
            // The bytes go to a private file in a worker; the file then joins the rows as a dropped file.
            auto write = [](QPointer<StickerPackEditor> self, QString type,
                            QByteArray bytes) -> QCoro::Task<> {
                auto writing = state::runInWorker([type, bytes] { return writeDroppedPicture(type, bytes); });
                const QString path = co_await std::move(writing);
                if (!self) co_return;
                if (path.isEmpty()) {
                    editorLog().warning(QStringLiteral("stickers editor.drop.error: not written"));
                    co_return;
                }
                if (!self->busy_) self->addFiles({path});
            };
            state::spawnFor(this)(write(QPointer<StickerPackEditor>(this), picture->first, picture->second),
                                  QStringLiteral("stickers.editor.drop"));
        }
    }
    markDirty();
}

// ---- opening

QCoro::Task<std::optional<StickerPackPayload>> showStickerPackEditor(QWidget* context,
                                                                     StickerPackEditorRequest request) {
    QPointer<QWidget> guard(context);
    if (!guard) co_return std::nullopt;
    auto* c = ui::envOf(context).container();
    if (!c) co_return std::nullopt;
    auto load = c->read(stickersControllerProvider.notifier()).ensureLoaded();
    co_await std::move(load);
    if (!guard) co_return std::nullopt;
    const auto pack = request.pack;
    const bool pick = request.pickFiles;
    const QPointer<QWidget> host(guard->window());
    std::optional<StickerPackPayload> result;
    if (platform::isMobileShell(guard)) {
        auto sheet = showStickerSheet<StickerPackPayload>(
            guard,
            [pack, pick, host](ui::Layer& layer) -> QWidget* {
                return new StickerPackEditor(pack, pick, &layer, host, true);
            },
            560, QStringLiteral("sticker-pack-editor"));
        result = co_await std::move(sheet);
    } else {
        ui::ModalOptions options;
        options.width = request.pack && request.pack->kind == u"emoji" ? 680 : 640;
        options.closeButton = false;
        options.dismissible = false;
        auto shown = ui::showAppModal<StickerPackPayload>(
            guard,
            [pack, pick, host](ui::Layer& layer) -> QWidget* {
                return new StickerPackEditor(pack, pick, &layer, host);
            },
            options);
        result = co_await std::move(shown);
    }
    if (!result || request.pack) co_return std::nullopt;
    if (request.open && guard) {
        auto window = showStickerPackWindow(guard, result->id);
        co_await std::move(window);
    }
    co_return result;
}

}  // namespace talemo::expressions
