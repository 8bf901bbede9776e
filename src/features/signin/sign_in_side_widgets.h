#pragma once

// The widgets around the sign-in forms: the window glow, the mode links, the legal line, the language
// switch, the way back to the previous account, the guest call-room entries, the "or" line and the brand.

#include <QWidget>
#include <functional>
#include <optional>

#include "shared/widgets/chrome_button.h"

class QRectF;
class QTransform;

namespace talemo::i18n {
class Translator;
}
namespace talemo::ui {
class AppButton;
class TextBox;
}  // namespace talemo::ui

namespace talemo::signin {

class FlowText;
class KeyboardLink;
class TokenText;

// The desktop window's background: `bg` with a soft accent glow that spreads from the top centre.
class AuthWindowGlow : public QWidget {
public:
    explicit AuthWindowGlow(QWidget* parent = nullptr);
    // The gradient's transform for a box: its circle around the top centre becomes an ellipse 0.6 of the
    // width and 0.5 of the height across; none for an empty box.
    static std::optional<QTransform> ellipseAtTop(const QRectF& box);

protected:
    void paintEvent(QPaintEvent*) override;
};

// A mode link: the link alone or after a plain lead. On the phone the whole paragraph is the target.
class LinkText : public QWidget {
public:
    LinkText(QString key, bool phone, bool accent, std::function<void()> action, QWidget* parent = nullptr);
    void setTexts(const QString& lead, const QString& text, bool accent);
    // The line starts at the left instead of the centre.
    void setLeftAligned(bool left);
    // The activatable part (keyed).
    ui::ChromeButton* link() const { return link_; }

private:
    QString key_;
    bool phone_, accent_;
    std::function<void()> action_;
    QString lead_, text_;
    bool built_ = false;
    FlowText* flow_ = nullptr;
    ui::ChromeButton* link_ = nullptr;
};

// The terms and privacy line ("auth-legal") with its two links ("auth-legal-terms", "auth-legal-privacy").
class LegalLine : public QWidget {
public:
    LegalLine(bool phone, std::function<void(const QString& url)> open, QWidget* parent = nullptr);
    void setup(const i18n::Translator& tr, bool registering);

    // The pieces of a legal text in order: (true, marker) for "<terms>" / "<privacy>", (false, text) else.
    static std::vector<std::pair<bool, QString>> split(const QString& text);

private:
    bool phone_;
    std::function<void(const QString&)> open_;
    FlowText* flow_;
    QString shown_;
};

// The "RU | EN" switch ("auth-lang-ru", "auth-lang-en").
class LanguageSegment : public QWidget {
public:
    LanguageSegment(bool phone, std::function<void(const QString& code)> choose, QWidget* parent = nullptr);
    void setCurrent(const QString& code);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString current_;
    std::vector<ui::ChromeButton*> segments_;
};

// "Back to <name>" while a further account is being added ("auth-back-to-account").
class BackToAccount : public ui::ChromeButton {
public:
    explicit BackToAccount(QWidget* parent = nullptr);
    // None hides it; `action` none makes it inert (an account switch runs).
    void setup(const std::optional<QString>& text, std::function<void()> action);

private:
    ui::TextBox* text_;
};

// The guest call-room entry of the desktop card ("auth-call-room-card", button "auth-call-room").
class CallRoomCard : public QWidget {
public:
    explicit CallRoomCard(std::function<void()> action, QWidget* parent = nullptr);
    // `pendingLink`: a call room's link waits; the card offers to join that call as a guest.
    void setTexts(const i18n::Translator& tr, bool pendingLink = false);
    ui::AppButton* button() const { return button_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ui::TextBox* title_;
    ui::TextBox* body_;
    ui::AppButton* button_;
};

// The guest call-room entry of the phone layout: one card-sized button ("auth-call-room").
class CallRoomRow : public ui::ChromeButton {
public:
    explicit CallRoomRow(std::function<void()> action, QWidget* parent = nullptr);
    void setTexts(const i18n::Translator& tr, bool pendingLink = false);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ui::TextBox* title_;
    ui::TextBox* body_;
};

// "—— or ——" ("auth-or").
class OrLine : public QWidget {
public:
    explicit OrLine(QWidget* parent = nullptr);
    void setText(const QString& text);

private:
    ui::TextBox* word_;
};

// The logo over the product name.
QWidget* makeBrand();

}  // namespace talemo::signin
