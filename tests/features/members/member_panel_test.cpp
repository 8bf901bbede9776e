#include <gtest/gtest.h>

#include <QWheelEvent>

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

#include "core/platform/window_state.h"
#include "features/members/member_screens.h"
#include "features/members/members_metrics.h"
#include "features/members/menu/member_menu.h"
#include "features/members/panel/member_groups.h"
#include "features/preferences/settings_controller.h"
#include "features/servers/member_page.h"
#include "features/voice/presence/voice_presence_store.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "features/voice/voice_engine.h"
#include "shared/shell_slots/shell_slots.h"

#include "members_fixture.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"

namespace talemo::test {
namespace {

int indexOf(const std::vector<QString>& keys, const QString& key) {
    auto it = std::find(keys.begin(), keys.end(), key);
    return it == keys.end() ? -1 : static_cast<int>(it - keys.begin());
}

TEST_F(MemberPanelTest, ListsHoistedRolesThenOnlineThenOfflineWithoutGuests) {
    const std::vector<QString> keys = panel->rowKeys();
    // Staff (3) and Moderators (2) are hoisted; Regulars is not.
    const int staff = indexOf(keys, QStringLiteral("group:210"));
    const int mods = indexOf(keys, QStringLiteral("group:211"));
    const int online = indexOf(keys, QStringLiteral("group:__online"));
    const int offline = indexOf(keys, QStringLiteral("group:__offline"));
    ASSERT_GE(staff, 0);
    EXPECT_LT(staff, mods);
    EXPECT_LT(mods, online);
    EXPECT_LT(online, offline);
    EXPECT_EQ(indexOf(keys, QStringLiteral("group:212")), -1);
    EXPECT_EQ(indexOf(keys, QStringLiteral("member:1999")), -1) << "a guest is listed";
    // The test user (Staff, online) sits under Staff; a moderator who is offline only in the offline group.
    EXPECT_EQ(indexOf(keys, QStringLiteral("member:100")), staff + 1);
    const int dndMod = indexOf(keys, QStringLiteral("member:1030"));  // a moderator whose status is "dnd"
    EXPECT_GT(dndMod, mods);
    EXPECT_LT(dndMod, online);
    const int gone = indexOf(keys, QStringLiteral("member:1003"));  // status "offline"
    EXPECT_GT(gone, offline);
    EXPECT_EQ(keys.back(), u"footer");
    EXPECT_EQ(find<ui::TextBox>(QStringLiteral("members-title"))->text(), u"Members");
}

// A row says more than online under the name: idle and do not disturb show as a second line; a plain
// online member has none.
TEST_F(MemberPanelTest, RowsShowTheStatusLineUnderTheName) {
    const auto shown = [&](const QString& id) { return shownRow(id); };
    QString dndId;
    for (const auto& m : detail()->members)
        if (m.status == QStringLiteral("dnd") && !m.guest &&
            indexOf(panel->rowKeys(), QStringLiteral("member:") + m.id) >= 0) {
            dndId = m.id;
            break;
        }
    ASSERT_FALSE(dndId.isEmpty());
    const QString dnd = shown(dndId);
    EXPECT_TRUE(dnd.endsWith(QStringLiteral(", Do not disturb"))) << dnd.toStdString();
    EXPECT_TRUE(shown(QStringLiteral("1021")).contains(QStringLiteral(", ")))
        << shown(QStringLiteral("1021")).toStdString();
    EXPECT_FALSE(shown(QStringLiteral("1020")).contains(QStringLiteral(", ")))
        << "a plain online line is left out";
}

// A member's row is named by the nickname given here as soon as it is set, and by the member's name again
// once it is cleared.
TEST_F(MemberPanelTest, ARowFollowsTheLocalNickname) {
    const auto shown = [&](const QString& id) { return shownRow(id); };
    const QString before = shown(QStringLiteral("1021"));
    ASSERT_FALSE(before.isEmpty());
    ASSERT_FALSE(before.contains(QStringLiteral("Cy from work")));
    auto& prefs = container->read(preferences::settingsControllerProvider.notifier());
    prefs.setLocalNickname(QStringLiteral("1021"), QStringLiteral("Cy from work"));
    settle();
    EXPECT_TRUE(shown(QStringLiteral("1021")).startsWith(QStringLiteral("Cy from work")))
        << shown(QStringLiteral("1021")).toStdString();
    prefs.setLocalNickname(QStringLiteral("1021"), {});
    settle();
    EXPECT_EQ(shown(QStringLiteral("1021")), before);
}

TEST_F(MemberPanelTest, PrivateChannelListsOnlyMembersWhoSeeIt) {
    // #staff denies the default role and allows Staff.
    container->read(view::viewControllerProvider.notifier())
        .selectServer(QStringLiteral("200"), QStringLiteral("235"));
    settle();
    const std::vector<QString> keys = panel->rowKeys();
    EXPECT_GE(indexOf(keys, QStringLiteral("member:100")), 0);
    EXPECT_EQ(indexOf(keys, QStringLiteral("member:1010")), -1);
    EXPECT_EQ(indexOf(keys, QStringLiteral("group:__offline")), -1);
}

// Scrolling the list near its end asks for the next page of members, once, after the last one loaded.
TEST_F(MemberPanelTest, ScrollingTowardsTheEndAsksForTheNextPage) {
    const auto pages = [this] {
        std::vector<Json> out;
        for (const auto& r : received(QStringLiteral("server:members")))
            if (r["payload"].contains("after")) out.push_back(r["payload"]);
        return out;
    };
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return !container->read(servers::memberPageProvider).loading;
    }));
    EXPECT_TRUE(pages().empty()) << "nothing more while the top shows";
    QWidget* viewport = panel->list()->viewport();
    const QPoint over = viewport->mapTo(window.get(), viewport->rect().center());
    // The wheel, as a user turns it over the list, until the next page is asked for.
    ASSERT_TRUE(spinUntil([&] {
        QWheelEvent wheel(QPointF(over), QPointF(window->mapToGlobal(over)), QPoint(0, -120), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window->childAt(over), &wheel);
        clock.advance(std::chrono::milliseconds(50));
        settle();
        return !pages().empty();
    }));
    EXPECT_EQ(pages().front()["after"], "50") << "after the 50 members loaded";
    EXPECT_EQ(pages().front()["serverId"], "200");
}

TEST_F(MemberPanelTest, SearchWaitsForTypingToPauseAndClosingRestoresTheList) {
    // The searches sent (further pages, which carry "after", are not searches).
    auto searches = [this] {
        std::vector<Json> out;
        for (const auto& r : received(QStringLiteral("server:members"))) {
            if (!r["payload"].contains("after")) out.push_back(r["payload"]);
        }
        return out;
    };
    const std::size_t before = searches().size();
    panel->openSearch();
    settle();
    auto* field = find<QLineEdit>(QStringLiteral("member-search"));
    ASSERT_TRUE(field && field->isVisible());
    QTest::keyClicks(field, QStringLiteral("ad"));
    clock.advance(std::chrono::milliseconds(100));
    QTest::keyClicks(field, QStringLiteral("a1"));
    clock.advance(std::chrono::milliseconds(249));
    settle();
    EXPECT_EQ(searches().size(), before);
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(spinUntil([&] { return searches().size() == before + 1; }));
    EXPECT_EQ(searches().back()["query"], "ada1");
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return !container->read(servers::memberPageProvider).loading;
    }));
    settle();
    // The server's answer replaces the list: "ada10" matches, "di4" does not.
    EXPECT_GE(indexOf(panel->rowKeys(), QStringLiteral("member:1010")), 0);
    EXPECT_EQ(indexOf(panel->rowKeys(), QStringLiteral("member:1004")), -1);
    QTest::keyClick(field, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(panel->searchOpen());
    ASSERT_TRUE(spinUntil([&] { return searches().size() == before + 2; }));
    EXPECT_FALSE(searches().back().contains("query") && searches().back()["query"] != "");
    // Closing an empty search sends nothing.
    panel->openSearch();
    panel->closeSearch();
    settle();
    spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(searches().size(), before + 2);
}

TEST_F(MemberPanelTest, ARowOpensTheProfileCardAndStaysEngagedUntilItCloses) {
    clickMember(QStringLiteral("1010"));
    auto* card = find(QStringLiteral("profile-card"));
    ASSERT_TRUE(card && card->isVisible());
    EXPECT_EQ(panel->engaged(), QStringLiteral("1010"));
    EXPECT_EQ(find<ui::TextBox>(QStringLiteral("profile-name"))->text(), u"ada10");
    // A moderator: the role chip shows; not the viewer: the action row shows.
    EXPECT_TRUE(find(QStringLiteral("profile-role:211")));
    EXPECT_TRUE(find(QStringLiteral("profile-message")));
    // The card sits left of the panel.
    EXPECT_LE(card->mapTo(window.get(), QPoint(card->width(), 0)).x(), panel->x())
        << card->mapTo(window.get(), QPoint()).x() << " " << card->width() << " "
        << card->parentWidget()->width();
    auto* layer = ui::envOf(window.get()).layers().find(QStringLiteral("profile-card-route"));
    ASSERT_TRUE(layer);
    layer->close();
    settle();
    EXPECT_FALSE(panel->engaged());
}

// The card waits a moment for the person's profile, so it opens with the about text instead of growing
// when it arrives.
TEST_F(MemberPanelTest, TheCardOpensWithTheAboutTextOfAProfileThatArrivesWithinAMoment) {
    gateway->setFeatures({QStringLiteral("profiles")});
    gateway->reply(QStringLiteral("user:profile"),
                   Json{{"userId", "1010"}, {"about", "Keeps the workshop tidy"}, {"links", Json::array()}},
                   {.delay = std::chrono::milliseconds(100)});
    clickMember(QStringLiteral("1010"));
    clock.advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find(QStringLiteral("profile-card")) != nullptr;
    }));
    auto* about = find<ui::TextBox>(QStringLiteral("profile-about"));
    ASSERT_TRUE(about) << "the card showed before the about text";
    EXPECT_EQ(about->text(), QStringLiteral("Keeps the workshop tidy"));
}

// A card taller than the window leaves room for scrolls inside its box instead of being cut off.
TEST_F(MemberPanelTest, ACardTallerThanTheWindowScrollsInsideItsBox) {
    window->resize(1000, 240);
    settle();
    clickMember(QStringLiteral("1010"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find(QStringLiteral("profile-card")) != nullptr;
    }));
    settle();
    auto* scroll = find<QScrollArea>(QStringLiteral("profile-card-scroll"));
    ASSERT_TRUE(scroll);
    const QRect box(scroll->mapTo(window.get(), QPoint()), scroll->size());
    EXPECT_GE(box.top(), 0);
    EXPECT_LE(box.bottom(), window->height()) << "the box stays inside the window";
    EXPECT_GT(find(QStringLiteral("profile-card"))->height(), scroll->height());
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the rest of the card is reached by scrolling";
}

// The phone panel: a header with its close action, the search field always there (its button clears it),
// and taller rows.
TEST_F(MemberPanelTest, ThePhonePanelHasACloseButtonAnAlwaysOpenSearchAndTallerRows) {
    bool closed = false;
    auto* phone = new members::ServerMemberPanel(10, window.get(), members::MemberListLook::phonePanel,
                                                 [&closed] { closed = true; });
    phone->setGeometry(0, 0, 360, 700);
    phone->show();
    phone->raise();
    settle();
    auto* search = phone->findChild<QWidget*>(QStringLiteral("members-search-box"));
    ASSERT_TRUE(search);
    EXPECT_TRUE(search->isVisible()) << "the search is there without asking for it";
    EXPECT_FALSE(phone->findChild<QWidget*>(QStringLiteral("members-search-button"))->isVisible());
    QString firstMember;
    for (const QString& key : phone->rowKeys())
        if (key.startsWith(u"member:")) {
            firstMember = key;
            break;
        }
    ASSERT_FALSE(firstMember.isEmpty());
    EXPECT_GE(phone->list()->itemRect(firstMember).height(), members::MemberPanelMetrics::phoneRowHeight);
    auto* field = phone->findChild<QLineEdit*>(QStringLiteral("member-search"));
    ASSERT_TRUE(field);
    field->setText(QStringLiteral("ada"));
    settle();
    auto* clear = phone->findChild<QWidget*>(QStringLiteral("member-search-clear"));
    ASSERT_TRUE(clear && clear->isVisible());
    QTest::mouseClick(clear, Qt::LeftButton, {}, clear->rect().center());
    settle();
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(search->isVisible()) << "clearing keeps the field";
    auto* close = phone->findChild<QWidget*>(QStringLiteral("members-close"));
    ASSERT_TRUE(close && close->isVisible());
    QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
    settle();
    EXPECT_TRUE(closed);
    delete phone;
    settle();
}

// The members slot on a phone screen is the phone panel, whose close button goes back as its host asks.
TEST_F(MemberPanelTest, TheMembersSlotOnAPhoneClosesThroughItsHost) {
    members::registerMemberScreens();
    auto* phoneRoot = new QWidget(window.get());
    platform::setShellModeScope(phoneRoot, platform::ShellMode::mobile);
    phoneRoot->setGeometry(0, 0, 360, 700);
    bool back = false;
    shell_slots::ShellSlotArgs args;
    args.serverId = QStringLiteral("200");
    args.onBack = [&back] { back = true; };
    QWidget* slot =
        shell_slots::makeShellSlot(shell_slots::ShellSlot::membersPanel, *container, args, phoneRoot);
    ASSERT_TRUE(slot);
    slot->setGeometry(phoneRoot->rect());
    phoneRoot->show();
    phoneRoot->raise();
    settle();
    QWidget* close = slot->findChild<QWidget*>(QStringLiteral("members-close"));
    ASSERT_TRUE(close && close->isVisible()) << "the phone look";
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      close->mapTo(window.get(), close->rect().center()));
    settle();
    EXPECT_TRUE(back);
    delete phoneRoot;
    settle();
}

// A member in voice on the phone panel: the voice channel as the second line behind a speaker, a speaker
// badge on the avatar, and the marks of the seat (here muted, live and with the camera on) at the row's end.
TEST_F(MemberPanelTest, ThePhonePanelShowsWhereAMemberTalksAndTheirSeatsMarks) {
    auto* phone =
        new members::ServerMemberPanel(10, window.get(), members::MemberListLook::phonePanel, [] {});
    phone->setGeometry(0, 0, 360, 700);
    phone->show();
    phone->raise();
    settle();
    gateway->push(QStringLiteral("voice:joined"), Json{{"serverId", "200"},
                                                       {"channelId", "236"},
                                                       {"participant",
                                                        {{"userId", "1021"},
                                                         {"username", "ada21"},
                                                         {"displayName", "Ada 21"},
                                                         {"muted", true},
                                                         {"deafened", false},
                                                         {"streaming", true},
                                                         {"videoOn", true}}}});
    const QString key = QStringLiteral("member:1021");
    ASSERT_TRUE(spinUntil([&] {
        settle();
        phone->list()->ensureVisible(key);
        settle();
        ui::ListItem* item = phone->list()->visibleItem(key);
        return item && item->accessibleName().contains(QStringLiteral("Hangout"));
    }));
    const ui::Tokens& t = ui::tokensOf(phone);
    const auto near = [](QRgb a, const QColor& b) {
        return std::abs(qRed(a) - b.red()) + std::abs(qGreen(a) - b.green()) + std::abs(qBlue(a) - b.blue()) <
               40;
    };
    const auto count = [&](const QImage& image, const QRect& area, const QColor& colour) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) n += near(image.pixel(x, y), colour) ? 1 : 0;
        return n;
    };
    const auto rowImage = [&](const QString& rowKey) {
        phone->list()->ensureVisible(rowKey);
        settle();
        const QRect r = phone->list()->itemRect(rowKey);
        return phone->list()->viewport()->grab(r).toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QImage inVoice = rowImage(key);
    if (qEnvironmentVariableIsSet("TALEMO_REVIEW_DIR"))
        inVoice.save(qEnvironmentVariable("TALEMO_REVIEW_DIR") +
                     QStringLiteral("/phone-member-in-voice.png"));
    const QRect marks(inVoice.width() - 90, 0, 80, inVoice.height());
    const QRect avatarCorner(20, inVoice.height() / 2, 40, inVoice.height() / 2);
    EXPECT_GT(count(inVoice, marks, t.danger), 30) << "the live chip and the crossed microphone";
    EXPECT_GT(count(inVoice, avatarCorner, t.online), 10) << "the speaker badge";
    // Someone not in voice has neither.
    const QImage quiet = rowImage(QStringLiteral("member:1020"));
    EXPECT_LT(count(quiet, marks, t.danger), 5);
    delete phone;
    settle();
}

// A speaking member's ring on the phone panel fades in when they start and out when they stop.
TEST_F(MemberPanelTest, ThePhoneSpeakingRingFadesInAndOut) {
    ui::setReducedMotion(false);
    auto* phone =
        new members::ServerMemberPanel(10, window.get(), members::MemberListLook::phonePanel, [] {});
    phone->setGeometry(0, 0, 360, 700);
    phone->show();
    phone->raise();
    settle();
    gateway->push(QStringLiteral("voice:joined"), Json{{"serverId", "200"},
                                                       {"channelId", "236"},
                                                       {"participant",
                                                        {{"userId", "1021"},
                                                         {"username", "ada21"},
                                                         {"displayName", "Ada 21"},
                                                         {"muted", false},
                                                         {"deafened", false},
                                                         {"streaming", false},
                                                         {"videoOn", false}}}});
    const QString key = QStringLiteral("member:1021");
    ASSERT_TRUE(spinUntil([&] {
        settle();
        phone->list()->ensureVisible(key);
        settle();
        ui::ListItem* item = phone->list()->visibleItem(key);
        return item && item->accessibleName().contains(QStringLiteral("Hangout"));
    }));
    const QColor accent = ui::tokensOf(phone).accent;
    // Pixels of the whole accent colour in the avatar's upper half, where the ring runs round it.
    const auto ringPixels = [&] {
        settle();
        const QRect r = phone->list()->itemRect(key);
        const QImage row = phone->list()->viewport()->grab(r).toImage().convertToFormat(QImage::Format_RGB32);
        int n = 0;
        for (int y = 0; y < row.height() / 2; ++y)
            for (int x = 0; x < 70; ++x) {
                const QRgb c = row.pixel(x, y);
                n += std::abs(qRed(c) - accent.red()) + std::abs(qGreen(c) - accent.green()) +
                                 std::abs(qBlue(c) - accent.blue()) <
                             40
                         ? 1
                         : 0;
            }
        return n;
    };
    const int quiet = ringPixels();
    const auto speaking = [&](bool on) {
        // What the voice session records when the server says the member speaks.
        container->read(voice::voiceEngineProvider.notifier())
            .presence()
            .setSpeaking(QStringLiteral("1021"), on);
        ASSERT_TRUE(spinUntil([&] {
            settle();
            return container->read(voice::voiceControllerProvider).isSpeaking(QStringLiteral("1021")) == on;
        }));
    };
    speaking(true);
    EXPECT_LE(ringPixels(), quiet + 3) << "the ring starts faint";
    clock.advance(std::chrono::milliseconds(160));
    const int whole = ringPixels();
    EXPECT_GT(whole, quiet + 30) << "and is whole after the fade";
    speaking(false);
    EXPECT_GT(ringPixels(), quiet + 30) << "it does not vanish at once";
    clock.advance(std::chrono::milliseconds(160));
    EXPECT_LE(ringPixels(), quiet + 3) << "it is gone after the fade";
    delete phone;
    settle();
}

// The open card follows its person, not the server: another member going offline leaves it as it is, the
// person's own presence shows on it.
TEST_F(MemberPanelTest, TheOpenCardFollowsItsPersonOnly) {
    clickMember(QStringLiteral("1010"));
    const QPointer<QWidget> name = find(QStringLiteral("profile-name"));
    ASSERT_TRUE(name);
    gateway->push(QStringLiteral("presence:update"), Json{{"userId", "1020"}, {"status", "offline"}});
    settle();
    ASSERT_EQ(permissions::memberById(detail().get(), QStringLiteral("1020"))->status,
              QStringLiteral("offline"));
    EXPECT_TRUE(name && name == find(QStringLiteral("profile-name")));
    gateway->push(QStringLiteral("presence:update"), Json{{"userId", "1010"}, {"status", "idle"}});
    settle();
    EXPECT_FALSE(name && name == find(QStringLiteral("profile-name")));
    QWidget* line = find(QStringLiteral("profile-status-line"));
    ASSERT_TRUE(line);
    QStringList texts;
    for (auto* w : line->findChildren<QWidget*>())
        if (auto* text = dynamic_cast<ui::TextBox*>(w)) texts << text->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Idle"))) << texts.join(u'|').toStdString();
}

TEST_F(MemberPanelTest, OwnCardShowsNoActions) {
    clickMember(kMembersMe);
    ASSERT_TRUE(find(QStringLiteral("profile-card")));
    EXPECT_FALSE(find(QStringLiteral("profile-message")));
    EXPECT_TRUE(find(QStringLiteral("profile-role:210")));
}

TEST_F(MemberPanelTest, MemberMenuFollowsTheViewersRights) {
    // Staff holds manage_roles (position 3) but neither kick nor ban.
    clickMember(QStringLiteral("1021"), Qt::RightButton);
    QStringList keys = menuKeys();
    EXPECT_TRUE(keys.contains(u"member-menu:profile"));
    EXPECT_TRUE(keys.contains(u"member-menu:roles")) << keys.join(u' ').toStdString();
    EXPECT_TRUE(keys.contains(u"member-menu:message"));
    EXPECT_FALSE(keys.contains(u"member-menu:kick"));
    EXPECT_FALSE(keys.contains(u"member-menu:ban"));
    EXPECT_FALSE(keys.contains(u"member-menu:nickname"));
    ui::closeCurrentMenu();
    settle();
    // Nobody outranks the owner (1001): no roles for them.
    clickMember(QStringLiteral("1001"), Qt::RightButton);
    EXPECT_FALSE(menuKeys().contains(u"member-menu:roles"));
    ui::closeCurrentMenu();
    settle();
    // The viewer's own menu: no message, friend or moderation of oneself.
    clickMember(kMembersMe, Qt::RightButton);
    keys = menuKeys();
    EXPECT_TRUE(keys.contains(u"member-menu:profile"));
    EXPECT_FALSE(keys.contains(u"member-menu:message"));
    EXPECT_FALSE(keys.contains(u"member-friend-action"));
    EXPECT_FALSE(keys.contains(u"member-menu:roles"));
}

TEST_F(MemberPanelTest, AFriendRequestFromTheMenuSaysItWentOut) {
    gateway->reply(QStringLiteral("friend:request"), Json{{"id", "req-1"}});
    clickMember(QStringLiteral("1021"), Qt::RightButton);
    auto* row = find<ui::MenuRow>(QStringLiteral("member-friend-action"));
    ASSERT_TRUE(row);
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return toasts.contains(QStringLiteral("Friend request sent to bo21"));
    })) << toasts.join(u'|').toStdString();
    ASSERT_EQ(received(QStringLiteral("friend:request")).size(), 1u);
    // Told as a poke's outcome is: a success, 2 s in the phone shell.
    const auto shown = container->read(ui::statusToastsProvider).toast;
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->kind, ui::StatusToastKind::success);
    EXPECT_EQ(shown->phoneDuration, std::chrono::milliseconds(2000));
}

TEST_F(MemberPanelTest, ProfileFromTheMenuOpensTheCard) {
    clickMember(QStringLiteral("1021"), Qt::RightButton);
    tapMenu(QStringLiteral("member-menu:profile"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find(QStringLiteral("profile-card")) != nullptr;
    }));
    EXPECT_EQ(find<ui::TextBox>(QStringLiteral("profile-name"))->text(), u"bo21");
}

// The owner's menu on a small server of the test user: kick and ban reach the backend. The members' one
// end-to-end suite on the development backend (the others run in process).
class OwnerPanelTest : public MemberPanelBackendTest {
protected:
    QString serverToOpen() const override { return QStringLiteral("300"); }
};

TEST_F(OwnerPanelTest, OwnerKicksAndBansAfterAskingAndTheRowsGo) {
    clickMember(QStringLiteral("300-m1"), Qt::RightButton);
    QStringList keys = menuKeys();
    EXPECT_TRUE(keys.contains(u"member-menu:kick"));
    EXPECT_TRUE(keys.contains(u"member-menu:ban"));
    EXPECT_TRUE(keys.contains(u"member-menu:nickname"));
    tapMenu(QStringLiteral("member-menu:kick"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find(QStringLiteral("member-confirm")) != nullptr;
    }));
    EXPECT_TRUE(received(QStringLiteral("server:member:kick")).empty()) << "kicked without asking";
    find<ui::ChromeButton>(QStringLiteral("member-confirm"))->activate();
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return indexOf(panel->rowKeys(), QStringLiteral("member:300-m1")) < 0;
    }));

    clickMember(QStringLiteral("300-m2"), Qt::RightButton);
    tapMenu(QStringLiteral("member-menu:ban"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find(QStringLiteral("member-prompt-field")) != nullptr;
    }));
    auto* field = find<ui::InputGroup>(QStringLiteral("member-prompt-field"));
    field->setText(QStringLiteral("  spam  "));
    find<ui::ChromeButton>(QStringLiteral("member-prompt-submit"))->activate();
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return indexOf(panel->rowKeys(), QStringLiteral("member:300-m2")) < 0;
    }));
    const auto bans = runTask(memberController().loadBans(QStringLiteral("300")));
    ASSERT_EQ(bans.size(), 1u);
    EXPECT_EQ(bans[0].user.id, u"300-m2");
    EXPECT_EQ(bans[0].reason, QStringLiteral("spam"));
}

TEST_F(OwnerPanelTest, TheVoiceMuteRowFollowsTheMemberAndASecondTapUnmutes) {
    clickMember(QStringLiteral("300-m1"), Qt::RightButton);
    const QString row = QStringLiteral("member-menu:voice-mute");
    const auto labelOf = [&] {
        auto* shown = find<ui::MenuRow>(row);
        return shown ? shown->item().label : QString();
    };
    ASSERT_EQ(labelOf(), QStringLiteral("Mute in voice"));
    const auto press = [&] {
        auto* shown = find<ui::MenuRow>(row);
        ASSERT_TRUE(shown);
        QTest::mouseClick(shown, Qt::LeftButton, {}, shown->rect().center());
        settle();
    };
    press();
    // The menu stays open; the row now offers the way back.
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return labelOf() == QStringLiteral("Unmute in voice");
    }));
    ASSERT_TRUE(spinUntil([&] { return received(QStringLiteral("member:voice-mute:set")).size() == 1; }));
    press();
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return received(QStringLiteral("member:voice-mute:set")).size() == 2;
    }));
    const auto sent = received(QStringLiteral("member:voice-mute:set"));
    EXPECT_EQ(sent[0]["payload"]["muted"], true);
    EXPECT_EQ(sent[1]["payload"]["muted"], false) << "a second tap unmutes";
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return labelOf() == QStringLiteral("Mute in voice");
    }));
}

// An action run in the menu keeps it open while it runs, with every row waiting; a refusal shows under the
// list and the rows can be used again.
TEST_F(OwnerPanelTest, AnActionRunInTheMenuWaitsThereAndARefusalShowsUnderTheList) {
    server.control(QStringLiteral("/script"), {{"event", "member:voice-mute:set"},
                                               {"reply", {{"ok", false}, {"error", "Missing permission"}}},
                                               {"hold", "mute"},
                                               {"times", 1}});
    clickMember(QStringLiteral("300-m1"), Qt::RightButton);
    auto* mute = find<ui::MenuRow>(QStringLiteral("member-menu:voice-mute"));
    const QPointer<ui::MenuRow> kick = find<ui::MenuRow>(QStringLiteral("member-menu:kick"));
    ASSERT_TRUE(mute && kick);
    QTest::mouseClick(mute, Qt::LeftButton, {}, mute->rect().center());
    // The server keeps its answer until the rows were seen waiting.
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return kick && !kick->item().enabled;
    })) << "the rows wait while the action runs";
    ASSERT_TRUE(spinUntil([&] { return received(QStringLiteral("member:voice-mute:set")).size() == 1; }));
    settle();
    EXPECT_TRUE(kick && !kick->item().enabled) << "the rows keep waiting until the answer";
    EXPECT_FALSE(find(QStringLiteral("member-menu-error")) &&
                 find(QStringLiteral("member-menu-error"))->isVisible());
    EXPECT_EQ(server.control(QStringLiteral("/release"), {{"hold", "mute"}})["released"], 1);
    ASSERT_TRUE(spinUntil([&] {
        settle();
        auto* error = find<ui::TextBox>(QStringLiteral("member-menu-error"));
        return error && error->isVisible();
    }));
    EXPECT_EQ(find<ui::TextBox>(QStringLiteral("member-menu-error"))->text(),
              QStringLiteral("Missing permission"));
    settle();
    EXPECT_FALSE(find(QStringLiteral("member-menu-error"))->visibleRegion().isEmpty())
        << "the line is in view";
    ASSERT_TRUE(kick) << "the menu stayed open";
    EXPECT_TRUE(kick->item().enabled);
    EXPECT_TRUE(toasts.isEmpty()) << toasts.join(u'|').toStdString();
}

TEST_F(OwnerPanelTest, ARefusedKickShowsTheServersText) {
    server.control(QStringLiteral("/script"), {{"event", "server:member:kick"},
                                               {"reply", {{"ok", false}, {"error", "Missing permission"}}},
                                               {"delayMs", 0},
                                               {"times", 1}});
    clickMember(QStringLiteral("300-m1"), Qt::RightButton);
    tapMenu(QStringLiteral("member-menu:kick"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find(QStringLiteral("member-confirm")) != nullptr;
    }));
    // The question alone is the dialog's text: no title above an empty body.
    auto* dialog = find(QStringLiteral("member-confirm-dialog"));
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->findChild<QWidget*>(QStringLiteral("modal-title")));
    auto* message = dynamic_cast<ui::TextBox*>(dialog->findChild<QWidget*>(QStringLiteral("modal-body")));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text(), translator.t("member.kickConfirm", {{"name", "bo1"}}));
    find<ui::ChromeButton>(QStringLiteral("member-confirm"))->activate();
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return toasts.contains(QStringLiteral("Missing permission"));
    })) << toasts.join(u'|').toStdString()
        << received(QStringLiteral("server:member:kick")).dump()
        << indexOf(panel->rowKeys(), QStringLiteral("member:300-m1"));
    EXPECT_GE(indexOf(panel->rowKeys(), QStringLiteral("member:300-m1")), 0);
}

}  // namespace
}  // namespace talemo::test
