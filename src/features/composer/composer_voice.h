#pragma once

// The voice-note controls of a composer: the record button beside the send button (shown while nothing is
// typed), and, while a take of this conversation exists, the record row or the take preview in place of
// the field, with the trash and send buttons of the recorder. Press and hold records; sliding off the
// button and releasing cancels; sliding up locks; a short click shows the hold hint.

#include <QString>
#include <cstdint>

#include "shared/widgets/kit/screen.h"

class QHBoxLayout;

namespace talemo::ui {
class ChromeButton;
}

namespace talemo::composer {

class ComposerVoice : public ui::Screen {
public:
    // `row` is the composer's input row holding `attach` (may be null), `capsule` and `send`.
    ComposerVoice(QWidget* parent, QHBoxLayout* row, QWidget* attach, QWidget* capsule, QWidget* send,
                  QString conversationId);
    ~ComposerVoice() override;

    // Something is typed or attached: the send button shows instead of the record button.
    void setTyped(bool typed);
    // Escape and Enter while a take of this conversation exists; true when taken.
    bool takeKey(int key);

protected:
    void refresh() override;

private:
    bool takeHere() const;

    QString conversationId_;
    QWidget* attach_;
    QWidget* capsule_;
    QWidget* send_;
    QWidget* mic_;
    QWidget* recordRow_;
    QWidget* preview_;
    ui::ChromeButton* trash_;
    ui::ChromeButton* recSend_;
    QWidget* hint_;
    bool typed_ = false;
    std::int64_t noticeSeq_ = 0;
};

}  // namespace talemo::composer
