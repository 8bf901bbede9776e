#pragma once

// The settings' controls section: the key bindings of push-to-talk, mute, deafen, away and leave, each
// captured by its field; combinations the system keeps are refused, one another action holds is offered to
// move, and every accepted binding is stored at once.

#include <QPointer>
#include <QString>
#include <array>
#include <memory>
#include <optional>

#include "core/platform/broadcast.h"
#include "core/platform/global_hooks.h"
#include "shared/widgets/kit/screen.h"

class QVBoxLayout;

namespace talemo::preferences {
struct SettingsState;
}  // namespace talemo::preferences

namespace talemo::state {
class ClockTimer;
}

namespace talemo::ui {
class AppButton;
class TextBox;
}  // namespace talemo::ui

namespace talemo::settings {

class KeyBindButton;
class SettingsRow;

enum class KeyBindAction { ptt, mute, deafen, afk, leave };
inline constexpr std::array<KeyBindAction, 5> kKeyBindActions = {
    KeyBindAction::ptt, KeyBindAction::mute, KeyBindAction::deafen, KeyBindAction::afk, KeyBindAction::leave};
QString keyBindActionName(KeyBindAction action);
// Push-to-talk offers a reset unless it is Space; the others a clear while bound.
bool showsKeyReset(KeyBindAction action, const std::optional<QString>& code);
std::optional<QString> storedBinding(const preferences::SettingsState& settings, KeyBindAction action);

class ControlsSection : public ui::Screen {
public:
    explicit ControlsSection(QWidget* parent = nullptr);
    ~ControlsSection() override;

    struct Reserved {
        KeyBindAction action;
        QString text;
        QString caption;
    };
    struct Clash {
        KeyBindAction action;
        QString text;
        KeyBindAction other;
    };
    // What a field committed (none: cleared with Backspace).
    void captured(KeyBindAction action, std::optional<QString> text);
    void replace();
    const std::optional<Reserved>& reserved() const { return reserved_; }
    const std::optional<Clash>& clash() const { return clash_; }
    std::optional<KeyBindAction> flashAction() const { return flash_; }
    std::optional<KeyBindAction> capturingAction() const { return capturing_; }

protected:
    void bind() override;
    void refresh() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Row {
        QWidget* box = nullptr;  // "settings-key-row:<name>"
        QVBoxLayout* boxColumn = nullptr;
        SettingsRow* row = nullptr;
        QString hint;
        QWidget* control = nullptr;
        KeyBindButton* button = nullptr;
        ui::AppButton* reset = nullptr;
        ui::TextBox* footer = nullptr;
        QWidget* overlay = nullptr;
        QString overlayLook;
    };
    void set(KeyBindAction action, std::optional<QString> text);
    void changed();
    void syncPortals();
    void placeOverlays();
    Row& rowOf(KeyBindAction a) { return rows_[static_cast<std::size_t>(a)]; }

    std::array<Row, 5> rows_{};
    QVBoxLayout* column_ = nullptr;
    std::optional<KeyBindAction> capturing_;
    std::optional<Reserved> reserved_;
    std::optional<Clash> clash_;
    std::optional<KeyBindAction> flash_;
    std::unique_ptr<state::ClockTimer> refusalTimer_, flashTimer_;
    platform::Broadcast<std::optional<platform::GlobalKeysUnavailable>>::Subscription hooks_;
    platform::Broadcast<std::optional<platform::GlobalKeysUnavailable>>::Subscription mouseHooks_;
};

QWidget* makeControlsSection(QWidget* parent);

}  // namespace talemo::settings
