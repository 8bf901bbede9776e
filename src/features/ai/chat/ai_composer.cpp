#include "features/ai/chat/ai_composer.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextEdit>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/platform/window_state.h"
#include "core/state/provider_container.h"
#include "features/ai/chat/ai_chat_logic.h"
#include "features/composer/composer_buttons.h"
#include "features/composer/composer_keys.h"
#include "features/expressions/panel/emoji_panel.h"
#include "features/preferences/settings_controller.h"
#include "shared/shell_slots/title_bar_state.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/capsule.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/escape_claims.h"
#include "shared/widgets/kit/hardware_keyboard.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::ai {

namespace {

constexpr int kFieldText = 15;
constexpr int kMaxLines = 6;
constexpr int kAction = 44;
constexpr int kCapsuleButton = 32;

QString trText(const QWidget* w, const char* key) {
    if (state::ProviderContainer* graph = ui::envOf(w).container())
        return graph->read(i18n::translatorProvider).t(key);
    return ui::envOf(w).text(key);
}

ui::ChromeButton* capsuleIconButton(const QString& key, ui::AppIconName icon, QWidget* parent) {
    return composer::capsuleIconButton(key, icon, kCapsuleButton, 20, parent);
}

// The emoji panel's frame over the window.
class PanelFrame : public QWidget {
public:
    explicit PanelFrame(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("ai-emoji-panel"));
        setAttribute(Qt::WA_StyledBackground, false);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.fillPath(path, t.surface);
        p.setPen(QPen(t.divider, 1));
        p.drawPath(path);
    }
};

}  // namespace

AiPromptField::AiPromptField(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("ai-input"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTabChangesFocus(true);
    setFont(ui::fontFor(ui::TextStyle::of(kFieldText)));
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
    viewport()->setAutoFillBackground(false);
    document()->setDocumentMargin(2);
    connect(this, &QPlainTextEdit::textChanged, this, [this] { updateGeometry(); });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

int AiPromptField::lineCount() const {
    int lines = 0;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        lines += std::max(1, b.layout() ? b.layout()->lineCount() : 1);
    return std::clamp(lines, 1, kMaxLines);
}

QSize AiPromptField::sizeHint() const {
    const int line = QFontMetrics(font()).lineSpacing();
    return {200, lineCount() * line + 2 * int(document()->documentMargin()) + 4};
}

QSize AiPromptField::minimumSizeHint() const {
    const int line = QFontMetrics(font()).lineSpacing();
    return {60, line + 2 * int(document()->documentMargin()) + 4};
}

void AiPromptField::insertFromMimeData(const QMimeData* source) {
    // Plain text only: pasted markup is never rich text here.
    if (source && source->hasText()) insertPlainText(source->text());
}

AiEnterAction aiEnterAction(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat, bool canSend) {
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return AiEnterAction::field;
    if (modifiers & Qt::ShiftModifier) return AiEnterAction::field;
    if (autoRepeat || !canSend) return AiEnterAction::swallow;
    return AiEnterAction::send;
}

AiComposer::AiComposer(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ai-composer"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 0, 16, 16);
    column->setSpacing(0);
    auto* noticeBox = new QWidget(this);
    notices_ = new QVBoxLayout(noticeBox);
    notices_->setContentsMargins(0, 0, 0, 0);
    notices_->setSpacing(8);
    column->addWidget(noticeBox);
    // Each notice shown is followed by a gap of 8, the last one too: the gap under the stack comes and
    // goes with its notices (a shown or hidden notice asks the stack for a new layout).
    noticeBox->installEventFilter(this);
    noticeBox_ = noticeBox;
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    column->addLayout(row);

    capsule_ = new ui::Capsule(this);
    capsule_->setObjectName(QStringLiteral("ai-capsule"));
    capsule_->setMinimumHeight(kAction);
    auto* inside = new QHBoxLayout(capsule_);
    inside->setContentsMargins(16, 5, 6, 5);
    inside->setSpacing(2);
    field_ = new AiPromptField(capsule_);
    field_->setPlaceholderText(trText(this, "aiChat.emptyTitle"));
    field_->installEventFilter(this);
    capsule_->setField(field_);
    inside->addWidget(field_, 1, Qt::AlignVCenter);
    emoji_ = capsuleIconButton(QStringLiteral("ai-emoji"), ui::AppIconName::emoji, capsule_);
    emoji_->setTooltip(trText(this, "message.insertEmoji"));
    emoji_->setOnTap([this] { togglePanel(); });
    inside->addWidget(emoji_, 0, Qt::AlignBottom);
    image_ = capsuleIconButton(QStringLiteral("ai-image"), ui::AppIconName::image, capsule_);
    image_->setTooltip(trText(this, "aiChat.image"));
    inside->addWidget(image_, 0, Qt::AlignBottom);
    row->addWidget(capsule_, 1, Qt::AlignBottom);

    send_ = composer::composerSendButton(QStringLiteral("ai-send"), kAction, 20, this);
    send_->setTooltip(trText(this, "aiChat.send"));
    row->addWidget(send_, 0, Qt::AlignBottom);

    stop_ = new ui::ChromeButton(this);
    stop_->setObjectName(QStringLiteral("ai-stop"));
    stop_->setCircle(true);
    stop_->setFixedSize(kAction, kAction);
    stop_->setBorderColorOf([](const ui::Tokens& t) -> std::optional<QColor> { return t.divider; });
    auto* square = new ui::AppIcon(ui::AppIconName::stopFill, 18);
    square->setFixedSize(18, 18);
    square->setInk(ui::Ink::text);
    stop_->contentLayout()->setContentsMargins(0, 0, 0, 0);
    stop_->contentLayout()->addWidget(square, 0, Qt::AlignCenter);
    stop_->setTooltip(trText(this, "aiChat.stop"));
    stop_->setOnTap([this] {
        if (onStop_) onStop_();
    });
    row->addWidget(stop_, 0, Qt::AlignBottom);

    window_ = parent ? parent->window() : nullptr;
    qApp->installEventFilter(this);
    // Type-to-compose and Escape for the panel: keys that no focused widget took, through the application's
    // key route, which acts on one press once for every composer.
    lateKeys_ = ui::HardwareKeyboard::addLate([self = QPointer<AiComposer>(this)](const QKeyEvent& event) {
        return self && ui::HardwareKeyboard::keyWindow() == self->window() && self->onLateKey(event);
    });
    syncButtons();
}

AiComposer::~AiComposer() {
    ui::HardwareKeyboard::remove(lateKeys_);
    if (panel_) panel_->deleteLater();
}

void AiComposer::setOnSend(std::function<void()> onSend) {
    onSend_ = std::move(onSend);
    syncButtons();
}

void AiComposer::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    syncButtons();
}

void AiComposer::setImagesOn(bool on) {
    if (imagesOn_ == on) return;
    imagesOn_ = on;
    syncButtons();
}

void AiComposer::setImageEnabled(bool on) {
    if (imageEnabled_ == on) return;
    imageEnabled_ = on;
    syncButtons();
}

void AiComposer::setPhone(bool phone) {
    phone_ = phone;
    emoji_->setVisible(!phone);
    if (phone) {
        // The phone's stop: the stop circle at 24 in the danger ink, without a ring.
        stop_->setBorderColor(std::nullopt);
        stop_->setBorderColorOf(nullptr);
        if (auto* glyph = stop_->findChild<ui::AppIcon*>()) {
            glyph->setIcon(ui::AppIconName::stopCircleFill);
            glyph->setSize(24);
            glyph->setFixedSize(24, 24);
            glyph->setInk(ui::Ink::danger);
        }
        field_->setFont(ui::fontFor(ui::TextStyle::of(16)));
        field_->setPlaceholderText(trText(this, "aiChat.inputHintPhone"));
        layout()->setContentsMargins(10, 8, 10, 10);
    }
}

void AiComposer::syncButtons() {
    send_->setVisible(!busy_);
    stop_->setVisible(busy_);
    if (onSend_)
        send_->setOnTap([this] {
            if (onSend_) onSend_();
        });
    else
        send_->setOnTap({});
    image_->setVisible(imagesOn_);
    if (!imageEnabled_)
        image_->setOnTap({});
    else
        image_->setOnTap([this] {
            if (onImage_) onImage_();
        });
}

void AiComposer::togglePanel() {
    if (panelOpen_) {
        closePanel(true);
        return;
    }
    panelOpen_ = true;
    emoji_->setActive(true);
    QWidget* host = window();
    if (!panel_) {
        auto* frame = new PanelFrame(host);
        auto* box = new QVBoxLayout(frame);
        box->setContentsMargins(0, 0, 0, 0);
        expressions::EmojiPanelOptions options;
        options.withCustom = true;
        options.personalCustom = true;
        QPointer<AiComposer> self(this);
        options.onPick = [self](const QString& text) {
            if (!self) return;
            self->insertText(text);
            self->closePanel(true);
        };
        auto* panel = new expressions::EmojiPanel(std::move(options), frame);
        box->addWidget(panel);
        panel_ = frame;
    }
    placePanel();
    panel_->show();
    panel_->raise();
}

void AiComposer::placePanel() {
    if (!panel_) return;
    QWidget* host = panel_->parentWidget();
    const QPoint capsuleTop = capsule_->mapTo(host, QPoint(0, 0));
    const QPoint emojiRight = emoji_->mapTo(host, QPoint(emoji_->width(), 0));
    const QRect place =
        ComposerPanelLayout{}.place(QPoint(emojiRight.x(), capsuleTop.y()), host->size(), 380);
    panel_->setGeometry(place);
}

void AiComposer::closePanel(bool refocus) {
    if (!panelOpen_ && !(panel_ && panel_->isVisible())) return;
    if (panel_) panel_->hide();
    panelOpen_ = false;
    emoji_->setActive(false);
    if (refocus) field_->setFocus(Qt::OtherFocusReason);
}

void AiComposer::insertText(const QString& text) {
    QTextCursor cursor = field_->textCursor();
    if (cursor.anchor() < 0 || cursor.position() < 0) cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    field_->setTextCursor(cursor);
    field_->setFocus(Qt::OtherFocusReason);
}

bool AiComposer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (
            aiEnterAction(key->key(), key->modifiers(), key->isAutoRepeat(), static_cast<bool>(onSend_))) {
            case AiEnterAction::field:
                return false;
            case AiEnterAction::swallow:
                return true;
            case AiEnterAction::send:
                onSend_();
                return true;
        }
    }
    if (event->type() == QEvent::MouseButtonPress && panelOpen_ && panel_) {
        // A press outside the panel and the emoji button closes the panel.
        const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        const QRect panelBox(panel_->mapToGlobal(QPoint(0, 0)), panel_->size());
        const QRect buttonBox(emoji_->mapToGlobal(QPoint(0, 0)), emoji_->size());
        if (!panelBox.contains(at) && !buttonBox.contains(at)) closePanel(true);
    }
    if (watched == noticeBox_ && event->type() == QEvent::LayoutRequest) {
        bool shown = false;
        for (int i = 0; i < notices_->count(); ++i)
            if (QWidget* w = notices_->itemAt(i)->widget(); w && !w->isHidden()) shown = true;
        notices_->setContentsMargins(0, 0, 0, shown ? 8 : 0);
    }
    // Escape pressed inside the panel closes it.
    if (panelOpen_ && panel_ && watched->isWidgetType() && event->type() == QEvent::KeyPress &&
        ui::isEscapeDown(*static_cast<QKeyEvent*>(event)) &&
        (watched == panel_ || panel_->isAncestorOf(static_cast<QWidget*>(watched)))) {
        closePanel(true);
        return true;
    }
    if (event->type() == QEvent::Resize && watched == window() && panelOpen_) placePanel();
    return QWidget::eventFilter(watched, event);
}

bool AiComposer::onLateKey(const QKeyEvent& event) {
    if (!isVisible() || platform::isMobileShell(this)) return false;
    state::ProviderContainer* graph = ui::envOf(this).container();
    const bool ringCovers = graph && graph->read(shell_slots::incomingRingCoverProvider);
    if (ui::isEscapeDown(event)) {
        if (!panelOpen_ || !ui::lateEscapeIsFree(this) || ringCovers) return false;
        closePanel(true);
        return true;
    }
    if (panelOpen_ || ringCovers || !graph) return false;
    const auto sign =
        composer::typingMayStartIn(this, graph->read(preferences::settingsControllerProvider), event);
    if (!sign) return false;
    QTextCursor cursor = field_->textCursor();
    cursor.insertText(*sign);
    field_->setTextCursor(cursor);
    field_->setFocus(Qt::OtherFocusReason);
    return true;
}

}  // namespace talemo::ai
