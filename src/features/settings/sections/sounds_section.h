#pragma once

// The settings' sounds section: the master volume of interface sounds with a test, and for each of the
// twenty sound events its own level (down to off) and a preview, in five groups.

#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "shared/widgets/kit/screen.h"

namespace talemo::ui {
class TextBox;
class Tween;
}  // namespace talemo::ui

namespace talemo::settings {

class SettingsSlider;

// The groups of events in the order shown: the group key and its events' names.
const std::vector<std::pair<const char*, std::vector<const char*>>>& soundEventGroups();
// "35%" for 0.3466 (halves away from zero).
QString soundPercentText(double level);

class SoundSettingsTab : public ui::Screen {
public:
    explicit SoundSettingsTab(QWidget* parent = nullptr);

protected:
    void bind() override;
    void refresh() override;

private:
    void build();
    void buildPhone();
    // The phone tiles' look that only a rebuild changes: which events are on and which one is unfolded.
    QString phoneShape() const;
    void toggleExpanded(const QString& event);
    struct Row {
        QString event;
        SettingsSlider* slider = nullptr;
        ui::TextBox* level = nullptr;
        // Phone: the unfolded slider's percentage.
        ui::TextBox* sliderValue = nullptr;
    };
    SettingsSlider* master_ = nullptr;
    ui::TextBox* masterValue_ = nullptr;
    std::vector<Row> rows_;
    QString language_;
    bool phone_ = false;
    QString phoneShape_;
    // The event whose volume slider is unfolded on the phone (none at first; forgotten with the section).
    std::optional<QString> expanded_;
    // The tap that changed it: the area of `unfolding_` opens and the one of `folding_` closes over the
    // next build's first 150 ms, anchored at its top.
    std::optional<QString> unfolding_;
    std::optional<QString> folding_;
    std::vector<std::unique_ptr<ui::Tween>> folds_;

public:
    const std::optional<QString>& expandedEvent() const { return expanded_; }
};

QWidget* makeSoundsSection(QWidget* parent);

}  // namespace talemo::settings
