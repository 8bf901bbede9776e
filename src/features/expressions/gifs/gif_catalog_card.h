#pragma once

// The card under one of the user's messages whose GIF entered the shared catalog: search words for the GIF
// as chips with an add field, and three ways to close it (done with the words, hide the author, take the
// GIF out of the catalog). A refused action brings the card back and says so.

#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <functional>

#include "core/contracts/gif.gen.h"
#include "shared/widgets/kit/screen.h"

class QLineEdit;

namespace talemo::ui {
class AppButton;
class ChromeButton;
}  // namespace talemo::ui

namespace talemo::expressions {

class GifCardChips;

class GifCatalogCard : public ui::Screen {
public:
    explicit GifCatalogCard(contracts::GifCatalogCardPayload card, QWidget* parent = nullptr);
    ~GifCatalogCard() override;

    // A card for another GIF starts over with that card's words; one for the same GIF keeps the edits.
    void setCard(const contracts::GifCatalogCardPayload& card);
    const QStringList& tags() const { return tags_; }
    // Told when the words change (a word added or taken away): the card's height follows them.
    std::function<void(const QStringList&)> onTagsChanged;
    bool busy() const { return busy_; }

protected:
    void refresh() override;
    void paintEvent(QPaintEvent* event) override;

private:
    enum class Action { finish, hideAuthor, remove };
    void commitWord();
    void run(Action action);
    static QCoro::Task<> runTask(QPointer<GifCatalogCard> self, Action action,
                                 contracts::GifCatalogCardPayload card, QStringList tags);
    void rebuildChips();

    contracts::GifCatalogCardPayload card_;
    QStringList tags_;
    QStringList reported_;  // the words last told to onTagsChanged
    bool adding_ = false;
    bool busy_ = false;
    GifCardChips* chips_ = nullptr;
    QLineEdit* word_ = nullptr;
    ui::ChromeButton* remove_ = nullptr;
    ui::ChromeButton* hideAuthor_ = nullptr;
    ui::AppButton* done_ = nullptr;
};

}  // namespace talemo::expressions
