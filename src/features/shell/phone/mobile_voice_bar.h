#pragma once

// The phone's voice bar: a 56-unit strip docked above the tab bar while the user is in a voice channel or
// a direct call. It says where the user is, who else is there and how the connection fares, shows the own
// away and voice-note recording states, and offers the microphone and leave buttons; a tap anywhere else
// opens the call screen. Also here: the strip frame and the square button other docked strips share.

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "features/preferences/local_name.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/screen.h"

class QHBoxLayout;

namespace talemo::i18n {
class Translator;
}
namespace talemo::ui {
class Avatar;
class TextBox;
class Layer;
}  // namespace talemo::ui
namespace talemo::voice {
struct VoiceUiState;
struct ActiveVoiceChannel;
}  // namespace talemo::voice

namespace talemo::shell {

// A strip of the given height on its fill (the surface when none) with the line colour along its top
// edge; the child centred, at most 402 wide.
class DockedStrip : public QWidget {
public:
    DockedStrip(QWidget* child, int height = 56, QWidget* parent = nullptr);
    void setFill(std::optional<QColor> fill);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::optional<QColor> fill_;
};

// A 40 × 40 square (radius 8) on its fill with the icon at 19 in its ink; at 40 % when dimmed; inert
// without a tap action.
class StripSquareButton : public QWidget {
public:
    StripSquareButton(QWidget* parent = nullptr);
    void setLook(QColor fill, ui::AppIconName icon, QColor ink, bool dimmed);
    void setOnTap(std::function<void()> onTap) { onTap_ = std::move(onTap); }
    bool enabledForTap() const { return static_cast<bool>(onTap_); }
    ui::AppIconName icon() const { return icon_; }
    bool dimmed() const { return dimmed_; }
    void activate();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    QColor fill_, ink_;
    ui::AppIconName icon_ = ui::AppIconName::mic;
    bool dimmed_ = false;
    bool pressed_ = false;
    std::function<void()> onTap_;
};

// The second line's text of a connected, healthy or not, voice session: who is there besides the user.
// `nameOf` names a participant by id (display name when it has none).
QString voiceBarStatus(const voice::VoiceUiState& state, const std::optional<QString>& selfId,
                       const std::function<QString(const QString& userId, const QString& fallback)>& nameOf,
                       const i18n::Translator& tr);

class MobileVoiceBar : public ui::Screen {
public:
    explicit MobileVoiceBar(QWidget* parent = nullptr);
    ~MobileVoiceBar() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void refresh() override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    bool shown_ = false;
    DockedStrip* strip_;
    QWidget* row_;
    ui::Avatar* avatar_;
    QWidget* afkBadge_;
    ui::TextBox* title_;
    ui::TextBox* place_;
    QWidget* line_;
    QHBoxLayout* lineLayout_;
    StripSquareButton* first_;
    StripSquareButton* leave_;
    preferences::ShownNames shownNames_;  // the call peers whose nickname the title follows
};

// The surface a call page shows next: the active surface when it is a voice channel, else the shown one.
const voice::ActiveVoiceChannel& followCall(const voice::ActiveVoiceChannel& shown,
                                            const std::optional<voice::ActiveVoiceChannel>& active);

// Opens the call screen of a voice surface as a page over the window (closed by its back button).
ui::Layer* openCallScreen(QWidget* context, const voice::ActiveVoiceChannel& surface);

}  // namespace talemo::shell
