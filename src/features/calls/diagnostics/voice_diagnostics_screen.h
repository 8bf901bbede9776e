#pragma once

// The full-size diagnostics view of the shell: a header with the title, where the measured call runs and
// on which media-server node, the copy button and the close button, over the diagnostics panel. Escape
// closes it (the view goes back to the voice channel).

#include <optional>
#include <utility>

#include "features/voice/session/voice_session_types.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::i18n {
class Translator;
}

namespace talemo::ui {
class TextBox;
}

namespace talemo::ui {
class ChromeButton;
}

namespace talemo::calls {

class VoiceDiagButton;
class VoiceDiagnosticsPanel;

// (place, server label) of the call the statistics come from: the active call when there is one (a direct
// call is labelled as such), else the channel on screen and the open server.
std::pair<QString, std::optional<QString>> voiceDiagnosticsPlace(
    const i18n::Translator& tr, const std::optional<voice::ActiveVoiceChannel>& active,
    const std::optional<QString>& activeServerName, const QString& channelName,
    const std::optional<QString>& openServerName);
// The subtitle; `node` is the node's region when present and not empty, else its id.
QString voiceDiagnosticsSubtitle(const i18n::Translator& tr, const QString& place,
                                 const std::optional<QString>& node,
                                 const std::optional<QString>& serverLabel);

class VoiceDiagnosticsScreen : public ui::Screen {
public:
    VoiceDiagnosticsScreen(const QString& channelName, QWidget* parent);

protected:
    void refresh() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void close();

    QString channelName_;
    ui::TextBox* title_ = nullptr;
    ui::TextBox* subtitle_ = nullptr;
    VoiceDiagButton* copy_ = nullptr;
    ui::ChromeButton* close_ = nullptr;
    VoiceDiagnosticsPanel* panel_ = nullptr;
};

}  // namespace talemo::calls
