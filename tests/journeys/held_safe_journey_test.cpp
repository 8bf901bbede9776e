// The safes' flows ended while the backend holds their answer (held_answer.h tells the journey): Anna
// unlocks the demo safe while the backend keeps its history back, or starts its video while the backend
// keeps the renewal of the video's expired link back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <string>

#include "features/chat/media/video_handle.h"
#include "features/chat/media/video_view.h"
#include "features/safes/safe_key_store.h"
#include "features/safes/safe_keyring.h"
#include "features/safes/safe_media_store.h"
#include "features/safes/safes_controller.h"
#include "held_answer.h"
#include "journey_fixture.h"
#include "run_task.h"
#include "safe_steps.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class HeldSafeJourney;
using HeldSafeFlow = HeldFlowOf<HeldSafeJourney>;

const QString kDemoSafe = QStringLiteral("safe-anna-demo");
const QString kBorisSafe = QStringLiteral("safe-boris-notes");

class HeldSafeJourney : public SafeSteps<HeldAnswerSteps<HeldSafeJourney>> {
public:
    // A safe of the home sidebar opened with its password.
    void openTheSafe(const QString& id, const QString& password) {
        ASSERT_TRUE(openSafesSide());
        const QString row = QStringLiteral("home-row:") + id;
        ASSERT_TRUE(waitShown(row)) << "no safe " << id.toStdString() << " in the home list";
        tap(row);
        ASSERT_TRUE(waitShown(QStringLiteral("safe-locked")));
        unlockWith(password);
        ASSERT_TRUE(waitShown(QStringLiteral("safe-lock"), kDeriveWait)) << "the safe does not open";
    }

    // ---- unlock: the safe's history is kept back as its key is published
    void startSafeUnlock() {
        ASSERT_TRUE(openSafesSide());
        const QString row = QStringLiteral("home-row:") + kDemoSafe;
        ASSERT_TRUE(waitShown(row)) << "no demo safe in the home list";
        tap(row);
        ASSERT_TRUE(waitShown(QStringLiteral("safe-locked")));
        holdOperation("messages:history");
        unlockWith(QStringLiteral("demo-demo"));
    }
    void finishSafeUnlock() {
        openTheSafe(kBorisSafe, QStringLiteral("notes-notes"));
        if (HasFatalFailure()) return;
        EXPECT_TRUE(spinUntil(
            [&] { return shownWith(QStringLiteral("Passport number is in the blue folder")).has_value(); },
            kShowWait))
            << "his safe's text does not show opened";
    }

    // ---- video: the renewal of the video's link is kept back as the video starts
    // The video of the open safe's shown messages.
    std::optional<contracts::AttachmentPayload> shownVideo() {
        std::optional<contracts::AttachmentPayload> clip;
        spinUntil(
            [&] {
                settle();
                for (const auto& m : shownMessages())
                    for (const auto& a : m.attachments)
                        if (a.type == QStringLiteral("video/mp4")) clip = a;
                return clip.has_value();
            },
            kShowWait);
        return clip;
    }
    // Presses the video's tile after the backend was told to refuse its next read as expired: the client
    // renews the link through the gateway before the first bytes.
    void playWithAnExpiredLink(const contracts::AttachmentPayload& clip) {
        backend().control(QStringLiteral("/uploads/serve"), {{"expireLinks", 1}});
        ASSERT_TRUE(tapInList(QStringLiteral("feed-media:") + clip.id.value_or(QString())))
            << "the video's tile is not in the list";
    }
    void startSafeVideo() {
        openTheSafe(kDemoSafe, QStringLiteral("demo-demo"));
        if (HasFatalFailure()) return;
        const auto clip = shownVideo();
        ASSERT_TRUE(clip) << "no video in the demo safe";
        // The photo above it is fetched first (its read would otherwise meet the expired link).
        const auto photo = shownWith(QStringLiteral("The view from the cabin"));
        ASSERT_TRUE(photo && !photo->attachments.empty());
        auto store = graph().read(safes::safeMediaStoreProvider);
        ASSERT_TRUE(spinUntil(
            [&] {
                return store->picture(photo->attachments.front(), QSize(64, 64), nullptr).status ==
                       safes::SafeMediaStore::Picture::Status::ready;
            },
            kShowWait));
        holdOperation("attachments:refresh");
        playWithAnExpiredLink(*clip);
    }
    // The players of the application, shown or not.
    static std::vector<const chat::MediaVideoHandle*> players() {
        std::vector<const chat::MediaVideoHandle*> out;
        for (QWidget* child : QApplication::allWidgets())
            if (child->objectName().startsWith(QStringLiteral("attachment-video-player-")) ||
                child->objectName() == QStringLiteral("video-surface"))
                if (auto* surface = dynamic_cast<chat::VideoSurface*>(child))
                    if (surface->handle()) out.push_back(surface->handle());
        return out;
    }
    // After the release no video of the first account's safe plays, on screen or behind it.
    void noSafeVideoPlays() {
        lookAWhile();
        for (const auto* handle : players())
            EXPECT_FALSE(handle->state().playing || handle->state().position > std::chrono::milliseconds(0))
                << "a video of the first account's safe plays: pos=" << handle->state().position.count();
    }
    void finishSafeVideo() {
        openTheSafe(kBorisSafe, QStringLiteral("notes-notes"));
        if (HasFatalFailure()) return;
        // Boris sends a video into his safe (sealed on the way out) and plays it there.
        const QString clipPath = sourceDir() + QStringLiteral("/devserver/sample_media/safe-clip.mp4");
        ASSERT_TRUE(waitShown(QStringLiteral("composer-input")));
        ASSERT_TRUE(spinUntil([&] { return dropFile(clipPath); }, kShowWait))
            << "the composer refuses the video";
        ASSERT_TRUE(waitShown(QStringLiteral("composer-tile:0"), kDeriveWait))
            << "the video's upload did not finish";
        QWidget* field = find(QStringLiteral("composer-input"));
        ASSERT_TRUE(field);
        tap(QStringLiteral("composer-input"));
        QTest::keyClick(field, Qt::Key_Return);
        const auto clip = shownVideo();
        ASSERT_TRUE(clip) << "his video does not show in his safe";
        playWithAnExpiredLink(*clip);
        if (HasFatalFailure()) return;
        EXPECT_TRUE(spinUntil(
            [&] {
                for (const auto* handle : players())
                    if (handle->state().started && handle->state().position >= std::chrono::seconds(2))
                        return true;
                return false;
            },
            kShowWait))
            << "his video does not play after its link was renewed";
    }

    // ---- the other account's safes: its list, its open safes, and the keys this device keeps for it
    HeldJson borisSafes() {
        HeldJson out = HeldJson::object();
        HeldJson listed = HeldJson::array();
        for (const auto& safe : graph().read(safes::safesListProvider))
            listed.push_back(
                {safe.conversationId.toStdString(), safe.title.value_or(QString()).toStdString()});
        out["listed"] = listed;
        const safes::SafeKeys keys = graph().read(safes::safeKeyringProvider);
        out["user"] = keys.userId.value_or(QString()).toStdString();
        HeldJson open = HeldJson::array();
        for (auto it = keys.keys.cbegin(); it != keys.keys.cend(); ++it)
            open.push_back({it.key().toStdString(), it.value().toHex().toStdString()});
        out["open"] = open;
        auto store = graph().read(safes::safeKeyStoreProvider);
        const auto kept = test::runTask(store->load(QString::fromLatin1(kBoris.userId)));
        HeldJson stored = HeldJson::array();
        for (auto it = kept.cbegin(); it != kept.cend(); ++it)
            stored.push_back({it.key().toStdString(), it.value().toHex().toStdString()});
        out["kept"] = stored;
        return out;
    }
};

const HeldSafeFlow kHeldSafeUnlockFlows[] = {
    {"SafeUnlock", "messages:history", HeldEnding::switchAway, &HeldSafeJourney::startSafeUnlock,
     &HeldSafeJourney::borisSafes, &HeldSafeJourney::finishSafeUnlock},
    {"SafeUnlock", "messages:history", HeldEnding::removeAccount, &HeldSafeJourney::startSafeUnlock,
     &HeldSafeJourney::borisSafes, &HeldSafeJourney::finishSafeUnlock},
};
const HeldSafeFlow kHeldSafeVideoFlows[] = {
    {"SafeVideo", "attachments:refresh", HeldEnding::signOut, &HeldSafeJourney::startSafeVideo,
     &HeldSafeJourney::borisSafes, &HeldSafeJourney::finishSafeVideo, &kAnna, &kBoris,
     &HeldSafeJourney::noSafeVideoPlays},
    {"SafeVideo", "attachments:refresh", HeldEnding::switchAway, &HeldSafeJourney::startSafeVideo,
     &HeldSafeJourney::borisSafes, &HeldSafeJourney::finishSafeVideo, &kAnna, &kBoris,
     &HeldSafeJourney::noSafeVideoPlays},
};

}  // namespace

TEST_P(HeldSafeJourney, TheAccountsWorkEndsWhileTheBackendHoldsTheSafesAnswer) {
    runHeldFlow();
}

INSTANTIATE_TEST_SUITE_P(SafeUnlock, HeldSafeJourney, ::testing::ValuesIn(kHeldSafeUnlockFlows),
                         heldFlowName<HeldSafeJourney>);
INSTANTIATE_TEST_SUITE_P(SafeVideo, HeldSafeJourney, ::testing::ValuesIn(kHeldSafeVideoFlows),
                         heldFlowName<HeldSafeJourney>);
