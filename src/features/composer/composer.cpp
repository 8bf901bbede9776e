#include "features/composer/composer.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMimeData>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QUrl>
#include <QVBoxLayout>

#include "core/contracts/server.gen.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/json/codec.h"
#include "core/logging/app_logger.h"
#include "core/net/net_providers.h"
#include "core/net/ops/reaction_ops.h"
#include "core/platform/file_picker.h"
#include "core/platform/native_modal.h"
#include "core/platform/spell_check.h"
#include "core/platform/window_state.h"
#include "core/state/clock.h"
#include "core/state/microtask.h"
#include "core/state/spawn.h"
#include "core/state/worker.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/ai/screens/ai_consent_dialog.h"
#include "features/chat/list/message_list_view.h"
#include "features/composer/banner_preview.h"
#include "features/composer/chat_drop_region.h"
#include "features/composer/composer_buttons.h"
#include "features/composer/composer_field.h"
#include "features/composer/composer_format_bar.h"
#include "features/composer/composer_keys.h"
#include "features/composer/composer_metrics.h"
#include "features/composer/composer_paste.h"
#include "features/composer/composer_slash.h"
#include "features/composer/composer_spelling.h"
#include "features/composer/composer_styling.h"
#include "features/composer/composer_voice.h"
#include "features/composer/message_color_panel.h"
#include "features/composer/phone_composer_dock.h"
#include "features/composer/tile_picture.h"
#include "features/conversations/controller/message_selection.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/conversations/data/composer_drafts.h"
#include "features/conversations/data/dropped_files.h"
#include "features/conversations/outbox/outbox_engine.h"
#include "features/conversations/outbox/outbox_files.h"
#include "features/conversations/outbox/outbox_records.h"
#include "features/expressions/emoji/custom_emoji.h"
#include "features/expressions/emoji/emoji_spans.h"
#include "features/expressions/panel/expression_panel.h"
#include "features/expressions/panel/suggest_strips.h"
#include "features/expressions/stickers/stickers_controller.h"
#include "features/preferences/settings_controller.h"
#include "features/safes/sealed_file.h"
#include "features/servers/servers_controller.h"
#include "shared/error_texts/refusal_texts.h"
#include "shared/markdown/markdown_wrap.h"
#include "shared/markdown/message_color_palette.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/shell_slots/title_bar_state.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/input_limit.h"
#include "shared/widgets/kit/capsule.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/escape_claims.h"
#include "shared/widgets/kit/hardware_keyboard.h"
#include "shared/widgets/kit/keyed.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/kit/wrap_layout.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::composer {

using messages::ComposerDraft;
using messages::UiMessage;

namespace {

const logging::Logger& composerLog() {
    return logging::AppLogger::root();
}

constexpr auto draftQuiet = std::chrono::milliseconds(400);
constexpr auto lookupQuiet = std::chrono::milliseconds(250);
constexpr auto typingEvery = std::chrono::milliseconds(4000);
// Pictures up to this size are read for their tile's preview.
constexpr qint64 previewMaxBytes = 8 * 1024 * 1024;

bool isLocal(const contracts::AttachmentPayload& a) {
    return a.url.startsWith(QLatin1String("local:"));
}

// Closes a panel of the composer on a press outside it and outside the panel buttons (a press on one of
// them is that button's: its own panel closes, another one opens), and on Escape inside it. The press goes
// on to what it was made on. Lives as long as the panel.
class PanelDismiss : public QObject {
public:
    PanelDismiss(QWidget* panel, std::vector<QPointer<QWidget>> buttons, std::function<void()> close)
        : QObject(panel), panel_(panel), buttons_(std::move(buttons)), close_(std::move(close)) {
        qApp->installEventFilter(this);
    }
    ~PanelDismiss() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!panel_ || !panel_->isVisible() || !close_) return false;
        if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
            const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            if (contains(panel_, at)) return false;
            for (const QPointer<QWidget>& b : buttons_)
                if (b && b->isVisible() && contains(b, at)) return false;
            dismiss();
            return false;
        }
        if (event->type() == QEvent::KeyPress && ui::isEscapeDown(*static_cast<QKeyEvent*>(event))) {
            auto* w = qobject_cast<QWidget*>(watched);
            if (w && (w == panel_ || panel_->isAncestorOf(w))) {
                dismiss();
                return true;
            }
        }
        return false;
    }

private:
    static bool contains(const QWidget* w, QPoint global) {
        return w->rect().contains(w->mapFromGlobal(global));
    }
    void dismiss() {
        // Once: the panel goes later, and the filter with it.
        auto close = std::move(close_);
        close_ = nullptr;
        close();
    }

    QPointer<QWidget> panel_;
    std::vector<QPointer<QWidget>> buttons_;
    std::function<void()> close_;
};

const i18n::Translator* translatorOf(const QWidget* w) {
    return ui::envOf(w).translator();
}

QString trText(const QWidget* w, const char* key, const i18n::TrArgs& args = {}) {
    if (const i18n::Translator* t = translatorOf(w)) return t->t(key, args);
    return QString::fromLatin1(key);
}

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

// The bar above the capsule naming the message replied to or edited.
class ContextBar : public QWidget {
public:
    explicit ContextBar(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        p.setBrush(t.surface);
        p.setPen(QPen(t.divider, 1));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), ComposerMetrics::barRadius,
                          ComposerMetrics::barRadius);
    }
};

// A round icon button of the input row.
ui::ChromeButton* iconButton(const QString& key, ui::AppIconName icon, int face, qreal glyph, QWidget* parent,
                             ui::AppIcon** iconOut = nullptr) {
    return capsuleIconButton(key, icon, face, glyph, parent, iconOut);
}

using Tile = ComposerTileMetrics;

// One tile of the attachment row: the file's name and size, with a remove button.
class AttachmentTile : public QWidget {
public:
    AttachmentTile(const contracts::AttachmentPayload& a, int index, std::function<void()> onRemove,
                   const QImage* preview, bool sealedBytesHere, QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("composer-tile:%1").arg(index));
        // A sealed picture without its bytes here shows as a file.
        const bool image = a.type.startsWith(QLatin1String("image/")) && !(a.sealed && !sealedBytesHere);
        // A picture whose preview is decoded (on a worker, at twice the tile's width) fills the tile.
        if (image && preview && !preview->isNull()) picture_ = *preview;
        setFixedSize(image ? Tile::pictureWidth : Tile::width, Tile::height);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(Tile::left, Tile::vertical, Tile::right, Tile::vertical);
        row->setSpacing(Tile::spacing);
        if (!image) {
            auto icon = a.type.startsWith(QLatin1String("video/"))   ? ui::AppIconName::videoCamera
                        : a.type.startsWith(QLatin1String("audio/")) ? ui::AppIconName::musicNote
                                                                     : ui::AppIconName::file;
            auto* i = new ui::AppIcon(icon, Tile::icon);
            i->setFixedSize(Tile::icon, Tile::icon);
            i->setInk(ui::Ink::n300);
            row->addWidget(i, 0, Qt::AlignVCenter);
        }
        auto* texts = new QVBoxLayout;
        texts->setSpacing(Tile::textGap);
        auto* name =
            new ui::TextBox(a.filename, ui::TextStyle::of(image ? Tile::pictureNameText : Tile::nameText, 500)
                                            .lines(1)
                                            .ink(ui::Ink::text));
        name->setObjectName(QStringLiteral("composer-tile-name"));
        name_ = name;
        if (!picture_.isNull()) {
            showPicture(picture_);
        } else if (image && !isLocal(a) && !a.sealed) {
            // An image already on the service (a message being edited): its picture from the media cache,
            // which may answer at once.
            loadTilePicture(this, a.url, [this](QImage frame) { showPicture(frame); });
        }
        texts->addStretch(1);
        texts->addWidget(name);
        if (!image) {
            auto* size = new ui::TextBox(sizeText(a.size),
                                         ui::TextStyle::of(Tile::sizeText).lines(1).ink(ui::Ink::n400));
            size->setObjectName(QStringLiteral("composer-tile-size"));
            texts->addWidget(size);
            texts->addStretch(1);
        }
        row->addLayout(texts, 1);
        auto* remove = iconButton(QStringLiteral("composer-tile-remove"), ui::AppIconName::x, Tile::remove,
                                  Tile::removeGlyph, this);
        remove->setOnTap(std::move(onRemove));
        row->addWidget(remove, 0, Qt::AlignTop);
    }

    static QString sizeText(std::int64_t bytes) {
        if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
        if (bytes < 1024 * 1024) return QStringLiteral("%1 KB").arg(QString::number(bytes / 1024.0, 'f', 1));
        return QStringLiteral("%1 MB").arg(QString::number(bytes / (1024.0 * 1024.0), 'f', 1));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setBrush(t.sunken);
        p.setPen(QPen(t.divider, 1));
        p.drawRoundedRect(box, ComposerMetrics::barRadius, ComposerMetrics::barRadius);
        if (picture_.isNull()) return;
        QPainterPath clip;
        clip.addRoundedRect(box, ComposerMetrics::barRadius, ComposerMetrics::barRadius);
        p.save();
        p.setClipPath(clip);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const qreal scale = std::max(width() / qreal(picture_.width()), height() / qreal(picture_.height()));
        const QSizeF shown(picture_.width() * scale, picture_.height() * scale);
        p.drawImage(QRectF((width() - shown.width()) / 2, (height() - shown.height()) / 2, shown.width(),
                           shown.height()),
                    picture_);
        // A shade along the bottom keeps the name readable over the picture.
        QLinearGradient shade(0, height() - Tile::shade, 0, height());
        shade.setColorAt(0, QColor(0, 0, 0, 0));
        shade.setColorAt(1, QColor(0, 0, 0, Tile::shadeAlpha));
        p.fillRect(QRectF(0, height() - Tile::shade, width(), Tile::shade), shade);
        p.restore();
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, ComposerMetrics::barRadius, ComposerMetrics::barRadius);
    }

private:
    void showPicture(const QImage& frame) {
        picture_ = frame.width() > Tile::decodedWidth
                       ? frame.scaledToWidth(Tile::decodedWidth, Qt::SmoothTransformation)
                       : frame;
        setProperty("picture", true);
        name_->setStyle(ui::TextStyle::of(Tile::pictureNameText, 500).lines(1).ink(QColor(Qt::white)));
        update();
    }

    QImage picture_;
    ui::TextBox* name_ = nullptr;
};

// A tile of a file uploading at once (while a message is edited): its name, and the progress ring, or for
// a failed upload a mark and a remove button.
class PendingTile : public QWidget {
public:
    PendingTile(const PendingUpload& upload, std::function<void()> onRemove, const QString& removeTip,
                QWidget* parent)
        : QWidget(parent), failed_(upload.failed) {
        setObjectName(QStringLiteral("composer-pending:%1").arg(upload.id));
        setFixedSize(upload.image ? Tile::pictureWidth : Tile::width, Tile::height);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(Tile::left, Tile::vertical, Tile::right, Tile::vertical);
        row->setSpacing(Tile::spacing);
        if (upload.failed) {
            auto* mark = new ui::AppIcon(ui::AppIconName::warningCircle, Tile::icon);
            mark->setFixedSize(Tile::icon, Tile::icon);
            mark->setInk(ui::Ink::danger);
            row->addWidget(mark, 0, Qt::AlignVCenter);
        } else {
            auto* ring = new ui::UploadRing(this, Tile::ringStroke);
            ring->setObjectName(QStringLiteral("composer-tile-ring"));
            ring->setFixedSize(Tile::ring, Tile::ring);
            ring->setProgress(upload.progress);
            row->addWidget(ring, 0, Qt::AlignVCenter);
        }
        auto* name = new ui::TextBox(
            upload.name, ui::TextStyle::of(upload.image ? Tile::pictureNameText : Tile::nameText, 500)
                             .lines(1)
                             .ink(upload.failed ? ui::Ink::danger : ui::Ink::text));
        name->setObjectName(QStringLiteral("composer-tile-name"));
        row->addWidget(name, 1, Qt::AlignVCenter);
        if (upload.failed) {
            auto* remove = iconButton(QStringLiteral("composer-pending-remove"), ui::AppIconName::x,
                                      Tile::remove, Tile::removeGlyph, this);
            remove->setTooltip(removeTip);
            remove->setOnTap(std::move(onRemove));
            row->addWidget(remove, 0, Qt::AlignTop);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        p.setBrush(t.sunken);
        p.setPen(QPen(failed_ ? t.danger : t.divider, 1));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), ComposerMetrics::barRadius,
                          ComposerMetrics::barRadius);
    }

private:
    bool failed_;
};

}  // namespace

AgentStepsSlot::AgentStepsSlot(QWidget* steps, QWidget* parent) : QWidget(parent), steps_(steps) {
    setObjectName(QStringLiteral("composer-pim"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(steps);
    steps->installEventFilter(this);
    setVisible(!steps->isHidden());
}

bool AgentStepsSlot::eventFilter(QObject* watched, QEvent* event) {
    // The panel shows and hides itself with the run; the slot (and its space in the column) follows it.
    if (watched == steps_ && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        setVisible(event->type() == QEvent::ShowToParent);
    return QWidget::eventFilter(watched, event);
}

// The list of mention and channel suggestions above the capsule.
class ComposerSuggestions : public QWidget {
public:
    explicit ComposerSuggestions(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("composer-suggestions"));
        column_ = new QVBoxLayout(this);
        column_->setContentsMargins(Sug::padding, Sug::padding, Sug::padding, Sug::padding);
        column_->setSpacing(0);
        rows_ = std::make_unique<ui::KeyedRows>(column_);
    }

    // Rows by key: a keystroke that keeps a suggestion listed keeps its row, and an arrow key remakes only
    // the two rows whose highlight moved. A tap picks the row's entry by its place in the latest hits.
    void show(const std::vector<Mentionable>& hits, int index, const std::function<void(int)>& pick) {
        hits_ = hits;
        pick_ = pick;
        // Up to six rows at a time, the highlighted one kept in view.
        constexpr int visible = Sug::visibleRows;
        const int count = static_cast<int>(hits.size());
        const int first = std::clamp(index - visible + 1, 0, std::max(0, count - visible));
        int shown = 0;
        rows_->begin();
        for (int i = first; i < std::min(count, first + visible); ++i) {
            const Mentionable& e = hits[static_cast<std::size_t>(i)];
            const QString key = QStringLiteral("mention-row:%1:%2").arg(mentionKindName(e.kind), e.id);
            const bool selected = i == index;
            rows_->put(key, std::make_tuple(e, selected, voiceCaption),
                       [&] { return rowFor(key, e, selected); });
            ++shown;
        }
        rows_->end();
        setFixedSize(Sug::width, 2 * Sug::padding + Sug::rowHeight * shown);
        QWidget::show();
        raise();
    }

    QString voiceCaption;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        p.setBrush(t.surface);
        p.setPen(QPen(t.divider, 1));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), ComposerMetrics::barRadius,
                          ComposerMetrics::barRadius);
    }

private:
    using Sug = ComposerSuggestionsMetrics;

    QWidget* rowFor(const QString& key, const Mentionable& e, bool selected) {
        auto* row = new ui::ChromeButton(this);
        row->setObjectName(key);
        row->setRadius(Sug::rowRadius);
        row->setFixedHeight(Sug::rowHeight);
        row->setFixedWidth(Sug::rowWidth);
        row->setGroundOf([selected](const ui::ChromeState& s) -> std::optional<QColor> {
            if (!selected && !s.hovered) return std::nullopt;
            return QColor(127, 127, 127, Sug::hoverAlpha);
        });
        auto* line = row->contentLayout();
        line->setContentsMargins(Sug::rowSide, 0, Sug::rowSide, 0);
        line->setSpacing(Sug::rowSpacing);
        if (e.kind == MentionKind::channel) {
            auto* icon = new ui::AppIcon(e.caption.isEmpty() || e.caption == voiceCaption
                                             ? ui::AppIconName::speakerHigh
                                             : ui::AppIconName::hash,
                                         Sug::icon);
            icon->setFixedSize(Sug::icon, Sug::icon);
            icon->setInk(ui::Ink::n400);
            line->addWidget(icon, 0, Qt::AlignVCenter);
        } else {
            auto* dot = new Dot(e.color);
            line->addWidget(dot, 0, Qt::AlignVCenter);
        }
        auto* label =
            new ui::TextBox(e.label, ui::TextStyle::of(Sug::labelText, 500).lines(1).ink(ui::Ink::text));
        line->addWidget(label, 1, Qt::AlignVCenter);
        if (!e.caption.isEmpty()) {
            auto* caption =
                new ui::TextBox(e.caption, ui::TextStyle::of(Sug::captionText).lines(1).ink(ui::Ink::n400));
            caption->setMaximumWidth(Sug::captionMaxWidth);
            line->addWidget(caption, 0, Qt::AlignVCenter);
        }
        const MentionKind kind = e.kind;
        const QString id = e.id;
        row->setOnTap([this, kind, id] {
            const auto at = std::find_if(hits_.begin(), hits_.end(),
                                         [&](const Mentionable& m) { return m.kind == kind && m.id == id; });
            if (at != hits_.end() && pick_) pick_(static_cast<int>(at - hits_.begin()));
        });
        return row;
    }

    class Dot : public QWidget {
    public:
        explicit Dot(std::optional<QColor> c) : colour_(c) { setFixedSize(Sug::dot, Sug::dot); }

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(colour_.value_or(ui::tokensOf(this).step(400)));
            p.drawEllipse(rect());
        }

    private:
        std::optional<QColor> colour_;
    };

    QVBoxLayout* column_;
    std::unique_ptr<ui::KeyedRows> rows_;
    std::vector<Mentionable> hits_;
    std::function<void(int)> pick_;
};

Composer::Composer(ComposerParams params, ComposerActions actions, QWidget* parent)
    : Screen(parent), params_(std::move(params)), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("composer"));
    auto* column = new QVBoxLayout(this);
    using M = ComposerMetrics;
    column->setContentsMargins(M::side, 0, M::side, M::bottom);
    column->setSpacing(M::rowGap);
    // Extra height given by the host goes above the composer's rows.
    column->addStretch(1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    // The context row: replying to or editing a message.
    banner_ = new QWidget(this);
    banner_->setObjectName(QStringLiteral("composer-banner"));
    banner_->setFixedHeight(M::bannerHeight);
    auto* bannerOuter = new QHBoxLayout(banner_);
    bannerOuter->setContentsMargins(0, 0, 0, 0);
    bannerRow_ = new ContextBar(banner_);
    bannerOuter->addWidget(bannerRow_);
    auto* bannerRow = new QHBoxLayout(bannerRow_);
    bannerRow->setContentsMargins(M::bannerLeft, 0, M::bannerRight, 0);
    bannerRow->setSpacing(M::bannerSpacing);
    bannerIcon_ = new ui::AppIcon(ui::AppIconName::arrowBendUpLeft, M::bannerIcon);
    bannerIcon_->setFixedSize(M::bannerIcon, M::bannerIcon);
    bannerIcon_->setInk(ui::Ink::accent200);
    bannerText_ = new ui::TextBox({}, ui::TextStyle::of(M::bannerText).lines(1).ink(ui::Ink::n200));
    bannerText_->setObjectName(QStringLiteral("composer-banner-text"));
    bannerClose_ = iconButton(QStringLiteral("composer-reply-cancel"), ui::AppIconName::x, M::bannerClose,
                              M::bannerCloseIcon, bannerRow_);
    bannerRow->addWidget(bannerIcon_, 0, Qt::AlignVCenter);
    bannerRow->addWidget(bannerText_, 1, Qt::AlignVCenter);
    bannerRow->addWidget(bannerClose_, 0, Qt::AlignVCenter);
    banner_->hide();
    column->addWidget(banner_);

    // The agent's steps while a run of this conversation works (the desktop's slot; the phone dock has
    // its own).
    if (actions_.agentSteps && params_.conversationId && !platform::isMobileShell(this)) {
        if (QWidget* steps = actions_.agentSteps(container(), *params_.conversationId, false))
            pim_ = new AgentStepsSlot(steps, this);
    }
    if (pim_) column->addWidget(pim_);

    tiles_ = new QWidget(this);
    tiles_->setObjectName(QStringLiteral("composer-tiles"));
    // The tiles flow left to right and wrap, 8 apart both ways.
    new ui::WrapLayout(M::rowGap, tiles_);
    tiles_->hide();
    column->addWidget(tiles_);

    uploadError_ = new ui::TextBox({}, ui::TextStyle::of(M::uploadErrorText).ink(ui::Ink::danger));
    uploadError_->setObjectName(QStringLiteral("composer-upload-error"));
    uploadError_->hide();
    column->addWidget(uploadError_);

    inputRow_ = new QWidget(this);
    inputRow_->setObjectName(QStringLiteral("composer-input-row"));
    auto* row = new QHBoxLayout(inputRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(M::rowGap);
    // The compact row (the chat beside a voice channel or call) keeps everything inside a 40 high capsule:
    // the attach button on its left, stickers and emoji, and the send button while there is something to
    // send; no colour and no GIF button.
    const bool compact = params_.compact;
    const int face = compact ? M::compactButton : M::button;
    const qreal glyph = compact ? M::compactButtonGlyph : M::buttonGlyph;
    // The capsule's place in the row: while a recording covers it, the slot is hidden and the capsule inside
    // it keeps its field, text and state.
    auto* slot = new QWidget(inputRow_);
    slot->setObjectName(QStringLiteral("composer-capsule-slot"));
    auto* slotLayout = new QHBoxLayout(slot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    slotLayout->setSpacing(0);
    // The rounded box around the field and the panel buttons.
    auto* capsule = new ui::Capsule(slot, M::capsuleRadius);
    capsule->setObjectName(QStringLiteral("composer-capsule"));
    slotLayout->addWidget(capsule);
    capsule_ = capsule;
    capsule_->setMinimumHeight(compact ? M::compactCapsuleHeight : M::capsuleHeight);
    auto* inside = new QHBoxLayout(capsule_);
    inside->setSpacing(0);
    // The buttons stand 3 above the capsule's bottom edge and stay on the last line as the field grows.
    const auto buttonBox = [this](int spacing) {
        auto* box = new QWidget(capsule_);
        auto* line = new QHBoxLayout(box);
        line->setContentsMargins(0, 0, 0, M::buttonLift);
        line->setSpacing(spacing);
        return std::make_pair(box, line);
    };
    if (params_.allowAttachments) {
        if (compact) {
            auto [box, line] = buttonBox(0);
            attach_ = iconButton(QStringLiteral("composer-attach"), ui::AppIconName::paperclip,
                                 M::compactButton, M::compactButtonGlyph, capsule_);
            line->addWidget(attach_);
            inside->addWidget(box, 0, Qt::AlignBottom);
            inside->addSpacing(M::attachGap);
        } else {
            attach_ = iconButton(QStringLiteral("composer-attach"), ui::AppIconName::paperclip, M::attach,
                                 M::attachGlyph, inputRow_);
            row->addWidget(attach_, 0, Qt::AlignBottom);
        }
        attach_->setOnTap([this] { pickAndAttach(); });
    }
    inside->setContentsMargins(compact ? (attach_ ? M::compactSide : M::compactBareLeft) : M::capsuleLeft, 0,
                               compact ? M::compactSide : M::capsuleRight, 0);
    field_ = new ComposerField(capsule_);
    // One line of the compact field fits the 40 high capsule: the space above and below the line is what
    // the line of this font leaves of 40.
    if (compact) {
        const int line = qRound(QFontMetricsF(ui::fontFor(ui::TextStyle::of(M::compactText))).height() *
                                M::compactLineHeight);
        field_->setMetrics(
            {.textSize = M::compactText,
             .lineHeight = M::compactLineHeight,
             .padding = std::clamp((M::compactCapsuleHeight - line) / 2 - 1, 0, M::compactMaxPadding)});
    }
    capsule->setField(field_);
    inside->addWidget(field_, 1, Qt::AlignVCenter);
    inside->addSpacing(compact ? M::compactFieldGap : M::fieldGap);
    auto [trail, trailing] = buttonBox(compact ? M::compactTrailingGap : M::trailingGap);
    inside->addWidget(trail, 0, Qt::AlignBottom);
    if (!params_.vault && !compact) {
        ui::AppIcon* colorGlyph = nullptr;
        colorButton_ = iconButton(QStringLiteral("composer-color"), ui::AppIconName::palette, M::button,
                                  M::buttonGlyph, capsule_, &colorGlyph);
        colorButton_->setTooltip(trText(this, "message.colorPick"));
        colorButton_->setOnTap([this] { openColorPanel(); });
        colorButton_->setOnState([this, colorGlyph](const ui::ChromeState& s) {
            const auto base = color_ ? markdown::messageColorBase(*color_) : std::nullopt;
            colorGlyph->setInk(base ? ui::Ink::none : s.hovered || s.pressed ? ui::Ink::text : ui::Ink::n400);
            colorGlyph->setColor(base);
        });
        trailing->addWidget(colorButton_);
    }
    if (!params_.vault && params_.allowExpressions) {
        // GIFs (shown while the server offers them) and stickers open the expression panel at their tab.
        if (!compact) {
            gif_ = iconButton(QStringLiteral("composer-gif"), ui::AppIconName::gif, M::button, M::buttonGlyph,
                              capsule_);
            gif_->setTooltip(trText(this, "expression.gif"));
            trailing->addWidget(gif_);
        }
        stickers_ =
            iconButton(QStringLiteral("composer-stickers"), ui::AppIconName::sticker, face, glyph, capsule_);
        stickers_->setTooltip(trText(this, "expression.stickers"));
        trailing->addWidget(stickers_);
    }
    emoji_ = iconButton(QStringLiteral("composer-emoji"), ui::AppIconName::emoji, face, glyph, capsule_);
    emoji_->setTooltip(trText(this, "message.insertEmoji"));
    emoji_->setOnTap([this] { openExpressions(expressions::ExpressionTab::emoji, emoji_); });
    trailing->addWidget(emoji_);
    row->addWidget(slot, 1, Qt::AlignBottom);
    const int sendSize = compact ? M::compactSend : M::send;
    const qreal sendGlyph = M::sendGlyph * sendSize / M::send;
    send_ = composerSendButton(QStringLiteral("composer-send"), sendSize, sendGlyph,
                               compact ? capsule_ : inputRow_, &sendIcon_);
    if (compact) {
        trailing->addSpacing(M::sendGap);
        trailing->addWidget(send_);
    } else {
        row->addWidget(send_, 0, Qt::AlignBottom);
    }
    if (params_.allowVoiceNotes && params_.conversationId) {
        // In the compact row the record button stands outside the capsule on the right (40), beside the
        // send button inside it; in the desktop row it takes the send button's place (44).
        voice_ = new ComposerVoice(this, row, attach_, capsule_, compact ? nullptr : send_,
                                   *params_.conversationId, !compact && !params_.vault,
                                   compact ? M::compactVoice : M::voice);
        // A take that starts here closes the suggestions and the command hint; the field keeps the focus
        // for Enter and Escape.
        voice_->setOnRecordingStarted([this] {
            hideMention();
            if (slashHintShown()) slashHint_->hide();
            field_->setFocus(Qt::OtherFocusReason);
        });
    }
    column->addWidget(inputRow_);

    counter_ =
        new ui::TextBox({}, ui::TextStyle::of(M::counterText).ink(ui::Ink::n400).aligned(Qt::AlignRight));
    counter_->setObjectName(QStringLiteral("composer-counter"));
    counter_->hide();
    column->addWidget(counter_);

    field_->setHint(placeholderText());
    field_->onKey = [this](QKeyEvent* e) { return onKey(e); };
    field_->accentOf = [this](const QString& text) { return accentRanges(mentionDraft_, text); };
    field_->accentEndOf = [this](const QString& text) { return params_.allowAi ? pimCommandEnd(text) : 0; };
    field_->onPaste = [this](const QMimeData* data) { return pasteData(data); };
    field_->reviseEdit = [this](const QString& before, const QString& after) {
        return widenLabelDeletion(mentionDraft_, before, after);
    };
    field_->reviseCaret = [this](const QString& text, int previousAnchor, int caret) {
        return caretOutOfLabel(mentionDraft_, text, previousAnchor, caret);
    };
    field_->installEventFilter(this);
    {
        // Emoji for a typed ":" query or word, stickers for a message that is one emoji; installed after the
        // composer's own key filter so that the strip sees its keys first while it shows.
        expressions::SuggestStripHooks hooks;
        hooks.field = field_;
        hooks.anchor = capsule_;
        // Over the window, above the field's capsule.
        hooks.host = [this]() -> QWidget* { return window(); };
        hooks.text = [this] { return field_->text(); };
        hooks.caret = [this] {
            const int s = field_->selectionStart();
            return s == field_->selectionEnd() ? s : -1;
        };
        hooks.replace = [this](int start, int end, const QString& picked) {
            const QString insert = insertable(picked);
            const QString text = field_->text();
            const QString next = text.left(start) + insert + text.mid(end);
            if (ui::limitLength(next, ui::LimitUnit::graphemes) > composerMaxLength) return;
            field_->setValue(next, start + static_cast<int>(insert.size()));
            field_->setFocus(Qt::OtherFocusReason);
            onTextChanged();
        };
        hooks.sendSticker = [this](const contracts::StickerPayload& sticker) {
            field_->setValue(QString());
            field_->setFocus(Qt::OtherFocusReason);
            onTextChanged();
            sendSticker(sticker);
        };
        hooks.blocked = [this] { return !mentionHits_.empty(); };
        hooks.stickersOffered = [this] {
            return !expressionOffer().emojiOnly && params_.conversationId && attachments_.empty();
        };
        hooks.insideLabel = [this] {
            const int caret = field_->selectionStart();
            const auto query = expressions::emojiQueryAt(field_->text(), caret);
            return query && mentionDraft_.insideLabel(field_->text(), query->start, query->end);
        };
        hooks.serverId = params_.serverId;
        hooks.vault = params_.vault;
        strips_ = new expressions::SuggestStrips(std::move(hooks), this);
        connect(field_, &QTextEdit::cursorPositionChanged, this, [this] {
            if (listening_) strips_->sync();
        });
    }
    setAcceptDrops(params_.allowAttachments);
    // Files dragged onto the chat that holds this composer come here.
    if (params_.allowAttachments && parent && params_.conversationId) {
        auto* region = new ChatDropRegion(
            shell_slots::composerChatOf(parent),
            params_.isDm
                ? trText(this, "chat.dropHereDm", {{"name", params_.dropName.value_or(params_.title)}})
                : trText(this, "chat.dropHere", {{"name", params_.title}}),
            [self = QPointer<Composer>(this)](std::vector<DroppedFile> files) {
                if (!self) return;
                if (auto* c = ui::envOf(self).container())
                    c->read(messages::droppedFilesProvider.notifier())
                        .push(*self->params_.conversationId, std::move(files));
            },
            [self = QPointer<Composer>(this)] {
                if (self) ui::showStatusToast(self, trText(self, "chat.dropNoFile"));
            });
        region->setParent(this);
        // The drop reaches the composers through the container's dropped files: a shown composer takes
        // the drops of its own conversation.
        if (auto* c = ui::envOf(this).container()) {
            dropped_ = c->listen(messages::droppedFilesProvider,
                                 [this](const std::optional<messages::DroppedFilesEvent>*,
                                        const std::optional<messages::DroppedFilesEvent>& event) {
                                     if (event) takeDropped(*event);
                                 });
        }
    }
    // Keys that no focused element took come last, through the application's key route: Escape undoes the
    // composer's state and a printable key starts typing in the field.
    lateKeys_ = ui::HardwareKeyboard::addLate([self = QPointer<Composer>(this)](const QKeyEvent& event) {
        return self && ui::HardwareKeyboard::keyWindow() == self->window() && self->onLateKey(event);
    });
    activation_ = parent ? parent->window() : nullptr;
    if (activation_) activation_->installEventFilter(this);
    connect(field_, &ComposerField::heightWanted, this, [this] { updateGeometry(); });
    field_->viewport()->installEventFilter(this);
    connect(field_, &QTextEdit::selectionChanged, this, [this] { syncFormatBar(); });
    connect(field_, &QTextEdit::cursorPositionChanged, this, [this] { syncFormatBar(); });
    // The "/pim" hint goes when the caret leaves the command's word.
    connect(field_, &QTextEdit::cursorPositionChanged, this, [this] {
        if (slashHintShown()) syncSlashHint();
    });
    connect(field_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (formatBar_ && formatBar_->isVisible()) placeFormatBar();
    });
    static int spellFields = 0;
    spellField_ = QStringLiteral("composer:%1").arg(++spellFields);
    spellTimer_ = ui::kitClock().createTimer([self = QPointer<Composer>(this)] {
        if (!self) return;
        auto task = runSpellCheck(self, self->spellPending_);
        state::spawn(std::move(task), QStringLiteral("composer spellcheck"));
    });
    connect(field_, &ComposerField::textEdited, this, [this] { syncSpelling(); });
    field_->setContextMenuPolicy(Qt::PreventContextMenu);
    formatArmTimer_ = ui::kitClock().createTimer([self = QPointer<Composer>(this)] {
        if (!self) return;
        self->formatArmed_ = true;
        self->applyFormatBar();
    });

    auto& graph = container();
    drafts_ = &graph.read(messages::composerDraftsProvider.notifier());
    draftsAlive_ = drafts_->aliveToken();
    // An account switch: what was typed goes to the account it was typed in.
    connect(&ui::envOf(this), &ui::Env::containerChanged, this, [this] { stashDraftNow(); });
    draftTimer_ = ui::kitClock().createTimer([self = QPointer<Composer>(this)] {
        if (self) self->stashDraftNow();
    });
    lookupTimer_ = ui::kitClock().createTimer([self = QPointer<Composer>(this)] {
        if (!self) return;
        const QString q = self->pendingLookup_;
        if (self->mentionLookupQuery_ == q) return;
        self->mentionLookupQuery_ = q;
        auto& servers = self->container().read(servers::serverMembersProvider.notifier());
        auto run = [](QPointer<Composer> s, servers::ServerMembersController* c,
                      QString query) -> QCoro::Task<> {
            co_await c->searchMembersForMention(query);
            if (!s) co_return;
            const auto trigger =
                readMentionTrigger(s->field_->text(), s->field_->selectionStart(), s->field_->selectionEnd());
            if (trigger && trigger->sign == QLatin1String("@") && trigger->query.trimmed() == query)
                s->syncMentions();
        };
        auto task = run(self, &servers, q);
        state::spawn(std::move(task), QStringLiteral("composer mention lookup"));
    });

    // What the composer follows: the reply and edit targets, the drafts, the open server and the language.
    watch(state::select(messages::messagesControllerProvider, [](const messages::MessagesState& s) {
        return std::make_pair(s.replyingTo, s.editing);
    }));
    watch(messages::composerDraftsProvider);
    watch(servers::serversControllerProvider);
    watch(servers::activeServerDetailProvider);
    watch(state::select(preferences::settingsControllerProvider,
                        [](const preferences::SettingsState& s) { return s.spellCheck; }));
    // The GIF button follows the server's offer.
    watch(state::select(net::gatewayConnectionProvider, [](const net::GatewayConnectionState& s) {
        return s.features.contains(QStringLiteral("gifs"));
    }));

    // The draft is restored before the text listener is attached, so restoring does not count as typing.
    tryRestoreDraft();
    // On the desktop the colour remembered for this conversation (or its absence) wins over a draft's; a
    // memory still being read gives its colour once it has been read, unless the user chose one meanwhile.
    if (!platform::isMobileShell(this)) {
        applyRememberedColor();
        if (actions_.onColorMemoryLoaded && !params_.compact) {
            colorMemory_ = actions_.onColorMemoryLoaded(container(), [self = QPointer<Composer>(this)] {
                if (self && !self->colorTouched_ && !self->editing_) self->applyRememberedColor();
            });
        }
    }
    connect(field_, &ComposerField::textEdited, this, [this] {
        if (listening_) onTextChanged();
    });
    listening_ = true;
    if (platform::isMobileShell(this)) buildPhoneDock(parent);
    refresh();
    // A message of this conversation being edited already: the composer starts in edit mode.
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<Composer>(this)] {
            if (!self) return;
            if (!self->params_.compact && !self->editing_) self->field_->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

void Composer::takeDropped(const messages::DroppedFilesEvent& event) {
    if (!isVisible() || !event.files || event.conversationId != params_.conversationId) return;
    if (editing_ && params_.vault) return;
    QStringList paths;
    for (const DroppedFile& f : *event.files) {
        if (!f.inMemory()) {
            paths << f.path;
        } else {
            // Bytes without a file (an image dragged from a browser) keep the name the drop gave them.
            const QString ext = f.path.section(QLatin1Char('.'), -1);
            attachPicture(f.bytes, ext, f.mimeType, QFileInfo(f.path).fileName());
        }
    }
    if (!paths.isEmpty()) attachFiles(paths);
}

Composer::~Composer() {
    ui::HardwareKeyboard::remove(lateKeys_);
    if (auto wishes = escapeWishes_.lock()) wishes->remove(escapeWish_);
    if (suggestions_) delete suggestions_.data();
    if (formatBar_) delete formatBar_.data();
    if (colorPanel_) delete colorPanel_.data();
    if (formatArmTimer_) formatArmTimer_->stop();
    if (spellTimer_) spellTimer_->stop();
    if (draftTimer_) draftTimer_->stop();
    if (lookupTimer_) lookupTimer_->stop();
    try {
        stopTyping();
    } catch (const std::exception& e) {
        // The account's container may already be going; the server drops the typing signal by itself.
        composerLog().warning(QStringLiteral("composer typing.stop: ") + QString::fromUtf8(e.what()));
    }
    // The draft is handed to the store now, not in a queued task: the account's container may go right
    // after this composer, and the last keystrokes must not go with it.
    if (params_.conversationId && drafts()) {
        const ComposerDraft draft =
            editing_
                ? draftOf(mentionDraft_.serialize(textBeforeEdit_), attachmentsBeforeEdit_, colorBeforeEdit_)
                : draftOf(mentionDraft_.serialize(field_->text()), attachments_, color_);
        drafts()->save(*params_.conversationId, draft);
    }
}

messages::ComposerDrafts* Composer::drafts() const {
    return draftsAlive_ ? drafts_ : nullptr;
}

QString Composer::placeholderText() const {
    if (params_.placeholder) return *params_.placeholder;
    if (params_.isDm) return trText(this, "dmPlaceholder", {{"user", params_.title}});
    return trText(this, "messagePlaceholder", {{"channel", params_.title}});
}

QString Composer::selfId() const {
    return container().read(accounts::selfUserIdProvider).value_or(QString());
}

bool Composer::canSend() const {
    return !field_->text().trimmed().isEmpty() || !attachments_.empty();
}

bool Composer::replyingHere() const {
    const auto& s = read(messages::messagesControllerProvider);
    return s.replyingTo && params_.conversationId && s.replyingTo->conversationId == *params_.conversationId;
}

// ---- following the messages state

void Composer::refresh() {
    const auto& s = read(messages::messagesControllerProvider);
    const bool ours = [&] {
        return s.editing && params_.conversationId && s.editing->conversationId == *params_.conversationId;
    }();
    if (ours) {
        enterEdit(*s.editing);
    } else if (editing_) {
        exitEdit();
    }
    std::optional<QString> replyId;
    if (replyingHere()) replyId = s.replyingTo->id;
    if (replyId && replyId != lastReplyId_) field_->setFocus(Qt::OtherFocusReason);
    lastReplyId_ = replyId;
    if (!draftSettled_) tryRestoreDraft();
    const bool spell = read(preferences::settingsControllerProvider).spellCheck;
    if (spellSetting_ && *spellSetting_ != spell) syncSpelling(true);
    spellSetting_ = spell;
    updateChrome();
}

void Composer::updateChrome() {
    const auto& s = read(messages::messagesControllerProvider);
    if (editing_) {
        banner_->show();
        bannerIcon_->setIcon(ui::AppIconName::pencilSimple);
        const QString preview = bannerPreview(container(), *editing_, trText(this, "channel.link.unknown"));
        bannerText_->setText(
            trText(this, "message.editingBanner",
                   {{"preview", preview.isEmpty() ? trText(this, "message.replyAttachment") : preview}}));
        bannerClose_->setObjectName(QStringLiteral("composer-edit-cancel"));
        bannerClose_->setTooltip(trText(this, "common.cancel"));
        bannerClose_->setOnTap([this] { cancelEdit(); });
        bannerRow_->setObjectName(QStringLiteral("composer-edit-row"));
    } else if (replyingHere()) {
        banner_->show();
        bannerIcon_->setIcon(ui::AppIconName::arrowBendUpLeft);
        const UiMessage& m = *s.replyingTo;
        const QString name = m.controlName()   ? *m.controlName()
                             : m.webhookName() ? *m.webhookName()
                                               : m.authorDisplayName;
        QString preview = bannerPreview(container(), m, trText(this, "channel.link.unknown"));
        if (preview.isEmpty()) {
            preview = m.sticker()       ? trText(this, "message.replySticker")
                      : m.isVideoNote() ? trText(this, "videoMsg.name")
                                        : trText(this, "message.replyAttachment");
        }
        bannerText_->setText(trText(this, "message.replyingTo", {{"name", name}, {"preview", preview}}));
        bannerClose_->setObjectName(QStringLiteral("composer-reply-cancel"));
        bannerClose_->setTooltip(trText(this, "message.replyCancel"));
        bannerClose_->setOnTap(
            [this] { container().read(messages::messagesControllerProvider.notifier()).clearReply(); });
        bannerRow_->setObjectName(QStringLiteral("composer-reply-row"));
    } else {
        banner_->hide();
    }
    const bool sendable = canSend();
    // In the compact row the record button stays beside the send button while nothing is edited.
    if (voice_) voice_->setTyped(params_.compact ? editing_.has_value() : sendable || editing_.has_value());
    send_->setOnTap(sendable ? std::function<void()>([this] { send(); }) : std::function<void()>());
    send_->setTooltip(trText(this, editing_ ? "message.editSave" : "message.send"));
    sendIcon_->setIcon(editing_ ? ui::AppIconName::checkBold : ui::AppIconName::paperPlaneRightFill);
    if (attach_) {
        attach_->setTooltip(trText(this, "composer.attachFiles"));
        const bool blocked = editing_ && params_.vault && !params_.compact;
        attach_->setOnTap(blocked ? std::function<void()>()
                                  : std::function<void()>([this] { pickAndAttach(); }));
    }
    const int length = field_->graphemeCount();
    counter_->setVisible(length >= composerCounterFrom);
    if (length >= composerCounterFrom) {
        counter_->setText(QStringLiteral("%1 / %2").arg(length).arg(composerMaxLength));
        counter_->setStyle(ui::TextStyle::of(ComposerMetrics::counterText)
                               .ink(length >= composerMaxLength ? ui::Ink::danger : ui::Ink::n400)
                               .aligned(Qt::AlignRight));
    }
    updatePanelButtons();
    if (colorButton_) {
        colorButton_->setActive(static_cast<bool>(colorPanel_));
        if (auto* glyph = colorButton_->findChild<ui::AppIcon*>()) {
            const auto base = color_ ? markdown::messageColorBase(*color_) : std::nullopt;
            const ui::ChromeState st = colorButton_->state();
            glyph->setInk(base ? ui::Ink::none : st.hovered || st.pressed ? ui::Ink::text : ui::Ink::n400);
            glyph->setColor(base);
        }
    }
    uploadError_->setVisible(!uploadError_text_.isEmpty());
    uploadError_->setText(uploadError_text_);
    capsule_->update();
    syncPhoneDock();
}

void Composer::updateTiles() {
    QLayout* row = tiles_->layout();
    while (row->count() > 0) {
        QLayoutItem* item = row->takeAt(0);
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    const bool hidden = editing_ && params_.vault;
    int index = 0;
    for (const auto& a : attachments_) {
        const QString url = a.url;
        const auto preview = tilePictures_.find(url);
        auto* tile = new AttachmentTile(
            a.sealed && actions_.shownSealed ? actions_.shownSealed(container(), a) : a, index,
            [this, url] {
                for (std::size_t i = 0; i < attachments_.size(); ++i) {
                    if (attachments_[i].url == url) {
                        removeAttachment(static_cast<int>(i));
                        return;
                    }
                }
            },
            preview == tilePictures_.end() ? nullptr : &preview->second, previews_.count(url) > 0, tiles_);
        row->addWidget(tile);
        ++index;
    }
    for (const PendingUpload& p : pending_) {
        const int id = p.id;
        auto* tile = new PendingTile(
            p,
            [self = QPointer<Composer>(this), id] {
                if (self) self->removePending(id);
            },
            trText(this, "composer.removeAttachment"), tiles_);
        row->addWidget(tile);
    }
    tiles_->setVisible((!attachments_.empty() || !pending_.empty()) && !hidden);
    syncPhoneDock();
}

// ---- sending

void Composer::send() {
    if (editing_) {
        // Files still uploading for the edit must land first.
        if (uploadsRunning_ > 0) return;
        const QString content = mentionDraft_.serialize(field_->text().trimmed());
        if (content.isEmpty() && attachments_.empty()) return;
        auto task = runSaveEdit(this, *editing_, content);
        state::spawn(std::move(task), QStringLiteral("composer editSave"));
        return;
    }
    // One send at a time: the text stays in the field until the outbox has stored it.
    if (sendingText_) return;
    const QString content = mentionDraft_.serialize(field_->text().trimmed());
    if (content.isEmpty() && attachments_.empty()) return;
    // A question to the assistant waits for the user's consent first; once given, the send runs again.
    if (pimQuestionOf(content, !attachments_.empty()) &&
        ai::deferForAiConsent(this, [self = QPointer<Composer>(this)] {
            if (self) self->send();
        }))
        return;
    std::vector<contracts::AttachmentPayload> sent = attachments_;
    const std::optional<QString> sentColor = color_;
    // The device draft holds the text until then as well.
    sendingText_ = field_->text();
    stashDraftNow();
    hideMention();
    if (panelOpen()) closePanel();
    auto task = runSend(this, content, std::move(sent), sentColor);
    state::spawn(std::move(task), QStringLiteral("composer send"));
}

// The outbox holds the message now: the field and the device draft let go of it (of what the user typed
// after it, nothing).
void Composer::letGoOfSent(const std::vector<contracts::AttachmentPayload>& sent) {
    const QString typed = field_->text();
    const QString was = sendingText_.value_or(QString());
    sendingText_.reset();
    field_->setValue(typed.startsWith(was) ? typed.mid(was.size()).trimmed() : typed);
    std::erase_if(attachments_, [&](const contracts::AttachmentPayload& a) {
        return std::any_of(sent.begin(), sent.end(),
                           [&](const contracts::AttachmentPayload& s) { return s.url == a.url; });
    });
    // On the phone a colour goes with one message only.
    if (dock_) color_.reset();
    std::erase_if(pending_, [](const PendingUpload& p) { return p.failed; });
    uploadError_text_.clear();
    updateTiles();
    stashDraftNow();
    updateChrome();
}

QCoro::Task<> Composer::runSend(QPointer<Composer> self, QString content,
                                std::vector<contracts::AttachmentPayload> sent,
                                std::optional<QString> color) {
    std::vector<contracts::AttachmentPayload> uploaded;
    std::vector<outbox::OutboxFile> files;
    // Staged files held only in memory, by their place in `files`: the outbox keeps copies of them.
    std::vector<std::pair<std::size_t, QByteArray>> held;
    for (const auto& a : sent) {
        if (!isLocal(a)) uploaded.push_back(a);
        if (auto it = self->localFiles_.find(a.url); it != self->localFiles_.end()) {
            files.push_back(it->second);
            if (auto bytes = self->heldBytes_.find(a.url); bytes != self->heldBytes_.end())
                held.emplace_back(files.size() - 1, bytes->second);
        }
    }
    auto onSend = self->actions_.onSend;
    const std::optional<QString> conversationId = self->params_.conversationId;
    // A question to the assistant (taken now: the composer may close while the send goes on).
    const std::optional<QString> question = self->pimQuestionOf(content, !sent.empty());
    // The message goes out even when the composer closes while copies are made (the text has left the
    // field already); only the account's end stops it.
    state::ProviderContainer* graph = &self->container();
    const state::AliveToken account =
        graph->read(messages::messagesControllerProvider.notifier()).aliveToken();
    // The preview bytes go to the outbox before the send, so the pending row and then the stored message
    // draw the pictures without reading or downloading them: a local file's under its file key, an
    // uploaded one's under its url. A send that fails lets go of the local ones again.
    const auto previews = graph->read(outbox::outboxPreviewsProvider);
    std::vector<QString> heldLocal;
    for (const auto& a : sent) {
        // A picture held only in memory (a pasted one) is its own preview, also while the staged preview is
        // still being made.
        QByteArray picture;
        if (const auto bytes = self->previews_.find(a.url); bytes != self->previews_.end())
            picture = bytes->second;
        else if (const auto kept = self->heldBytes_.find(a.url);
                 kept != self->heldBytes_.end() && a.type.startsWith(QLatin1String("image/")))
            picture = kept->second;
        else
            continue;
        if (const auto key = outbox::localAttachmentKey(a)) {
            previews->holdLocal(*key, picture);
            heldLocal.push_back(*key);
        } else if (a.sealed && a.id) {
            previews->stashById(*a.id, picture);
        } else {
            previews->stashByUrl(a.url, picture);
        }
    }
    std::optional<QString> failure;
    std::exception_ptr error;
    try {
        if (!onSend) throw std::logic_error("composer: no send");
        if (!held.empty()) {
            const QString userId = self->selfId();
            if (userId.isEmpty()) throw std::logic_error("outbox: no signed-in user");
            const auto source = graph->read(outbox::outboxFileSourceProvider);
            for (const auto& [index, bytes] : held) {
                auto keeping = source->keep(bytes, files[index], userId);
                files[index] = co_await std::move(keeping);
                if (!account) {
                    // Nobody is left to send it: the copies made so far go again.
                    for (const auto& [kept, unused] : held)
                        if (files[kept].owned) source->release(files[kept]);
                    co_return;
                }
            }
        }
        if (question) {
            // The question is posted as an ordinary message; the agent runs once the server stored it.
            auto& messages = graph->read(messages::messagesControllerProvider.notifier());
            outbox::OutboxTicket ticket = messages.enqueueSend(
                *conversationId, messages::SendOptions{.content = content, .color = color});
            auto storing = messages.awaitStored(ticket);
            co_await std::move(storing);
            if (self) state::spawn(runPimOnceStored(self, ticket, *question), QStringLiteral("composer pim"));
        } else {
            auto sending = onSend(*graph, content, uploaded, color, files);
            co_await std::move(sending);
        }
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
        error = std::current_exception();
    }
    if (!failure) {
        if (!self) {
            // The composer went while the outbox wrote: the draft it left holds the sent text, which goes.
            if (account && conversationId) {
                auto& drafts = graph->read(messages::composerDraftsProvider.notifier());
                const auto& handed = drafts.state();
                const auto left = handed.find(*conversationId);
                const auto stored = drafts.onDevice(*conversationId);
                if ((left != handed.end() && left->second.text.trimmed() == content) ||
                    (stored && stored->text.trimmed() == content))
                    drafts.save(*conversationId, messages::ComposerDraft{});
            }
            co_return;
        }
        self->letGoOfSent(sent);
        for (const auto& a : sent) {
            self->localFiles_.erase(a.url);
            self->heldBytes_.erase(a.url);
            self->previews_.erase(a.url);
            self->tilePictures_.erase(a.url);
            self->previewsWanted_.remove(a.url);
        }
        co_return;
    }
    composerLog().warning(QStringLiteral("composer send.error: ") + *failure);
    for (const QString& key : heldLocal) previews->releaseLocal(key);
    if (!self) co_return;
    // The text never left the field: it stays as the user wrote it, with what was typed since.
    self->sendingText_.reset();
    self->updateChrome();
    try {
        std::rethrow_exception(error);
    } catch (const outbox::OutboxNotStored& e) {
        self->showFailure(e, "message.notStored");
    } catch (const std::exception& e) {
        self->showFailure(e, "message.sendFailed");
    }
}

QCoro::Task<> Composer::runSaveEdit(QPointer<Composer> self, UiMessage message, QString content) {
    if (!self || !self->actions_.saveEdit) co_return;
    std::vector<contracts::AttachmentPayload> attachments = self->attachments_;
    std::optional<QString> color = self->color_;
    auto saveEdit = self->actions_.saveEdit;
    std::exception_ptr error;
    try {
        auto saving = saveEdit(self->container(), message.id, content, attachments, color);
        co_await std::move(saving);
    } catch (const std::exception& e) {
        composerLog().warning(QStringLiteral("composer editSave.error: ") + QString::fromUtf8(e.what()));
        error = std::current_exception();
    }
    if (!self || !error) co_return;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        self->showFailure(e, "message.editFailed");
    }
}

void Composer::showFailure(const std::exception& error, const char* fallbackKey) {
    QString text;
    if (const i18n::Translator* t = translatorOf(this)) {
        if (auto s = error_texts::sendRefusalText(*t, error_texts::refusalText(error))) text = *s;
    }
    if (text.isEmpty()) text = trText(this, fallbackKey);
    ui::showStatusToast(this, text);
}

// ---- typing

void Composer::emitTyping() {
    if (!params_.conversationId) return;
    if (editing_) {
        stopTyping();
        return;
    }
    const auto now = ui::kitClock().monotonicNow();
    if (!field_->text().trimmed().isEmpty()) {
        if (!typingSentAt_ || now - *typingSentAt_ >= typingEvery) {
            typingSentAt_ = now;
            typingActive_ = true;
            container().read(net::reactionOpsProvider).startTyping(*params_.conversationId);
        }
    } else if (typingActive_) {
        stopTyping();
    }
}

void Composer::stopTyping() {
    if (!params_.conversationId || !typingActive_) return;
    typingActive_ = false;
    typingSentAt_.reset();
    if (auto* c = ui::envOf(this).container())
        c->read(net::reactionOpsProvider).stopTyping(*params_.conversationId);
}

void Composer::onTextChanged() {
    scheduleDraftStash();
    emitTyping();
    syncMentions();
    syncSlashHint();
    updateChrome();
    if (strips_) strips_->sync();
}

// ---- drafts

ComposerDraft Composer::draftOf(const QString& text,
                                const std::vector<contracts::AttachmentPayload>& attachments,
                                const std::optional<QString>& color) const {
    ComposerDraft d;
    d.text = text;
    std::vector<contracts::AttachmentPayload> uploaded;
    QStringList files;
    for (const auto& a : attachments) {
        if (!isLocal(a)) uploaded.push_back(a);
        if (auto it = localFiles_.find(a.url); it != localFiles_.end() && it->second.path) {
            files.push_back(QString::fromStdString(it->second.toJson().dump()));
        }
    }
    d.attachments = json::List<contracts::AttachmentPayload>(std::move(uploaded));
    d.files = files;
    d.key = color;
    return d;
}

void Composer::scheduleDraftStash() {
    if (!params_.conversationId || editing_) return;
    draftTimer_->stop();
    draftTimer_->start(draftQuiet);
}

void Composer::stashDraftNow() {
    if (!params_.conversationId || editing_ || !drafts()) return;
    draftTimer_->stop();
    drafts()->stash(*params_.conversationId,
                    draftOf(mentionDraft_.serialize(field_->text()), attachments_, color_));
}

void Composer::tryRestoreDraft() {
    if (draftSettled_ || !params_.conversationId || !drafts()) {
        draftSettled_ = true;
        return;
    }
    const QString id = *params_.conversationId;
    messages::ComposerDrafts* store = drafts();
    const auto& handed = store->state();
    if (auto it = handed.find(id); it != handed.end()) {
        draftSettled_ = true;
        restoreDraft(it->second);
        QMetaObject::invokeMethod(
            this,
            [self = QPointer<Composer>(this), id] {
                if (self && self->drafts()) self->drafts()->reopen(id);
            },
            Qt::QueuedConnection);
        return;
    }
    if (auto stored = store->onDevice(id)) {
        draftSettled_ = true;
        restoreDraft(*stored);
        return;
    }
    if (store->isLoaded()) {
        draftSettled_ = true;
        return;
    }
    // Not loaded yet: tried again on the store's next change, unless the user has begun meanwhile.
    if (!field_->text().isEmpty() || !attachments_.empty()) draftSettled_ = true;
}

void Composer::restoreDraft(const ComposerDraft& draft) {
    const bool was = listening_;
    listening_ = false;
    field_->setValue(humanize(draft.text));
    listening_ = was;
    std::vector<contracts::AttachmentPayload> attachments(draft.attachments.begin(), draft.attachments.end());
    bool dropped = false;
    for (const QString& f : draft.files) {
        try {
            const auto file = outbox::OutboxFile::fromJson(json::parseJson(f.toStdString()));
            if (!file || !file->path || !QFileInfo::exists(*file->path)) {
                dropped = true;  // gone meanwhile: dropped, and the draft is kept without it
                continue;
            }
            const auto a = file->localAttachment();
            localFiles_[a.url] = *file;
            if (a.type.startsWith(QLatin1String("image/"))) rememberPreview(a.url, *file->path);
            attachments.push_back(a);
        } catch (const std::exception&) {
            // an unreadable file record is dropped alone
        }
    }
    attachments_ = std::move(attachments);
    std::erase_if(heldBytes_, [this](const auto& held) {
        return std::none_of(attachments_.begin(), attachments_.end(),
                            [&](const contracts::AttachmentPayload& a) { return a.url == held.first; });
    });
    color_ = draft.key;
    updateTiles();
    updateChrome();
    // The suggestion strips stay away from the restored text until it changes.
    if (strips_) strips_->dismiss();
    if (dropped) scheduleDraftStash();
    askRawEmoji();
}

QString Composer::humanize(const QString& wire) {
    const servers::DetailPtr open = read(servers::activeServerDetailProvider);
    const contracts::ServerDetailPayload* detail = open.get();
    IdNameLookup userName = [&](const QString& id) -> std::optional<QString> {
        if (params_.mentionables) {
            for (const auto& m : *params_.mentionables) {
                if (m.kind == MentionKind::user && m.id == id) return m.label;
            }
        }
        if (!detail) return std::nullopt;
        for (const auto& m : detail->members) {
            if (m.id == id) return m.nickname && !m.nickname->isEmpty() ? *m.nickname : m.username;
        }
        return std::nullopt;
    };
    IdNameLookup roleName = [&](const QString& id) -> std::optional<QString> {
        if (!detail) return std::nullopt;
        for (const auto& r : detail->roles) {
            if (r.id == id) return r.name.startsWith(QLatin1Char('@')) ? r.name.mid(1) : r.name;
        }
        return std::nullopt;
    };
    IdNameLookup channelName = [&](const QString& id) -> std::optional<QString> {
        if (!detail) return std::nullopt;
        for (const auto& c : detail->channels) {
            if (c.id == id) return c.name;
        }
        return std::nullopt;
    };
    return mentionDraft_.humanize(wire, emojiLabelLookup(), roleName, userName, channelName);
}

EmojiLabelLookup Composer::emojiLabelLookup() const {
    state::ProviderContainer* graph = ui::envOf(this).container();
    if (!graph) return {};
    return [graph](const QString& mediaId) -> std::optional<EmojiLabelInfo> {
        const auto known = emoji::knownCustomEmoji(*graph, mediaId);
        if (!known) return std::nullopt;
        return EmojiLabelInfo{known->emoji, !known->packId.has_value(), known->name};
    };
}

QString Composer::insertable(const QString& picked) {
    const auto m = emoji::customEmojiRe().match(picked);
    if (!m.hasMatch() || m.capturedStart() != 0 || m.capturedLength() != picked.size()) return picked;
    auto* graph = ui::envOf(this).container();
    const auto known = graph ? emoji::knownCustomEmoji(*graph, m.captured(1)) : std::nullopt;
    if (!known || !known->name || known->name->isEmpty()) return picked;
    return mentionDraft_.registerEmoji(m.captured(1), m.captured(2), *known->name);
}

void Composer::askRawEmoji() {
    QStringList ids;
    for (auto it = emoji::customEmojiRe().globalMatch(field_->text()); it.hasNext();)
        ids << it.next().captured(1);
    if (ids.isEmpty()) return;
    state::scheduleMicrotask([self = QPointer<Composer>(this), ids] {
        if (!self) return;
        auto* graph = ui::envOf(self).container();
        if (!graph) return;
        if (!self->rawEmojiWatched_) {
            self->rawEmojiWatched_ = true;
            self->rawEmojiLocal_ =
                graph->listen(emoji::localEmojiIndexProvider,
                              [self](const std::shared_ptr<const emoji::ResolvedEmojiMap>*,
                                     const std::shared_ptr<const emoji::ResolvedEmojiMap>&) {
                                  if (self) self->nameRawEmoji();
                              });
            self->rawEmojiResolved_ =
                graph->listen(emoji::customEmojiResolverProvider,
                              [self](const emoji::ResolvedEmojiMap*, const emoji::ResolvedEmojiMap&) {
                                  if (self) self->nameRawEmoji();
                              });
            auto load = [](stickers::StickersController* stickers) -> QCoro::Task<> {
                try {
                    co_await stickers->ensureLoaded();
                } catch (const std::exception& error) {
                    composerLog().warning(QStringLiteral("composer emoji.names: ") +
                                          QString::fromUtf8(error.what()));
                }
            };
            state::spawn(load(&graph->read(stickers::stickersControllerProvider.notifier())),
                         QStringLiteral("composer emoji names"));
        }
        auto& resolver = graph->read(emoji::customEmojiResolverProvider.notifier());
        for (const QString& id : ids) {
            if (!emoji::knownCustomEmoji(*graph, id)) resolver.request(id);
        }
        self->nameRawEmoji();
    });
}

void Composer::nameRawEmoji() {
    const QString text = field_->text();
    if (!text.contains(QLatin1String("<:"))) return;
    const QString named = mentionDraft_.humanize(text, emojiLabelLookup(), {}, {});
    if (named == text) return;
    // The caret keeps its distance from the end; naming is no edit of the user's.
    const int caret =
        std::clamp(static_cast<int>(named.size()) + field_->selectionEnd() - static_cast<int>(text.size()), 0,
                   static_cast<int>(named.size()));
    const bool was = listening_;
    listening_ = false;
    field_->setValue(named, caret);
    listening_ = was;
}

// ---- editing

void Composer::enterEdit(const UiMessage& message) {
    if (editing_ && editing_->id == message.id) return;
    if (!editing_) {
        textBeforeEdit_ = field_->text();
        attachmentsBeforeEdit_ = attachments_;
        colorBeforeEdit_ = color_;
    }
    editing_ = message;
    stopTyping();
    const bool was = listening_;
    listening_ = false;
    field_->setValue(humanize(message.content));
    listening_ = was;
    attachments_.assign(message.attachments.begin(), message.attachments.end());
    color_ = message.color();
    uploadError_text_.clear();
    hideMention();
    if (colorPanel_) closePanel();
    // The suggestion strips stay away from the message's own text until it changes.
    if (strips_) strips_->dismiss();
    updateTiles();
    updateChrome();
    askRawEmoji();
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<Composer>(this), id = message.id] {
            if (self && self->editing_ && self->editing_->id == id)
                self->field_->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

void Composer::exitEdit() {
    if (!editing_) return;
    editing_.reset();
    const bool was = listening_;
    listening_ = false;
    field_->setValue(textBeforeEdit_);
    listening_ = was;
    attachments_ = attachmentsBeforeEdit_;
    color_ = colorBeforeEdit_;
    uploadError_text_.clear();
    textBeforeEdit_.clear();
    attachmentsBeforeEdit_.clear();
    colorBeforeEdit_.reset();
    updateTiles();
    updateChrome();
}

void Composer::cancelEdit() {
    container().read(messages::messagesControllerProvider.notifier()).clearEdit();
}

bool Composer::startEditLast() {
    const QString me = selfId();
    if (me.isEmpty() || !actions_.lastEditableFor || !actions_.startEdit) return false;
    const auto last = actions_.lastEditableFor(container(), me, params_.isDm);
    if (!last) return false;
    actions_.startEdit(container(), *last);
    return true;
}

// ---- keys

namespace {
constexpr int pageOverlap = 40;
}

bool Composer::onKey(QKeyEvent* event) {
    if (slashKey(event)) return true;
    // Page Up and Page Down in the empty field page the chat's messages.
    if ((event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) &&
        event->modifiers() == Qt::NoModifier && field_->text().isEmpty() && parentWidget()) {
        messages::MessageListView* list = nullptr;
        for (QWidget* w : shell_slots::composerChatOf(parentWidget())
                              ->findChildren<QWidget*>(QStringLiteral("message-list")))
            if ((list = dynamic_cast<messages::MessageListView*>(w))) break;
        if (list) {
            // A page is the messages' height less one line of what was seen.
            ui::VirtualList* scroll = list->scroll();
            const int page = std::max(1, scroll->viewport()->height() - pageOverlap);
            scroll->scrollBy(event->key() == Qt::Key_PageUp ? -page : page);
            return true;
        }
    }
    FieldKeyInput in = keyInputOf(*event);
    in.mentionsShown = suggestions_ && suggestions_->isVisible() && !mentionHits_.empty();
    in.panelOpen = panelOpen();
    in.formatBarShown = formatBar_ && formatBar_->isVisible();
    in.editing = editing_.has_value();
    in.replying = replyingHere();
    in.fieldEmpty = field_->text().isEmpty();
    in.canCloseChat = static_cast<bool>(actions_.closeChat);
    const int count = static_cast<int>(mentionHits_.size());
    switch (fieldKeyAction(in)) {
        case FieldKeyAction::none:
            return false;
        case FieldKeyAction::paste:
            field_->paste();
            return true;
        case FieldKeyAction::copy:
        case FieldKeyAction::cut:
            return copySelection(in.key == Qt::Key_X);
        case FieldKeyAction::mentionNext:
            mentionIndex_ = (mentionIndex_ + 1) % count;
            placeSuggestions();
            return true;
        case FieldKeyAction::mentionPrevious:
            mentionIndex_ = (mentionIndex_ + count - 1) % count;
            placeSuggestions();
            return true;
        case FieldKeyAction::mentionApply:
            applyMention(mentionHits_[static_cast<std::size_t>(std::clamp(mentionIndex_, 0, count - 1))]);
            return true;
        case FieldKeyAction::mentionHide:
            hideMention();
            return true;
        case FieldKeyAction::closePanel:
            closePanel();
            return true;
        case FieldKeyAction::collapseSelection: {
            field_->setSelectionRange(field_->selectionEnd(), field_->selectionEnd());
            return true;
        }
        case FieldKeyAction::cancelEdit:
            cancelEdit();
            return true;
        case FieldKeyAction::clearReply:
            container().read(messages::messagesControllerProvider.notifier()).clearReply();
            return true;
        case FieldKeyAction::closeChat:
            return actions_.closeChat();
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
            send();
            return true;
        case FieldKeyAction::editLast:
            return startEditLast();
    }
    return false;
}

void Composer::applyMarker(const QString& marker) {
    const QTextCursor c = field_->textCursor();
    const markdown::MarkdownWrapResult r =
        markdown::wrapSelection(field_->text(), {c.anchor(), c.position()}, marker);
    field_->setValue(r.text, r.selection.base);
    field_->setSelectionRange(r.selection.base, r.selection.extent);
}

bool Composer::insertTypedSign(const QString& sign) {
    const int s = field_->selectionStart();
    const int e = field_->selectionEnd();
    const QString text = field_->text();
    const QString next = text.left(s) + sign + text.mid(e);
    field_->setFocus(Qt::OtherFocusReason);
    if (ui::limitLength(next, ui::LimitUnit::graphemes) > composerMaxLength) return false;
    int caret = s + static_cast<int>(sign.size());
    if (auto out = caretOutOfLabel(mentionDraft_, next, -1, caret)) caret = *out;
    field_->setValue(next, caret);
    return true;
}

bool Composer::gifsServed() const {
    return params_.allowExpressions &&
           read(net::gatewayConnectionProvider).features.contains(QStringLiteral("gifs"));
}

void Composer::openExpressions(expressions::ExpressionTab tab, ui::ChromeButton* from) {
    // One panel at a time: the colour panel gives way.
    if (colorPanel_) {
        delete colorPanel_.data();
        colorPanel_ = nullptr;
        updateChrome();
    }
    if (auto* c = ui::envOf(this).container()) {
        const QString section = tab == expressions::ExpressionTab::gif        ? QStringLiteral("gif")
                                : tab == expressions::ExpressionTab::stickers ? QStringLiteral("stickers")
                                                                              : QStringLiteral("emoji");
        shell_slots::openShell(shell_slots::ShellOpener::emojiPanel, *c, from, {.section = section});
    }
    // A click on a panel button while the panel is open is the button's, not a tap outside the panel.
    if (auto* popup = expressions::ExpressionPopup::openIn(window())) popup->setTapGroup(panelButtons());
}

std::vector<QPointer<QWidget>> Composer::panelButtons() const {
    std::vector<QPointer<QWidget>> group;
    for (QWidget* w : {static_cast<QWidget*>(colorButton_), static_cast<QWidget*>(gif_),
                       static_cast<QWidget*>(stickers_), static_cast<QWidget*>(emoji_)})
        if (w) group.emplace_back(w);
    return group;
}

void Composer::expressionPanelShown(std::optional<expressions::ExpressionTab> tab) {
    panelTab_ = tab;
    updatePanelButtons();
}

// The panel buttons: GIF only while the server offers GIFs, GIF and stickers disabled while editing, and the
// button of the tab the open panel shows lit.
void Composer::updatePanelButtons() {
    using expressions::ExpressionTab;
    const auto light = [this](ui::ChromeButton* button, ExpressionTab tab, bool enabled) {
        if (!button) return;
        button->setActive(panelTab_ == tab);
        button->setBackgroundOf([lit = panelTab_ == tab](const ui::Tokens& t) -> std::optional<QColor> {
            return lit ? std::optional<QColor>(ui::tint(t.text, 0.1)) : std::nullopt;
        });
        button->setOnTap(enabled
                             ? std::function<void()>([this, tab, button] { openExpressions(tab, button); })
                             : std::function<void()>());
    };
    if (gif_) gif_->setVisible(gifsServed());
    light(gif_, ExpressionTab::gif, !editing_.has_value());
    light(stickers_, ExpressionTab::stickers, !editing_.has_value());
    light(emoji_, ExpressionTab::emoji, true);
    if (params_.compact) {
        // The send button inside the compact capsule takes the emoji button's place while there is
        // something to send, except while the emoji panel is open (its button closes it again).
        const bool sendShown = editing_.has_value() || (canSend() && panelTab_ != ExpressionTab::emoji);
        send_->setVisible(sendShown);
        emoji_->setVisible(!sendShown);
    }
}

expressions::ExpressionOffer Composer::expressionOffer() const {
    expressions::ExpressionOffer offer;
    offer.emojiOnly = editing_.has_value() || params_.vault || !params_.allowExpressions;
    offer.withCustom = !params_.vault;
    offer.gifs = gifsServed();
    offer.serverId = params_.serverId;
    return offer;
}

void Composer::insertEmoji(const QString& text) {
    insertTypedSign(insertable(text));
}

void Composer::refocusAfterPick() {
    field_->setFocus(Qt::OtherFocusReason);
}

void Composer::sendSticker(const contracts::StickerPayload& sticker) {
    auto* graph = ui::envOf(this).container();
    if (!graph || !params_.conversationId) return;
    auto run = [](QPointer<Composer> self, state::ProviderContainer* g, QString conversationId,
                  contracts::StickerPayload s) -> QCoro::Task<> {
        try {
            auto task =
                g->read(messages::messagesControllerProvider.notifier()).sendSticker(conversationId, s);
            co_await std::move(task);
            // The container of the call may have gone with its account meanwhile: the composer's own one.
            if (!self) co_return;
            self->container().read(stickers::stickersControllerProvider.notifier()).noteSent(s);
        } catch (const std::exception& e) {
            composerLog().warning(QStringLiteral("composer sticker.send.error: ") +
                                  QString::fromUtf8(e.what()));
            if (self) self->showFailure(e, "message.sendFailed");
        }
    };
    state::spawn(run(QPointer<Composer>(this), graph, *params_.conversationId, sticker),
                 QStringLiteral("composer sticker send"));
}

void Composer::sendGif(const contracts::GifPayload& gif) {
    auto* graph = ui::envOf(this).container();
    if (!graph || !params_.conversationId) return;
    auto run = [](QPointer<Composer> self, state::ProviderContainer* g, QString conversationId,
                  contracts::GifPayload item) -> QCoro::Task<> {
        try {
            auto task =
                g->read(messages::messagesControllerProvider.notifier()).sendGif(conversationId, item);
            co_await std::move(task);
        } catch (const std::exception& e) {
            composerLog().warning(QStringLiteral("composer gif.send.error: ") + QString::fromUtf8(e.what()));
            if (self) self->showFailure(e, "message.sendFailed");
        }
    };
    state::spawn(run(QPointer<Composer>(this), graph, *params_.conversationId, gif),
                 QStringLiteral("composer gif send"));
}

bool Composer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_->viewport()) {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
            // A right click outside the selection puts the caret where it was made, so the menu speaks of
            // the word under the pointer.
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            const int offset = field_->cursorForPosition(at).position();
            if (offset < field_->selectionStart() || offset > field_->selectionEnd())
                field_->setSelectionRange(offset, offset);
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
        const bool inside = QRect(inputRow_->mapToGlobal(QPoint(0, 0)), inputRow_->size()).contains(at) ||
                            QRect(formatBar_->mapToGlobal(QPoint(0, 0)), formatBar_->size()).contains(at);
        if (!inside) {
            formatHidden_ = true;
            placeFormatBar();
        }
    }
    if (watched == activation_ && event->type() == QEvent::WindowActivate && field_->hasFocus())
        probeClipboard();
    if (dock_ && watched == field_->viewport() && event->type() == QEvent::MouseButtonPress) probeClipboard();
    if (watched == field_ && event->type() == QEvent::FocusIn) probeClipboard();
    if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        capsule_->update();
        syncFormatBar();
        if (event->type() == QEvent::FocusOut && suggestions_ && suggestions_->isVisible()) {
            // A click on a suggestion row takes the focus first; the row hides the list itself.
            QMetaObject::invokeMethod(
                this,
                [self = QPointer<Composer>(this)] {
                    if (self && !self->field_->hasFocus() && self->suggestions_ &&
                        !self->suggestions_->underMouse()) {
                        self->hideMention();
                    }
                },
                Qt::QueuedConnection);
        }
    }
    return Screen::eventFilter(watched, event);
}

// ---- keys no focused element took

bool Composer::onLateKey(const QKeyEvent& event) {
    if (!isVisible() || platform::isMobileShell(this)) return false;
    const bool escape = ui::isEscapeDown(event);
    // The chat that closes on Escape asks the composer's chain itself, before it closes.
    if (escape && !escapeWishes_.expired()) return false;
    const bool selecting = read(messages::messageSelectionProvider).activeIn(params_.conversationId);
    const bool ringCovers = read(shell_slots::incomingRingCoverProvider);
    // While a take of this conversation exists, Escape deletes it and Enter sends it.
    if (voice_ && event.type() == QEvent::KeyPress && !event.isAutoRepeat() &&
        (escape || event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) &&
        ui::lateEscapeIsFree(this) && !selecting && !ringCovers && voice_->takeKey(event.key()))
        return true;
    if (escape) {
        if (!ui::lateEscapeIsFree(this) || selecting || ringCovers) return false;
        return takeEscape();
    }
    // Type-to-compose: a printable key pressed anywhere in the chat goes into the field, unless it is one of
    // the user's voice hotkeys, or the chat is busy with something else.
    if (params_.compact || selecting || ringCovers || recordingShown() || panelOpen()) return false;
    const auto sign = typingMayStartIn(this, read(preferences::settingsControllerProvider), event);
    if (!sign) return false;
    insertTypedSign(*sign);
    return true;
}

bool Composer::takeEscape() {
    if (!isVisible()) return false;
    if (voice_ && recordingShown()) return voice_->takeKey(Qt::Key_Escape);
    if (slashHintShown()) {
        slashHint_->hide();
        return true;
    }
    if (suggestions_ && suggestions_->isVisible()) {
        hideMention();
        return true;
    }
    if (strips_ && strips_->shown()) {
        strips_->dismiss();
        return true;
    }
    if (panelOpen()) {
        closePanel();
        return true;
    }
    if (editing_) {
        cancelEdit();
        return true;
    }
    if (replyingHere()) {
        container().read(messages::messagesControllerProvider.notifier()).clearReply();
        return true;
    }
    return false;
}

bool Composer::panelOpen() const {
    if (colorPanel_) return true;
    return panelTab_.has_value() && expressions::ExpressionPopup::openIn(window());
}

void Composer::closePanel() {
    if (colorPanel_) {
        delete colorPanel_.data();
        colorPanel_ = nullptr;
        updateChrome();
    }
    if (panelTab_) {
        if (auto* popup = expressions::ExpressionPopup::openIn(window())) popup->close();
    }
    field_->setFocus(Qt::OtherFocusReason);
}

bool Composer::recordingShown() const {
    return voice_ && voice_->takeShown();
}

void Composer::joinEscapeScope() {
    if (!escapeWishes_.expired() || platform::isMobileShell(this)) return;
    ui::EscapeScope* scope = ui::EscapeScope::enclosing(this);
    if (!scope) return;
    escapeWishes_ = scope->wishesHandle();
    escapeWish_ =
        scope->wishes().add([self = QPointer<Composer>(this)] { return self && self->takeEscape(); });
}

void Composer::showEvent(QShowEvent* event) {
    Screen::showEvent(event);
    joinEscapeScope();
}

// ---- suggestions

void Composer::syncMentions() {
    const auto trigger = readMentionTrigger(field_->text(), field_->selectionStart(), field_->selectionEnd());
    if (!trigger) {
        mentionHits_.clear();
        hideMention();
        return;
    }
    const servers::DetailPtr open = read(servers::activeServerDetailProvider);
    MentionTexts texts{trText(this, "role.role"), trText(this, "channel.link.voice"),
                       trText(this, "channel.link.text")};
    mentionHits_ = filterMentionables(
        mentionCandidates(trigger->sign, open.get(), params_.mentionables, texts), trigger->query);
    mentionIndex_ = 0;
    if (mentionHits_.empty()) {
        hideMention();
    } else {
        placeSuggestions();
    }
    if (trigger->sign == QLatin1String("@")) lookupMentionOnServer(trigger->query);
}

void Composer::lookupMentionOnServer(const QString& query) {
    if (params_.mentionables) return;
    const QString q = query.trimmed();
    if (q.isEmpty()) return;
    pendingLookup_ = q;
    lookupTimer_->stop();
    lookupTimer_->start(lookupQuiet);
}

void Composer::hideMention() {
    if (suggestions_) suggestions_->hide();
}

void Composer::placeSuggestions() {
    if (mentionHits_.empty()) return;
    // Shown over the chat that holds the composer, so it moves and goes with that chat.
    QWidget* host = parentWidget() ? shell_slots::composerChatOf(parentWidget()) : window();
    if (!suggestions_) {
        suggestions_ = new ComposerSuggestions(host);
    }
    suggestions_->voiceCaption = trText(this, "channel.link.voice");
    suggestions_->show(mentionHits_, mentionIndex_, [self = QPointer<Composer>(this)](int i) {
        if (!self || i < 0 || i >= static_cast<int>(self->mentionHits_.size())) return;
        self->applyMention(self->mentionHits_[static_cast<std::size_t>(i)]);
    });
    // Above the capsule, from its left edge; below it only when there is more room there.
    QWidget* anchor = fieldAnchor();
    const QPoint top = anchor->mapTo(host, QPoint(0, 0));
    const int gap = 6;
    const int margin = 8;
    const int h = suggestions_->height();
    const int above = std::max(0, top.y() - gap - margin);
    const int below = std::max(0, host->height() - (top.y() + anchor->height()) - gap - margin);
    const int x =
        std::clamp(top.x(), margin, std::max(margin, host->width() - suggestions_->width() - margin));
    const int y =
        (h > above && below > above) ? top.y() + anchor->height() + gap : std::max(margin, top.y() - gap - h);
    suggestions_->move(x, y);
}

void Composer::applyMention(const Mentionable& entry) {
    const int caret = field_->selectionStart();
    if (caret < 0 || field_->selectionEnd() != caret) return;
    const QString text = field_->text();
    const auto trigger = readMentionTrigger(text, caret, caret);
    if (!trigger) return;
    const QString label =
        entry.kind == MentionKind::channel
            ? mentionDraft_.registerChannel(entry.id, entry.label)
            : mentionDraft_.registerUser(entry.id, entry.label, entry.kind == MentionKind::role);
    const QString inserted = label + QLatin1Char(' ');
    const QString next = text.left(trigger->signAt) + inserted + text.mid(caret);
    field_->setValue(next, trigger->signAt + static_cast<int>(inserted.size()));
    hideMention();
    field_->setFocus(Qt::OtherFocusReason);
}

void Composer::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    if (suggestions_ && suggestions_->isVisible()) placeSuggestions();
    if (formatBar_ && formatBar_->isVisible()) placeFormatBar();
}

void Composer::moveEvent(QMoveEvent* event) {
    Screen::moveEvent(event);
    if (suggestions_ && suggestions_->isVisible()) placeSuggestions();
    if (formatBar_ && formatBar_->isVisible()) placeFormatBar();
}

bool Composer::copySelection(bool cut) {
    const int s = field_->selectionStart();
    const int e = field_->selectionEnd();
    const QString text = field_->text();
    if (s == e || !mentionDraft_.insideLabel(text, s, e)) return false;
    // A selection with labels goes out as the readable text; the wire form keeps its mentions when pasted
    // back into a composer of the same conversation.
    const QString selected = text.mid(s, e - s);
    auto* data = new QMimeData;
    // A custom emoji reads as the emoji it stands for in the plain text.
    state::ProviderContainer* graph = ui::envOf(this).container();
    data->setText(mentionDraft_.readable(selected, [graph](const QString& mediaId) -> std::optional<QString> {
        if (!graph) return std::nullopt;
        const auto known = emoji::knownCustomEmoji(*graph, mediaId);
        return known ? known->emoji : std::nullopt;
    }));
    data->setData(QString::fromLatin1(messageWireFormat), mentionDraft_.serialize(selected).toUtf8());
    QApplication::clipboard()->setMimeData(data);
    if (cut) field_->setValue(text.left(s) + text.mid(e), s);
    return true;
}

// ---- spelling and the field's menu

void Composer::syncSpelling(bool force) {
    const QString text = field_->text();
    if (!force && text == spellText_) return;
    const QString previous = spellText_;
    spellText_ = text;
    spellTimer_->stop();
    // A check of the old text in flight is of no use any more.
    if (spellChecking_) {
        spellChecking_ = false;
        if (auto checker = container().read(platform::spellCheckerProvider)) checker->cancel(spellField_);
    }
    bool on = !params_.vault && !text.trimmed().isEmpty() && container().read(platform::spellCheckerProvider);
    if (on) {
        const auto& settings = container().read(preferences::settingsControllerProvider);
        on = settings.spellCheck;
    }
    if (!on) {
        spellIssues_.clear();
        field_->setMisspelled({});
        return;
    }
    if (!force) field_->setMisspelled(shiftSpellRanges(field_->misspelled(), previous, text));
    spellPending_ = text;
    spellTimer_->start(std::chrono::milliseconds(400));
}

QCoro::Task<> Composer::runSpellCheck(QPointer<Composer> self, QString text) {
    if (!self) co_return;
    auto checker = self->container().read(platform::spellCheckerProvider);
    if (!checker) co_return;
    const int round = ++self->spellRound_;
    // Only prose goes to the checker: code, links, wire tokens and labels are blanked (same length, so the
    // offsets of what comes back hold for the text).
    const std::vector<TextRange> skip = spellUncheckedRanges(text, self->mentionDraft_);
    QString prose = text;
    for (const TextRange& r : skip) {
        const int start = std::clamp(r.start, 0, int(prose.size()));
        const int end = std::clamp(r.end, start, int(prose.size()));
        for (int i = start; i < end; ++i) {
            if (prose[i] != QLatin1Char('\n')) prose[i] = QLatin1Char(' ');
        }
    }
    self->spellChecking_ = true;
    auto checking = checker->check(prose, self->spellField_);
    const QList<platform::SpellIssue> found = co_await std::move(checking);
    if (!self || self->spellRound_ != round) co_return;
    self->spellChecking_ = false;
    if (self->field_->text() != text) co_return;
    std::vector<platform::SpellIssue> kept;
    std::vector<TextRange> ranges;
    for (const platform::SpellIssue& issue : found) {
        if (issue.start < 0 || issue.end > text.size() || issue.start >= issue.end) continue;
        const bool covered = std::any_of(skip.begin(), skip.end(), [&](const TextRange& r) {
            return issue.start < r.end && r.start < issue.end;
        });
        if (covered) continue;
        kept.push_back(issue);
        ranges.push_back({issue.start, issue.end});
    }
    self->spellIssues_ = kept;
    self->field_->setMisspelled(ranges);
    if (static_cast<int>(kept.size()) != self->spellCount_) {
        self->spellCount_ = static_cast<int>(kept.size());
        composerLog().info(QStringLiteral("spellcheck.found n=%1 of=%2 len=%3")
                               .arg(kept.size())
                               .arg(found.size())
                               .arg(text.size()));
    }
}

std::optional<platform::SpellIssue> Composer::spellIssueAt(int start, int end) const {
    if (start < 0 || end < 0) return std::nullopt;
    for (const platform::SpellIssue& issue : spellIssues_) {
        if (start >= issue.start && end <= issue.end) return issue;
    }
    return std::nullopt;
}

void Composer::replaceMisspelt(const platform::SpellIssue& issue, const QString& suggestion) {
    const QString text = field_->text();
    if (text.size() < issue.end) return;
    field_->setValue(text.left(issue.start) + suggestion + text.mid(issue.end),
                     issue.start + static_cast<int>(suggestion.size()));
    field_->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<> Composer::runAddToDictionary(QPointer<Composer> self, platform::SpellIssue issue) {
    if (!self) co_return;
    auto checker = self->container().read(platform::spellCheckerProvider);
    const QString text = self->field_->text();
    if (!checker || text.size() < issue.end) co_return;
    const QString word = text.mid(issue.start, issue.end - issue.start);
    auto adding = checker->add(word);
    co_await std::move(adding);
    if (!self) co_return;
    self->spellSuggestions_.remove(word);
    // The stored issue carries no suggestions; the menu's does.
    std::erase_if(self->spellIssues_, [&](const platform::SpellIssue& i) {
        return i.start == issue.start && i.end == issue.end;
    });
    std::vector<TextRange> ranges;
    for (const auto& i : self->spellIssues_) ranges.push_back({i.start, i.end});
    self->field_->setMisspelled(ranges);
}

void Composer::openFieldMenu(QPoint globalPos) {
    // The format bar stays out of the menu's way.
    formatHidden_ = true;
    if (formatBar_) formatBar_->hide();
    auto issue = spellIssueAt(field_->selectionStart(), field_->selectionEnd());
    if (issue && issue->suggestions.isEmpty() && container().read(platform::spellCheckerProvider)) {
        const QString word = field_->text().mid(issue->start, issue->end - issue->start);
        const auto known = spellSuggestions_.constFind(word);
        if (known == spellSuggestions_.constEnd()) {
            state::spawn(runFieldMenu(QPointer<Composer>(this), globalPos, *issue),
                         QStringLiteral("composer spell suggest"));
            return;
        }
        issue->suggestions = *known;
    }
    showFieldMenu(globalPos, issue);
}

QCoro::Task<> Composer::runFieldMenu(QPointer<Composer> self, QPoint globalPos, platform::SpellIssue issue) {
    auto checker = self->container().read(platform::spellCheckerProvider);
    const QString text = self->field_->text();
    const QString word = text.mid(issue.start, issue.end - issue.start);
    auto suggesting = checker->suggest(word);
    const QStringList suggestions = co_await std::move(suggesting);
    if (!self) co_return;
    self->spellSuggestions_.insert(word, suggestions);
    // The text or the caret moved on meanwhile: the menu would offer the wrong word.
    if (self->field_->text() != text ||
        self->spellIssueAt(self->field_->selectionStart(), self->field_->selectionEnd()) != issue)
        co_return;
    issue.suggestions = suggestions;
    self->showFieldMenu(globalPos, issue);
}

void Composer::showFieldMenu(QPoint globalPos, std::optional<platform::SpellIssue> issue) {
    const bool hasChecker = static_cast<bool>(container().read(platform::spellCheckerProvider));
    const bool selection = field_->selectionStart() != field_->selectionEnd();
    // Paste is offered for text on the clipboard (the field's own item) and, from the last probe, for files
    // and pictures, except while a safe's message is edited.
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    const bool pasteable = (clip && clip->hasText() && !clip->text().isEmpty()) ||
                           (clipboardHasMedia_ && !(editing_ && params_.vault));
    const bool phone = dock_ != nullptr;
    QPointer<Composer> self(this);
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
                                                           if (self) self->replaceMisspelt(*issue, word);
                                                       },
                                                   .key = QStringLiteral("composer-spell:%1").arg(i)}));
            }
            if (hasChecker) {
                out.push_back(ui::contextMenuItem({.label = trText(self, "spell.add"),
                                                   .onTap =
                                                       [self, issue, close] {
                                                           close();
                                                           auto task = runAddToDictionary(self, *issue);
                                                           state::spawn(std::move(task),
                                                                        QStringLiteral("composer spell add"));
                                                       },
                                                   .key = QStringLiteral("composer-spell-add")}));
            }
            out.push_back(ui::contextMenuSeparator());
        }
        // The field's own items, run through the composer (a copy with labels goes out as the wire form).
        const auto entry = [&](const char* label, const char* key, std::function<void(Composer&)> act,
                               bool enabled) {
            return ui::contextMenuItem({.label = trText(self, label),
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
            [](Composer& c) {
                if (!c.copySelection(true)) c.field_->cut();
            },
            selection));
        out.push_back(entry(
            i18n::trKey("copy"), "composer-menu-copy",
            [](Composer& c) {
                if (!c.copySelection(false)) c.field_->copy();
            },
            selection));
        // On the phone there is no format bar: the selection's formats are a menu of their own.
        if (phone && selection)
            out.push_back(entry(
                i18n::trKey("composer.format.menu"), "composer-menu-format",
                [globalPos](Composer& c) {
                    // After the field menu has gone.
                    QMetaObject::invokeMethod(
                        &c,
                        [self = QPointer<Composer>(&c), globalPos] {
                            if (self) self->showFormatMenu(globalPos);
                        },
                        Qt::QueuedConnection);
                },
                true));
        if (pasteable)
            out.push_back(entry(
                i18n::trKey("composer.menu.paste"), "composer-menu-paste",
                [](Composer& c) { c.field_->paste(); }, true));
        out.push_back(entry(
            i18n::trKey("composer.menu.selectAll"), "composer-menu-select-all",
            [](Composer& c) { c.field_->selectAll(); }, true));
        return out;
    };
    ui::MenuOptions options;
    options.globalPosition = QPointF(globalPos);
    options.requestFocus = false;
    ui::openAdaptiveMenu(field_, std::move(rows), options);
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

void Composer::showFormatMenu(QPoint anchor) {
    const QTextCursor c = field_->textCursor();
    const FieldValue opened{field_->text(), c.anchor(), c.position()};
    QPointer<Composer> self(this);
    ui::MenuRows rows = [self, opened](ui::Layer& menu) {
        std::vector<QWidget*> out;
        if (!self) return out;
        for (const ComposerFormat format : composerFormats) {
            out.push_back(ui::contextMenuItem(
                {.label = trText(self, formatMenuLabel(format)),
                 .onTap =
                     [self, opened, format, &menu] {
                         menu.close();
                         if (!self) return;
                         self->field_->setValue(opened.text, opened.base);
                         self->field_->setSelectionRange(opened.base, opened.extent);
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
    ui::openAdaptiveMenu(field_, std::move(rows), options);
}

bool Composer::inFieldGroup(QPoint global) const {
    const auto under = [global](const QWidget* w) {
        return w && w->isVisible() && QRect(w->mapToGlobal(QPoint()), w->size()).contains(global);
    };
    return under(dock_ ? dock_->inputRow() : inputRow_) || under(suggestions_.data()) ||
           under(slashHint_.data()) || (strips_ && under(strips_->strip()));
}

// ---- the clipboard probe

void Composer::probeClipboard() {
    state::spawn(runProbeClipboard(QPointer<Composer>(this)), QStringLiteral("composer clipboard probe"));
}

QCoro::Task<> Composer::runProbeClipboard(QPointer<Composer> self) {
    if (!self) co_return;
    try {
        const ClipboardHasMedia ask = self->container().read(clipboardHasMediaProvider);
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

// ---- message colour

void Composer::applyRememberedColor() {
    if (params_.compact || !params_.conversationId || !actions_.rememberedColor) return;
    const QString me = selfId();
    if (me.isEmpty()) return;
    const auto remembered = actions_.rememberedColor(container(), me, *params_.conversationId);
    if (remembered == color_) return;
    color_ = remembered;
    updateChrome();
}

void Composer::setColor(const std::optional<QString>& color) {
    colorTouched_ = true;
    color_ = color;
    if (!platform::isMobileShell(this) && !editing_ && params_.conversationId && actions_.rememberColor) {
        const QString me = selfId();
        if (!me.isEmpty()) actions_.rememberColor(container(), me, *params_.conversationId, color);
    }
    scheduleDraftStash();
    updateChrome();
}

void Composer::openColorPanel() {
    if (colorPanel_) {
        delete colorPanel_.data();
        field_->setFocus(Qt::OtherFocusReason);
        return;
    }
    // One panel at a time: an open expression panel gives way.
    if (auto* popup = expressions::ExpressionPopup::openIn(window())) popup->close();
    // Over the whole window, so that a short slot around the composer does not clip the panel.
    QWidget* host = window();
    auto close = [self = QPointer<Composer>(this)] {
        if (!self || !self->colorPanel_) return;
        self->colorPanel_->deleteLater();
        self->colorPanel_ = nullptr;
        self->field_->setFocus(Qt::OtherFocusReason);
    };
    auto* panel = new MessageColorPanel(
        color_,
        [self = QPointer<Composer>(this), close](std::optional<QString> name) {
            close();
            if (self) self->setColor(name);
        },
        [self = QPointer<Composer>(this), close] {
            close();
            if (self) self->setColor(std::nullopt);
        },
        {trText(this, "message.colorPick"), trText(this, "settings.appearance.reset"),
         trText(this, "composer.colorRemember")},
        300, host);
    colorPanel_ = panel;
    new PanelDismiss(panel, panelButtons(), [self = QPointer<Composer>(this), close] {
        close();
        if (self) self->updateChrome();
    });
    panel->adjustSize();
    // Above the capsule, its right edge under the button's right edge, kept 8 inside the host.
    // In the phone dock (opened from the attach menu) its right edge is the input card's.
    QWidget* under = dock_ || !colorButton_ ? fieldAnchor() : static_cast<QWidget*>(colorButton_);
    const QPoint buttonRight = under->mapTo(host, QPoint(under->width(), 0));
    const QPoint capsuleTop = fieldAnchor()->mapTo(host, QPoint(0, 0));
    const int x =
        std::clamp(buttonRight.x() - panel->width(), 8, std::max(8, host->width() - panel->width() - 8));
    const int y = std::max(8, capsuleTop.y() - 8 - panel->height());
    panel->move(x, y);
    panel->show();
    panel->raise();
}

// ---- format bar

ComposerFormatBar* Composer::formatBar() const {
    return formatBar_.data();
}

void Composer::applyFormat(ComposerFormat format) {
    const QTextCursor c = field_->textCursor();
    const FieldValue before{field_->text(), c.anchor(), c.position()};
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
    field_->setValue(after.text, after.base);
    field_->setSelectionRange(after.base, after.extent);
    formatApplying_ = false;
    formatSelection_ = {field_->selectionStart(), field_->selectionEnd()};
    field_->setFocus(Qt::OtherFocusReason);
    applyFormatBar();
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<Composer>(this)] {
            if (self && self->formatBar_ && self->formatBar_->isVisible()) self->placeFormatBar();
        },
        Qt::QueuedConnection);
}

void Composer::syncFormatBar() {
    if (formatApplying_) return;
    const std::pair<int, int> now{field_->selectionStart(), field_->selectionEnd()};
    if (now != formatSelection_) {
        formatSelection_ = now;
        formatHidden_ = false;
        formatArmed_ = false;
        formatArmTimer_->stop();
        if (!pointerInField_) armFormatBar(std::chrono::milliseconds(300));
    }
    applyFormatBar();
}

void Composer::armFormatBar(std::chrono::milliseconds delay) {
    formatArmTimer_->stop();
    formatArmTimer_->start(delay);
}

bool Composer::formatWanted() const {
    if (platform::isMobileShell(this) || !formatArmed_ || !field_->hasFocus()) return false;
    const int s = field_->selectionStart();
    const int e = field_->selectionEnd();
    if (s < 0 || e < 0 || s == e) return false;
    // An input method composing text: no bar until it is done.
    const QTextBlock block = field_->textCursor().block();
    if (block.layout() && !block.layout()->preeditAreaText().isEmpty()) return false;
    return true;
}

void Composer::applyFormatBar() {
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
        QWidget* host = window();
        formatBar_ = new ComposerFormatBar(
            [self = QPointer<Composer>(this)](ComposerFormat f) {
                if (self) self->applyFormat(f);
            },
            host);
        formatBar_->setTooltips([this](ComposerFormat f) { return trText(this, formatTipKey(f)); });
    }
    if (!shown) qApp->installEventFilter(this);
    placeFormatBar();
}

bool Composer::selectionLines(QRect& first, QRect& last) const {
    const int s = field_->selectionStart();
    const int e = field_->selectionEnd();
    if (s < 0 || e <= s) return false;
    QTextDocument* doc = field_->document();
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    const QPoint scroll(field_->horizontalScrollBar()->value(), field_->verticalScrollBar()->value());
    const QRect visible(QPoint(0, 0), field_->viewport()->size());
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
    QWidget* host = formatBar_ ? formatBar_->parentWidget() : window();
    const auto toHost = [&](const QRectF& r) {
        return QRect(field_->viewport()->mapTo(host, r.topLeft().toPoint()),
                     field_->viewport()->mapTo(host, r.bottomRight().toPoint()));
    };
    first = toHost(f);
    last = toHost(l);
    return true;
}

void Composer::placeFormatBar() {
    if (!formatBar_) return;
    QRect first, last;
    if (formatHidden_ || !formatWanted() || !selectionLines(first, last)) {
        formatBar_->hide();
        return;
    }
    std::set<ComposerFormat> active;
    const QTextCursor c = field_->textCursor();
    for (ComposerFormat f : composerFormats) {
        if (composerFormatActive(field_->text(), {c.anchor(), c.position()}, f)) active.insert(f);
    }
    formatBar_->setActive(active);
    QWidget* host = formatBar_->parentWidget();
    const QRect box(mapTo(host, QPoint(0, 0)), size());
    formatBar_->move(composerFormatBarPosition(first, last, box, formatBar_->size()));
    formatBar_->show();
    formatBar_->raise();
}

// ---- attachments

void Composer::attachFiles(const QStringList& paths) {
    if (!params_.allowAttachments || (editing_ && params_.vault) || paths.isEmpty()) return;
    // A safe's files are sealed and uploaded as they are picked: nothing plain waits in the outbox.
    if (params_.vault) {
        if (!actions_.uploadSealed || !params_.conversationId) return;
        const std::size_t held = attachments_.size() + pending_.size();
        if (held + static_cast<std::size_t>(paths.size()) > kSafeFilesMax) {
            uploadError_text_ = trText(this, "safe.file.tooMany", {{"n", QString::number(kSafeFilesMax)}});
            updateTiles();
            updateChrome();
            return;
        }
        auto task = runImmediateUpload(this, paths);
        state::spawn(std::move(task), QStringLiteral("composer seal"));
        return;
    }
    if (editing_) {
        if (!actions_.uploadFile) return;
        auto task = runImmediateUpload(this, paths);
        state::spawn(std::move(task), QStringLiteral("composer upload"));
        return;
    }
    uploadError_text_.clear();
    if (!actions_.uploadPolicy) {
        stageFiles(paths);
        return;
    }
    auto task = runAttach(this, paths);
    state::spawn(std::move(task), QStringLiteral("composer attach"));
}

namespace {

// The notice of a file over the server's limit.
QString tooLargeText(const QWidget* w, const QString& name, const contracts::UploadPolicy& policy) {
    return name + QStringLiteral(": ") +
           trText(w, "upload.tooLarge",
                  {{"size", policy.maxSizeMb.isInteger() ? QString::number(policy.maxSizeMb.toInt64())
                                                         : QString::number(policy.maxSizeMb.toDouble())}});
}

// The first file of the batch over the server's limit, as the notice names it (by `names` where given);
// empty when all fit.
QString tooLargeNotice(const QWidget* w, const QStringList& paths, const contracts::UploadPolicy& policy,
                       const QStringList& names = {}, bool sealed = false) {
    for (int i = 0; i < paths.size(); ++i) {
        const QFileInfo info(paths[i]);
        // A safe's file travels sealed: its sealed length is what the server counts.
        const qint64 size = sealed ? safes::safeSealedLength(info.size()) : info.size();
        if (size > policy.maxSizeBytes)
            return tooLargeText(w, i < names.size() && !names[i].isEmpty() ? names[i] : info.fileName(),
                                policy);
    }
    return {};
}

bool looksLikeImage(const QString& name, const QString& mimeType) {
    if (!mimeType.isEmpty()) return mimeType.startsWith(QLatin1String("image/"));
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return false;
    static const QStringList images = {QStringLiteral("png"), QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                       QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("bmp")};
    return images.contains(name.mid(dot + 1).toLower());
}

}  // namespace

QCoro::Task<> Composer::runAttach(QPointer<Composer> self, QStringList paths) {
    if (!self) co_return;
    self->updateChrome();
    auto policyOf = self->actions_.uploadPolicy;
    std::optional<contracts::UploadPolicy> policy;
    QString failure;
    try {
        auto asking = policyOf(self->container());
        policy = co_await std::move(asking);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    if (!policy) {
        composerLog().warning(QStringLiteral("composer attach.policy.error: ") + failure);
        self->uploadError_text_ = failure;
        self->updateChrome();
        co_return;
    }
    const QString notice = tooLargeNotice(self, paths, *policy);
    if (!notice.isEmpty()) {
        self->uploadError_text_ = notice;
        self->updateChrome();
        co_return;
    }
    self->stageFiles(paths);
}

namespace {
std::function<void()>& stageHook() {
    static std::function<void()> hook;
    return hook;
}

// What staging learns of each chosen file: its size, its type sniffed from its first bytes and a picture's
// size from its header. Read on a worker: the disk (a slow or network folder) never holds the window.
std::vector<std::optional<outbox::OutboxFile>> readStagedFiles(const QStringList& paths) {
    static const QMimeDatabase mimes;
    std::vector<std::optional<outbox::OutboxFile>> out;
    out.reserve(static_cast<std::size_t>(paths.size()));
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.isFile() || !info.isReadable()) {
            out.emplace_back();
            continue;
        }
        outbox::OutboxFile file;
        const QString absolute = info.absoluteFilePath();
        file.path = absolute;
        // Only the file's own name is shown to readers, never the folders it sits in.
        file.name = info.fileName();
        file.size = info.size();
        file.type = mimes.mimeTypeForFile(info).name();
        // The picture's size from its header alone; its preview is read and decoded later, on a worker too.
        if (file.type.startsWith(QLatin1String("image/"))) {
            QImageReader header(absolute);
            const QSize natural = header.size();
            if (natural.isValid()) {
                file.width = natural.width();
                file.height = natural.height();
            }
        }
        out.push_back(std::move(file));
    }
    return out;
}
}  // namespace

void Composer::setStageHookForTests(std::function<void()> hook) {
    stageHook() = std::move(hook);
}

void Composer::stageFiles(const QStringList& paths) {
    // Batches join the attachments in the order they were chosen, however long each one's reading takes.
    const std::uint64_t ticket = stageTickets_++;
    state::spawn(runStage(QPointer<Composer>(this), ticket, paths), QStringLiteral("composer stage"));
}

QCoro::Task<> Composer::runStage(QPointer<Composer> self, std::uint64_t ticket, QStringList paths) {
    std::vector<std::optional<outbox::OutboxFile>> files;
    try {
        auto reading = state::runInWorker([paths, hook = stageHook()] {
            if (hook) hook();
            return readStagedFiles(paths);
        });
        files = co_await std::move(reading);
    } catch (const std::exception& e) {
        composerLog().warning(QStringLiteral("composer attach.read.error: ") + QString::fromUtf8(e.what()));
    }
    if (!self) co_return;
    self->stagedBatches_[ticket] = std::move(files);
    while (!self->stagedBatches_.empty() && self->stagedBatches_.begin()->first == self->stagesApplied_) {
        auto batch = std::move(self->stagedBatches_.begin()->second);
        self->stagedBatches_.erase(self->stagedBatches_.begin());
        ++self->stagesApplied_;
        self->applyStaged(std::move(batch));
    }
}

void Composer::applyStaged(std::vector<std::optional<outbox::OutboxFile>> files) {
    bool added = false;
    for (auto& staged : files) {
        if (!staged) continue;
        outbox::OutboxFile file = std::move(*staged);
        file.key = outbox::mintFileKey();
        const bool picture = file.type.startsWith(QLatin1String("image/"));
        const auto a = file.localAttachment();
        localFiles_[a.url] = file;
        if (picture && file.size <= previewMaxBytes) rememberPreview(a.url, *file.path);
        attachments_.push_back(a);
        added = true;
    }
    updateChrome();
    if (!added) return;
    updateTiles();
    scheduleDraftStash();
    updateChrome();
    field_->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<> Composer::runImmediateUpload(QPointer<Composer> self, QStringList paths, QStringList names,
                                           std::vector<outbox::OutboxFile> kept) {
    // The copies made for this upload go however it ends.
    struct LetGo {
        std::shared_ptr<outbox::OutboxFileSource> source;
        std::vector<outbox::OutboxFile> files;
        ~LetGo() {
            if (source)
                for (const auto& f : files) source->release(f);
        }
    } letGo{kept.empty() || !self ? nullptr : self->container().read(outbox::outboxFileSourceProvider),
            std::move(kept)};
    if (!self) co_return;
    const auto nameOf = [&names, &paths](int i) {
        return i < names.size() && !names[i].isEmpty() ? names[i] : QFileInfo(paths[i]).fileName();
    };
    self->uploadError_text_.clear();
    ++self->uploadsRunning_;
    self->updateChrome();
    auto policyOf = self->actions_.uploadPolicy;
    auto upload = self->actions_.uploadFile;
    std::vector<int> batch;
    std::vector<contracts::AttachmentPayload> done;
    QString failure;
    bool failed = false;
    try {
        std::optional<contracts::UploadPolicy> policy;
        if (policyOf) {
            auto asking = policyOf(self->container());
            policy = co_await std::move(asking);
            if (!self) co_return;
        }
        const bool sealed = self->params_.vault;
        const QString notice = policy ? tooLargeNotice(self, paths, *policy, names, sealed) : QString();
        if (!notice.isEmpty()) {
            self->uploadError_text_ = notice;
        } else {
            static const QMimeDatabase mimes;
            for (int i = 0; i < paths.size(); ++i) {
                const QFileInfo info(paths[i]);
                PendingUpload p;
                p.id = self->nextPendingId_++;
                p.name = nameOf(i);
                p.size = info.size();
                p.image = looksLikeImage(p.name, mimes.mimeTypeForFile(info).name());
                self->pending_.push_back(p);
                batch.push_back(p.id);
            }
            self->updateTiles();
            for (std::size_t i = 0; i < batch.size(); ++i) {
                const int id = batch[i];
                const QString path = paths[static_cast<int>(i)];
                const std::int64_t size = QFileInfo(path).size();
                auto progress = [self, id, size](qint64 sent) {
                    if (!self) return;
                    self->setPendingProgress(id,
                                             size == 0 ? 1.0 : double(std::min<qint64>(sent, size)) / size);
                };
                if (sealed) {
                    auto sealing = self->actions_.uploadSealed(self->container(),
                                                               *self->params_.conversationId, path, progress);
                    contracts::AttachmentPayload a = co_await std::move(sealing);
                    if (!self) co_return;
                    self->setPendingProgress(id, 1.0);
                    // The picture stays in memory for the composer's tile and the pending row (the server
                    // has only the sealed file, whose type says nothing).
                    const auto staged = std::find_if(self->pending_.begin(), self->pending_.end(),
                                                     [id](const PendingUpload& p) { return p.id == id; });
                    if (staged != self->pending_.end() && staged->image) self->rememberPreview(a.url, path);
                    done.push_back(std::move(a));
                    continue;
                }
                auto sending = upload(
                    self->container(), path,
                    i < static_cast<std::size_t>(names.size()) ? names[static_cast<int>(i)] : QString(),
                    progress);
                const contracts::UploadResult r = co_await std::move(sending);
                if (!self) co_return;
                self->setPendingProgress(id, 1.0);
                contracts::AttachmentPayload a;
                a.id = r.id;
                a.url = r.url;
                a.filename = r.originalFilename.value_or(nameOf(static_cast<int>(i)));
                a.type = r.contentType;
                a.size = r.sizeBytes;
                a.width = r.width;
                a.height = r.height;
                if (a.type.startsWith(QLatin1String("image/"))) self->rememberPreview(a.url, path);
                done.push_back(a);
            }
        }
    } catch (const std::exception& e) {
        failed = true;
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    if (failed) {
        composerLog().warning(QStringLiteral("composer upload.error: ") + failure);
        self->uploadError_text_ = failure;
        for (PendingUpload& p : self->pending_) {
            if (std::find(batch.begin(), batch.end(), p.id) != batch.end()) p.failed = true;
        }
    } else if (!batch.empty()) {
        self->attachments_.insert(self->attachments_.end(), done.begin(), done.end());
        std::erase_if(self->pending_, [&](const PendingUpload& p) {
            return std::find(batch.begin(), batch.end(), p.id) != batch.end();
        });
        self->scheduleDraftStash();
        self->field_->setFocus(Qt::OtherFocusReason);
    }
    --self->uploadsRunning_;
    self->updateTiles();
    self->updateChrome();
}

void Composer::setPendingProgress(int id, double progress) {
    for (PendingUpload& p : pending_) {
        if (p.id != id) continue;
        p.progress = progress;
        if (auto* tile = tiles_->findChild<QWidget*>(QStringLiteral("composer-pending:%1").arg(id))) {
            if (auto* ring = tile->findChild<QWidget*>(QStringLiteral("composer-tile-ring"))) {
                ring->setProperty("progress", progress);
                ring->update();
            }
        }
    }
}

void Composer::removePending(int id) {
    std::erase_if(pending_, [id](const PendingUpload& p) { return p.id == id; });
    updateTiles();
    updateChrome();
}

void Composer::pickAndAttach() {
    if (!params_.allowAttachments || (editing_ && params_.vault)) return;
    if (actions_.pickFiles) {
        attachFiles(actions_.pickFiles(this));
        return;
    }
    auto task = runPick(this);
    state::spawn(std::move(task), QStringLiteral("composer pickFiles"));
}

QCoro::Task<> Composer::runPick(QPointer<Composer> self) {
    auto dialog = [] { return platform::FilePicker::openFiles(); };
    auto picking = platform::NativeModal::run(dialog);
    const QList<platform::PickedFile> files = co_await std::move(picking);
    if (!self || files.isEmpty()) co_return;
    QStringList paths;
    for (const auto& f : files) paths << f.path;
    self->attachFiles(paths);
}

void Composer::removeAttachment(int index) {
    if (index < 0 || index >= static_cast<int>(attachments_.size())) return;
    const QString url = attachments_[static_cast<std::size_t>(index)].url;
    attachments_.erase(attachments_.begin() + index);
    localFiles_.erase(url);
    heldBytes_.erase(url);
    previews_.erase(url);
    tilePictures_.erase(url);
    previewsWanted_.remove(url);
    updateTiles();
    scheduleDraftStash();
    updateChrome();
}

bool Composer::pasteData(const QMimeData* data) {
    const bool attachments = params_.allowAttachments && !(editing_ && params_.vault);
    const PastedMedia media = readPastedMedia(*data, attachments, !params_.vault);
    switch (media.kind) {
        case PastedMedia::Kind::files:
            attachFiles(media.paths);
            return true;
        case PastedMedia::Kind::image:
            attachPicture(media.bytes, media.extension, media.mimeType);
            return true;
        case PastedMedia::Kind::message:
            field_->insertAtSelection(humanize(media.text));
            return true;
        case PastedMedia::Kind::text:
            field_->insertAtSelection(media.text);
            return true;
        case PastedMedia::Kind::none:
            return true;
    }
    return true;
}

void Composer::attachPicture(const QByteArray& bytes, const QString& extension, const QString& mimeType,
                             const QString& name) {
    if (!params_.allowAttachments || (editing_ && params_.vault) || bytes.isEmpty()) return;
    if (editing_) {
        if (!actions_.uploadFile) return;
        state::spawn(runAttachPicture(this, bytes, extension, mimeType, name),
                     QStringLiteral("composer picture"));
        return;
    }
    // Staged at once, so that a message sent right after the paste carries it; the server's limit is checked
    // meanwhile and takes the picture back out, with the notice, when it does not fit.
    const QString shownName =
        !name.isEmpty()
            ? name
            : QStringLiteral("pasted_%1.%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(extension);
    uploadError_text_.clear();
    const QString url = attachPastedImage(bytes, extension, mimeType, shownName);
    if (actions_.uploadPolicy)
        state::spawn(runCheckPicture(this, url, bytes.size(), shownName), QStringLiteral("composer picture"));
}

QCoro::Task<> Composer::runCheckPicture(QPointer<Composer> self, QString url, qint64 size, QString name) {
    if (!self) co_return;
    std::optional<contracts::UploadPolicy> policy;
    QString failure;
    try {
        auto asking = self->actions_.uploadPolicy(self->container());
        policy = co_await std::move(asking);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    if (policy && size <= policy->maxSizeBytes) co_return;
    if (!policy) composerLog().warning(QStringLiteral("composer attach.policy.error: ") + failure);
    // Sent already: the outbox reports it.
    const auto it = std::find_if(self->attachments_.begin(), self->attachments_.end(),
                                 [&](const contracts::AttachmentPayload& a) { return a.url == url; });
    if (it == self->attachments_.end()) co_return;
    self->removeAttachment(static_cast<int>(it - self->attachments_.begin()));
    self->uploadError_text_ = policy ? tooLargeText(self, name, *policy) : failure;
    self->updateChrome();
}

QCoro::Task<> Composer::runAttachPicture(QPointer<Composer> self, QByteArray bytes, QString extension,
                                         QString mimeType, QString name) {
    if (!self) co_return;
    const QString shownName =
        !name.isEmpty()
            ? name
            : QStringLiteral("pasted_%1.%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(extension);
    if (self->editing_) {
        // A message being edited takes server attachments only: the picture is kept in a file of the
        // outbox's storage (written off the UI thread) and uploaded from there at once, under its name.
        self->uploadError_text_.clear();
        outbox::OutboxFile file;
        file.key = outbox::mintFileKey();
        file.name = shownName;
        file.size = bytes.size();
        file.type = mimeType;
        std::optional<outbox::OutboxFile> kept;
        QString failure;
        // The edit is not saved while its picture is on its way.
        ++self->uploadsRunning_;
        self->updateChrome();
        try {
            auto source = self->container().read(outbox::outboxFileSourceProvider);
            auto keeping = source->keep(bytes, file, self->selfId());
            kept = co_await std::move(keeping);
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        if (!self) {
            // Nothing uploads it any more.
            if (kept) outbox::OutboxFileSource().release(*kept);
            co_return;
        }
        --self->uploadsRunning_;
        if (!kept || !kept->path) {
            composerLog().warning(QStringLiteral("composer picture.keep.error: ") + failure);
            self->uploadError_text_ = failure;
            self->updateChrome();
            co_return;
        }
        QStringList paths{*kept->path};
        QStringList names{shownName};
        std::vector<outbox::OutboxFile> copies{*kept};
        auto uploading = runImmediateUpload(self, std::move(paths), std::move(names), std::move(copies));
        co_await std::move(uploading);
    }
}

QString Composer::attachPastedImage(const QByteArray& bytes, const QString& extension,
                                    const QString& mimeType, const QString& name) {
    // The picture stays in memory, without a path, until the message is sent; the outbox then keeps a copy
    // of it beside its other files (named by its key, with only the letters and digits of the extension) and
    // deletes that copy once it is no longer needed.
    outbox::OutboxFile file;
    file.key = outbox::mintFileKey();
    file.name = !name.isEmpty()
                    ? name
                    : QStringLiteral("pasted_%1.%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(extension);
    file.size = bytes.size();
    file.type = mimeType;
    // The size from the picture's header; the preview is decoded on a worker.
    QBuffer header;
    header.setData(bytes);
    header.open(QIODevice::ReadOnly);
    const QSize natural = QImageReader(&header).size();
    if (natural.isValid()) {
        file.width = natural.width();
        file.height = natural.height();
    }
    const auto a = file.localAttachment();
    localFiles_[a.url] = file;
    heldBytes_[a.url] = bytes;
    attachments_.push_back(a);
    if (natural.isValid() && bytes.size() <= previewMaxBytes) {
        previewsWanted_.insert(a.url);
        state::spawn(runPreview(QPointer<Composer>(this), a.url, QString(), bytes),
                     QStringLiteral("composer preview"));
    }
    updateTiles();
    scheduleDraftStash();
    updateChrome();
    return a.url;
}

void Composer::rememberPreview(const QString& url, const QString& path) {
    previewsWanted_.insert(url);
    state::spawn(runPreview(QPointer<Composer>(this), url, path, QByteArray()),
                 QStringLiteral("composer preview"));
}

namespace {
std::function<void()>& previewHook() {
    static std::function<void()> hook;
    return hook;
}
}  // namespace

void Composer::setPreviewHookForTests(std::function<void()> hook) {
    previewHook() = std::move(hook);
}

QCoro::Task<> Composer::runPreview(QPointer<Composer> self, QString url, QString path, QByteArray bytes) {
    struct Preview {
        QByteArray bytes;
        QImage picture;
        QString skipped;
    };
    // The file (a preview's size at most) is read and the picture decoded at the tile's size, once, on a
    // worker; the tile shows it when it is ready.
    auto work = state::runInWorker([path, bytes, hook = previewHook()]() mutable {
        if (hook) hook();
        Preview out;
        if (!path.isEmpty()) {
            QFile in(path);
            if (in.size() > previewMaxBytes) return out;
            if (!in.open(QIODevice::ReadOnly)) {
                out.skipped = in.errorString();
                return out;
            }
            bytes = in.readAll();
        }
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        const QSize natural = reader.size();
        if (natural.isValid() && natural.width() > Tile::decodedWidth)
            reader.setScaledSize(
                QSize(Tile::decodedWidth,
                      std::max(1, int(qint64(natural.height()) * Tile::decodedWidth / natural.width()))));
        out.picture = reader.read();
        if (out.picture.isNull()) {
            out.skipped = reader.errorString();
            return out;
        }
        out.bytes = std::move(bytes);
        return out;
    });
    const Preview preview = co_await std::move(work);
    if (!self) co_return;
    if (preview.picture.isNull()) {
        if (!preview.skipped.isEmpty())
            composerLog().fine(QStringLiteral("composer preview.skipped: ") + preview.skipped);
        co_return;
    }
    // The attachment went meanwhile: nothing to show.
    if (!self->previewsWanted_.remove(url)) co_return;
    self->previews_[url] = preview.bytes;
    self->tilePictures_[url] = preview.picture;
    self->updateTiles();
}

void Composer::dragEnterEvent(QDragEnterEvent* event) {
    if (params_.allowAttachments && (event->mimeData()->hasUrls() || event->mimeData()->hasImage())) {
        event->acceptProposedAction();
    }
}

void Composer::dropEvent(QDropEvent* event) {
    if (!params_.allowAttachments || (editing_ && params_.vault)) return;
    const PastedMedia media = readPastedMedia(*event->mimeData(), true, false);
    if (media.kind == PastedMedia::Kind::files) {
        attachFiles(media.paths);
    } else if (media.kind == PastedMedia::Kind::image) {
        attachPicture(media.bytes, media.extension, media.mimeType);
    } else {
        return;
    }
    event->acceptProposedAction();
}

}  // namespace talemo::composer
