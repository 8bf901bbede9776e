#pragma once

// The search field of the expression panel's pages: a magnifier, a borderless line of text and, while it
// holds text, a clear button (else an optional trailing element), on the field ground with a focus ring.

#include <QWidget>
#include <functional>

class QLineEdit;

namespace talemo::ui {
class ChromeButton;
}

namespace talemo::expressions {

struct PanelSearchOptions {
    QString hint{};
    QString fieldKey{};
    bool framed = true;
    bool large = false;
    bool autofocus = false;
    QWidget* trailing = nullptr;  // taken over
    int height = 0;               // 0: 34 (40 large)
};

// One chip of the category strips under the sticker and GIF tabs' search fields: the category's label emoji
// at 16 in a 33 × 28 button keyed `key`, drawn filled while active.
ui::ChromeButton* makeCategoryChip(const QString& symbol, const QString& key, QWidget* parent);

class PanelSearchField : public QWidget {
public:
    PanelSearchField(PanelSearchOptions options, std::function<void(const QString&)> onChange,
                     QWidget* parent = nullptr);

    QLineEdit* line() const { return line_; }
    QString text() const;
    void setText(const QString& text);
    void setHint(const QString& hint);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void follow();

    PanelSearchOptions options_;
    std::function<void(const QString&)> onChange_;
    QLineEdit* line_ = nullptr;
    ui::ChromeButton* clear_ = nullptr;
    bool focusedOnce_ = false;
};

}  // namespace talemo::expressions
