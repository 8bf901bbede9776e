#pragma once

// Pieces the cards pane and the card editor share: the kit button's options as they give them, and the
// rounded, half-filled frame of their boxes and rows, the section box, the one-line input on a shared text,
// the pill chip, the select kept in place and the small text button of the editor and its dialogs.

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <optional>

#include "features/control/cards/card_drafts.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::control {

inline ui::AppButton::Options cardButtonOptions(ui::AppButtonKind kind, ui::AppButtonSize size,
                                                std::optional<ui::AppIconName> icon = std::nullopt) {
    ui::AppButton::Options o;
    o.kind = kind;
    o.size = size;
    o.icon = icon;
    return o;
}

// The raised ground at half opacity with a hairline border and rounded corners.
class CardFrame : public QWidget {
public:
    explicit CardFrame(qreal radius, QWidget* parent = nullptr) : QWidget(parent), radius_(radius) {}

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal radius_;
};

inline ui::TextStyle monoStyle(qreal size) {
    ui::TextStyle s = ui::TextStyle::of(size);
    s.mono = true;
    return s;
}

// A section: a framed box with a title line and an optional note at its right end.
class EditorBox : public CardFrame {
public:
    EditorBox(const QString& key, const QString& title) : CardFrame(14) {
        setObjectName(key);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 14, 16, 16);
        column->setSpacing(12);
        auto* head = new QHBoxLayout;
        title_ = new ui::TextBox(title, ui::TextStyle::of(14.5, 600).lines(1).ink(ui::Ink::text));
        head->addWidget(title_, 1);
        note_ =
            new ui::TextBox({}, ui::TextStyle::of(12).lines(1).ink(ui::Ink::n400).aligned(Qt::AlignRight));
        head->addWidget(note_, 0, Qt::AlignVCenter);
        column->addLayout(head);
        body_ = new QVBoxLayout;
        body_->setSpacing(10);
        column->addLayout(body_);
    }
    QVBoxLayout* body() const { return body_; }
    void setNote(const QString& note) {
        note_->setText(note);
        note_->setVisible(!note.isEmpty());
    }
    void setTitle(const QString& title) { title_->setText(title); }

private:
    ui::TextBox* title_;
    ui::TextBox* note_;
    QVBoxLayout* body_;
};

// A one-line input on a shared text: every change is told, Enter submits, and on focus loss the text
// scrolls back to its start.
class EditorInput : public QLineEdit {
public:
    EditorInput(TextRef text, int maxLength, bool mono) : text_(std::move(text)) {
        setFrame(false);
        setMaxLength(maxLength);
        setFont(ui::fontFor(mono ? monoStyle(13.5) : ui::TextStyle::of(13.5)));
        setText(text_->text());
        setAttribute(Qt::WA_MacShowFocusRect, false);
        listener_ = text_->addListener([this](const QString& t) {
            if (t != QLineEdit::text()) setText(t);
        });
        connect(this, &QLineEdit::textEdited, this, [this](const QString& t) {
            text_->setText(t, listener_);
            if (onChanged) onChanged();
        });
        connect(this, &QLineEdit::returnPressed, this, [this] {
            if (onSubmitted) onSubmitted();
        });
    }
    ~EditorInput() override { text_->removeListener(listener_); }
    // Binds another text (a row reused for another draft).
    void bind(TextRef text) {
        if (text == text_) return;
        text_->removeListener(listener_);
        text_ = std::move(text);
        listener_ = text_->addListener([this](const QString& t) {
            if (t != QLineEdit::text()) setText(t);
        });
        setText(text_->text());
    }
    std::function<void()> onChanged;
    std::function<void()> onSubmitted;

protected:
    void focusOutEvent(QFocusEvent* e) override {
        QLineEdit::focusOutEvent(e);
        setCursorPosition(0);
    }
    // The scheme's colours once the input sits in its window (no style sheet: it makes every paint costly).
    void showEvent(QShowEvent* e) override {
        const ui::Tokens& t = ui::tokensOf(this);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Text, t.text);
        palette.setColor(QPalette::PlaceholderText, t.step(500));
        palette.setColor(QPalette::Highlight, ui::tint(t.accent, 0.35));
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Window, Qt::transparent);
        setPalette(palette);
        QLineEdit::showEvent(e);
    }

private:
    TextRef text_;
    int listener_ = 0;
};

// The framed 36 px box around an EditorInput; the key is on the box.
class CardInput : public QWidget {
public:
    CardInput(const QString& key, TextRef text, const QString& hint, int maxLength, bool mono = false) {
        setObjectName(key);
        setFixedHeight(36);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 0, 10, 0);
        input = new EditorInput(std::move(text), maxLength, mono);
        input->setPlaceholderText(hint);
        input->setObjectName(key + QStringLiteral(":input"));
        row->addWidget(input);
    }
    EditorInput* input;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        p.setPen(QPen(border_ ? *border_ : t.divider, 1));
        p.setBrush(t.bg);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

public:
    void setBorder(std::optional<QColor> c) {
        border_ = c;
        update();
    }

private:
    std::optional<QColor> border_;
};

// A pill chip for small choices.
class IntervalChip : public ui::ChromeButton {
public:
    IntervalChip(const QString& key, const QString& label, std::function<void()> onTap) {
        setObjectName(key);
        setFixedHeight(30);
        setRadius(15);
        contentLayout()->setContentsMargins(12, 0, 12, 0);
        text_ = new ui::TextBox(label, ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n300));
        text_->setAttribute(Qt::WA_TransparentForMouseEvents);
        contentLayout()->addWidget(text_, 0, Qt::AlignCenter);
        setOnTap(std::move(onTap));
        setBackgroundOf([this](const ui::Tokens& t) -> std::optional<QColor> {
            return selected_ ? std::optional<QColor>(ui::tint(t.accent, 0.14)) : std::nullopt;
        });
        setBorderColorOf([this](const ui::Tokens& t) -> std::optional<QColor> {
            return selected_ ? t.accent : t.divider;
        });
    }
    void setSelected(bool on) {
        if (on == selected_) return;
        selected_ = on;
        text_->setStyle(ui::TextStyle::of(12.5).lines(1).ink(on ? ui::Ink::text : ui::Ink::n300));
        update();
    }
    bool selected() const { return selected_; }
    void setLabel(const QString& label) { text_->setText(label); }

private:
    ui::TextBox* text_;
    bool selected_ = false;
};

// A select kept in place while its options stay the same; made again when they change.
class SelectSlot : public QWidget {
public:
    SelectSlot(const QString& key, int width) : key_(key) {
        setObjectName(key + QStringLiteral(":slot"));
        if (width > 0) setFixedWidth(width);
        setFixedHeight(36);
        box_ = new QHBoxLayout(this);
        box_->setContentsMargins(0, 0, 0, 0);
    }
    void set(const QVariant& value, const std::vector<ui::AppSelectOption>& options,
             std::function<void(QVariant)> onChanged) {
        QStringList sig;
        for (const auto& o : options) sig << o.value.toString() + u'\x1f' + o.label;
        onChanged_ = std::move(onChanged);
        if (!select_ || sig != sig_) {
            if (select_) select_->deleteLater();
            sig_ = sig;
            select_ = new ui::AppSelectField(value, options, [this](QVariant v) {
                if (onChanged_) onChanged_(v);
            });
            select_->setObjectName(key_);
            box_->addWidget(select_);
        } else if (select_->value() != value) {
            select_->setValue(value);
        }
    }
    ui::AppSelectField* select() const { return select_; }

private:
    QString key_;
    QHBoxLayout* box_;
    QStringList sig_;
    QPointer<ui::AppSelectField> select_;
    std::function<void(QVariant)> onChanged_;
};

inline ui::AppButton* smallText(const QString& key, const QString& label, std::optional<ui::AppIconName> icon,
                                std::function<void()> onTap) {
    auto* b = new ui::AppButton(label, std::move(onTap),
                                cardButtonOptions(ui::AppButtonKind::text, ui::AppButtonSize::small, icon));
    b->setObjectName(key);
    return b;
}

}  // namespace talemo::control
