#pragma once

// The pinned answer: while an opened answer is taller than what the feed shows, a row at the feed's top
// names the request it answers and which of its lines (or tree rows) are in view, with copy, fold and the
// tree/text switch. The choice of the pin is a rule over the rows' rectangles on screen.

#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "core/contracts/control/control.gen.h"
#include "core/i18n/translator.h"

#include "shared/widgets/chrome_button.h"

namespace talemo::ui {
class TextBox;
}  // namespace talemo::ui

namespace talemo::control {

enum class FeedPart { head, chunk, tree, foot };

// One row of an opened line on screen, in the feed's coordinates.
struct FeedProbe {
    QString id;  // a line id, or "run:" + run id
    FeedPart part = FeedPart::head;
    int first = 0;  // the chunk's first display line, or the tree row's index
    QRect rect;
    // The display line (from 0) painted at a height of the feed; none when the row has no counted text.
    std::function<std::optional<int>(int y)> lineAt;
};

struct PinCandidate {
    QString lineId;
    std::optional<QString> re;
    bool json = false;
    // Text counting: the number of display lines; tree counting: the number of tree rows.
    int total = 0;
    bool treeCounting = false;
};

struct Pin {
    QString lineId;
    int from = 0;
    int to = 0;
    int total = 0;
    bool json = false;
    bool operator==(const Pin&) const = default;
};

constexpr int kPinBand = 34;

// The pin of the opened lines (in the order they were opened) given the probes on screen, the feed's height
// and the band the pinned row covers; `lastTouched` is preferred among JSON answers.
std::optional<Pin> choosePin(const std::vector<PinCandidate>& open, const std::vector<FeedProbe>& probes,
                             int height, int band, const std::optional<QString>& lastTouched);

// The row over the feed's top.
class PinnedAnswerRow : public QWidget {
public:
    explicit PinnedAnswerRow(QWidget* parent);
    struct Inputs {
        i18n::Translator tr;
        Pin pin;
        contracts::ControlFeedLine request;
        bool asText = false;
        std::optional<QString> trail;  // the selected tree row's trail
        std::optional<QString> path;   // its address, when every key can be written in one
    };
    void set(Inputs in);
    std::function<void()> onCopy;
    std::function<void()> onFold;
    std::function<void(bool asText)> onMode;
    std::function<void(const QString& path)> onCopyPath;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Inputs in_;
    ui::ChromeButton* tree_ = nullptr;
    ui::ChromeButton* text_ = nullptr;
    ui::ChromeButton* copy_ = nullptr;
    ui::ChromeButton* fold_ = nullptr;
    ui::TextBox* lines_ = nullptr;
    ui::ChromeButton* path_ = nullptr;
    ui::TextBox* pathLabel_ = nullptr;
    ui::TextBox* treeLabel_ = nullptr;
    ui::TextBox* textLabel_ = nullptr;
};

// The phone's form of the pinned row: a rounded chip at the feed's top right with the lines in view and the
// fold word; a tap anywhere on it folds the answer.
class PinnedAnswerChip : public ui::ChromeButton {
public:
    explicit PinnedAnswerChip(QWidget* parent);
    void set(const i18n::Translator& tr, const Pin& pin);
    const Pin& pin() const { return pin_; }
    static constexpr int kHeight = 36;

private:
    Pin pin_;
    ui::TextBox* lines_ = nullptr;
    ui::TextBox* fold_ = nullptr;
};

// The pin's fields of a console.
struct ConsolePinState {
    std::optional<Pin> pin;
    bool queued = false;
    std::optional<QString> lastTouched;
    std::vector<QString> openOrder;
    // Where the list stood when the user opened a line (its row's top at the viewport's top, as a row key
    // and an offset), by line id: its fold goes back there.
    std::map<QString, std::pair<QString, int>> openAt;
    PinnedAnswerRow* row = nullptr;
    PinnedAnswerChip* chip = nullptr;
};

}  // namespace talemo::control
