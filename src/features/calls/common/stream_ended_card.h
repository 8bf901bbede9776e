#pragma once

// What fills a stream's place once the stream the user watched has ended: who streamed and for how long,
// a close button and what happens next. The owner places it over the stream's box and decides what
// closing does.

#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

namespace talemo::i18n {
class Translator;
}
namespace talemo::ui {
class Avatar;
class AppButton;
class TextBox;
}  // namespace talemo::ui

namespace talemo::calls {

// "Stream ended", or "Stream ended after 4:05" with the length.
QString streamEndedLine(const i18n::Translator& tr, std::optional<std::chrono::milliseconds> length);

struct StreamEndedFacts {
    QString userId;
    QString name;       // the name shown for the streamer
    QString avatarUrl;  // empty without a picture
    std::optional<std::chrono::milliseconds> length;
    bool operator==(const StreamEndedFacts&) const = default;
};

class StreamEndedCard : public QWidget {
public:
    explicit StreamEndedCard(QWidget* parent = nullptr);
    void set(const StreamEndedFacts& facts, std::function<void()> onClose);
    const StreamEndedFacts& facts() const { return facts_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void restyle();
    StreamEndedFacts facts_;
    std::function<void()> onClose_;
    ui::Avatar* avatar_;
    ui::TextBox* name_;
    ui::TextBox* line_;
    ui::AppButton* close_;
    ui::TextBox* hint_;
};

}  // namespace talemo::calls
