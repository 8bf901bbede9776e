#include "features/settings/screens/key_bind_button.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/platform/window_state.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "features/preferences/keys/key_bind_capture.h"
#include "features/preferences/keys/key_combo.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/hardware_keyboard.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::settings {

namespace {

constexpr qreal kCapHeight = 26;
constexpr qreal kCapText = 12.5;
constexpr qreal kCapPadding = 12;
constexpr qreal kCapGap = 4;
constexpr qreal kCapLineGap = 4;
constexpr qreal kMoreWidth = 30;

// Takes every pointer press over the window while a capture runs.
class CaptureBarrier : public QWidget {
public:
    CaptureBarrier(QWidget* window, std::function<void(Qt::MouseButtons)> onPress)
        : QWidget(window), onPress_(std::move(onPress)) {
        setObjectName(QStringLiteral("key-bind-barrier"));
        setGeometry(window->rect());
        window->installEventFilter(this);
        raise();
        show();
    }

protected:
    // The window may change size while the capture runs: the barrier keeps covering all of it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        return false;
    }
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        if (onPress_) onPress_(event->buttons() | event->button());
    }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void paintEvent(QPaintEvent*) override {}

private:
    std::function<void(Qt::MouseButtons)> onPress_;
};

ui::TextStyle capStyle() {
    return ui::TextStyle::of(kCapText, 500).lines(1).spacing(0.375).figures();
}

}  // namespace

QString mouseButtonWords(const i18n::Translator& tr, const QString& code) {
    const auto hook = preferences::uiohookMouseForCode(code);
    if (!hook) return code;
    return tr.t("settings.voice.mouseButton", {{"n", QString::number(*hook)}});
}

KeyBindButton::KeyBindButton(state::ProviderContainer& graph, Params params,
                             std::function<void(std::optional<QString>)> onCaptured,
                             std::function<void(bool)> onCapturing, QWidget* parent)
    : ui::ChromeButton(parent),
      graph_(graph),
      params_(std::move(params)),
      onCaptured_(std::move(onCaptured)),
      onCapturing_(std::move(onCapturing)) {
    setObjectName(QStringLiteral("key-bind-field"));
    setRadius(8);
    setFixedWidth(240);
    setMinimumHeight(40);
    setOnTap([this] { startCapture(); });
}

KeyBindButton::~KeyBindButton() {
    teardown();
}

void KeyBindButton::setParams(Params params) {
    if (params.code == params_.code && params.pushToTalk == params_.pushToTalk &&
        params.conflicted == params_.conflicted)
        return;
    params_ = std::move(params);
    reflow();
}

int KeyBindButton::heldMask() const {
    int mask = 0;
    for (const QString& code : held_) mask |= preferences::modOfCode(code);
    return mask;
}

void KeyBindButton::startCapture() {
    if (capturing_) {
        cancel();
        return;
    }
    capturing_ = true;
    error_.reset();
    finished_ = false;
    held_.clear();
    usedKey_ = false;
    reflow();
    if (onCapturing_) onCapturing_(true);
    focus_ = graph_.listen(platform::windowFocusProvider, [this](const bool*, const bool& focused) {
        if (!focused) cancel();
    });
    capture_ = &graph_.read(preferences::keyBindCaptureProvider.notifier());
    captureAlive_ = capture_->aliveToken();
    capture_->begin();
    keyHandler_ = ui::HardwareKeyboard::add([this](const QKeyEvent& e) { return onKey(e); });
    globalMouse_ =
        platform::GlobalMouseHook::instance().events().listen([this](const platform::MouseHookEvent& e) {
            if (!graph_.read(platform::windowFocusProvider) || !e.down) return;
            if (e.button >= 1 && e.button <= 4) button(static_cast<int>(e.button));
        });
    globalKeys_ = platform::GlobalKeyboardHook::instance().events().listen(
        [this](const platform::KeyboardHookEvent& e) {
            if (!graph_.read(platform::windowFocusProvider)) return;
            // A desktop shortcut's transition (code 0) names the keys stored for an existing binding, not
            // the keys pressed: the window's own key events bring those.
            if (e.code == 0) return;
            if (const auto code = platform::hookEventWebCode(e)) keyEdge(*code, e.down);
        });
    if (QWidget* w = window())
        barrier_ = new CaptureBarrier(w, [this](Qt::MouseButtons b) { pointerDown(b); });
}

bool KeyBindButton::onKey(const QKeyEvent& event) {
    if (!capturing_) return false;
    if (event.isAutoRepeat()) return true;
    if (const auto code = preferences::codeForKeyEvent(event))
        keyEdge(*code, event.type() == QEvent::KeyPress);
    return true;
}

void KeyBindButton::keyEdge(const QString& code, bool down) {
    if (!capturing_ || finished_) return;
    if (preferences::modOfCode(code) != 0) {
        const bool was = std::find(held_.begin(), held_.end(), code) != held_.end();
        if (down) {
            if (!was) {
                held_.push_back(code);
                reflow();
            }
            return;
        }
        if (was) {
            std::erase(held_, code);
            reflow();
        }
        if (params_.pushToTalk && was && !usedKey_) commit(code);
        return;
    }
    if (!down) return;
    const int mask = heldMask();
    if (mask == 0 && code == u"Escape") {
        cancel();
        return;
    }
    if (mask == 0 && code == u"Backspace") {
        if (params_.pushToTalk) return;
        commit(std::nullopt);
        return;
    }
    usedKey_ = true;
    commit(preferences::KeyCombo{mask, code}.format());
}

void KeyBindButton::button(int n) {
    if (!capturing_ || finished_) return;
    usedKey_ = true;
    commit(preferences::KeyCombo{heldMask(), QStringLiteral("Mouse") + QString::number(n)}.format());
}

void KeyBindButton::pointerDown(Qt::MouseButtons buttons) {
    if (!capturing_ || finished_) return;
    if (buttons & Qt::LeftButton) {
        error_ = graph_.read(i18n::translatorProvider).t("settings.voice.lmbBlocked");
        reflow();
        return;
    }
    if (buttons & Qt::MiddleButton) return button(1);
    if (buttons & Qt::RightButton) return button(2);
    if (buttons & Qt::BackButton) return button(3);
    if (buttons & Qt::ForwardButton) return button(4);
}

void KeyBindButton::commit(std::optional<QString> text) {
    if (finished_) return;
    finish();
    if (onCaptured_) onCaptured_(std::move(text));
}

void KeyBindButton::cancel() {
    if (!finished_ && capturing_) finish();
}

void KeyBindButton::finish() {
    finished_ = true;
    teardown();
    capturing_ = false;
    reflow();
    if (onCapturing_) onCapturing_(false);
}

void KeyBindButton::teardown() {
    preferences::KeyBindCapture* capture = std::exchange(capture_, nullptr);
    if (keyHandler_) ui::HardwareKeyboard::remove(std::exchange(keyHandler_, 0));
    globalKeys_.reset();
    globalMouse_.reset();
    focus_.close();
    if (barrier_) barrier_->deleteLater();
    barrier_ = nullptr;
    // The count drops after the event that ended the capture: its later handlers still see it running.
    if (capture)
        state::scheduleMicrotask([capture, alive = captureAlive_] {
            if (alive.alive()) capture->end();
        });
}

QString KeyBindButton::label() const {
    const i18n::Translator tr = graph_.read(i18n::translatorProvider);
    if (capturing_) return error_ ? *error_ : tr.t("settings.voice.bindHint");
    return tr.t("settings.voice.unbound");
}

KeyBindButton::Flow KeyBindButton::flow(qreal width) const {
    Flow out;
    const i18n::Translator tr = graph_.read(i18n::translatorProvider);
    const QFontMetricsF metrics(ui::fontFor(capStyle()));
    QStringList words;
    bool mouse = false;
    bool highlighted = false;
    if (capturing_ && !error_ && !held_.empty()) {
        words = preferences::KeyCombo{heldMask(), QString()}.capWords();
        words.removeLast();
        highlighted = true;
        out.more = QRectF();
    } else if (!capturing_ && params_.code) {
        const preferences::KeyCombo combo = preferences::KeyCombo::parse(*params_.code);
        words = combo.capWords();
        if (combo.isMouse()) {
            words.last() = mouseButtonWords(tr, combo.code);
            mouse = true;
        }
    } else {
        return out;
    }
    // The caps run in lines inside the field's padding; a combination too long for one line wraps (a cap
    // wider than the line keeps a line of its own). Line tops are counted in lines here and placed below.
    const qreal right = width - kCapPadding;
    qreal x = kCapPadding;
    int line = 0;
    std::vector<int> lineOf;
    for (int i = 0; i < words.size(); ++i) {
        const bool isMouse = mouse && i == words.size() - 1;
        const qreal w = metrics.horizontalAdvance(words[i]) + 16 + (isMouse ? 19 : 0);
        if (x > kCapPadding && x + w > right) {
            ++line;
            x = kCapPadding;
        }
        out.caps.push_back({words[i], isMouse, highlighted, QRectF(x, 0, w, kCapHeight)});
        lineOf.push_back(line);
        x += w + kCapGap;
    }
    int moreLine = line;
    qreal moreX = out.caps.empty() ? kCapPadding : out.caps.back().rect.right() + 8;
    if (out.more && !out.caps.empty() && moreX + kMoreWidth > right) {
        moreLine = ++line;
        moreX = kCapPadding;
    }
    out.lines = line + 1;
    out.blockHeight = out.lines * kCapHeight + (out.lines - 1) * kCapLineGap;
    const qreal top = (std::max(height(), fieldHeight(out.blockHeight)) - out.blockHeight) / 2;
    const auto lineTop = [top](int n) { return top + n * (kCapHeight + kCapLineGap); };
    for (std::size_t i = 0; i < out.caps.size(); ++i) out.caps[i].rect.moveTop(lineTop(lineOf[i]));
    if (out.more) *out.more = QRectF(moreX, lineTop(moreLine), kMoreWidth, kCapHeight);
    return out;
}

int KeyBindButton::fieldHeight(qreal blockHeight) {
    return std::max(40, static_cast<int>(std::ceil(blockHeight)) + 14);
}

QSize KeyBindButton::sizeHint() const {
    return {240, fieldHeight(flow(240).blockHeight)};
}

void KeyBindButton::reflow() {
    const int wanted = fieldHeight(flow(width()).blockHeight);
    if (wanted != shownHeight_) {
        shownHeight_ = wanted;
        setMinimumHeight(wanted);
        updateGeometry();
    }
    update();
}

std::vector<ui::ListItem::Part> KeyBindButton::paintedParts() const {
    std::vector<ui::ListItem::Part> out;
    const Flow shown = flow(width());
    for (const Cap& c : shown.caps)
        out.push_back({QStringLiteral("key-cap:") + c.word, c.rect.toRect(), c.word});
    if (shown.more) {
        out.push_back({QStringLiteral("key-bind-more"), shown.more->toRect(), QString::fromUtf8("+ …")});
    } else if (shown.caps.empty()) {
        out.push_back({QStringLiteral("key-bind-label"), rect().adjusted(12, 0, -12, 0), label()});
    }
    return out;
}

void KeyBindButton::paintEvent(QPaintEvent* event) {
    ui::ChromeButton::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(this);
    const QColor border = params_.conflicted ? t.danger : capturing_ ? t.accent : t.step(800);
    p.setPen(QPen(border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    const Flow shown = flow(width());
    const QFont capFont = ui::fontFor(capStyle());
    for (const Cap& c : shown.caps) {
        p.setPen(QPen(c.highlighted ? t.accent : t.step(700), 1));
        p.setBrush(t.bg);
        p.drawRoundedRect(c.rect.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        p.fillRect(QRectF(c.rect.left() + 3, c.rect.bottom() - 2, c.rect.width() - 6, 2), t.step(800));
        QRectF text = c.rect.adjusted(8, 0, -8, -1);
        if (c.mouse) {
            ui::paintAppIcon(p, QRectF(text.left(), text.center().y() - 7, 14, 14),
                             ui::AppIconName::mouseSimple, 14, t.text);
            text.setLeft(text.left() + 19);
        }
        p.setFont(capFont);
        p.setPen(c.highlighted ? t.accent100 : t.text);
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, c.word);
    }
    p.setFont(ui::fontFor(ui::TextStyle::of(13).lines(1)));
    if (shown.more) {
        p.setPen(t.step(500));
        const QRectF more = *shown.more;
        p.drawText(QRectF(more.left(), more.top(), width() - more.left() - 8, more.height()),
                   Qt::AlignVCenter | Qt::AlignLeft, QString::fromUtf8("+ …"));
    } else if (shown.caps.empty()) {
        p.setPen(capturing_ ? t.step(400) : t.step(500));
        const QRectF box = QRectF(rect()).adjusted(12, 0, -12, 0);
        p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft,
                   p.fontMetrics().elidedText(label(), Qt::ElideRight, int(box.width())));
    }
}

}  // namespace talemo::settings
