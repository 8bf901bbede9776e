#pragma once

// The field of a key binding: it shows the binding as key caps and, once clicked, captures the next key
// combination or mouse button from the window's key events, the global keyboard and mouse hooks (only while
// the window has the focus) and a barrier over the window for clicks inside it.

#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "core/platform/broadcast.h"
#include "core/platform/global_hooks.h"
#include "core/state/alive_token.h"
#include "core/state/provider_subscription.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/painted_parts.h"

namespace talemo::preferences {
class KeyBindCapture;
}  // namespace talemo::preferences

namespace talemo::i18n {
class Translator;
}

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::settings {

// The text of a mouse code's cap: "settings.voice.mouseButton" with its hook number; the code itself for
// any other.
QString mouseButtonWords(const i18n::Translator& tr, const QString& code);

class KeyBindButton : public ui::ChromeButton, public ui::PaintedParts {
public:
    struct Params {
        std::optional<QString> code;
        bool pushToTalk = false;
        bool conflicted = false;
    };
    KeyBindButton(state::ProviderContainer& graph, Params params,
                  std::function<void(std::optional<QString>)> onCaptured,
                  std::function<void(bool)> onCapturing, QWidget* parent = nullptr);
    ~KeyBindButton() override;
    void setParams(Params params);
    const Params& params() const { return params_; }

    bool capturing() const { return capturing_; }
    const std::optional<QString>& error() const { return error_; }
    // The edges of one capture, as the key handlers and the hooks give them (tests inject them too).
    void keyEdge(const QString& code, bool down);
    void button(int n);
    void pointerDown(Qt::MouseButtons buttons);
    void startCapture();

    std::vector<ui::ListItem::Part> paintedParts() const override;
    // 240 wide; 40 high, or taller while a long combination wraps over more lines of caps.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Cap {
        QString word;
        bool mouse = false;
        bool highlighted = false;
        QRectF rect;
    };
    // The caps shown, in lines that wrap inside `width`, and the "+ …" after them while keys are held.
    struct Flow {
        std::vector<Cap> caps;
        std::optional<QRectF> more;
        int lines = 0;
        qreal blockHeight = 0;
    };
    Flow flow(qreal width) const;
    static int fieldHeight(qreal blockHeight);
    // Called when what the caps show changes: the field grows or shrinks to its lines.
    void reflow();
    QString label() const;
    int heldMask() const;
    bool onKey(const QKeyEvent& event);
    void commit(std::optional<QString> text);
    void cancel();
    void finish();
    void teardown();

    state::ProviderContainer& graph_;
    Params params_;
    std::function<void(std::optional<QString>)> onCaptured_;
    std::function<void(bool)> onCapturing_;
    bool capturing_ = false;
    bool finished_ = false;
    std::optional<QString> error_;
    std::vector<QString> held_;
    bool usedKey_ = false;
    int shownHeight_ = 40;
    preferences::KeyBindCapture* capture_ = nullptr;
    state::AliveToken captureAlive_;
    int keyHandler_ = 0;
    platform::Broadcast<platform::KeyboardHookEvent>::Subscription globalKeys_;
    platform::Broadcast<platform::MouseHookEvent>::Subscription globalMouse_;
    state::ProviderSubscription focus_;
    QPointer<QWidget> barrier_;
};

}  // namespace talemo::settings
