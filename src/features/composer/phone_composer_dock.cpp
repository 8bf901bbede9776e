#include "features/composer/phone_composer_dock.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/platform/native_modal.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/chat/voice_notes/camera_photo.h"
#include "features/chat/voice_notes/gst_voice_capture.h"
#include "features/chat/voice_notes/phone_record_views.h"
#include "features/chat/voice_notes/record_mode.h"
#include "features/chat/voice_notes/video_note_capture.h"
#include "features/chat/voice_notes/voice_note_views.h"
#include "features/chat/voice_notes/voice_notes_controller.h"
#include "features/composer/banner_preview.h"
#include "features/composer/composer_field.h"
#include "features/composer/composer_metrics.h"
#include "features/composer/composer_voice.h"
#include "features/composer/mode_icon_switch.h"
#include "features/composer/phone_attach_menu.h"
#include "features/composer/tile_picture.h"
#include "features/conversations/controller/messages_controller.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/phone_dock.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::composer {

namespace {

using Dock = PhoneComposerDockMetrics;
using voice_notes::RecordKind;
using voice_notes::VoiceRecordPhase;

// The dock's curve for switching and moving.
ui::CubicBezier dockCurve() {
    return ui::CubicBezier{0.25, 0.8, 0.25, 1.0};
}

QString dockTr(const QWidget* w, const char* key) {
    if (const i18n::Translator* t = ui::envOf(w).translator()) return t->t(key);
    return QString::fromLatin1(key);
}

class DockCard : public QWidget {
public:
    explicit DockCard(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::tokensOf(this).sunken);
        p.drawRoundedRect(rect(), Dock::radius, Dock::radius);
    }
};

class DockHint : public QWidget {
public:
    explicit DockHint(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("composer-mic-hint"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(Dock::hintPaddingH, Dock::hintPaddingV, Dock::hintPaddingH, Dock::hintPaddingV);
        text = new ui::TextBox({}, ui::TextStyle::of(Dock::hintText).lines(1).ink(ui::Ink::text));
        text->setObjectName(QStringLiteral("composer-mic-hint-title"));
        l->addWidget(text);
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, this, [this] { hide(); });
        hide();
    }
    ui::TextBox* text;
    QTimer timer;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        p.setPen(QPen(t.divider, 1));
        p.setBrush(t.surface);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Dock::radius, Dock::radius);
    }
};

// A tile of the context card: 58 × 58, 8 px corners, the card fill and a border (the error tone for a
// failed upload), the picture or an icon, and the upload ring centred while an upload runs.
class DockTile : public QWidget {
public:
    DockTile(QWidget* parent, QString key) : QWidget(parent) {
        setObjectName(std::move(key));
        setFixedSize(Dock::tile, Dock::tile);
    }
    QImage picture;
    ui::AppIconName icon = ui::AppIconName::image;
    bool failed = false;
    bool blank = false;  // the upload ring takes the middle

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        QPainterPath frame;
        frame.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Dock::radius, Dock::radius);
        p.fillPath(frame, t.sunken);
        if (!picture.isNull()) {
            p.save();
            p.setClipPath(frame);
            const double sc =
                std::max(double(Dock::tile) / picture.width(), double(Dock::tile) / picture.height());
            const QSizeF d(picture.width() * sc, picture.height() * sc);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(
                QRectF((Dock::tile - d.width()) / 2, (Dock::tile - d.height()) / 2, d.width(), d.height()),
                picture);
            p.restore();
        } else if (!blank) {
            constexpr int at = (Dock::tile - Dock::tileIcon) / 2;
            ui::paintAppIcon(p, QRectF(at, at, Dock::tileIcon, Dock::tileIcon), icon, Dock::tileIcon,
                             t.step(400));
        }
        p.setPen(QPen(failed ? t.danger : t.divider, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(frame);
    }
};

// The last tile: a dashed outline (dashes of 4, gaps of 3) around a plus; a tap opens the attach menu.
class DockAddTile : public QWidget {
public:
    DockAddTile(QWidget* parent, std::function<void()> onTap) : QWidget(parent), onTap_(std::move(onTap)) {
        setObjectName(QStringLiteral("composer-tile-add"));
        setFixedSize(Dock::tile, Dock::tile);
        setCursor(Qt::PointingHandCursor);
        setToolTip(dockTr(parent, i18n::trKey("composer.attach")));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        QPen pen(t.step(500), 1);
        pen.setDashPattern({Dock::dash, Dock::dashGap});
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Dock::radius, Dock::radius);
        constexpr int at = (Dock::tile - Dock::tileAddIcon) / 2;
        ui::paintAppIcon(p, QRectF(at, at, Dock::tileAddIcon, Dock::tileAddIcon), ui::AppIconName::plus,
                         Dock::tileAddIcon, t.step(300));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) onTap_();
    }

private:
    std::function<void()> onTap_;
};

// The tiles in rows that wrap: padding 12, 12, 12, 10; 10 between tiles both ways. A tile's remove button
// sits 6 beyond its top and right edges, so it is a child of this box.
class DockTiles : public QWidget {
public:
    explicit DockTiles(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("composer-tiles"));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    void add(QWidget* tile, QWidget* remove) { tiles_.push_back({tile, remove}); }
    int heightFor(int width) const {
        const int perRow = std::max(1, (width - 24 + 10) / 68);
        const int rows = (int(tiles_.size()) + perRow - 1) / perRow;
        return rows == 0 ? 0 : 12 + rows * 58 + (rows - 1) * 10 + 10;
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return heightFor(width); }
    QSize sizeHint() const override { return {402, heightFor(402)}; }

protected:
    void resizeEvent(QResizeEvent*) override {
        const int perRow = std::max(1, (width() - 24 + 10) / 68);
        for (int i = 0; i < int(tiles_.size()); ++i) {
            const int x = 12 + (i % perRow) * 68, y = 12 + (i / perRow) * 68;
            tiles_[std::size_t(i)].tile->move(x, y);
            if (auto* remove = tiles_[std::size_t(i)].remove) {
                remove->move(x + 58 + 6 - 20, y - 6);
                remove->raise();
            }
        }
    }

private:
    struct Placed {
        QWidget* tile;
        QWidget* remove;
    };
    std::vector<Placed> tiles_;
};

ui::ChromeButton* dockRemoveButton(QWidget* parent, std::function<void()> onTap) {
    auto* b = new ui::ChromeButton(parent);
    b->setObjectName(QStringLiteral("composer-tile-remove"));
    b->setCircle(true);
    b->setFixedSize(Dock::remove, Dock::remove);
    b->setTooltip(dockTr(parent, i18n::trKey("composer.removeAttachment")));
    b->setBackgroundOf([](const ui::Tokens& t) -> std::optional<QColor> { return t.divider; });
    auto* x = new ui::AppIcon(ui::AppIconName::x, Dock::removeGlyph);
    x->setFixedSize(Dock::removeGlyph, Dock::removeGlyph);
    x->setInk(ui::Ink::text);
    b->contentLayout()->setContentsMargins(0, 0, 0, 0);
    b->contentLayout()->addWidget(x, 0, Qt::AlignCenter);
    b->setOnTap(std::move(onTap));
    return b;
}

// The context card's ground: the card fill with a one-pixel rule at the bottom.
class DockContextCard : public QWidget {
public:
    explicit DockContextCard(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const ui::Tokens& t = ui::tokensOf(this);
        p.fillRect(rect(), t.sunken);
        p.fillRect(QRect(0, height() - 1, width(), 1), t.divider);
    }
};

// The one-pixel divider between the card's entries, 12 in from both sides.
class DockRule : public QWidget {
public:
    explicit DockRule(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("composer-context-divider"));
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRect(Dock::ruleSide, 0, std::max(0, width() - 2 * Dock::ruleSide), 1),
                   ui::tokensOf(this).divider);
    }
};

// One entry of the context card: the message being edited or replied to, with its close button.
QWidget* dockContextEntry(QWidget* parent, const QString& key, ui::AppIconName icon, const QString& title,
                          const QString& body, const QString& closeKey, const QString& closeTip,
                          std::function<void()> onClose) {
    auto* row = new QWidget(parent);
    row->setObjectName(key);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(Dock::entryLeft, Dock::entryTop, 0, Dock::entryBottom);
    line->setSpacing(0);
    auto* glyph = new ui::AppIcon(icon, Dock::entryIcon);
    glyph->setFixedSize(Dock::entryIcon, Dock::entryIcon);
    glyph->setInk(ui::Ink::accent);
    line->addWidget(glyph, 0, Qt::AlignVCenter);
    line->addSpacing(Dock::entryIconGap);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* head = new ui::TextBox(
        title,
        ui::TextStyle::of(Dock::entryTitleText, 500, Dock::entryLineHeight).lines(1).ink(ui::Ink::accent));
    head->setObjectName(key + QStringLiteral("-title"));
    texts->addWidget(head);
    auto* text = new ui::TextBox(
        body, ui::TextStyle::of(Dock::entryBodyText, 400, Dock::entryLineHeight).lines(1).ink(ui::Ink::n300));
    text->setObjectName(key + QStringLiteral("-body"));
    texts->addWidget(text);
    line->addLayout(texts, 1);
    auto* close = new ui::ChromeButton(row);
    close->setObjectName(closeKey);
    close->setFixedSize(Dock::control, Dock::control);
    close->setTooltip(closeTip);
    auto* x = new ui::AppIcon(ui::AppIconName::x, Dock::closeGlyph);
    x->setFixedSize(Dock::closeGlyph, Dock::closeGlyph);
    x->setInk(ui::Ink::n300);
    close->contentLayout()->setContentsMargins(0, 0, 0, 0);
    close->contentLayout()->addWidget(x, 0, Qt::AlignCenter);
    close->setOnTap(std::move(onClose));
    line->addWidget(close, 0, Qt::AlignVCenter);
    return row;
}

}  // namespace

// Views that take the same place, switched over the dock's transition: the one coming in fades in while
// the one it replaces fades out over it (at once under reduced motion).
class DockCrossFade {
public:
    explicit DockCrossFade(std::function<void()> settled) : settled_(std::move(settled)) {}

    QWidget* shown() const { return shown_; }
    // Shown, or still fading out.
    bool visible(const QWidget* w) const { return w && (w == shown_.data() || w == leaving_.data()); }

    // `next` none: nothing is shown, at once.
    void show(QWidget* next, std::chrono::milliseconds transition) {
        if (next == shown_.data()) return;
        QWidget* old = shown_;
        shown_ = next;
        // A fade still running ends at once.
        if (QWidget* gone = leaving_) {
            leaving_ = nullptr;
            settle(gone);
            if (gone != next) gone->hide();
        }
        if (!next) {
            tween_.reset();
            if (old) settle(old);
            return;
        }
        auto* fadeIn = new QGraphicsOpacityEffect(next);
        next->setGraphicsEffect(fadeIn);
        if (old && transition.count() > 0) {
            old->setGraphicsEffect(new QGraphicsOpacityEffect(old));
            old->setAttribute(Qt::WA_TransparentForMouseEvents, true);
            leaving_ = old;
        }
        if (transition.count() <= 0) {
            fadeIn->setOpacity(1.0);
            return;
        }
        fadeIn->setOpacity(0.0);
        tween_ = std::make_unique<ui::Tween>([this, in = QPointer<QWidget>(next)](double v) {
            if (in)
                if (auto* e = qobject_cast<QGraphicsOpacityEffect*>(in->graphicsEffect())) e->setOpacity(v);
            QWidget* out = leaving_;
            if (!out) return;
            if (auto* e = qobject_cast<QGraphicsOpacityEffect*>(out->graphicsEffect()))
                e->setOpacity(1.0 - v);
            if (v < 1.0) return;
            leaving_ = nullptr;
            out->hide();
            settle(out);
            if (settled_) settled_();
        });
        tween_->start(0, 1, transition, dockCurve());
    }

private:
    static void settle(QWidget* w) {
        w->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        w->setGraphicsEffect(nullptr);
    }

    QPointer<QWidget> shown_;
    QPointer<QWidget> leaving_;
    std::unique_ptr<ui::Tween> tween_;
    std::function<void()> settled_;
};

PhoneComposerDock::PhoneComposerDock(QWidget* parent, PhoneDockParams params)
    : Screen(parent), params_(std::move(params)) {
    setObjectName(QStringLiteral("composer-dock"));
    context_ = new DockContextCard(this);
    context_->setObjectName(QStringLiteral("composer-context"));
    auto* contextColumn = new QVBoxLayout(context_);
    contextColumn->setContentsMargins(0, 0, 0, 1);
    contextColumn->setSpacing(0);
    context_->hide();
    // Taps that no control takes near the send button (to its right and down to the dock's edge) send.
    idle_ = new ui::PhoneDockSendZone(this);
    idle_->setObjectName(QStringLiteral("composer-idle"));
    auto* idleColumn = new QVBoxLayout(idle_);
    idleColumn->setContentsMargins(Dock::inset, Dock::inset, Dock::inset, params_.bottomInset);
    idleColumn->setSpacing(Dock::spacing);
    if (params_.agentSteps) idleColumn->addWidget(new AgentStepsSlot(params_.agentSteps, idle_));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(Dock::spacing);
    idleColumn->addLayout(row);
    auto* attach = new ui::ChromeButton(idle_);
    attach->setObjectName(QStringLiteral("composer-attach"));
    attach->setFixedSize(Dock::control, Dock::control);
    attach->setTooltip(dockTr(this, i18n::trKey("composer.attach")));
    attach->setOnTap([this] {
        if (!attachMenuOpen_) openAttachMenu();
    });
    auto* clip = new ui::AppIcon(ui::AppIconName::paperclip, Dock::attachGlyph);
    clip->setObjectName(QStringLiteral("composer-attach-icon"));
    clip->setFixedSize(Dock::attachGlyph, Dock::attachGlyph);
    clip->setInk(ui::Ink::n300);
    attach->contentLayout()->setContentsMargins(0, 0, 0, 0);
    attach->contentLayout()->addWidget(clip, 0, Qt::AlignCenter);
    attach_ = attach;
    attach_->setVisible(params_.allowAttachments);
    row->addWidget(attach_, 0, Qt::AlignBottom);
    card_ = new DockCard(idle_);
    card_->setObjectName(QStringLiteral("composer-card"));
    card_->setMinimumHeight(Dock::cardHeight);
    auto* inside = new QHBoxLayout(card_);
    inside->setContentsMargins(Dock::cardLeft, 0, Dock::cardRight, 0);
    field_ = params_.field ? params_.field : new ComposerField(card_);
    field_->setParent(card_);
    field_->setObjectName(QStringLiteral("composer-input"));
    auto* fieldColumn = new QVBoxLayout;
    fieldColumn->setContentsMargins(0, 0, 0, 0);
    fieldColumn->setSpacing(0);
    fieldColumn->addWidget(field_, 1);
    auto* counter =
        new ui::TextBox({}, ui::TextStyle::of(Dock::counterText).lines(1).figures().ink(ui::Ink::n300));
    counter->setObjectName(QStringLiteral("composer-counter"));
    counter->hide();
    counter_ = counter;
    fieldColumn->addWidget(counter_, 0, Qt::AlignRight);
    inside->addLayout(fieldColumn, 1);
    auto* emoji = new ui::ChromeButton(card_);
    emoji->setObjectName(QStringLiteral("composer-emoji"));
    emoji->setFixedSize(Dock::emoji, Dock::emoji);
    emoji->setTooltip(dockTr(this, i18n::trKey("message.insertEmoji")));
    emoji->setOnTap([this] {
        if (params_.onExpressions) params_.onExpressions();
    });
    auto* smile = new ui::AppIcon(ui::AppIconName::emoji, Dock::emojiGlyph);
    smile->setFixedSize(Dock::emojiGlyph, Dock::emojiGlyph);
    smile->setInk(ui::Ink::n300);
    emoji->contentLayout()->setContentsMargins(0, 0, 0, 0);
    emoji->contentLayout()->addWidget(smile, 0, Qt::AlignCenter);
    inside->addWidget(emoji, 0, Qt::AlignBottom);
    row->addWidget(card_, 1, Qt::AlignBottom);
    sendSlot_ = new QWidget(idle_);
    sendSlot_->setFixedSize(Dock::control, Dock::control);
    auto* slot = new QHBoxLayout(sendSlot_);
    slot->setContentsMargins(0, 0, 0, 0);
    makeSend(false);
    row->addWidget(sendSlot_, 0, Qt::AlignBottom);
    // The last upload's status under the row.
    auto* uploadError =
        new ui::TextBox({}, ui::TextStyle::of(Dock::uploadErrorText).ink(ui::Ink::danger), idle_);
    uploadError->setObjectName(QStringLiteral("composer-upload-error"));
    uploadError->hide();
    uploadError_ = uploadError;
    idleColumn->addWidget(uploadError_);

    recordRow_ = new chat::PhoneRecordRow(this, params_.bottomInset);
    recordRow_->setProperty("dockKey", QStringLiteral("composer-rec"));
    voicePreview_ = new chat::PhoneRecordPreview(this, params_.bottomInset);
    videoPreview_ = new chat::PhoneVideoNotePreviewRow(this, params_.bottomInset);
    voicePreview_->setProperty("dockKey", QStringLiteral("composer-rec-preview"));
    videoPreview_->setProperty("dockKey", QStringLiteral("composer-rec-preview"));

    mic_ = new QWidget(this);
    mic_->setObjectName(QStringLiteral("composer-mic"));
    mic_->setFixedSize(Dock::control, Dock::control);
    mic_->setAttribute(Qt::WA_TransparentForMouseEvents);
    micIcon_ = new ui::AppIcon(ui::AppIconName::mic, Dock::micGlyph, std::nullopt, mic_);
    static_cast<ui::AppIcon*>(micIcon_)->setInk(ui::Ink::accent);
    micIcon_->setGeometry(Dock::micGlyphAt, Dock::micGlyphAt, Dock::micGlyph, Dock::micGlyph);
    micIconSwitch_ = new ModeIconSwitch(static_cast<ui::AppIcon*>(micIcon_));
    // The circle pulses through an opacity effect of its own: the dock fades the box around it.
    circleBox_ = new QWidget(this);
    circleBox_->setObjectName(QStringLiteral("composer-rec-circle"));
    circleBox_->setFixedSize(Dock::circleBox, Dock::circleBox);
    circle_ = new chat::PhoneRecordCircle(circleBox_, false, false,
                                          [this] { chat::sendVoiceRecording(container()); });
    none_ = new QWidget(this);
    none_->setObjectName(QStringLiteral("composer-rec-none"));
    none_->setFixedSize(Dock::circleBox, Dock::circleBox);
    none_->setAttribute(Qt::WA_TransparentForMouseEvents);
    lock_ = new chat::PhoneRecordLock(this);
    hint_ = new DockHint(this);

    QObject::connect(field_, &QTextEdit::textChanged, this, [this] { markDirty(); });
    watch(chat::voiceNotesControllerProvider);
    watch(chat::recordModeProvider);
    watch(chat::voiceRecorderSupportProvider);
    watch(chat::videoNoteSupportProvider);
    watch(conversations::messagesControllerProvider);
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, this,
                     [this](Qt::ApplicationState state) { applicationStateChanged(state); });
    if (QWidget* over = area()) over->installEventFilter(this);
    bodyFade_ = std::make_unique<DockCrossFade>([this] { place(); });
    controlFade_ = std::make_unique<DockCrossFade>(nullptr);
    noticeSeq_ = read(chat::voiceNotesControllerProvider).noticeSeq;
    refresh();
    QTimer::singleShot(0, this, [self = QPointer<PhoneComposerDock>(this)] {
        if (self) {
            const state::Owner owner(self.data());
            state::spawnFor(owner)(confirmForeignRecording(self), QStringLiteral("composer dock"));
        }
    });
}

PhoneComposerDock::~PhoneComposerDock() {
    if (stage_) delete stage_.data();
    // The fades' steps touch the dock's children: they stop before the children go.
    bodyFade_.reset();
    controlFade_.reset();
}

bool PhoneComposerDock::recordingHere() const {
    const auto& s = read(chat::voiceNotesControllerProvider);
    return s.phase != VoiceRecordPhase::idle && params_.conversationId &&
           s.conversationId == *params_.conversationId;
}

void PhoneComposerDock::refresh() {
    const auto& s = read(chat::voiceNotesControllerProvider);
    const bool micAvailable =
        params_.conversationId && params_.allowVoiceNotes && !read(chat::voiceRecorderSupportProvider).gap;
    const auto& messagesState = read(conversations::messagesControllerProvider);
    const bool editing = messagesState.editing && params_.conversationId &&
                         messagesState.editing->conversationId == *params_.conversationId;
    int uploadsRunning = 0;
    for (const auto& u : pending_) uploadsRunning += u.failed ? 0 : 1;
    const bool canSend = !field_->toPlainText().trimmed().isEmpty() || !attachments_.empty();
    micShown_ = micAvailable && !editing && !canSend && uploadsRunning == 0;
    // The counter from 3900 characters, in the error tone at the most.
    const int length = int(field_->toPlainText().size());
    auto* counter = static_cast<ui::TextBox*>(counter_);
    counter->setVisible(length >= Dock::counterFrom);
    counter->setText(QString::number(length) + QStringLiteral(" / ") + QString::number(composerMaxLength));
    counter->setStyle(counter->style().ink(length >= composerMaxLength ? ui::Ink::danger : ui::Ink::n300));
    if (editing != sendSaves_) makeSend(editing);
    static_cast<QWidget*>(attach_)->setEnabled(!(editing && params_.vault));
    rebuildContext();
    dockVideoNotes_ = micAvailable && read(chat::videoNoteSupportProvider);
    const RecordKind kind = dockVideoNotes_ ? read(chat::recordModeProvider) : RecordKind::voice;
    std::optional<VoiceRecordPhase> phase;
    if (recordingHere() && !(dockVideoNotes_ && s.phase == VoiceRecordPhase::holding && !s.confirmed))
        phase = s.phase;
    const bool recording = phase == VoiceRecordPhase::holding || phase == VoiceRecordPhase::locked;
    const bool previewing = phase == VoiceRecordPhase::preview;
    // The body that comes in fades in over the dock's transition (at once under reduced motion).
    QWidget* body = recording    ? static_cast<QWidget*>(recordRow_)
                    : previewing ? (s.kind == RecordKind::video ? videoPreview_ : voicePreview_)
                                 : idle_;
    const auto transition = chat::PhoneRecordMetrics::transitionOf(this);
    bodyFade_->show(body, transition);
    for (QWidget* b : {idle_, static_cast<QWidget*>(recordRow_), voicePreview_, videoPreview_})
        b->setVisible(bodyFade_->visible(b));
    send_->setVisible(!micShown_);
    send_->setEnabled(canSend);
    send_->setAction(canSend ? std::function<void()>([this] { sendNow(); }) : std::function<void()>());
    // The floating control: the microphone, the record circle during a take, nothing over a preview; its
    // content changes over the dock's transition too.
    QWidget* control = recording ? circleBox_ : previewing ? none_ : micShown_ ? mic_ : nullptr;
    controlFade_->show(control, transition);
    for (QWidget* w : {mic_, circleBox_, none_}) w->setVisible(controlFade_->visible(w));
    static_cast<ModeIconSwitch*>(micIconSwitch_)
        ->show(kind == RecordKind::video ? ui::AppIconName::videoCamera : ui::AppIconName::mic,
               Dock::micGlyph);
    micIcon_->setObjectName(kind == RecordKind::video ? QStringLiteral("composer-mic-icon:video")
                                                      : QStringLiteral("composer-mic-icon:voice"));
    mic_->setAccessibleName(dockTr(
        this, kind == RecordKind::video ? i18n::trKey("a11y.recordVideo") : i18n::trKey("voiceMsg.record")));
    circle_->set(phase == VoiceRecordPhase::locked, s.kind == RecordKind::video);
    lock_->setVisible(phase == VoiceRecordPhase::holding);
    // A new notice of a take of this conversation is told once: hints over the microphone, toasts for the
    // rest.
    if (s.noticeSeq != noticeSeq_) {
        noticeSeq_ = s.noticeSeq;
        if (s.notice && params_.conversationId && s.conversationId == *params_.conversationId) tellNotice(s);
    }
    // A take that ended (or went to another conversation) ends the dock press.
    if (!phase && shownPhase_) endGesture();
    shownPhase_ = phase.has_value();
    syncStage();
    place();
}

void PhoneComposerDock::syncStage() {
    const auto& s = read(chat::voiceNotesControllerProvider);
    const bool show = recordingHere() && s.kind == RecordKind::video &&
                      !(s.phase == VoiceRecordPhase::holding && !s.confirmed && dockVideoNotes_);
    if (show && !stage_ && area())
        stage_ = new chat::VideoNoteRecordStage(area(), *params_.conversationId, Dock::videoNoteStage);
}

void PhoneComposerDock::place() {
    const int w = width();
    QWidget* shownBody = bodyFade_->shown();
    const int bodyH = shownBody == recordRow_      ? recordRow_->height()
                      : shownBody == voicePreview_ ? voicePreview_->sizeHint().height()
                      : shownBody == videoPreview_ ? videoPreview_->sizeHint().height()
                                                   : idle_->sizeHint().height();
    const int content = std::min(w, Dock::contentMax);
    const int left = (w - content) / 2;
    const int contextH = context_->isHidden() ? 0
                         : context_->layout()->heightForWidth(content) > 0
                             ? context_->layout()->heightForWidth(content)
                             : context_->sizeHint().height();
    context_->setGeometry(left, 1, content, contextH);
    const int top = 1 + contextH;
    for (QWidget* body : {idle_, static_cast<QWidget*>(recordRow_), voicePreview_, videoPreview_})
        body->setGeometry(left, top, content, std::max(bodyH, body->sizeHint().height()));
    const int h = top + bodyH;
    if (minimumHeight() != h) setFixedHeight(h);
    const int inset = params_.bottomInset;
    // The floating control's right and bottom offsets: during a take the circle follows the finger within
    // the drag range; changes move it over the dock's transition.
    const bool taking = controlFade_->shown() == circleBox_;
    const QPointF target = taking ? QPointF(Dock::takeRight - drag_.x(), inset - Dock::takeLift - drag_.y())
                                  : QPointF(Dock::floatRight, inset);
    if (target != floatTarget_) {
        const auto transition = chat::PhoneRecordMetrics::transitionOf(this);
        const QPointF from = floatAt_;
        floatTarget_ = target;
        if (transition.count() > 0 && floatPlaced_) {
            floatMove_ = std::make_unique<ui::Tween>([this, from, target](double v) {
                floatAt_ = from + (target - from) * v;
                placeFloating();
            });
            floatMove_->start(0, 1, transition, dockCurve());
        } else {
            floatMove_.reset();
            floatAt_ = target;
        }
        floatPlaced_ = true;
    }
    placeFloating();
    if (auto* area = this->area()) {
        const double t = std::clamp(-drag_.y() / Dock::dragCommit, 0.0, 1.0);
        const QPoint dockTop = mapTo(area, QPoint(0, 0));
        lock_->setParent(area);
        lock_->move(area->width() - Dock::lockRight - Dock::lockWidth,
                    dockTop.y() + h - int(Dock::lockRise + Dock::lockTravel * t) - Dock::lockHeight);
        lock_->raise();
        hint_->setParent(area);
        // Above a voice bar the hint and the stage keep clear of it.
        hint_->move(area->width() - Dock::hintGap - hint_->width(),
                    dockTop.y() - lift() - Dock::hintGap - hint_->height());
        if (stage_) stage_->setGeometry(0, 0, area->width(), std::max(0, dockTop.y() - lift()));
    }
    recordRow_->setDrag(drag_);
}

// The microphone, the record circle and the empty slot of the preview, bottom-right aligned at the
// floating control's offsets.
void PhoneComposerDock::placeFloating() {
    const int content = std::min(width(), Dock::contentMax);
    const int right = (width() - content) / 2 + content;
    const int h = height();
    const int dx = int(std::lround(floatAt_.x())), dy = int(std::lround(floatAt_.y()));
    for (QWidget* w : {mic_, circleBox_, none_}) w->move(right - dx - w->width(), h - dy - w->height());
}

void PhoneComposerDock::setAttachments(std::vector<contracts::AttachmentPayload> attachments,
                                       std::map<QString, QImage> previews) {
    const auto sameUrls = [](const auto& a, const auto& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                          [](const auto& x, const auto& y) { return x.url == y.url && x.type == y.type; });
    };
    if (sameUrls(attachments, attachments_) && previews == previews_) return;
    attachments_ = std::move(attachments);
    previews_ = std::move(previews);
    contextKey_.clear();
    markDirty();
}

void PhoneComposerDock::setUploadError(const QString& text) {
    auto* box = static_cast<ui::TextBox*>(uploadError_);
    if (box->text() == text && box->isHidden() == text.isEmpty()) return;
    box->setText(text);
    box->setVisible(!text.isEmpty());
    place();
}

void PhoneComposerDock::setAttachMenuOpen(bool open) {
    // While the attach menu is open the control is an outlined box (8 px corners) with a muted cross and
    // has no tap of its own.
    auto* button = static_cast<ui::ChromeButton*>(attach_);
    if (auto* icon = button->findChild<ui::AppIcon*>(QStringLiteral("composer-attach-icon"))) {
        icon->setIcon(open ? ui::AppIconName::x : ui::AppIconName::paperclip);
        icon->setSize(open ? Dock::attachOpenGlyph : Dock::attachGlyph);
    }
    button->setRadius(Dock::radius);
    if (open)
        button->setBorderColorOf([](const ui::Tokens& t) -> std::optional<QColor> { return t.step(500); });
    else
        button->setBorderColorOf([](const ui::Tokens&) -> std::optional<QColor> { return std::nullopt; });
    button->setProperty("framed", open);
    attachMenuOpen_ = open;
}

// The send slot's button: the save form while a message is edited, the send form otherwise.
void PhoneComposerDock::makeSend(bool saves) {
    // The old button may be the one being tapped: it goes once the event is over.
    if (send_) {
        send_->hide();
        send_->setObjectName({});
        send_->deleteLater();
    }
    sendSaves_ = saves;
    send_ = new ui::PhoneDockAction(
        saves, dockTr(this, saves ? i18n::trKey("message.editSave") : i18n::trKey("message.send")), nullptr,
        sendSlot_);
    send_->setObjectName(QStringLiteral("composer-send"));
    send_->setEnabled(false);
    sendSlot_->layout()->addWidget(send_);
}

QWidget* PhoneComposerDock::area() const {
    return params_.area ? params_.area.data() : parentWidget();
}

int PhoneComposerDock::lift() const {
    return params_.lifted && params_.lifted() ? Dock::voiceBarLift : 0;
}

void PhoneComposerDock::openAttachMenu() {
    if (attachMenuOpen_ || !params_.allowAttachments) return;
    const auto& s = read(conversations::messagesControllerProvider);
    if (params_.vault && s.editing && params_.conversationId &&
        s.editing->conversationId == *params_.conversationId)
        return;
    state::spawnFor(this)(runAttachMenu(QPointer<PhoneComposerDock>(this)),
                          QStringLiteral("composer attachMenu"));
}

QCoro::Task<> PhoneComposerDock::runAttachMenu(QPointer<PhoneComposerDock> self) {
    PhoneAttachMenuSetup setup;
    setup.composer = QRectF(self->mapToGlobal(QPoint()), self->size());
    setup.lift = self->lift();
    setup.vault = self->params_.vault;
    setup.color = self->params_.color ? self->params_.color() : std::nullopt;
    self->setAttachMenuOpen(true);
    std::optional<PhoneAttachPick> pick;
    std::exception_ptr failure;
    try {
        pick = co_await showPhoneAttachMenu(self, setup);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    self->setAttachMenuOpen(false);
    if (failure) std::rethrow_exception(failure);
    // The pick starts once the menu is gone.
    if (pick) co_await runPick(self, int(*pick));
}

QCoro::Task<> PhoneComposerDock::runPick(QPointer<PhoneComposerDock> self, int pickValue) {
    const auto pick = PhoneAttachPick(pickValue);
    QStringList paths;
    switch (pick) {
        case PhoneAttachPick::color:
            if (self->params_.onPickColor) self->params_.onPickColor();
            co_return;
        case PhoneAttachPick::file:
            paths = co_await pickAttachFiles();
            break;
        case PhoneAttachPick::photos:
            paths = co_await pickAttachMedia();
            break;
        case PhoneAttachPick::camera: {
            const auto take = self->read(chat::cameraPhotoProvider);
            auto run = [take] { return take(); };
            const chat::CameraPhoto photo = co_await platform::NativeModal::run(run);
            if (!self) co_return;
            if (photo.error) {
                // The camera (or its absence) is told in the log only; the composer stays as it was.
                logging::AppLogger::root().warning(QStringLiteral("composer pickCamera.failed: ") +
                                                   *photo.error);
                co_return;
            }
            if (photo.path) paths << *photo.path;
            break;
        }
    }
    if (!self || paths.isEmpty()) co_return;
    if (self->params_.onUpload) self->params_.onUpload(paths);
}

void PhoneComposerDock::setPendingUploads(std::vector<PendingUpload> uploads) {
    const auto same = [](const PendingUpload& x, const PendingUpload& y) {
        return x.id == y.id && x.progress == y.progress && x.failed == y.failed;
    };
    if (std::equal(uploads.begin(), uploads.end(), pending_.begin(), pending_.end(), same)) return;
    pending_ = std::move(uploads);
    contextKey_.clear();
    markDirty();
}

// The context card: the edit entry (or else the reply entry), then the tiles of the attachments and of
// the uploads, with the add tile last; shown only when one of them is there.
void PhoneComposerDock::rebuildContext() {
    const auto& s = read(conversations::messagesControllerProvider);
    const auto here = [this](const std::optional<conversations::UiMessage>& m) {
        return m && params_.conversationId && m->conversationId == *params_.conversationId;
    };
    const bool editing = here(s.editing);
    const bool replying = !editing && here(s.replyingTo);
    const bool tiles = (!attachments_.empty() || !pending_.empty()) && !(editing && params_.vault);
    QString key = editing    ? QStringLiteral("e:") + s.editing->id + s.editing->content
                  : replying ? QStringLiteral("r:") + s.replyingTo->id + s.replyingTo->content
                             : QString();
    key += QStringLiteral("|") + QString::number(attachments_.size()) + QStringLiteral("|");
    for (const auto& u : pending_)
        key += QString::number(u.id) + (u.failed ? u'f' : u'p') + QString::number(u.progress) + u',';
    key += tiles ? u'1' : u'0';
    if (key == contextKey_) return;
    contextKey_ = key;
    auto* column = static_cast<QVBoxLayout*>(context_->layout());
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    contextEntry_ = nullptr;
    tiles_ = nullptr;
    if (editing) {
        const QString body =
            bannerPreview(container(), *s.editing, dockTr(this, i18n::trKey("channel.link.unknown")));
        contextEntry_ = dockContextEntry(
            context_, QStringLiteral("composer-edit-row"), ui::AppIconName::pencilSimple,
            dockTr(this, i18n::trKey("composer.editingTitle")),
            body.isEmpty() ? dockTr(this, i18n::trKey("message.replyAttachment")) : body,
            QStringLiteral("composer-edit-cancel"), dockTr(this, i18n::trKey("common.cancel")),
            [this] { container().read(conversations::messagesControllerProvider.notifier()).clearEdit(); });
    } else if (replying) {
        const conversations::UiMessage& m = *s.replyingTo;
        const QString name = m.controlName()   ? *m.controlName()
                             : m.webhookName() ? *m.webhookName()
                                               : m.authorDisplayName;
        QString body = bannerPreview(container(), m, dockTr(this, i18n::trKey("channel.link.unknown")));
        if (body.isEmpty())
            body = dockTr(this, m.sticker()       ? i18n::trKey("message.replySticker")
                                : m.isVideoNote() ? i18n::trKey("videoMsg.name")
                                                  : i18n::trKey("message.replyAttachment"));
        const i18n::Translator* t = ui::envOf(this).translator();
        contextEntry_ = dockContextEntry(
            context_, QStringLiteral("composer-reply-row"), ui::AppIconName::arrowBendUpLeft,
            t ? t->t("composer.replyTo", {{"name", name}}) : QStringLiteral("composer.replyTo"), body,
            QStringLiteral("composer-reply-cancel"), dockTr(this, i18n::trKey("message.replyCancel")),
            [this] { container().read(conversations::messagesControllerProvider.notifier()).clearReply(); });
    }
    if (contextEntry_) column->addWidget(contextEntry_);
    if (tiles) {
        if (contextEntry_) {
            auto* rule = new DockRule(context_);
            column->addWidget(rule);
        }
        auto* box = new DockTiles(context_);
        tiles_ = box;
        int index = 0;
        for (std::size_t i = 0; i < attachments_.size(); ++i, ++index) {
            const auto& a = attachments_[i];
            auto* tile = new DockTile(box, QStringLiteral("composer-tile:") + QString::number(index));
            if (a.type.startsWith(QStringLiteral("image/"))) {
                if (const auto found = previews_.find(a.url); found != previews_.end()) {
                    tile->picture =
                        found->second.width() > Dock::tilePicture
                            ? found->second.scaledToWidth(Dock::tilePicture, Qt::SmoothTransformation)
                            : found->second;
                } else if (!a.url.startsWith(QLatin1String("local:")) && !a.sealed) {
                    // An image already on the service: its picture from the media cache.
                    loadTilePicture(tile, a.url, [tile](QImage frame) {
                        tile->picture = frame.width() > Dock::tilePicture
                                            ? frame.scaledToWidth(Dock::tilePicture, Qt::SmoothTransformation)
                                            : frame;
                        tile->update();
                    });
                }
                tile->icon = ui::AppIconName::image;
            } else {
                tile->icon = ui::AppIconName::file;
            }
            const int at = int(i);
            box->add(tile, dockRemoveButton(box, [this, at] {
                         if (params_.onRemoveAttachment) params_.onRemoveAttachment(at);
                     }));
        }
        for (const auto& upload : pending_) {
            auto* tile = new DockTile(box, QStringLiteral("composer-tile:") + QString::number(index++));
            tile->icon = upload.image ? ui::AppIconName::image : ui::AppIconName::file;
            tile->failed = upload.failed;
            QWidget* remove = nullptr;
            if (upload.failed) {
                const int id = upload.id;
                remove = dockRemoveButton(box, [this, id] {
                    if (params_.onRemovePending) params_.onRemovePending(id);
                });
            } else {
                auto* ring = new ui::UploadRing(tile, Dock::tileRingStroke);
                ring->setObjectName(QStringLiteral("composer-tile-ring"));
                constexpr int at = (Dock::tile - Dock::tileRing) / 2;
                ring->setGeometry(at, at, Dock::tileRing, Dock::tileRing);
                ring->setProgress(upload.progress);
                tile->blank = true;
            }
            box->add(tile, remove);
        }
        box->add(new DockAddTile(box, [this] { openAttachMenu(); }), nullptr);
        column->addWidget(box);
    }
    // Widgets made under a shown card stay hidden until shown themselves.
    for (int i = 0; i < column->count(); ++i)
        if (QWidget* w = column->itemAt(i)->widget()) w->show();
    context_->setVisible(contextEntry_ || tiles_);
    column->activate();
}

void PhoneComposerDock::tellNotice(const contracts::VoiceRecordState& s) {
    using voice_notes::VoiceRecordNotice;
    switch (*s.notice) {
        case VoiceRecordNotice::tooShort:
            showHint(dockTr(this, !dockVideoNotes_              ? i18n::trKey("composer.recordHint")
                                  : s.kind == RecordKind::video ? i18n::trKey("videoMsg.hintHold")
                                                                : i18n::trKey("voiceMsg.hintHold")));
            return;
        case VoiceRecordNotice::cameraBusy:
            showHint(dockTr(this, i18n::trKey("videoMsg.cameraBusy")));
            return;
        case VoiceRecordNotice::tooLarge:
            showNoteTooLargeToast(this);
            return;
        case VoiceRecordNotice::noDevice:
        case VoiceRecordNotice::failed: {
            ui::ToastOptions options;
            options.title =
                dockTr(this, *s.notice == VoiceRecordNotice::noDevice ? i18n::trKey("voiceMsg.noMic.title")
                                                                      : i18n::trKey("voiceMsg.failed.title"));
            ui::showStatusToast(this, dockTr(this, i18n::trKey("voiceMsg.noMic.bodyDevice")), options);
            return;
        }
        case VoiceRecordNotice::cameraDenied:
        case VoiceRecordNotice::denied:
            // The phone chat shows its notice row for the refusal.
            return;
    }
}

// Opening a chat while a take of another conversation exists asks once, on a sheet, whether to delete it.
QCoro::Task<> PhoneComposerDock::confirmForeignRecording(QPointer<PhoneComposerDock> self) {
    if (!self || !self->params_.conversationId) co_return;
    const auto s = self->read(chat::voiceNotesControllerProvider);
    if (s.phase == VoiceRecordPhase::idle || !s.conversationId ||
        s.conversationId == self->params_.conversationId)
        co_return;
    auto asking = chat::showVoiceDiscardSheet(self);
    const bool drop = co_await std::move(asking);
    if (!self || !drop) co_return;
    const auto& now = self->read(chat::voiceNotesControllerProvider);
    // Only the same take of that other conversation is deleted.
    if (now.phase != VoiceRecordPhase::idle && now.conversationId == s.conversationId)
        chat::discardVoiceRecording(self->container());
}

void PhoneComposerDock::sendNow() {
    const QString text = field_->toPlainText();
    if (text.trimmed().isEmpty() && attachments_.empty()) return;
    if (params_.onSend) params_.onSend(text);
    if (!params_.field) field_->clear();
    markDirty();
}

void PhoneComposerDock::applicationStateChanged(Qt::ApplicationState state) {
    if (!params_.conversationId) return;
    const auto& s = read(chat::voiceNotesControllerProvider);
    switch (state) {
        case Qt::ApplicationInactive:
            if (s.kind == RecordKind::video) stopForLeaving();
            return;
        case Qt::ApplicationHidden:
        case Qt::ApplicationSuspended:
            stopForLeaving();
            return;
        case Qt::ApplicationActive: {
            // A refusal is checked again: the user may have allowed the camera meanwhile.
            if (read(chat::camDeniedProvider) == params_.conversationId) {
                QPointer<PhoneComposerDock> self(this);
                const auto check = read(chat::cameraPermissionCheckProvider);
                if (check) {
                    auto run = [](QPointer<PhoneComposerDock> dock,
                                  chat::PermissionCheck ask) -> QCoro::Task<> {
                        const bool allowed = co_await ask();
                        if (dock && allowed)
                            dock->container().read(chat::camDeniedProvider.notifier()).clear();
                    };
                    state::spawnFor(this)(run(self, check), QStringLiteral("composer dock camera check"));
                }
            }
            if (read(chat::micDeniedProvider) == params_.conversationId)
                container().read(chat::micDeniedProvider.notifier()).clear();
            return;
        }
    }
}

// The take of this conversation is kept as a preview the user can still send or delete.
void PhoneComposerDock::stopForLeaving() {
    if (!recordingHere()) return;
    const auto phase = read(chat::voiceNotesControllerProvider).phase;
    if (phase != VoiceRecordPhase::holding && phase != VoiceRecordPhase::locked) return;
    endGesture();
    container().read(chat::voiceNotesControllerProvider.notifier()).leave();
}

void PhoneComposerDock::resizeEvent(QResizeEvent*) {
    place();
}

bool PhoneComposerDock::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) QTimer::singleShot(0, this, [this] { place(); });
    return Screen::eventFilter(watched, event);
}

void PhoneComposerDock::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ui::Tokens& t = ui::tokensOf(this);
    p.fillRect(rect(), t.headerSurface);
    p.fillRect(QRect(0, 0, width(), 1), t.divider);
}

bool PhoneComposerDock::hitMic(QPoint at) const {
    return mic_->isVisible() && mic_->geometry().contains(at);
}

void PhoneComposerDock::endGesture() {
    dockStart_.reset();
    downAt_.reset();
    drag_ = {};
}

void PhoneComposerDock::mousePressEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    if (dockStart_ || !micShown_ || !params_.conversationId || recordingHere() || !hitMic(at)) {
        Screen::mousePressEvent(e);
        return;
    }
    e->accept();
    dockStart_ = e->globalPosition();
    downAt_ = read(state::clockProvider)->monotonicNow().count();
    drag_ = {};
    const RecordKind kind = dockVideoNotes_ ? read(chat::recordModeProvider) : RecordKind::voice;
    container().read(chat::voiceNotesControllerProvider.notifier()).press(*params_.conversationId, kind);
}

void PhoneComposerDock::mouseMoveEvent(QMouseEvent* e) {
    if (!dockStart_) return;
    drag_ = chat::clampRecordDrag(e->globalPosition() - *dockStart_);
    place();
    auto& rec = container().read(chat::voiceNotesControllerProvider.notifier());
    if (rec.state().phase != VoiceRecordPhase::holding) return;
    if (drag_.x() <= -Dock::dragCommit) {
        endGesture();
        chat::discardVoiceRecording(container());
    } else if (drag_.y() <= -Dock::dragCommit) {
        endGesture();
        rec.lock();
    }
    place();
}

void PhoneComposerDock::mouseReleaseEvent(QMouseEvent* e) {
    if (!dockStart_) {
        Screen::mouseReleaseEvent(e);
        return;
    }
    const qint64 now = read(state::clockProvider)->monotonicNow().count();
    const bool modeTap = dockVideoNotes_ && downAt_ && now - *downAt_ < 250;
    endGesture();
    if (modeTap)
        switchRecordMode();
    else
        container().read(chat::voiceNotesControllerProvider.notifier()).releaseTouch();
    place();
}

void PhoneComposerDock::switchRecordMode() {
    chat::discardVoiceRecording(container());
    const RecordKind next = container().read(chat::recordModeProvider.notifier()).toggle();
    showHint(dockTr(this, next == RecordKind::video ? i18n::trKey("videoMsg.hintHold")
                                                    : i18n::trKey("voiceMsg.hintHold")));
}

void PhoneComposerDock::showHint(const QString& text) {
    auto* hint = static_cast<DockHint*>(hint_);
    hint->text->setText(text);
    hint->adjustSize();
    hint->show();
    hint->raise();
    hint->timer.start(1500);
    place();
}

}  // namespace talemo::composer
