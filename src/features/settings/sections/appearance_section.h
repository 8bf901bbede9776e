#pragma once

// The settings' appearance section: the scheme grid with the custom scheme editor, the glass slider, the
// language and the UI scale, spell checking and five switches. Everything but the language is a field of the
// settings record; the language goes through the account.

#include <QColor>
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <functional>

#include "core/theme/color_schemes.h"
#include "core/theme/scheme_readability.h"
#include "features/settings/sections/section_column.h"

class QVBoxLayout;

namespace talemo::settings {
class SettingsLevelBlock;
class SettingsSlider;
class SettingsSliderBlock;
}  // namespace talemo::settings

namespace talemo::i18n {
class Translator;
}

namespace talemo::settings {

// The 16 presets in their order, then the custom scheme as a scheme record.
std::vector<theme::SchemeSpec> schemePickerOrder(const theme::CustomSchemeSpec& custom);

// The scheme tiles in rows of schemeGridColumns, 14 apart; a tile per scheme ("scheme-card-<id>").
class SchemeGrid : public QWidget {
public:
    SchemeGrid(std::vector<theme::SchemeSpec> schemes, QString language, QString currentId,
               std::function<void(QString)> onSelect, QWidget* parent = nullptr);
    int columns() const { return columns_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void place();
    std::vector<QWidget*> tiles_;
    int columns_ = 0;
};

// The editor of the custom scheme: the base grid, the six colours, the light switch, the reset to the base
// and the readability warnings. It edits only through `preview` and `commit`. `touch`: the phone page's form
// (four base cards to a row, taller colour rows, a full-width reset).
class CustomSchemeEditor : public QWidget {
public:
    CustomSchemeEditor(theme::CustomSchemeSpec scheme, const i18n::Translator& tr,
                       std::function<void(const theme::CustomSchemeSpec&)> preview,
                       std::function<void(const theme::CustomSchemeSpec&)> commit, QString language,
                       bool touch = false, QWidget* parent = nullptr);
    // Runs the colour dialog for one colour: each candidate previewed, cancel previews the record as it
    // was, done commits it.
    QCoro::Task<> pick(theme::CustomSchemeColor which);

private:
    theme::CustomSchemeSpec scheme_;
    std::function<void(const theme::CustomSchemeSpec&)> preview_, commit_;
    QString language_;
};

// The warning text of a readability issue of the scheme.
QString schemeIssueText(const i18n::Translator& tr, theme::SchemeReadabilityIssue issue,
                        const theme::SchemeSpec& scheme);

// The six UI scale cells ("settings-scale:<percent>"); a tap reports the step, the selected one's too.
class UiScaleSegment : public QWidget {
public:
    UiScaleSegment(double current, std::function<void(double)> onChanged, QWidget* parent = nullptr);
    // The percent of the selected cell, none when the scale is no step.
    std::optional<int> selectedPercent() const { return selected_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::optional<int> selected_;
};

class AppearanceSection : public SectionColumn {
public:
    explicit AppearanceSection(QWidget* parent = nullptr);
    bool editorOpen() const { return editorOpen_; }

protected:
    void bind() override;
    void refresh() override;
    void rebuild() override;

private:
    void buildDesktop();
    void buildPhone();
    // Shows the stored values of the sliders on the sliders that are there, without building them again.
    void showSliderValues();
    bool editorOpen_ = true;
    // The sliders live through their own changes; a drag keeps the one under the mouse.
    QPointer<SettingsSlider> glass_;
    QPointer<SettingsLevelBlock> glassLevel_;
    QPointer<SettingsSliderBlock> glassBlock_;
    QPointer<SettingsSliderBlock> scaleBlock_;
};

QWidget* makeAppearanceSection(QWidget* parent);

}  // namespace talemo::settings
