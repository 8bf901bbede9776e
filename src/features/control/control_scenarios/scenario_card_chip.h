#pragma once

// The chip that names the interactive card a scenario feeds: a small rounded outlined pill with the
// terminal-window icon and "Card «name»" on one line, cut with an ellipsis when it is given less than
// its natural width. The scenario rows show it among their facts; the editor's head bar shows it too.

#include <QString>
#include <QWidget>

#include "core/i18n/translator.h"

namespace talemo::ui {
class AppIcon;
class TextBox;
}  // namespace talemo::ui

namespace talemo::control {

class ScenarioCardChip : public QWidget {
public:
    // Keyed "control-scenario-card:" + the scenario id (empty when the scenario is not saved yet).
    ScenarioCardChip(const QString& scenarioId, const QString& cardName, const i18n::Translator& tr,
                     QWidget* parent = nullptr);
    // A new card name or language; nothing is redrawn when the text stays the same.
    void setCard(const QString& cardName, const i18n::Translator& tr);
    const QString& cardName() const { return cardName_; }
    // The words on the chip, whole (what is drawn may be cut).
    QString text() const;
    // Icon, words and padding at their natural width; the chip may be laid out narrower.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int kHeight = 20;

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void place();

    QString cardName_;
    int wordsWidth_ = 0;
    ui::AppIcon* icon_;
    ui::TextBox* words_;
};

}  // namespace talemo::control
