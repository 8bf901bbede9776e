#pragma once

// The signed-in user at the foot of the sidebar: avatar, name and status (or the guest line), and the mute,
// deafen, away and settings buttons. The sidebar voice slot gives it its form through properties: "inVoice"
// (compact, inside the voice panel), "muted", "deafened", "speaking" and "wide" (at least 279 px of column).

#include <QPointer>
#include <optional>

#include "core/contracts/auth.gen.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/screen.h"

class QHBoxLayout;

namespace talemo::i18n {
class Translator;
}
namespace talemo::ui {
class Avatar;
class SpeakingBars;
class TextBox;
}  // namespace talemo::ui

namespace talemo::shell {

// A button of the panel's row: its icon in the muted ink, or its active icon on a tint of its active colour.
class UserPanelButton : public ui::ChromeButton {
public:
    struct Look {
        int width = 32;
        qreal icon = 17;
    };
    UserPanelButton(const QString& key, QWidget* parent = nullptr);
    void set(Look look, ui::AppIconName icon, ui::AppIconName activeIcon, bool active, QColor activeColour);
    void setDimmed(bool dimmed);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Look look_;
    ui::AppIconName icon_ = ui::AppIconName::mic, activeIcon_ = ui::AppIconName::mic;
    QColor activeColour_;
    bool dimmed_ = false;
};

class UserPanel : public ui::Screen {
public:
    explicit UserPanel(QWidget* parent = nullptr);
    ~UserPanel() override;

    // The status line of a user who is not a guest.
    static QString statusWord(const i18n::Translator& tr, bool invisible,
                              const std::optional<QString>& status);
    // The status the avatar's dot shows.
    static QString dotStatus(bool invisible, const std::optional<QString>& status);

    bool compact() const { return compact_; }

protected:
    void refresh() override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    void build();
    void openOwnProfile();

    ui::ChromeButton* profile_ = nullptr;
    // The notice that a settings write failed was shown (once a session).
    bool toldWriteFailure_ = false;
    int openRequests_ = 0;  // the support controller's open requests already followed
    QWidget* avatarBox_ = nullptr;
    ui::Avatar* avatar_ = nullptr;
    QWidget* speakingRing_ = nullptr;
    QWidget* accountsDot_ = nullptr;
    ui::TextBox* name_ = nullptr;
    ui::SpeakingBars* bars_ = nullptr;
    ui::TextBox* status_ = nullptr;
    UserPanelButton* mute_ = nullptr;
    QWidget* recordingSign_ = nullptr;  // marks the mute slot while a voice note records
    UserPanelButton* deafen_ = nullptr;
    UserPanelButton* afk_ = nullptr;
    UserPanelButton* settings_ = nullptr;
    QWidget* settingsDot_ = nullptr;
    QHBoxLayout* row_ = nullptr;
    QHBoxLayout* buttons_ = nullptr;
    std::optional<contracts::AuthUser> user_;
    bool compact_ = false;
};

}  // namespace talemo::shell
