#pragma once

// The steps of the safes' journeys: the demo safes of the backend (sealed by the client's own sealer), the
// safes' side of the home sidebar, the open safe's message list, and the unlock form.

#include <QApplication>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWindow>
#include <optional>
#include <vector>

#include "features/chat/list/message_list_view.h"
#include "journey_fixture.h"
#include "list_steps.h"
#include "shared/widgets/kit/env.h"

namespace talemo::test {

// The derivation of a safe's key (64 MiB, three passes) takes its time on a loaded machine.
constexpr std::chrono::milliseconds kDeriveWait{90000};

// On top of a journey's fixture (`Base`, a JourneyTest).
template <class Base>
class SafeSteps : public Base {
protected:
    using Base::find;
    using Base::kShowWait;
    using Base::settle;
    using Base::shown;
    using Base::tap;
    using Base::type;
    using Base::waitShown;
    using Base::window;

    // The demo safes, sealed once per process by the client's own sealer (tools/safe_seed).
    QStringList backendArguments() override {
        static QTemporaryDir seed;
        static bool made = false;
        if (!made) {
            QProcess tool;
            tool.start(QStringLiteral(TALEMO_SAFE_SEED_TOOL),
                       {QStringLiteral("--out"), seed.path(), QStringLiteral("--video"),
                        sourceDir() + QStringLiteral("/devserver/sample_media/safe-clip.mp4")});
            made = tool.waitForFinished(120000) && tool.exitCode() == 0;
            EXPECT_TRUE(made) << "the safe seed was not made: " << tool.readAllStandardError().toStdString();
        }
        return {QStringLiteral("--safe-seed"), seed.path()};
    }
    state::ProviderContainer& graph() { return *ui::envOf(window()).container(); }
    chat::MessageListView* list() const {
        return this->template findAs<chat::MessageListView>(QStringLiteral("message-list"));
    }
    // The shown message rows of the open conversation: their opened texts and attachments.
    std::vector<conversations::UiMessage> shownMessages() const {
        std::vector<conversations::UiMessage> out;
        if (!list()) return out;
        for (const auto& row : list()->rows())
            if (const auto* m = std::get_if<chat::MessageRow>(&row)) out.push_back(list()->messageOf(*m));
        return out;
    }
    std::optional<conversations::UiMessage> shownWith(const QString& text) const {
        for (const auto& m : shownMessages())
            if (m.content == text) return m;
        return std::nullopt;
    }
    // The home sidebar's safes: a tap on the home coin turns it from the chats to the notes to the safes.
    bool openSafesSide() {
        if (!waitShown(QStringLiteral("rail-coin"))) return false;
        for (int i = 0; i < 4 && !shown(QStringLiteral("sidebar-safes-new")); ++i) {
            tap(QStringLiteral("rail-coin"));
            spinUntil([&] { return shown(QStringLiteral("sidebar-safes-new")); },
                      std::chrono::milliseconds(800));
        }
        return waitShown(QStringLiteral("sidebar-safes-new"));
    }
    // Scrolls the message list until the element of that key is in view, then presses its centre.
    bool tapInList(const QString& key, Qt::MouseButton button = Qt::LeftButton) {
        if (!scrollListToElement([this] { return list(); }, key, this->kShowWait)) return false;
        // Through the window, as the mouse would: a right press there also brings the context menu.
        const QPoint at = list()->mapTo(window(), list()->elementRect(key).center());
        QTest::mouseClick(window()->windowHandle(), button, {}, at);
        settle();
        return true;
    }
    // Types the password into the unlock form and opens it.
    void unlockWith(const QString& password) {
        type(QStringLiteral("safe-unlock-key"), password, true);
        tap(QStringLiteral("safe-unlock-open"));
    }
    // A file dragged from the file manager onto the composer.
    bool dropFile(const QString& path) {
        QWidget* over = find(QStringLiteral("composer-input"));
        if (!over) return false;
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        return dropOnWindow(window(), data, over->mapTo(window(), over->rect().center()));
    }
};

}  // namespace talemo::test
