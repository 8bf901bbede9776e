#pragma once

// The sign-in screen's own controls: the link button, a paragraph of words and links that wraps as one
// centred text, the input fields of the desktop card and of the phone layout, the strength meter, the
// screen's button, its banners and the deletion plaque.

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/text.h"

class QLineEdit;

namespace talemo::ui {
class AppIcon;
class InputGroup;
}  // namespace talemo::ui

namespace talemo::signin {

// Password inputs show U+2022 as the mask, whatever the style would draw.
void useBulletMask(QLineEdit* line);

// A keyboard-reachable link: a chrome button with radius 4, underlay feedback and no ground of its own.
class KeyboardLink : public ui::ChromeButton {
public:
    KeyboardLink(QWidget* content, std::function<void()> action, QWidget* parent = nullptr);
};

// Runs of plain words and links laid out as one paragraph that wraps between words; every line is centred.
class FlowText : public QWidget {
public:
    explicit FlowText(QWidget* parent = nullptr) : QWidget(parent) {}
    // The words of `text` as plain pieces; a blank becomes space after the piece before it.
    void addWords(const QString& text, const ui::TextStyle& style);
    // A piece and the space that follows it.
    void addPiece(QWidget* piece, int gap = 0);
    // Lines start at the left instead of being centred.
    void setLeftAligned(bool left) { left_ = left; }
    // Removes every piece.
    void clear();
    void setLineSpacing(int px) { lineSpacing_ = px; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    int place(int width, bool apply) const;
    std::vector<QWidget*> pieces_;
    std::vector<int> gaps_;
    int lineSpacing_ = 0;
    bool left_ = false;
};

// The meter under a new password: three bars ("auth-strength-0" ... "-2") and an optional word.
class StrengthMeter : public QWidget {
public:
    explicit StrengthMeter(QWidget* parent = nullptr);
    void set(int strength, const QString& word);
    int strength() const { return strength_; }

private:
    std::vector<QWidget*> bars_;
    ui::TextBox* word_;
    int strength_ = 0;
};

// One input of the sign-in form in its desktop form (the kit's input group) or its phone form (a taller
// rounded box); a password input gets the eye button ("auth-eye") that shows and hides the text.
class AuthField : public QWidget {
public:
    struct Setup {
        QString label;
        QString key;  // objectName of the input itself
        QString help;
        bool password = false;
        bool phone = false;
        bool strength = false;  // carries the strength meter
        QString showLabel, hideLabel;
        QWidget* trailing = nullptr;  // beside the input (the e-mail fix)
        std::function<void()> onSubmitted;
        std::function<void(const QString&)> onChanged;
    };
    explicit AuthField(Setup setup, QWidget* parent = nullptr);

    QLineEdit* line() const { return line_; }
    QString text() const;
    void setText(const QString& text);
    void clear();
    bool hidden() const { return hidden_; }
    void setHiddenText(bool hidden);
    void setStrength(int strength, const QString& word);
    void setLabels(const QString& label, const QString& help, const QString& showLabel,
                   const QString& hideLabel);
    StrengthMeter* meter() const { return meter_; }

protected:
    // The input's colours follow the window's scheme once the field is shown in it.
    void showEvent(QShowEvent* event) override;

private:
    void syncEye();
    Setup setup_;
    QLineEdit* line_ = nullptr;
    ui::TextBox* label_ = nullptr;
    ui::TextBox* help_ = nullptr;
    ui::ChromeButton* eye_ = nullptr;
    ui::AppIcon* eyeIcon_ = nullptr;
    StrengthMeter* meter_ = nullptr;
    bool hidden_ = false;
};

// The screen's button of the phone form and of the pending view: outlined, accent-tinted when primary.
// Busy: inert, drawn at half opacity with the label "...".
class AuthButton : public ui::ChromeButton {
public:
    AuthButton(bool primary, bool large, QWidget* parent = nullptr);
    void setup(const QString& label, std::function<void()> action, bool busy);
    const QString& label() const { return label_; }
    bool busy() const { return busy_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool primary_, large_;
    bool busy_ = false;
    QString label_;
};

// An error ("auth-banner-error") or success ("auth-banner-success") banner.
class AuthBanner : public QWidget {
public:
    explicit AuthBanner(bool error, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool error_;
    ui::TextBox* text_;
};

// The note of a scheduled deletion ("auth-deletion-plaque").
class DeletionPlaque : public QWidget {
public:
    explicit DeletionPlaque(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ui::TextBox* text_;
};

}  // namespace talemo::signin
