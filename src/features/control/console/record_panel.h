#pragma once

// The small panel over the first row of the feed record under the pointer: copy the record, show an answer
// in the channel (when the record offers it), and more (the line's menu with its answer, or the run's menu).

#include <QWidget>
#include <functional>

#include "core/i18n/translator.h"

namespace talemo::ui {
class ChromeButton;
}

namespace talemo::control {

class ConsoleRecordPanel : public QWidget {
public:
    explicit ConsoleRecordPanel(QWidget* parent);
    void setTranslator(const i18n::Translator& tr);
    // The record it stands on ("run:" + run id, or the line id).
    QString record;
    // The key of the record's first row.
    QString rowKey;
    std::function<void()> onCopy;
    std::function<void(QRect globalRect)> onMore;
    // "Show in channel": shown only while the record offers it.
    std::function<void()> onShow;
    void setShowOffered(bool offered);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ui::ChromeButton* copy_ = nullptr;
    ui::ChromeButton* show_ = nullptr;
    ui::ChromeButton* more_ = nullptr;
};

}  // namespace talemo::control
