#pragma once

// The settings' sounds section: the master volume of interface sounds with a test, and for each of the
// twenty sound events its own level (down to off) and a preview, in five groups.

#include <QString>
#include <array>
#include <utility>
#include <vector>

#include "shared/widgets/kit/screen.h"

namespace talemo::ui {
class TextBox;
}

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
    struct Row {
        QString event;
        SettingsSlider* slider = nullptr;
        ui::TextBox* level = nullptr;
    };
    SettingsSlider* master_ = nullptr;
    ui::TextBox* masterValue_ = nullptr;
    std::vector<Row> rows_;
    QString language_;
};

QWidget* makeSoundsSection(QWidget* parent);

}  // namespace talemo::settings
