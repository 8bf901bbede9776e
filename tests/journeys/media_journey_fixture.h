#pragma once

// The fixture of the journeys through the media of #general in the Workshop: opening the channel at a
// block of the list, and pressing a block where it is painted.
#include <QTest>

#include "features/chat/list/message_list_view.h"
#include "journey_fixture.h"
#include "list_steps.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::test {

class MediaJourneyFixture : public JourneyTest {
protected:
    chat::MessageListView* list() const {
        return findAs<chat::MessageListView>(QStringLiteral("message-list"));
    }
    // Opens #general of the Workshop and scrolls until the block `key` is wholly in view.
    bool openGeneralAt(const QString& key) {
        window()->resize(1400, 900);
        signIn(kAnna);
        openServer(kBigServer);
        if (!waitShown(QStringLiteral("channel-row:233"))) return false;
        tap(QStringLiteral("channel-row:233"));
        if (!waitShown(QStringLiteral("message-list"))) return false;
        return scrollToElement(key);
    }
    // Scrolls the open list until the block `key` is wholly in view.
    bool scrollToElement(const QString& key) {
        return scrollListToElement([this] { return list(); }, key, this->kShowWait);
    }
    void clickElement(const QString& key) {
        QWidget* viewport = list()->scroll()->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {},
                          viewport->mapFrom(list(), list()->elementRect(key).center()));
    }
};

}  // namespace talemo::test
