#pragma once

// The phone's way to the colour scheme: the appearance section's scheme row, the full page with the
// chat-bubble preview and the three-column grid of scheme cells, and the page of the custom scheme editor.
// The small drawings shared with the desktop picker (the stripes of a scheme, the bubbles in the scheme in
// effect) live here too.

#include <QCoroTask>
#include <QString>
#include <array>
#include <functional>
#include <optional>

#include "core/theme/color_schemes.h"
#include "features/settings/sections/section_column.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/screen.h"

class QVBoxLayout;

namespace talemo::preferences {
struct SettingsState;
}  // namespace talemo::preferences

namespace talemo::ui {
struct Tokens;
}

namespace talemo::settings {

// The scheme's raised surface: its ground 7 % of the way to white (dark) or to 0xFF101216 (light).
QColor schemeSurfaceOf(const theme::SchemeSpec& scheme);
// The scheme record of the stored id: a preset id gives that preset, any other id the custom scheme.
theme::SchemeSpec currentSchemeSpec(const preferences::SettingsState& settings);

// The box of the scheme views: the ground in effect, a 1-unit neutral step 8 border, corner 8.
void paintGroundBox(QWidget* widget);

// Three full-height stripes of a scheme, left to right ground, surface and accent in the ratio of the
// weights, clipped to the corner, with a 1-unit border of `border` (read from the scheme in effect).
class SchemeStripes : public QWidget {
public:
    SchemeStripes(theme::SchemeSpec scheme, qreal radius, std::function<QColor(const ui::Tokens&)> border,
                  std::array<int, 3> weights, QWidget* parent = nullptr);
    const theme::SchemeSpec& scheme() const { return scheme_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    theme::SchemeSpec scheme_;
    qreal radius_;
    std::function<QColor(const ui::Tokens&)> border_;
    std::array<int, 3> weights_;
};

// Two chat bubbles in the scheme in effect ("scheme-preview"): the peer's on the left on the raised
// surface, the own one on the right on the accent mixed 34 % into the ground.
class SchemeBubblesPreview : public QWidget {
public:
    SchemeBubblesPreview(const QString& peerText, const QString& ownText, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// The phone appearance section's first row ("appearance-scheme-row"): the scheme in effect as stripes and
// its name; a tap opens the scheme screen.
ui::ChromeButton* phoneSchemeRow(QWidget* host, const preferences::SettingsState& settings,
                                 const QString& title, const QString& language);

// A full page: back and the title over a scrolling body. The schemes' page ("scheme-screen") holds the
// bubbles and the grid of cells ("scheme-grid"); the custom scheme's page ("custom-scheme-page") the editor,
// following every preview and commit.
class SchemePage : public SectionColumn {
public:
    enum class Kind { schemes, customScheme };
    SchemePage(Kind kind, std::function<void()> onBack, QWidget* parent = nullptr);

protected:
    void bind() override;
    void refresh() override;
    void rebuild() override;

private:
    void fillSchemes(QVBoxLayout* inner);
    void fillEditor(QVBoxLayout* inner);
    Kind kind_;
    std::function<void()> onBack_;
};

// Push the page over the window of `context`; complete when it is closed.
QCoro::Task<> showSchemeScreen(QWidget* context);
QCoro::Task<> showCustomSchemePage(QWidget* context);

}  // namespace talemo::settings
