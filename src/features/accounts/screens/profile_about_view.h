#pragma once

#include <QString>
#include <functional>

#include "shared/widgets/kit/screen.h"

class QVBoxLayout;

namespace talemo::ui {
class TextBox;
}

namespace talemo::accounts {

// The about text of a user's public profile, as plain text, from the cached profile of the window's
// account graph. Shows nothing (a zero-size box, and `section` is not called) while there is no profile,
// after a failed fetch without an earlier value, and when the text is empty; during a refetch the previous
// text stays.
class ProfileAbout : public ui::Screen {
public:
    // Wraps the text (key "profile-about") in the caller's section frame: called with the translated title
    // "profile.about" and the text. None: the text as it is.
    using Section = std::function<QWidget*(const QString& title, QWidget* content)>;

    ProfileAbout(QString userId, Section section, QWidget* parent);

    // The text shown now (empty when nothing is shown).
    const QString& shown() const { return shown_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void refresh() override;

private:
    QString userId_;
    Section section_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* content_ = nullptr;
    QString shown_;
};

}  // namespace talemo::accounts
