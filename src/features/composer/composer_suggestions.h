#pragma once

// The composer's mention and channel suggestions: the entries offered for the "@" or "#" trigger before
// the caret (the open server's members, roles and channels, or the fixed entries of a direct chat), the
// highlighted one, the list above the field, and the server search for members it does not hold yet.

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "features/composer/mention_suggestions.h"

class QWidget;

namespace talemo::state {
class ClockTimer;
}  // namespace talemo::state
namespace talemo::servers {
class ServerMembersController;
}  // namespace talemo::servers

namespace talemo::composer {

class Composer;
class ComposerSuggestions;

// The suggestions of one composer; lives as long as the composer, its tasks hold it by QPointer.
class ComposerMentions : public QObject {
public:
    explicit ComposerMentions(Composer& composer);
    ~ComposerMentions() override;

    // Follows the field: the suggestions for the trigger before the caret, or none.
    void sync();
    // The list shows the present hits (over the chat that holds the composer, above the field).
    void place();
    void hide();
    // Puts the entry's label in place of the trigger.
    void apply(const Mentionable& entry);
    // The highlight moves down or up (wrapping), or its entry is applied.
    void next();
    void previous();
    void applyHighlighted();

    const std::vector<Mentionable>& hits() const { return hits_; }
    int index() const { return index_; }
    // The list, while it exists.
    QWidget* list() const;
    bool shown() const;
    bool underMouse() const;

private:
    void lookupOnServer(const QString& query);
    static QCoro::Task<> runLookup(QPointer<ComposerMentions> self, servers::ServerMembersController* members,
                                   QString query);

    Composer& c_;
    QPointer<ComposerSuggestions> list_;
    std::vector<Mentionable> hits_;
    int index_ = 0;
    std::unique_ptr<state::ClockTimer> lookupTimer_;
    QString pendingLookup_;
    std::optional<QString> lookupQuery_;
};

}  // namespace talemo::composer
