// The sections in a shown window on fakes and the manual clock: sessions (highlight, ended notice, ending
// one and the others), privacy (what is shown, failures told, controls held while their request runs),
// notifications (rows, flips, refusals), sounds (levels, master, test) and the camera tile; and the phone
// forms of privacy, notifications, sounds and devices.
#include <QScrollArea>
#include <QScrollBar>

#include "core/platform/window_state.h"
#include "features/accounts/auth/auth_sessions.h"
#include "features/calls/common/camera_preview_box.h"
#include "features/calls/common/camera_roster.h"
#include "features/friends/friends_controller.h"
#include "features/notifications/notification_prefs_controller.h"
#include "features/notifications/service_chat.h"
#include "features/preferences/privacy/privacy_controller.h"
#include "features/settings/kit/settings_kit.h"
#include "features/settings/sections/devices_section.h"
#include "features/settings/sections/notifications_section.h"
#include "features/settings/sections/privacy_section.h"
#include "features/settings/sections/sessions_section.h"
#include "features/settings/sections/sounds_section.h"
#include "press_where_drawn.h"
#include "review_support.h"
#include "sections_fixture.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/virtual_list.h"

using namespace talemo;
using namespace talemo::settings;
using namespace std::chrono_literals;
using talemo::test::SectionsTest;

namespace {

Json sessionJson(const char* id, const char* agent, bool current = false) {
    return {{"id", id},
            {"userAgent", agent},
            {"ipAddress", "203.0.113.9"},
            {"expiresAt", "2027-02-01T10:00:00Z"},
            {"createdAt", "2026-12-01T10:00:00Z"},
            {"current", current},
            {"place", "Berlin, Germany"}};
}

Json userJson(const char* id, const char* name) {
    return {{"id", id}, {"username", name}, {"displayName", name}};
}

// Privacy settings as the server holds them: direct messages from nobody but Boris, video calls from friends,
// with `changes` laid over.
Json privacyJson(const Json& changes = Json::object()) {
    Json out = {{"friendRequests", "everyone"},
                {"search", "everyone"},
                {"dms", "nobody"},
                {"calls", "everyone"},
                {"videoCalls", "friends"},
                {"online", "everyone"},
                {"invisible", false},
                {"dmExceptions", Json::array({userJson("u-boris", "boris")})},
                {"videoCallExceptions", Json::array()}};
    for (auto it = changes.begin(); it != changes.end(); ++it) out[it.key()] = it.value();
    return out;
}

class SessionsFlow : public SectionsTest {
protected:
    void SetUp() override {
        SectionsTest::SetUp();
        start();
        rest->reply(
            QStringLiteral("listSessions"),
            {{"sessions", Json::array({sessionJson("s-chrome", "Mozilla/5.0 (Windows NT 10.0) Chrome/120.0"),
                                       sessionJson("s-curl", "curl/8.4.0"),
                                       sessionJson("s-me", "talemo/0.1.0 (linux)", true)})}});
    }
    SessionsSection* open() { return show(new SessionsSection); }
    void highlight(const char* id) {
        graph->read(notifications::sessionsHighlightProvider.notifier()).set(QString::fromLatin1(id));
        settle();
    }
    int listed() const {
        return static_cast<int>(std::count_if(rest->received().begin(), rest->received().end(),
                                              [](const auto& r) { return r.operation == u"listSessions"; }));
    }
};

}  // namespace

TEST_F(SessionsFlow, CardsCurrentFirstLabelledAndTheHighlightLastsThreeSeconds) {
    highlight("s-chrome");
    open();
    auto cards = window->findChildren<SettingsCard*>();
    QStringList order;
    for (auto* card : cards)
        if (card->objectName().startsWith(u"session-card:")) order << card->objectName().mid(13);
    EXPECT_EQ(order, (QStringList{"s-me", "s-chrome", "s-curl"}));
    EXPECT_EQ(textOf(QStringLiteral("session-title:s-me")), QStringLiteral("Linux · talemo 0.1.0"));
    EXPECT_EQ(textOf(QStringLiteral("session-title:s-chrome")), QStringLiteral("Chrome · Windows"));
    EXPECT_EQ(textOf(QStringLiteral("session-title:s-curl")), tr("settings.sessions.unknownDevice"));
    EXPECT_TRUE(visible(QStringLiteral("session-device:unknown")));
    EXPECT_TRUE(find(QStringLiteral("session-highlight:s-chrome")));
    // The mark moves nothing: a card's title stands where it stands on a plain card, and stays there when the
    // mark goes.
    const auto titleX = [&](const char* id) {
        QWidget* title = find(QStringLiteral("session-title:") + QLatin1String(id));
        QWidget* card = find(QStringLiteral("session-card:") + QLatin1String(id));
        return title && card ? title->mapTo(card, QPoint(0, 0)).x() : -1;
    };
    const int markedX = titleX("s-chrome");
    EXPECT_GT(markedX, 0);
    EXPECT_EQ(markedX, titleX("s-curl"));
    clock.advance(2900ms);
    settle();
    EXPECT_TRUE(find(QStringLiteral("session-highlight:s-chrome")));
    clock.advance(200ms);
    settle();
    EXPECT_FALSE(find(QStringLiteral("session-highlight:s-chrome")));
    EXPECT_EQ(titleX("s-chrome"), markedX);
    // A second "not me" while the section is shown loads again and marks that session.
    const int before = listed();
    highlight("s-curl");
    EXPECT_EQ(listed(), before + 1);
    EXPECT_TRUE(find(QStringLiteral("session-highlight:s-curl")));
    // One that has ended since: the notice, and no mark.
    highlight("s-gone");
    EXPECT_FALSE(find(QStringLiteral("session-highlight:s-gone")));
    EXPECT_EQ(graph->read(notifications::sessionsHighlightProvider), std::nullopt);
    EXPECT_TRUE(toastTexts.contains(tr("serviceChat.login.ended")));
}

TEST_F(SessionsFlow, EndingOneOnceAndTheOthersOnlyAfterTheConfirmation) {
    open();
    rest->reply(QStringLiteral("revokeSession"), {{"ok", true}, {"current", false}});
    tap(QStringLiteral("session-revoke:s-curl"));
    settle();
    EXPECT_TRUE(toastTexts.contains(tr("settings.sessions.revokeSuccess")));
    EXPECT_EQ(rest->operations().count(QStringLiteral("revokeSession")), 1);
    // The others: nothing is sent before the confirmation, which names how many.
    tap(QStringLiteral("sessions-revoke-others"));
    ASSERT_TRUE(visible(QStringLiteral("sessions-revoke-others-dialog")));
    EXPECT_FALSE(rest->operations().contains(QStringLiteral("revokeOtherSessions")));
    tap(QStringLiteral("sessions-revoke-others-cancel"));
    EXPECT_FALSE(rest->operations().contains(QStringLiteral("revokeOtherSessions")));
    rest->reply(QStringLiteral("revokeOtherSessions"), {{"ok", true}, {"revoked", 2}});
    rest->reply(QStringLiteral("listSessions"),
                {{"sessions", Json::array({sessionJson("s-me", "talemo/0.1.0 (linux)", true)})}});
    tap(QStringLiteral("sessions-revoke-others"));
    tap(QStringLiteral("sessions-revoke-others-confirm"));
    settle();
    EXPECT_EQ(rest->operations().count(QStringLiteral("revokeOtherSessions")), 1);
    EXPECT_TRUE(toastTexts.contains(QStringLiteral("Other sessions ended: 2")));
    // Only the current one is left: the button has nothing to end.
    tap(QStringLiteral("sessions-revoke-others"));
    EXPECT_FALSE(visible(QStringLiteral("sessions-revoke-others-dialog")));
}

TEST_F(SessionsFlow, ALoadFailureShowsTheRetry) {
    rest->refuse(QStringLiteral("listSessions"), 500, QStringLiteral("down"));
    open();
    EXPECT_EQ(textOf(QStringLiteral("sessions-load-error")), tr("settings.sessions.loadFailed"));
    rest->reply(QStringLiteral("listSessions"),
                {{"sessions", Json::array({sessionJson("s-me", "talemo/0.1.0 (linux)", true)})}});
    tap(QStringLiteral("sessions-retry"));
    EXPECT_FALSE(find(QStringLiteral("sessions-load-error")) &&
                 visible(QStringLiteral("sessions-load-error")));
    EXPECT_TRUE(find(QStringLiteral("session-card:s-me")));
}

namespace {

class PrivacyFlow : public SectionsTest {
protected:
    void SetUp() override {
        SectionsTest::SetUp();
        start();
        gateway->reply(QStringLiteral("privacy:get"), privacyJson(), {.times = 0});
        gateway->reply(QStringLiteral("blocks:list"), Json::array({userJson("u-mallory", "mallory")}),
                       {.times = 0});
        test::runTask(graph->read(preferences::privacyControllerProvider.notifier()).load());
    }
    // The picker's painted list of candidates.
    ui::VirtualList* pickList() const {
        return find<ui::VirtualList>(QStringLiteral("privacy-exception-list"));
    }
    // Where a candidate's row is on screen, in the list's viewport; none when it is not laid out there.
    std::optional<QRect> pickRow(const QString& userId) const {
        ui::VirtualList* list = pickList();
        if (!list || !list->isVisibleTo(window.get())) return std::nullopt;
        const QRect box = list->itemRect(QStringLiteral("privacy-exception-pick-") + userId)
                              .intersected(list->viewport()->rect());
        return box.isEmpty() ? std::nullopt : std::optional<QRect>(box);
    }
    // Whether the picker offers the user at all (on screen or further down).
    bool offered(const QString& userId) const {
        ui::VirtualList* list = pickList();
        return list && list->source() &&
               list->source()->indexOf(QStringLiteral("privacy-exception-pick-") + userId).has_value();
    }
    // A click on a candidate's row, as the window system hands it over.
    void pick(const QString& userId) {
        const auto row = pickRow(userId);
        ASSERT_TRUE(row) << userId.toStdString();
        QTest::mouseClick(pickList()->viewport(), Qt::LeftButton, {}, row->center());
        settle();
    }
};

}  // namespace

TEST_F(PrivacyFlow, LevelsExceptionsAndBlocksAsTheServerHoldsThem) {
    show(new PrivacySettingsTab);
    EXPECT_TRUE(find(QStringLiteral("privacy-value-dms:nobody")));
    EXPECT_TRUE(find(QStringLiteral("privacy-value-search:everyone")));
    EXPECT_TRUE(visible(QStringLiteral("privacy-nobody-note-dms")));
    // Exceptions only where the level is not everyone.
    EXPECT_TRUE(visible(QStringLiteral("privacy-exception-chip:dms:u-boris")));
    EXPECT_TRUE(visible(QStringLiteral("privacy-exception-add-videoCalls")));
    EXPECT_FALSE(find(QStringLiteral("privacy-exception-add-calls")));
    EXPECT_FALSE(find(QStringLiteral("privacy-level-voice")));
    EXPECT_TRUE(visible(QStringLiteral("privacy-unblock-u-mallory")));
    // The desktop shows search before friend requests.
    auto* search = find(QStringLiteral("privacy-row-search"));
    auto* requests = find(QStringLiteral("privacy-row-friendRequests"));
    ASSERT_TRUE(search && requests);
    EXPECT_LT(search->y(), requests->y());
}

TEST_F(PrivacyFlow, EveryoneHidesTheExceptionsUntilTheLevelChangesAgain) {
    show(new PrivacySettingsTab);
    gateway->reply(QStringLiteral("privacy:set"), privacyJson({{"videoCalls", "everyone"}}));
    test::runTask(
        graph->read(preferences::privacyControllerProvider.notifier())
            .setLevel(preferences::PrivacySettingField::videoCalls, contracts::PrivacyLevel::everyone));
    settle();
    EXPECT_FALSE(find(QStringLiteral("privacy-exception-add-videoCalls")));
    EXPECT_TRUE(find(QStringLiteral("privacy-value-videoCalls:everyone")));
    gateway->reply(QStringLiteral("privacy:set"),
                   privacyJson({{"videoCalls", "nobody"},
                                {"videoCallExceptions", Json::array({userJson("u-vera", "vera")})}}));
    test::runTask(
        graph->read(preferences::privacyControllerProvider.notifier())
            .setLevel(preferences::PrivacySettingField::videoCalls, contracts::PrivacyLevel::nobody));
    settle();
    EXPECT_TRUE(visible(QStringLiteral("privacy-exception-chip:videoCalls:u-vera")));
    EXPECT_TRUE(visible(QStringLiteral("privacy-nobody-note-videoCalls")));
}

TEST_F(PrivacyFlow, AFailedUnblockIsToldAndTheButtonTakesNoSecondPressWhileItRuns) {
    auto* tab = show(new PrivacySettingsTab);
    gateway->refuse(QStringLiteral("blocks:remove"), QStringLiteral("busy"), {.delay = 300ms});
    tap(QStringLiteral("privacy-unblock-u-mallory"));
    EXPECT_TRUE(tab->busy().contains(QStringLiteral("privacy-unblock-u-mallory")));
    auto* button = find(QStringLiteral("privacy-unblock-u-mallory"));
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    settle();
    EXPECT_EQ(gateway->payloads(QStringLiteral("blocks:remove")).size(), 1u);
    clock.advance(300ms);
    settle();
    EXPECT_TRUE(toastTexts.contains(tr("privacy.saveFailed")));
    EXPECT_TRUE(find(QStringLiteral("privacy-unblock-u-mallory"))->isEnabled());
    EXPECT_TRUE(visible(QStringLiteral("privacy-blocked:u-mallory")));
}

// Two presses in one turn of the event loop, before the rebuild disables the button: one request.
TEST_F(PrivacyFlow, TwoQuickPressesOfUnblockSendOnce) {
    show(new PrivacySettingsTab);
    gateway->reply(QStringLiteral("blocks:remove"), Json::object(), {.delay = 300ms});
    auto* button = find(QStringLiteral("privacy-unblock-u-mallory"));
    ASSERT_TRUE(button && button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    ASSERT_TRUE(button->isEnabled()) << "still the same turn: nothing rebuilt yet";
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    settle();
    clock.advance(300ms);
    settle();
    EXPECT_EQ(gateway->payloads(QStringLiteral("blocks:remove")).size(), 1u);
}

TEST_F(PrivacyFlow, ThePickerOffersPeersAndFriendsNotYetListed) {
    friends::FriendsState friendsState;
    const auto chatWith = [](Json user) {
        contracts::DmPayload dm;
        dm.user = contracts::UserPayload::fromJson(user);
        return dm;
    };
    Json service = userJson("u-service", "talemo");
    service["system"] = true;
    // Boris is already an exception; the own notes chat and the service chat offer nobody to add.
    friendsState.dms = json::List<contracts::DmPayload>(std::vector<contracts::DmPayload>{
        chatWith(service), chatWith(userJson("u-me", "demo.anna")), chatWith(userJson("u-boris", "boris")),
        chatWith(userJson("u-bob", "bob"))});
    friendsState.friends = json::List<contracts::UserPayload>(
        std::vector<contracts::UserPayload>{contracts::UserPayload::fromJson(userJson("u-vera", "vera"))});
    graph->read(friends::friendsControllerProvider.notifier()).setState(friendsState);
    show(new PrivacySettingsTab);
    gateway->reply(QStringLiteral("privacy:exception:add"),
                   privacyJson({{"dmExceptions",
                                 Json::array({userJson("u-boris", "boris"), userJson("u-vera", "vera")})}}));
    tap(QStringLiteral("privacy-exception-add-dms"));
    ASSERT_TRUE(visible(QStringLiteral("privacy-exception-picker")));
    for (const char* gone : {"u-boris", "u-me", "u-service"})
        EXPECT_FALSE(offered(QLatin1String(gone))) << gone;
    EXPECT_TRUE(pickRow(QStringLiteral("u-bob")));
    auto* search = find<QLineEdit>(QStringLiteral("privacy-exception-search"));
    ASSERT_TRUE(search);
    EXPECT_TRUE(search->findChild<QWidget*>(QStringLiteral("settings-text-field-search-icon")));
    // What she types right after the press goes into the search field.
    QWidget* focused = window->focusWidget();
    ASSERT_EQ(focused, search);
    QTest::keyClicks(focused, QStringLiteral("ve"));
    settle();
    EXPECT_EQ(search->text(), QStringLiteral("ve"));
    EXPECT_FALSE(offered(QStringLiteral("u-bob")));
    // The candidates stand on the modal's own ground: a row's empty end has the colour of the card beside
    // the field.
    const auto row = pickRow(QStringLiteral("u-vera"));
    ASSERT_TRUE(row);
    const QImage picture = window->grab().toImage();
    const QPoint rowEnd =
        pickList()->viewport()->mapTo(window.get(), QPoint(row->right() - 4, row->top() + 22));
    const QPoint cardGround = search->mapTo(window.get(), QPoint(search->width() - 4, search->height() + 6));
    EXPECT_EQ(picture.pixelColor(rowEnd * window->devicePixelRatio()),
              picture.pixelColor(cardGround * window->devicePixelRatio()));
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty()) {
        EXPECT_TRUE(test::writeReviewPicture(window->grab(), dir, QStringLiteral("settings_privacy_picker")));
    }
    pick(QStringLiteral("u-vera"));
    ASSERT_EQ(gateway->payloads(QStringLiteral("privacy:exception:add")).size(), 1u);
    EXPECT_TRUE(visible(QStringLiteral("privacy-exception-chip:dms:u-vera")));
}

// A long friends list costs only the rows on screen: the picker makes a row as it scrolls into view.
TEST_F(PrivacyFlow, ThePickerMakesOnlyTheRowsThatShow) {
    friends::FriendsState friendsState;
    std::vector<contracts::UserPayload> users;
    for (int i = 0; i < 500; ++i) {
        const std::string id = "u-f" + std::to_string(i);
        users.push_back(contracts::UserPayload::fromJson(userJson(id.c_str(), ("friend" + id).c_str())));
    }
    friendsState.friends = json::List<contracts::UserPayload>(users);
    graph->read(friends::friendsControllerProvider.notifier()).setState(friendsState);
    show(new PrivacySettingsTab);
    tap(QStringLiteral("privacy-exception-add-dms"));
    ASSERT_TRUE(visible(QStringLiteral("privacy-exception-picker")));
    ui::VirtualList* list = pickList();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->source()->count(), 500u);
    const std::size_t shown = list->visibleKeys().size();
    EXPECT_GE(shown, 7u) << "360 pixels of 46-pixel rows";
    EXPECT_LE(list->madeKeys().size(), 40u) << "rows made for the view, not for the 500 friends";
    EXPECT_TRUE(pickRow(QStringLiteral("u-f0")));
    EXPECT_FALSE(pickRow(QStringLiteral("u-f499")));

    // Scrolled to the end, the last rows are made and picked like the first.
    list->scrollToBottom();
    settle();
    ASSERT_TRUE(pickRow(QStringLiteral("u-f499")));
    EXPECT_LE(list->madeKeys().size(), 80u);
    gateway->reply(QStringLiteral("privacy:exception:add"), privacyJson());
    pick(QStringLiteral("u-f499"));
    ASSERT_EQ(gateway->payloads(QStringLiteral("privacy:exception:add")).size(), 1u);
    EXPECT_EQ(gateway->payloads(QStringLiteral("privacy:exception:add"))[0].value("userId", std::string()),
              "u-f499");
}

// A candidate's row tints as a flat button does: the text colour at 7% under the pointer, 10% while the
// button is held on it.
TEST_F(PrivacyFlow, APickerRowTintsUnderThePointerAndWhilePressed) {
    friends::FriendsState friendsState;
    friendsState.friends =
        json::List<contracts::UserPayload>({contracts::UserPayload::fromJson(userJson("u-f1", "friend1"))});
    graph->read(friends::friendsControllerProvider.notifier()).setState(friendsState);
    show(new PrivacySettingsTab);
    tap(QStringLiteral("privacy-exception-add-dms"));
    ASSERT_TRUE(visible(QStringLiteral("privacy-exception-picker")));
    const auto row = pickRow(QStringLiteral("u-f1"));
    ASSERT_TRUE(row);
    QWidget* port = pickList()->viewport();
    // Inside the row's rounded ground, left of its avatar.
    const QPoint at(row->left() + 4, row->center().y());
    const auto colourAt = [&] {
        settle();
        return window->grab().toImage().pixelColor(port->mapTo(window.get(), at));
    };
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
               std::abs(a.blue() - b.blue()) <= 2;
    };
    const QColor ground = colourAt();
    const ui::Tokens& tokens = ui::tokensOf(port);
    QTest::mouseMove(port, row->center());
    const QColor hovered = colourAt();
    EXPECT_TRUE(near(hovered, ui::blend(ui::tint(tokens.text, 0.07), ground)))
        << hovered.name().toStdString();
    QTest::mousePress(port, Qt::LeftButton, {}, row->center());
    const QColor pressed = colourAt();
    EXPECT_TRUE(near(pressed, ui::blend(ui::tint(tokens.text, 0.10), ground)))
        << pressed.name().toStdString();
    QTest::mouseRelease(port, Qt::LeftButton, {}, row->center());
    settle();
}

TEST_F(PrivacyFlow, ThePickerIsAsHighAsWhatItListsUpTo360) {
    struct Case {
        int friends;
        const char* typed;
        bool scrolls;
    };
    show(new PrivacySettingsTab);
    for (const Case& c : {Case{1, "", false}, Case{3, "", false}, Case{30, "", true}, Case{1, "zz", false}}) {
        SCOPED_TRACE(testing::Message() << c.friends << " friends, typed '" << c.typed << "'");
        friends::FriendsState friendsState;
        std::vector<contracts::UserPayload> users;
        for (int i = 0; i < c.friends; ++i) {
            const std::string id = "u-f" + std::to_string(i);
            users.push_back(contracts::UserPayload::fromJson(userJson(id.c_str(), ("friend" + id).c_str())));
        }
        friendsState.friends = json::List<contracts::UserPayload>(users);
        graph->read(friends::friendsControllerProvider.notifier()).setState(friendsState);
        tap(QStringLiteral("privacy-exception-add-dms"));
        ASSERT_TRUE(visible(QStringLiteral("privacy-exception-picker")));
        QTest::keyClicks(window->focusWidget(), QString::fromLatin1(c.typed));
        settle();
        ui::VirtualList* list = pickList();
        QWidget* empty = find(QStringLiteral("privacy-exception-empty"));
        // The modal's card, inside its layer of the same name.
        QWidget* layer = find(QStringLiteral("app-modal"));
        QWidget* card = layer ? layer->findChild<QWidget*>(QStringLiteral("app-modal")) : nullptr;
        ASSERT_TRUE(list && empty && card);
        // What ends the listing: the list, or the empty text in its place.
        QWidget* last = list->isVisibleTo(window.get()) ? static_cast<QWidget*>(list) : empty->parentWidget();
        if (c.scrolls) {
            EXPECT_EQ(list->height(), 360);
            EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
        } else if (list->isVisibleTo(window.get())) {
            // Nothing empty under what it lists: rows of 44 pixels, 2 apart.
            EXPECT_EQ(list->height(), c.friends * 44 + (c.friends - 1) * 2);
            EXPECT_EQ(list->verticalScrollBar()->maximum(), 0);
        } else {
            EXPECT_TRUE(empty->isVisibleTo(window.get()));
        }
        // The card ends after its padding.
        EXPECT_LE(card->height() - last->mapTo(card, QPoint(0, last->height())).y(), 20);
        tap(QStringLiteral("app-modal-close"));
        ASSERT_FALSE(find(QStringLiteral("privacy-exception-picker")));
    }
}

namespace {

class NotificationsFlow : public SectionsTest {
protected:
    void SetUp() override {
        SectionsTest::SetUp();
        start();
    }
    void loadPrefs(Json prefs) {
        gateway->reply(QStringLiteral("notifications:prefs:get"), std::move(prefs), {.times = 0});
        test::runTask(graph->read(notifications::notificationPrefsControllerProvider.notifier()).reload());
        settle();
    }
};

}  // namespace

TEST_F(NotificationsFlow, RowsFollowTheRecordAndAFlipShowsAtOnceAndFallsBackWhenRefused) {
    show(new NotificationsSection);
    loadPrefs({{"dms", true}, {"mentions", true}, {"calls", true}, {"friendRequests", true}});
    EXPECT_FALSE(find(QStringLiteral("settings-notifications-reactions")));
    EXPECT_TRUE(find(QStringLiteral("settings-notifications-value-calls:on")));
    gateway->refuse(QStringLiteral("notifications:prefs:set"), QStringLiteral("nope"), {.delay = 200ms});
    tap(QStringLiteral("settings-notifications-calls"));
    EXPECT_TRUE(find(QStringLiteral("settings-notifications-value-calls:off")));
    clock.advance(200ms);
    settle();
    EXPECT_TRUE(find(QStringLiteral("settings-notifications-value-calls:on")));
    EXPECT_TRUE(toastTexts.contains(tr("settings.notifications.saveFailed")));
    // System notifications are the local record's only.
    tap(QStringLiteral("settings-notifications-system"));
    EXPECT_FALSE(settingsNow().systemNotifications);
    EXPECT_TRUE(find(QStringLiteral("settings-notifications-value-dms:on")));
    // Another device of the user's changed reactions: the fifth row comes with the event.
    gateway->push(
        QStringLiteral("notifications:prefs:updated"),
        {{"dms", true}, {"mentions", true}, {"calls", true}, {"friendRequests", true}, {"reactions", false}});
    settle();
    EXPECT_TRUE(find(QStringLiteral("settings-notifications-value-reactions:off")));
}

TEST_F(NotificationsFlow, AFailedLoadOffersTheRetry) {
    gateway->refuse(QStringLiteral("notifications:prefs:get"), QStringLiteral("down"), {.times = 0});
    show(new NotificationsSection);
    try {
        test::runTask(graph->read(notifications::notificationPrefsControllerProvider.notifier()).reload());
    } catch (...) {
    }
    settle();
    EXPECT_TRUE(visible(QStringLiteral("settings-notifications-retry")));
}

TEST_F(SectionsTest, SoundLevelsTheMasterAndItsTest) {
    start();
    settingsController().setSoundEventEnabled(QStringLiteral("notification"), false);
    show(new SoundSettingsTab);
    EXPECT_EQ(textOf(QStringLiteral("sound-level:notification")), tr("settings.sounds.off"));
    EXPECT_EQ(textOf(QStringLiteral("sound-level:poke")), QStringLiteral("100%"));
    // A slider at 0.004 turns the sound off and keeps its volume.
    settingsController().setSoundEventVolume(QStringLiteral("poke"), 0.6);
    find<SettingsSlider>(QStringLiteral("sound-slider:poke"))->setFocus();
    settingsController().setSoundEventLevel(QStringLiteral("poke"), 0.004);
    settle();
    EXPECT_FALSE(settingsNow().soundEvent(u"poke").enabled);
    EXPECT_DOUBLE_EQ(settingsNow().soundEvent(u"poke").volume, 0.6);
    EXPECT_EQ(textOf(QStringLiteral("sound-level:poke")), tr("settings.sounds.off"));
    settingsController().setSoundVolume(0.3466);
    settle();
    EXPECT_EQ(textOf(QStringLiteral("sound-master-value")), QStringLiteral("35%"));
    // A switched-off event still previews, at its own volume times the master.
    settingsController().setSoundVolume(0.5);
    settle();
    tap(QStringLiteral("sound-preview:poke"));
    ASSERT_FALSE(played->volumes.empty());
    EXPECT_NEAR(played->volumes.back(), 30, 0.5);
    played->opened.clear();
    settingsController().setSoundVolume(0.3466);
    settle();
    // The test plays the notification sound although that event is off, at the master volume.
    tap(QStringLiteral("sound-master-test"));
    ASSERT_EQ(played->opened.size(), 1);
    EXPECT_TRUE(played->opened.front().endsWith(media::appSoundEventFile(media::AppSoundEvent::notification)))
        << played->opened.front().toStdString();
    ASSERT_FALSE(played->volumes.empty());
    EXPECT_NEAR(played->volumes.back(), 35, 0.5);
}

TEST_F(SectionsTest, DevicesPickTheDefaultBackAndDragSnapsTheVolume) {
    start(
        {test::device("mic-a", "Desk mic", "audioinput"), test::device("out-a", "Speakers", "audiooutput")});
    settingsController().setInputDeviceId(QStringLiteral("unplugged"));
    auto* section = show(new DevicesSection);
    auto* input = find<SettingsSelect>(QStringLiteral("devices-input"));
    ASSERT_TRUE(input);
    EXPECT_EQ(input->value().toString(), QString());
    EXPECT_EQ(input->shownText(), tr("settings.devices.systemDefault"));
    // The labels over the selects are field labels, written as words, not captions.
    QStringList labels;
    for (QWidget* w : section->findChildren<QWidget*>(QStringLiteral("settings-field-label")))
        if (auto* block = dynamic_cast<SettingsTextBlock*>(w)) labels << block->shownText(0);
    EXPECT_TRUE(labels.contains(QStringLiteral("Microphone")) && labels.contains(QStringLiteral("Speakers")))
        << labels.join(QStringLiteral(" | ")).toStdString();
    auto* scale =
        static_cast<VolumeScale*>(section->findChild<QWidget*>(QStringLiteral("devices-mic-volume-scale")));
    ASSERT_TRUE(scale);
    SettingsSlider* slider = scale->slider();
    const auto xOf = [slider](double v) { return static_cast<int>(slider->width() * v / 400.0); };
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(xOf(103), slider->height() / 2));
    settle();
    EXPECT_EQ(settingsNow().micVolume, 100);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(xOf(103), slider->height() / 2));
    EXPECT_FALSE(scale->dragging());
    slider->setFocus();
    settingsController().setMicVolume(103);
    settle();
    EXPECT_EQ(settingsNow().micVolume, 103);
    EXPECT_TRUE(find(QStringLiteral("volume-scale-tick")));
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty()) {
        EXPECT_TRUE(test::writeReviewPicture(section->grab(), dir, QStringLiteral("settings_devices_720")));
    }
}

TEST_F(SectionsTest, CameraTileFailsOnceThenShowsAfterTheWaitAndReleasesOnEveryStop) {
    start();
    cameras->failures = 1;
    auto* tile = show(new calls::CameraPreviewBox(graph.get(), QStringLiteral("cam-a"),
                                                  calls::CameraPreviewOptions{.tile = true}),
                      240);
    EXPECT_FALSE(tile->starting() || tile->running());
    tap(QStringLiteral("devices-camera-test"));
    EXPECT_TRUE(tile->starting());
    EXPECT_FALSE(find(QStringLiteral("devices-camera-test"))->isEnabled());
    clock.advance(1199ms);
    settle();
    EXPECT_TRUE(tile->starting());
    EXPECT_FALSE(tile->failure());
    clock.advance(2ms);
    settle();
    ASSERT_TRUE(tile->running());
    ASSERT_EQ(cameras->previews.size(), 1u);
    // Another camera while running: the old track goes first.
    tile->setDeviceId(QStringLiteral("cam-b"));
    settle();
    EXPECT_TRUE(cameras->previews[0]->stopped);
    ASSERT_EQ(cameras->previews.size(), 2u);
    EXPECT_EQ(cameras->previews[1]->capture().sourceId, QStringLiteral("cam-b"));
    tap(QStringLiteral("devices-camera-test"));
    EXPECT_FALSE(tile->running());
    EXPECT_TRUE(cameras->previews[1]->stopped);
    // Idle: a camera change opens nothing.
    tile->setDeviceId(QStringLiteral("cam-a"));
    settle();
    EXPECT_EQ(cameras->previews.size(), 2u);
}

// A camera test that fails says "No camera found" when the device list holds none, else that the camera
// could not be opened.
TEST_F(SectionsTest, AFailedCameraTestNamesAMissingCamera) {
    start();
    const auto failOnce = [&](bool noCamera) {
        calls::noCameraReader.set([noCamera](state::ProviderContainer&) { return noCamera; });
        auto* tile = show(
            new calls::CameraPreviewBox(graph.get(), std::nullopt, calls::CameraPreviewOptions{.tile = true}),
            240);
        cameras->failures = 3;
        tap(QStringLiteral("devices-camera-test"));
        clock.advance(1200ms);
        settle();
        clock.advance(2000ms);
        settle();
        EXPECT_TRUE(tile->failure());
        EXPECT_TRUE(visible(QStringLiteral("camera-preview-failed")));
        const QString text = find<ui::TextBox>(QStringLiteral("camera-preview-failed"))->text();
        delete tile;
        settle();
        return text;
    };
    const i18n::Translator tr = graph->read(i18n::translatorProvider);
    EXPECT_EQ(failOnce(true), tr.t("voice.camera.none"));
    EXPECT_EQ(failOnce(false), tr.t("settings.camera.failed"));
    calls::noCameraReader.reset();
}

TEST_F(SectionsTest, LeavingWhileTheCameraOpensReleasesTheLateTrack) {
    start();
    cameras->hold = std::make_shared<net::Completer<bool>>();
    auto* tile = show(
        new calls::CameraPreviewBox(graph.get(), std::nullopt, calls::CameraPreviewOptions{.tile = true}),
        240);
    tap(QStringLiteral("devices-camera-test"));
    EXPECT_TRUE(tile->starting());
    delete tile;
    cameras->hold->complete(true);
    settle();
    ASSERT_EQ(cameras->previews.size(), 1u);
    EXPECT_TRUE(cameras->previews[0]->stopped);
}

// Review pictures: each section at three widths, and the camera tile idle, starting and failed.
TEST_F(SectionsTest, ReviewPictures) {
    const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "TALEMO_REVIEW_DIR names no folder";
    start({test::device("mic-a", "Desk mic", "audioinput"), test::device("out-a", "Speakers", "audiooutput"),
           test::device("cam-a", "Webcam", "videoinput")});
    rest->reply(
        QStringLiteral("listSessions"),
        {{"sessions", Json::array({sessionJson("s-chrome", "Mozilla/5.0 (Windows NT 10.0) Chrome/120.0"),
                                   sessionJson("s-phone", "talemo/1.4.0 (android)"),
                                   sessionJson("s-me", "talemo/0.1.0 (linux)", true)})}});
    gateway->reply(
        QStringLiteral("privacy:get"),
        {{"friendRequests", "everyone"},
         {"search", "everyone"},
         {"dms", "friends"},
         {"calls", "nobody"},
         {"videoCalls", "everyone"},
         {"online", "everyone"},
         {"invisible", false},
         {"dmExceptions", Json::array({userJson("u-boris", "boris"), userJson("u-vera", "vera")})}},
        {.times = 0});
    gateway->reply(QStringLiteral("blocks:list"), Json::array({userJson("u-mallory", "mallory")}),
                   {.times = 0});
    gateway->reply(QStringLiteral("notifications:prefs:get"),
                   {{"dms", true}, {"mentions", true}, {"calls", false}, {"friendRequests", true}},
                   {.times = 0});
    test::runTask(graph->read(preferences::privacyControllerProvider.notifier()).load());
    test::runTask(graph->read(notifications::notificationPrefsControllerProvider.notifier()).reload());
    window->resize(1100, 2200);
    const std::vector<std::pair<const char*, std::function<QWidget*()>>> sections{
        {"sessions", [] { return new SessionsSection; }},
        {"privacy", [] { return new PrivacySettingsTab; }},
        {"notifications", [] { return new NotificationsSection; }},
        {"sounds", [] { return new SoundSettingsTab; }},
        {"devices", [] { return new DevicesSection; }},
    };
    for (const auto& [name, make] : sections) {
        for (const int width : {1000, 700, 500}) {
            QWidget* section = show(make(), width);
            settle();
            EXPECT_TRUE(test::writeReviewPicture(
                section->grab(), dir, QStringLiteral("settings_%1_%2").arg(QLatin1String(name)).arg(width)));
            delete section;
        }
    }
    const auto tilePicture = [&](const char* state) {
        EXPECT_TRUE(test::writeReviewPicture(shown->grab(), dir,
                                             QStringLiteral("camera_tile_") + QLatin1String(state)));
    };
    auto* tile = show(
        new calls::CameraPreviewBox(graph.get(), std::nullopt, calls::CameraPreviewOptions{.tile = true}),
        240);
    tilePicture("idle");
    cameras->failures = 3;
    tap(QStringLiteral("devices-camera-test"));
    tilePicture("starting");
    clock.advance(1200ms);
    settle();
    clock.advance(2000ms);
    settle();
    EXPECT_TRUE(tile->failure());
    tilePicture("failed");
}

TEST_F(SectionsTest, WithoutTheSoundHostTheBannerShowsAndNothingPlays) {
    start();
    qputenv("TALEMO_DISABLE_SOUND", "1");
    show(new SoundSettingsTab);
    EXPECT_TRUE(visible(QStringLiteral("settings-no-audio")));
    tap(QStringLiteral("sound-master-test"));
    tap(QStringLiteral("sound-preview:poke"));
    EXPECT_TRUE(played->opened.isEmpty());
    qunsetenv("TALEMO_DISABLE_SOUND");
}

TEST_F(SectionsTest, TheFullWidthPreviewShowsItsFrameOnlyWhileInUse) {
    start();
    auto* picker = new QWidget;
    picker->setObjectName(QStringLiteral("camera-picker"));
    auto* box =
        show(new calls::CameraPreviewBox(graph.get(), std::nullopt,
                                         calls::CameraPreviewOptions{.showControls = true, .picker = picker}),
             480);
    const int idleHeight = box->heightForWidth(480);
    EXPECT_TRUE(visible(QStringLiteral("camera-picker")));
    EXPECT_EQ(find(QStringLiteral("camera-preview-test"))->property("textKey").toString(),
              QStringLiteral("settings.camera.test"));
    tap(QStringLiteral("camera-preview-test"));
    ASSERT_TRUE(box->running());
    EXPECT_EQ(box->heightForWidth(480), idleHeight + 480 * 9 / 16 + 8) << "the 16:9 frame above the controls";
    EXPECT_EQ(find(QStringLiteral("camera-preview-test"))->property("textKey").toString(),
              QStringLiteral("settings.camera.stopTest"));
    tap(QStringLiteral("camera-preview-test"));
    EXPECT_FALSE(box->running());
    EXPECT_TRUE(cameras->previews.front()->stopped);
    EXPECT_EQ(box->heightForWidth(480), idleHeight) << "no failure remembered: the frame goes";
}

// ---- the phone forms of the sections

namespace {

void onThePhone(QWidget* window) {
    platform::setShellModeScope(window, platform::ShellMode::mobile);
}

}  // namespace

TEST_F(PrivacyFlow, OnThePhoneLevelRowsExceptionBlocksAndTheBlockedList) {
    onThePhone(window.get());
    show(new PrivacySettingsTab, 400);
    // No introduction; friend requests come before search.
    EXPECT_FALSE(find(QStringLiteral("settings-privacy-hint")));
    QWidget* requests = find(QStringLiteral("privacy-row-friendRequests"));
    QWidget* search = find(QStringLiteral("privacy-row-search"));
    ASSERT_TRUE(requests && search);
    EXPECT_LT(requests->mapTo(window.get(), QPoint()).y(), search->mapTo(window.get(), QPoint()).y());
    EXPECT_TRUE(find<SettingsRow>(QStringLiteral("privacy-row-dms"))->phoneShown());
    // Direct messages from nobody but Boris: the block lists him; video calls from friends, nobody excepted.
    EXPECT_TRUE(visible(QStringLiteral("privacy-nobody-note-dms")));
    EXPECT_TRUE(visible(QStringLiteral("privacy-exceptions-dms")));
    EXPECT_TRUE(visible(QStringLiteral("privacy-exception-remove-dms-u-boris")));
    EXPECT_EQ(textOf(QStringLiteral("privacy-exceptions-empty-videoCalls")), tr("privacy.exceptions.empty"));
    EXPECT_FALSE(find(QStringLiteral("privacy-exceptions-calls"))) << "calls are open to everyone";
    EXPECT_FALSE(find(QStringLiteral("privacy-exception-chip:dms:u-boris"))) << "the desktop's chips";
    // The blocked user's row unblocks through the controller, once for two quick presses.
    gateway->reply(QStringLiteral("blocks:remove"), Json::object(), {.delay = 300ms});
    auto* unblock = find(QStringLiteral("privacy-unblock-u-mallory"));
    ASSERT_TRUE(unblock && unblock->isVisibleTo(window.get()));
    QTest::mouseClick(unblock, Qt::LeftButton, {}, unblock->rect().center());
    QTest::mouseClick(unblock, Qt::LeftButton, {}, unblock->rect().center());
    settle();
    clock.advance(300ms);
    settle();
    EXPECT_EQ(gateway->payloads(QStringLiteral("blocks:remove")).size(), 1u);
    // The add action opens the picker as a plain dialog of at most 340 by 440 whose search field has the
    // focus; many candidates scroll inside it.
    friends::FriendsState friendsState;
    std::vector<contracts::UserPayload> users;
    for (int i = 0; i < 30; ++i) {
        const std::string id = "u-f" + std::to_string(i);
        users.push_back(contracts::UserPayload::fromJson(userJson(id.c_str(), ("friend" + id).c_str())));
    }
    friendsState.friends = json::List<contracts::UserPayload>(users);
    graph->read(friends::friendsControllerProvider.notifier()).setState(friendsState);
    tap(QStringLiteral("privacy-exception-add-videoCalls"));
    EXPECT_TRUE(visible(QStringLiteral("privacy-exception-search")));
    QWidget* layer = find(QStringLiteral("app-modal"));
    QWidget* card = layer ? layer->findChild<QWidget*>(QStringLiteral("app-modal")) : nullptr;
    ASSERT_TRUE(card) << "a dialog's card, not a sheet";
    EXPECT_LE(card->width(), 340);
    EXPECT_LE(card->height(), 440);
    auto* searchField = find(QStringLiteral("privacy-exception-search"));
    ASSERT_TRUE(searchField);
    EXPECT_TRUE(window->focusWidget() && searchField->isAncestorOf(window->focusWidget()));
    ui::VirtualList* list = pickList();
    ASSERT_TRUE(list);
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
    EXPECT_LE(list->mapTo(card, QPoint(0, list->height())).y(), card->height())
        << "the list ends inside the card";
    // Typing what nobody is called leaves the empty text.
    QTest::keyClicks(window->focusWidget(), QStringLiteral("zz"));
    settle();
    EXPECT_TRUE(visible(QStringLiteral("privacy-exception-empty")));
}

TEST_F(NotificationsFlow, OnThePhoneTheNoteTheRowsBlockAndTouchSwitches) {
    onThePhone(window.get());
    show(new NotificationsSection, 400);
    loadPrefs(
        {{"dms", true}, {"mentions", true}, {"calls", true}, {"friendRequests", true}, {"reactions", false}});
    EXPECT_EQ(textOf(QStringLiteral("settings-notifications-note")), tr("settings.notifications.note"));
    auto* rows = find<SettingsCardList>(QStringLiteral("settings-notifications-rows"));
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->separators(), 4) << "five rows, a hairline between each two";
    EXPECT_EQ(textOf(QStringLiteral("settings-notifications-hint-calls")),
              tr("settings.notifications.callsHint"));
    EXPECT_TRUE(find(QStringLiteral("settings-notifications-value-reactions:off")));
    EXPECT_FALSE(find(QStringLiteral("settings-notifications-system")))
        << "the phone form has no system switch";
    auto* calls = find<SettingsToggle>(QStringLiteral("settings-notifications-calls"));
    ASSERT_TRUE(calls);
    EXPECT_TRUE(rows->isAncestorOf(calls));
    EXPECT_GE(calls->sizeHint().height(), toggleGeometry(SettingsToggleSize::touch).height);
    tap(QStringLiteral("settings-notifications-calls"));
    EXPECT_TRUE(find(QStringLiteral("settings-notifications-value-calls:off")));
    ASSERT_FALSE(gateway->payloads(QStringLiteral("notifications:prefs:set")).empty());
    EXPECT_EQ(gateway->payloads(QStringLiteral("notifications:prefs:set")).back(), (Json{{"calls", false}}));
}

// A tile's slider unfolds over 150 ms from its top down, and the one it replaces folds away meanwhile;
// the tile grows and shrinks with it, eased out (more than half the way at half the time).
TEST_F(SectionsTest, OnThePhoneASoundTilesSliderFoldsOverAHundredAndFiftyMilliseconds) {
    start();
    onThePhone(window.get());
    show(new SoundSettingsTab, 400);
    ui::setReducedMotion(false);
    QWidget* callEnd = find(QStringLiteral("sound-tile:callEnd"));
    ASSERT_TRUE(callEnd);
    const int folded = callEnd->height();
    tap(QStringLiteral("sound-tile:callEnd"));
    QPointer<QWidget> tile = find(QStringLiteral("sound-tile:callEnd"));
    QPointer<QWidget> slider = find(QStringLiteral("sound-slider:callEnd"));
    ASSERT_TRUE(tile && slider);
    const auto heightAfter = [&](std::chrono::milliseconds step) {
        clock.advance(step);
        settle();
        return tile ? tile->height() : -1;
    };
    EXPECT_EQ(heightAfter(0ms), folded) << "closed when it starts";
    const int half = heightAfter(75ms);
    const int open = heightAfter(80ms);
    ASSERT_GT(open, folded + 10) << "the slider's row opened";
    EXPECT_GT(half, folded + (open - folded) / 2) << "eased out";
    EXPECT_LT(half, open);
    EXPECT_EQ(heightAfter(100ms), open) << "done after 150 ms";
    // The slider shows from its top down: its top stays where the tile's column puts it.
    const int sliderTop = slider->mapTo(tile, QPoint()).y();

    tap(QStringLiteral("sound-tile:poke"));
    tile = find(QStringLiteral("sound-tile:callEnd"));
    QPointer<QWidget> poke = find(QStringLiteral("sound-tile:poke"));
    ASSERT_TRUE(tile && poke);
    EXPECT_FALSE(find(QStringLiteral("sound-slider:callEnd"))) << "the closing area is no slider to use";
    EXPECT_EQ(heightAfter(0ms), open) << "the first tile closes from open";
    // The slider folding away looks as it did while shown, yet a press where it is drawn does not reach it.
    // The slider that folds away is one with no key of its own.
    const auto foldingAway = tile->findChildren<QWidget*>(QStringLiteral("settings-slider"));
    ASSERT_EQ(foldingAway.size(), 1);
    EXPECT_TRUE(foldingAway.front()->isEnabled()) << "not drawn as a switched-off sound's slider";
    EXPECT_FALSE(test::pressWhereDrawn(foldingAway.front()));
    EXPECT_EQ(poke->height(), folded);
    const int closing = heightAfter(75ms);
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty())
        EXPECT_TRUE(test::writeReviewPicture(tile->parentWidget()->grab(), dir,
                                             QStringLiteral("settings_sounds_phone_fold")));
    EXPECT_LT(closing, open);
    EXPECT_GT(closing, folded);
    EXPECT_GT(poke->height(), folded);
    EXPECT_EQ(heightAfter(80ms), folded) << "closed after 150 ms";
    EXPECT_EQ(poke->height(), open);
    QWidget* pokeSlider = find(QStringLiteral("sound-slider:poke"));
    ASSERT_TRUE(pokeSlider);
    EXPECT_EQ(pokeSlider->mapTo(poke, QPoint()).y(), sliderTop);
    ui::setReducedMotion(true);
}

TEST_F(SectionsTest, OnThePhoneSoundTilesFoldOpenOneAtATimeAndSwitchEvents) {
    start();
    onThePhone(window.get());
    settingsController().setSoundEventEnabled(QStringLiteral("poke"), false);
    settingsController().setSoundEventVolume(QStringLiteral("poke"), 0.6);
    auto* tab = show(new SoundSettingsTab, 400);
    EXPECT_FALSE(find(QStringLiteral("sound-row:poke"))) << "the desktop's rows";
    EXPECT_EQ(textOf(QStringLiteral("sound-level:poke")), tr("settings.sounds.muted"));
    EXPECT_EQ(textOf(QStringLiteral("sound-level:callEnd")), QStringLiteral("100%"));
    EXPECT_FALSE(find<SettingsToggle>(QStringLiteral("sound-switch:poke"))->value());
    EXPECT_FALSE(find(QStringLiteral("sound-slider:callEnd"))) << "folded at first";
    // A tap on a tile unfolds its slider; a tap on another folds the first.
    tap(QStringLiteral("sound-tile:callEnd"));
    EXPECT_EQ(tab->expandedEvent(), QStringLiteral("callEnd"));
    EXPECT_TRUE(visible(QStringLiteral("sound-slider:callEnd")));
    tap(QStringLiteral("sound-tile:poke"));
    EXPECT_FALSE(find(QStringLiteral("sound-slider:callEnd")));
    auto* pokeSlider = find<SettingsSlider>(QStringLiteral("sound-slider:poke"));
    ASSERT_TRUE(pokeSlider);
    EXPECT_DOUBLE_EQ(pokeSlider->value(), 0.6);
    EXPECT_FALSE(pokeSlider->isEnabled()) << "switched off: the slider does not move";
    tap(QStringLiteral("sound-tile:poke"));
    EXPECT_EQ(tab->expandedEvent(), std::nullopt);
    // The switch turns the event on at its kept volume.
    tap(QStringLiteral("sound-switch:poke"));
    EXPECT_TRUE(settingsNow().soundEvent(u"poke").enabled);
    EXPECT_EQ(textOf(QStringLiteral("sound-level:poke")), QStringLiteral("60%"));
    // The preview and the master test play.
    settingsController().setSoundVolume(0.5);
    settle();
    tap(QStringLiteral("sound-preview:poke"));
    ASSERT_FALSE(played->volumes.empty());
    EXPECT_NEAR(played->volumes.back(), 30, 0.5);
    played->opened.clear();
    tap(QStringLiteral("sound-master-test"));
    ASSERT_EQ(played->opened.size(), 1);
    EXPECT_EQ(textOf(QStringLiteral("sound-master-value")), QStringLiteral("50%"));
}

TEST_F(SectionsTest, OnThePhoneDevicesTakeStepsOfFiveTheTestAndTheFullCameraBox) {
    start({test::device("mic-a", "Desk mic", "audioinput"), test::device("out-a", "Speakers", "audiooutput"),
           test::device("cam-a", "Webcam", "videoinput")});
    onThePhone(window.get());
    auto* section = show(new DevicesSection, 400);
    EXPECT_FALSE(find(QStringLiteral("devices-ask-new"))) << "no switch for new devices on the phone";
    EXPECT_FALSE(find(QStringLiteral("devices-mic-volume-scale"))) << "the desktop's scale";
    auto* slider = find<SettingsSlider>(QStringLiteral("devices-mic-volume"));
    ASSERT_TRUE(slider);
    const auto xOf = [slider](double v) { return static_cast<int>(slider->width() * v / 400.0); };
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(xOf(103), slider->height() / 2));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(xOf(103), slider->height() / 2));
    settle();
    EXPECT_EQ(settingsNow().micVolume % 5, 0) << settingsNow().micVolume;
    EXPECT_NEAR(settingsNow().micVolume, 103, 5);
    EXPECT_EQ(textOf(QStringLiteral("devices-mic-volume-value")),
              QString::number(settingsNow().micVolume) + QStringLiteral(" %"));
    // The camera select sits in the full-width preview's control row.
    ASSERT_TRUE(section->preview());
    QWidget* camera = find(QStringLiteral("devices-camera"));
    ASSERT_TRUE(camera);
    EXPECT_TRUE(section->preview()->isAncestorOf(camera));
    EXPECT_TRUE(visible(QStringLiteral("camera-preview-test")));
    played->opened.clear();
    tap(QStringLiteral("devices-output-test"));
    EXPECT_FALSE(played->opened.isEmpty());
}

TEST_F(SectionsTest, OnThePhoneUnlabelledDevicesShowThePermissionHintWhoseButtonReadsTheRosterAgain) {
    start({test::device("mic-a", "", "audioinput"), test::device("out-a", "", "audiooutput")});
    onThePhone(window.get());
    show(new DevicesSection, 400);
    ASSERT_TRUE(visible(QStringLiteral("devices-permission")));
    const i18n::Translator tr = graph->read(i18n::translatorProvider);
    QStringList texts;
    for (QWidget* child : find(QStringLiteral("devices-permission"))->findChildren<QWidget*>())
        if (auto* box = dynamic_cast<ui::TextBox*>(child)) texts << box->text();
    EXPECT_TRUE(texts.contains(tr.t("settings.devices.permissionHint"))) << texts.join(u'|').toStdString();
    EXPECT_FALSE(texts.contains(tr.t("voiceMsg.noMic.body"))) << "the desktop's card";
    ASSERT_TRUE(visible(QStringLiteral("devices-permission-open")));
    const int before = *listings;
    tap(QStringLiteral("devices-permission-open"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return *listings > before; }, 3000));
    settle();
    EXPECT_TRUE(visible(QStringLiteral("devices-permission"))) << "still no labels: the hint stays";
}

TEST_F(SectionsTest, PhoneReviewPictures) {
    const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "TALEMO_REVIEW_DIR names no folder";
    start({test::device("mic-a", "Desk mic", "audioinput"), test::device("out-a", "Speakers", "audiooutput"),
           test::device("cam-a", "Webcam", "videoinput")});
    onThePhone(window.get());
    gateway->reply(QStringLiteral("privacy:get"), privacyJson({{"calls", "friends"}}), {.times = 0});
    gateway->reply(QStringLiteral("blocks:list"), Json::array({userJson("u-mallory", "mallory")}),
                   {.times = 0});
    gateway->reply(QStringLiteral("notifications:prefs:get"),
                   {{"dms", true}, {"mentions", true}, {"calls", false}, {"friendRequests", true}},
                   {.times = 0});
    test::runTask(graph->read(preferences::privacyControllerProvider.notifier()).load());
    test::runTask(graph->read(notifications::notificationPrefsControllerProvider.notifier()).reload());
    settingsController().setSoundEventEnabled(QStringLiteral("poke"), false);
    window->resize(440, 2600);
    const std::vector<std::pair<const char*, std::function<QWidget*()>>> sections{
        {"privacy", [] { return new PrivacySettingsTab; }},
        {"notifications", [] { return new NotificationsSection; }},
        {"sounds", [] { return new SoundSettingsTab; }},
        {"devices", [] { return new DevicesSection; }},
    };
    for (const auto& [name, make] : sections) {
        QWidget* section = show(make(), 400);
        if (QLatin1String(name) == QLatin1String("sounds")) tap(QStringLiteral("sound-tile:callEnd"));
        settle();
        QPixmap picture(section->size());
        picture.fill(ui::tokensOf(section).bg);
        section->render(&picture, {}, {}, QWidget::DrawChildren);
        EXPECT_TRUE(test::writeReviewPicture(picture, dir,
                                             QStringLiteral("settings_%1_phone").arg(QLatin1String(name))));
        delete section;
        settle();
    }
}
