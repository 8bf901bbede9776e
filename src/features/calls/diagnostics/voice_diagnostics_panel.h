#pragma once

// The live statistics of the voice call the user is in: eight headline tiles, the three-minute timeline,
// the network and media tables and the share codec setting. It switches the diagnostics sampler on while
// it is shown and only formats what the sampler holds; while the latest sample is empty (not in a call, no
// statistics yet) it shows the idle line instead.

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "core/state/alive_token.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/screen.h"

class QBoxLayout;
class QGridLayout;
class QScrollArea;
class QStackedLayout;

namespace talemo::ui {
class TextBox;
class AppIcon;
}  // namespace talemo::ui

namespace talemo::state {
class Ref;
}

namespace talemo::voice {
class VoiceDiagnostics;
}

namespace talemo::calls {

class DiagChart;
class DiagTileView;
class DiagTableRow;
class PhoneDiagnosticsBody;

// The outlined button of the diagnostics views: an icon and, unless compact, a label; compact shows the
// label as its tooltip.
class VoiceDiagButton : public ui::ChromeButton {
public:
    VoiceDiagButton(ui::AppIconName icon, const QString& label, std::function<void()> onTap, int minHeight,
                    int padding, qreal iconSize, std::optional<QColor> iconColour, bool compact,
                    QWidget* parent = nullptr);
    void setIcon(ui::AppIconName icon);
    void setLabel(const QString& label);
    void setCompact(bool compact);
    const QString& label() const { return label_; }

private:
    ui::AppIcon* icon_;
    ui::TextBox* text_;
    QString label_;
    bool compact_ = false;
};

// Copies the dump of the sampler's latest frame to the clipboard; false when it holds none.
bool copyVoiceDiagnosticsRaw(voice::VoiceDiagnostics& diagnostics);

class VoiceDiagnosticsPanel : public ui::Screen {
public:
    explicit VoiceDiagnosticsPanel(bool showCopy, QWidget* parent);
    ~VoiceDiagnosticsPanel() override;

protected:
    void refresh() override;
    void resizeEvent(QResizeEvent*) override;

private:
    void attachSampler();
    void layoutForWidth();
    void openCodecMenu();

    bool showCopy_;
    voice::VoiceDiagnostics* sampler_ = nullptr;
    state::AliveToken samplerAlive_;
    QStackedLayout* faces_ = nullptr;
    QWidget* idle_ = nullptr;
    QScrollArea* body_ = nullptr;
    PhoneDiagnosticsBody* phone_ = nullptr;  // the face on the phone shell
    QWidget* tilesBox_ = nullptr;
    QGridLayout* tilesGrid_ = nullptr;
    std::vector<DiagTileView*> tiles_;
    int tileColumns_ = 0;
    ui::TextBox* timelineCaption_ = nullptr;
    VoiceDiagButton* copy_ = nullptr;
    VoiceDiagButton* record_ = nullptr;
    DiagChart* chart_ = nullptr;
    QBoxLayout* tables_ = nullptr;
    std::vector<DiagTableRow*> networkRows_;
    std::vector<DiagTableRow*> mediaRows_;
    std::vector<ui::TextBox*> captions_;
    ui::TextBox* codecLabel_ = nullptr;
    ui::ChromeButton* codecButton_ = nullptr;
    ui::TextBox* codecValue_ = nullptr;
    ui::TextBox* experimentsHint_ = nullptr;
};

}  // namespace talemo::calls
