#pragma once

// The console's input row at the foot of the feed: the kind pill, the prompt, the text field with its ghost
// completion, the Tab cap, the quick button and the send button; and the hint list that floats above it
// over the feed. The rules are ConsoleInputModel's; this file is their widgets.

#include <QCoroTask>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "core/contracts/control/control.gen.h"
#include "features/control/console/console_input_model.h"

namespace talemo::state {
class ProviderContainer;
}
namespace talemo::ui {
class ChromeButton;
class TextBox;
}  // namespace talemo::ui

namespace talemo::control {

class ControlDot;

// A small key name that reads as a key ("Tab", "Esc", "Ctrl F"): 20 high (18 compact, inside menus and hint
// lists), its border 2 px at the bottom. The ink is the muted text colour unless one is given.
class ControlKeyCap : public QWidget {
public:
    explicit ControlKeyCap(QString label, QWidget* parent = nullptr, bool compact = false,
                           std::optional<QColor> ink = std::nullopt);
    QSize sizeHint() const override;
    const QString& label() const { return label_; }
    bool compact() const { return compact_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString label_;
    bool compact_ = false;
    std::optional<QColor> ink_;
};

// The text field: one line, or 1 to 6 lines for "http". Every key press passes `onKey` first; the ghost
// rest is painted right after the caret, and not while an input method composes.
class ConsoleField : public QPlainTextEdit {
public:
    explicit ConsoleField(QWidget* parent = nullptr);
    void setMultiLine(bool multi);
    bool multiLine() const { return multi_; }
    void setGhost(const QString& rest);
    const QString& ghost() const { return ghost_; }
    bool composing() const { return composing_; }
    void setPlaceholder(const QString& text) { setPlaceholderText(text); }
    // Puts a text in with the caret at `caret` (-1: the end) without running `onEdited`.
    void putText(const QString& text, int caret = -1);
    int caretAt() const;
    int anchorAt() const;

    std::function<ConsoleKeyResult(QKeyEvent*)> onKey;
    std::function<void()> onSubmit;
    std::function<void()> onEdited;
    std::function<void(bool)> onFocus;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void fitHeight();
    bool multi_ = false;
    bool putting_ = false;
    bool composing_ = false;
    QString ghost_;
};

// The hint rows over the feed. It never takes the focus: a press on a row takes its hint.
class ConsoleHintList : public QWidget {
public:
    explicit ConsoleHintList(QWidget* parent);
    void setHints(std::vector<ConsoleHint> hints, int selected, QString query, QString gameTitle,
                  const i18n::Translator& tr);
    const std::vector<ConsoleHint>& hints() const { return hints_; }
    int selected() const { return selected_; }
    // The phone's rows: 40 px each, the text and the description sharing the width, the danger mark; no
    // source label and no footer of keys.
    void setPhone(bool phone);
    bool phone() const { return phone_; }
    // Where row i stands in the list.
    QRect rowRect(int i) const;
    QSize sizeHint() const override;
    std::function<void(const ConsoleHint&)> onPick;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void paintPhoneRows(QPainter& p);
    bool event(QEvent* event) override;

    std::vector<ConsoleHint> hints_;
    bool phone_ = false;
    int selected_ = -1;
    QString query_;
    QString gameTitle_;
    i18n::Translator tr_;
};

class ConsoleInput : public QWidget {
public:
    // `overlay` is the widget the hint list floats in (the console).
    ConsoleInput(QWidget* overlay, state::ProviderContainer& container, QWidget* parent);
    ~ConsoleInput() override;

    struct Inputs {
        i18n::Translator tr;
        QStringList kinds;  // offered: the connections' kinds in order, never "webhook"
        bool takes = true;
        std::vector<contracts::ControlConnectionPayload> connections;
        ConsoleInputSources sources;
        QString gameTitle;
    };
    void setInputs(Inputs in);
    // What sends a line; its failure reaches the toast.
    std::function<QCoro::Task<>(QString kind, QString text)> send;

    ConsoleField* field() const { return field_; }
    ConsoleHintList* hintList() const { return hints_; }
    const ConsoleInputModel& model() const { return model_; }
    QString kind() const { return model_.kind; }
    // The line menu's "repeat": the line's kind, its text into the input, sent (asked first when dangerous).
    void repeat(const QString& kind, const QString& text);
    // The line menu's "to the input": the text with the caret at its end, no hint list for it.
    void putIntoField(const QString& kind, const QString& text);
    // The hint list's place over the overlay: above this row, from the pill's right.
    void placeHints();
    void focusInput();

private:
    void sync();
    void syncPlaceholder();
    void pickKind();
    void runSend();
    void sendNow(const QString& kind, const QString& text);
    void chooseKind(const QString& kind);
    void fromField();

    state::ProviderContainer& container_;
    QPointer<QWidget> overlay_;
    ConsoleInputModel model_;
    Inputs in_;
    ui::ChromeButton* pill_ = nullptr;
    ControlDot* pillDot_ = nullptr;
    ui::TextBox* pillLabel_ = nullptr;
    QWidget* pillCaret_ = nullptr;
    ConsoleField* field_ = nullptr;
    ControlKeyCap* tabCap_ = nullptr;
    ui::ChromeButton* quick_ = nullptr;
    ui::ChromeButton* sendButton_ = nullptr;
    ConsoleHintList* hints_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The text of a failed send for the toast: a link lost after the line left says it may have been sent
// (see the feed); a line that never left says it was not sent; "control_down" on a link other than RCON
// names the kind; anything else is the control error text.
QString consoleSendErrorText(const i18n::Translator& tr, const QString& kind,
                             const std::exception_ptr& failure);

}  // namespace talemo::control
