#pragma once

// The phone shell's incoming call: a full-screen ring with the caller, the kind of call, the reply action
// and large round actions to decline and accept, and the sheet of quick replies that slides up over it.
// The incoming call overlay owns what they do and whether the replies are open.

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "features/voice/ui_state/voice_ui_state.h"

class QPlainTextEdit;

namespace talemo::i18n {
class Translator;
}
namespace talemo::ui {
class Tween;
}

namespace talemo::calls {

struct PhoneRingActions {
    std::function<void()> decline;
    std::function<void()> accept;
    std::function<void()> acceptVideo;  // none: not a video call
    std::function<void()> reply;
};

// The ring ("call-incoming-phone"): fills its parent.
class PhoneRing : public QWidget {
public:
    PhoneRing(const voice::IncomingCall& call, const QString& avatarUrl, const i18n::Translator& tr,
              PhoneRingActions actions, QWidget* parent);
    // The gap between two round actions (92 for two, 40 for three).
    int actionGap() const { return gap_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int gap_ = 92;
};

// The quick replies: three templates and a field with its send action.
struct PhoneReplyList {
    std::vector<QString> templates;
    QString hint;
    QString sendLabel;
    QString text;  // the field's text when it is made
    std::function<void(const QString&)> onText;
    std::function<void(const QString&)> onSubmit;
};

// The sheet over the ring: a scrim (a tap closes it while it is wanted open) and the replies sliding up
// from the bottom over 220 ms (at once under reduced motion).
class PhoneReplySheet : public QWidget {
public:
    PhoneReplySheet(PhoneReplyList list, std::function<void()> onClose, QWidget* parent);
    ~PhoneReplySheet() override;
    void setOpen(bool open);
    bool wantedOpen() const { return open_; }
    double progress() const { return t_; }
    QPlainTextEdit* field() const { return field_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void place();
    bool open_ = false;
    double t_ = 0;
    std::function<void()> onClose_;
    QWidget* sheet_ = nullptr;
    QPlainTextEdit* field_ = nullptr;
    std::unique_ptr<ui::Tween> anim_;
};

}  // namespace talemo::calls
