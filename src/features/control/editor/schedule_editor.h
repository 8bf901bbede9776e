#pragma once

// The form of a schedule property: the mode switch, the minutes between runs or the times with the week
// days, the zone and the line that tells when it fires next. It keeps no copy of the schedule: every change
// goes out through `onChanged`, and `set` hands it the stored value again. Fields that are not being typed
// in follow the stored value (an undo, a paste); the next-run line refreshes itself when that run comes and
// at midnight.
//
//   auto* form = new ScheduleEditor(key, onChanged, openZones);
//   form->set(tr, value, readOnly);

#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

#include <nlohmann/json.hpp>
#include "core/i18n/translator.h"

#include "core/json/json_fwd.h"

class QLineEdit;

namespace talemo::ui {
class TextBox;
}

namespace talemo::control {

class ControlSegment;
class EditorChip;
class EditorPicker;

class ScheduleEditor : public QWidget {
public:
    using Changed = std::function<void(const Json&)>;
    // Opens the zone list under the button: ids with their labels; a pick calls back with the id.
    using OpenZones = std::function<void(QWidget* button, std::vector<std::pair<QString, QString>> zones,
                                         std::function<void(const QString&)> pick)>;
    ScheduleEditor(const QString& key, Changed onChanged, OpenZones openZones, QWidget* parent = nullptr);
    ~ScheduleEditor() override;

    void set(const i18n::Translator& tr, const Json& value, bool readOnly);
    // Test seam: the time the next-run line is computed against.
    void setClock(std::function<QDateTime()> now);
    // When the next-run line will be computed again (none while nothing is due).
    std::optional<QDateTime> refreshAt() const { return refreshAt_; }

private:
    void write(const char* key, Json value);
    void addTime();
    void refreshNext();
    void rebuildTimes(const QStringList& times);
    void rebuildDays(const QList<int>& days);

    Changed onChanged_;
    OpenZones openZones_;
    i18n::Translator tr_;
    Json value_;
    bool readOnly_ = false;
    std::function<QDateTime()> now_;
    ControlSegment* mode_;
    QWidget* intervalBox_;
    ui::TextBox* everyLabel_;
    QLineEdit* every_;
    ui::TextBox* everyError_;
    QWidget* timesBox_;
    QWidget* chips_;
    QWidget* addBox_;
    QLineEdit* time_;
    ui::TextBox* timeError_;
    QWidget* daysBox_;
    std::vector<EditorChip*> days_;
    EditorPicker* zone_;
    ui::TextBox* next_;
    QStringList shownTimes_;
    bool timesReadOnly_ = false;
    bool timeBad_ = false;
    QTimer refresh_;
    std::optional<QDateTime> refreshAt_;
};

}  // namespace talemo::control
