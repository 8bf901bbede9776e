#pragma once

// The format bar: seven buttons floating just above a selection in the composer (below it when there is
// no room) that add or remove bold, italic, underline, strike-through, inline code, a code block and a
// quote. The format model (applying and detecting a format on a text and its selection) lives here too.

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <set>

#include "shared/markdown/markdown_wrap.h"
#include "shared/widgets/app_icon.h"

namespace talemo::ui {
class ChromeButton;
}

namespace talemo::composer {

enum class ComposerFormat { bold, italic, underline, strike, code, codeBlock, quote };

// The formats in the order the bar and the menu show them.
inline constexpr std::array<ComposerFormat, 7> composerFormats = {
    ComposerFormat::bold, ComposerFormat::italic,    ComposerFormat::underline, ComposerFormat::strike,
    ComposerFormat::code, ComposerFormat::codeBlock, ComposerFormat::quote};

// "bold", "italic", "underline", "strike", "code", "codeBlock", "quote".
QString composerFormatName(ComposerFormat format);
ui::AppIconName composerFormatGlyph(ComposerFormat format);

// One format toggled on the text: the marker wrap, or the code-block and quote edits.
markdown::MarkdownWrapResult toggleComposerFormat(const QString& text, markdown::TextSelection selection,
                                                  ComposerFormat format);
// Toggles the format; inline code and a code block exclude each other (the other one is taken off first).
markdown::MarkdownWrapResult applyComposerFormat(const QString& text, markdown::TextSelection selection,
                                                 ComposerFormat format);
// True when toggling the format on a non-empty selection would take markup away.
bool composerFormatActive(const QString& text, markdown::TextSelection selection, ComposerFormat format);

// Where the bar goes, in the coordinates of the three rectangles: centred over the first selected line,
// kept 8 inside the composer's box, 8 above the first line or, without room, 8 below the last one.
QPoint composerFormatBarPosition(const QRect& firstLine, const QRect& lastLine, const QRect& composerBox,
                                 const QSize& bar);

class ComposerFormatBar : public QWidget {
public:
    explicit ComposerFormatBar(std::function<void(ComposerFormat)> onFormat, QWidget* parent = nullptr);
    ~ComposerFormatBar() override;

    void setActive(const std::set<ComposerFormat>& active);
    const std::set<ComposerFormat>& active() const { return active_; }
    // Tooltips in the window's language.
    void setTooltips(const std::function<QString(ComposerFormat)>& tipOf);

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class Shadow;
    void followShadow();
    QPointer<QWidget> shadow_;
    std::function<void(ComposerFormat)> onFormat_;
    std::set<ComposerFormat> active_;
    std::array<ui::ChromeButton*, 7> buttons_{};
    std::array<ui::AppIcon*, 7> glyphs_{};
    void restyle(std::size_t index);
};

}  // namespace talemo::composer
