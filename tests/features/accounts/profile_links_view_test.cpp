// The profile links on screen: the links widget in its three looks, the confirmation before an outside
// link opens, and the host's hand-over of links from later starts.
#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "../../shared/widgets/kit_fixture.h"
#include "core/config/legal_links.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/platform/native_channels.h"
#include "core/state/async_provider.h"
#include "core/state/spawn.h"
#include "features/accounts/profile/launch_links.h"
#include "features/accounts/profile/pending_profile.h"
#include "features/accounts/profile/profile_links.h"
#include "features/accounts/screens/profile_actions.h"
#include "features/accounts/screens/profile_links_view.h"
#include "review_support.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::test {
namespace {

using accounts::ProfileLinks;
using accounts::ProfileLinksLook;
using contracts::ProfileLinkPayload;
using contracts::ProfileLinkService;
using contracts::UserProfilePayload;

ProfileLinkPayload link(ProfileLinkService service, const char* handle) {
    ProfileLinkPayload l;
    l.service = service;
    l.handle = QString::fromUtf8(handle);
    return l;
}

UserProfilePayload profileWith(std::vector<ProfileLinkPayload> links) {
    UserProfilePayload p;
    p.userId = QStringLiteral("7");
    p.links = json::List<ProfileLinkPayload>(std::move(links));
    return p;
}

// The window's graph serves user 7's profile from `served` (a failure when `fail` is set), counts the
// fetches and records what the external opener was asked to open.
class ProfileLinksViewTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        graph = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            i18n::translatorProvider.overrideWithValue(
                i18n::Translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en")),
            accounts::userProfileProvider(QStringLiteral("7"))
                .overrideWith([this](state::Ref) -> QCoro::Task<std::optional<UserProfilePayload>> {
                    ++fetches;
                    if (fail) throw std::runtime_error("profile: unreachable");
                    const std::optional<UserProfilePayload> value = served;
                    co_return value;
                }),
            config::externalLinkOpenerProvider.overrideWithValue(
                config::LegalLinkOpener([this](const QString& url) { opened << url; })),
        });
        ui::envOf(window.get()).setContainer(graph.get());
    }
    void TearDown() override {
        KitTest::TearDown();
        graph.reset();
    }

    ProfileLinks* make(ProfileLinksLook look, ProfileLinks::Section section = {}) {
        auto* links = new ProfileLinks(QStringLiteral("7"), std::move(section), look, window.get());
        links->setGeometry(20, 20, 600, 200);
        links->show();
        settle();
        return links;
    }

    std::optional<UserProfilePayload> served;
    bool fail = false;
    int fetches = 0;
    QStringList opened;
    std::unique_ptr<state::ProviderContainer> graph;
};

TEST_F(ProfileLinksViewTest, IconsShowOneMarkPerLinkInTheProfilesOrderInsideTheCallersSection) {
    served = profileWith(
        {link(ProfileLinkService::youtube, "Name"), link(ProfileLinkService::site, "https://example.org/")});
    QStringList sections;
    auto* links = make(ProfileLinksLook::icons, [&sections](const QString& label, QWidget* group, int count) {
        sections << label + QStringLiteral(":") + QString::number(count);
        return group;
    });
    EXPECT_EQ(sections, QStringList{QStringLiteral("Links:2")});
    auto* group = links->findChild<QWidget*>(QStringLiteral("profile-links"));
    ASSERT_TRUE(group);
    QStringList marks;
    for (auto* mark : group->findChildren<ui::ChromeButton*>()) marks << mark->objectName();
    EXPECT_EQ(marks, QStringList({"profile-link:youtube", "profile-link:site"}));
    auto* youtube = group->findChild<ui::ChromeButton*>(QStringLiteral("profile-link:youtube"));
    EXPECT_EQ(youtube->size(), QSize(32, 32));
    EXPECT_EQ(youtube->tooltipText(), QStringLiteral("YouTube \u00b7 @Name"));
    EXPECT_EQ(group->findChild<ui::ChromeButton*>(QStringLiteral("profile-link:site"))->tooltipText(),
              QStringLiteral("Website \u00b7 example.org"));
}

TEST_F(ProfileLinksViewTest, NothingIsShownAndNoSectionIsMadeWithoutLinks) {
    struct Case {
        const char* name;
        std::optional<UserProfilePayload> served;
        bool fail;
    };
    UserProfilePayload noList;
    noList.userId = QStringLiteral("7");
    const Case cases[] = {
        {"no profile (the server has no profiles)", std::nullopt, false},
        {"a profile without a list", noList, false},
        {"an empty list", profileWith({}), false},
        {"a failed fetch", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        served = c.served;
        fail = c.fail;
        accounts::refreshProfile(*graph, QStringLiteral("7"));
        int sections = 0;
        auto* links = make(ProfileLinksLook::rows, [&sections](const QString&, QWidget* group, int) {
            ++sections;
            return group;
        });
        EXPECT_EQ(sections, 0);
        EXPECT_FALSE(links->findChild<QWidget*>(QStringLiteral("profile-links")));
        EXPECT_EQ(links->sizeHint(), QSize(0, 0));
        delete links;
    }
}

TEST_F(ProfileLinksViewTest, DuringARefetchThePreviousLinksStayUntilTheNewOnesArrive) {
    served = profileWith({link(ProfileLinkService::github, "octo")});
    auto* links = make(ProfileLinksLook::rows);
    ASSERT_EQ(links->shown().size(), 1u);
    served = profileWith({link(ProfileLinkService::github, "octo"), link(ProfileLinkService::vk, "durov")});
    accounts::refreshProfile(*graph, QStringLiteral("7"));
    EXPECT_EQ(links->shown().size(), 1u);  // nothing settled yet: still the old links
    settle();
    EXPECT_EQ(links->shown().size(), 2u);
    EXPECT_TRUE(links->findChild<QWidget*>(QStringLiteral("profile-link:vk")));
}

TEST_F(ProfileLinksViewTest, RowsAreFortyHighWithInsetAndTouchRowsFortyEightWithout) {
    served = profileWith({link(ProfileLinkService::telegram, "talemo_app")});
    for (const auto& [look, height, inset] :
         {std::tuple{ProfileLinksLook::rows, 40, 16}, std::tuple{ProfileLinksLook::touchRows, 48, 0}}) {
        auto* links = make(look);
        auto* row = links->findChild<ui::ChromeButton*>(QStringLiteral("profile-link:telegram"));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->height(), height);
        EXPECT_EQ(row->contentLayout()->contentsMargins().left(), inset);
        EXPECT_EQ(links->findChild<ui::TextBox*>(QStringLiteral("profile-link-name"))->text(),
                  QStringLiteral("talemo_app"));
        delete links;
    }
}

TEST_F(ProfileLinksViewTest, ALinkOpensOnlyAfterTheUserChoseToOpenIt) {
    served = profileWith({link(ProfileLinkService::github, "octo")});
    auto* links = make(ProfileLinksLook::icons);
    auto* mark = links->findChild<ui::ChromeButton*>(QStringLiteral("profile-link:github"));
    ASSERT_TRUE(mark);

    mark->activate();
    settle();
    auto* cancel = window->findChild<ui::AppButton*>(QStringLiteral("external-link-cancel"));
    ASSERT_TRUE(cancel);
    cancel->activate();
    settle();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_FALSE(window->findChild<ui::AppButton*>(QStringLiteral("external-link-cancel")));

    mark->activate();
    settle();
    auto* open = window->findChild<ui::AppButton*>(QStringLiteral("external-link-open"));
    ASSERT_TRUE(open);
    open->activate();
    settle();
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://github.com/octo")});
}

TEST_F(ProfileLinksViewTest, ADismissedConfirmationCountsAsNo) {
    std::optional<bool> chosen;
    auto ask = [](QWidget* from, std::optional<bool>* out) -> QCoro::Task<> {
        auto confirm =
            accounts::confirmExternalLink(from, i18n::Translator(), QStringLiteral("https://x.example"));
        *out = co_await std::move(confirm);
    };
    state::spawn(ask(window.get(), &chosen), QStringLiteral("test confirm"));
    settle();
    ASSERT_TRUE(window->findChild<ui::AppButton*>(QStringLiteral("external-link-open")));
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(chosen, std::optional<bool>(false));
}

TEST_F(ProfileLinksViewTest, APrefetchWaitsAtMostItsLimitAndSwallowsFailures) {
    fail = true;
    bool done = false;
    auto run = [](QWidget* from, bool* out) -> QCoro::Task<> {
        auto fetch = accounts::prefetchProfile(from, QStringLiteral("7"), std::chrono::milliseconds(30));
        co_await std::move(fetch);
        *out = true;
    };
    state::spawn(run(window.get(), &done), QStringLiteral("test prefetch"));
    QTRY_VERIFY_WITH_TIMEOUT(done, 2000);
    EXPECT_GE(fetches, 1);
}

TEST_F(ProfileLinksViewTest, AUserOpensInTheFullProfileAndAMissingOrDeletedOneGivesTheNotFoundToast) {
    contracts::UserPayload deleted;
    deleted.id = QStringLiteral("8");
    deleted.username = QStringLiteral("gone");
    deleted.displayName = QStringLiteral("Gone");
    deleted.deleted = true;
    contracts::UserPayload alive = deleted;
    alive.id = QStringLiteral("9");
    alive.deleted = false;
    QStringList shown;
    std::vector<state::Override> overrides;
    overrides.push_back(i18n::translatorProvider.overrideWithValue(
        i18n::Translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en")));
    for (const auto& [id, user] : {std::pair{"7", std::optional<contracts::UserPayload>()},
                                   std::pair{"8", std::optional<contracts::UserPayload>(deleted)},
                                   std::pair{"9", std::optional<contracts::UserPayload>(alive)}}) {
        overrides.push_back(
            accounts::contactUserProvider(QString::fromLatin1(id))
                .overrideWithValue(state::AsyncValue<std::optional<contracts::UserPayload>>::data(user)));
    }
    overrides.push_back(accounts::fullProfileShowerProvider.overrideWithValue(
        [&shown](QWidget*, contracts::ServerMemberPayload member) -> QCoro::Task<> {
            shown << member.id + QStringLiteral(":") + member.displayName;
            co_return;
        }));
    state::ProviderContainer users(std::move(overrides));
    ui::envOf(window.get()).setContainer(&users);
    for (const char* id : {"7", "8", "9"}) {
        test::runTask(accounts::openProfileOf(window.get(), QString::fromLatin1(id)));
        const auto toast = users.read(ui::statusToastsProvider).toast;
        SCOPED_TRACE(id);
        if (QString::fromLatin1(id) == QLatin1String("9")) continue;
        ASSERT_TRUE(toast);
        EXPECT_EQ(toast->message, QStringLiteral("This profile could not be found."));
        EXPECT_EQ(toast->kind, ui::StatusToastKind::error);
        users.read(ui::statusToastsProvider.notifier()).dismiss(toast->id);
    }
    EXPECT_EQ(shown, QStringList{QStringLiteral("9:Gone")});
    ui::envOf(window.get()).setContainer(graph.get());
}

// The host hands over the command lines of later starts; the link in each reaches the link listeners.
TEST(LaunchLinkHandOver, TheLinkOfEachHandedOverCommandLineIsDelivered) {
    auto& channels = platform::NativeChannels::instance();
    auto registration = channels.registerStreamHandler(
        QStringLiteral("talemo/deep_links"),
        platform::StreamHandler{[](const QVariant&, platform::EventSink sink) {
                                    sink.success(QVariant(QStringList{"--minimized", "talemo://u/42"}));
                                    sink.success(QVariant(QStringList{"--minimized"}));  // no link: nothing
                                    sink.success(QVariant(QStringList{"https://talemo.example/u/9"}));
                                },
                                [](const QVariant&) {}});
    auto& source = accounts::LaunchLinkSource::instance();
    QStringList got;
    const auto id = source.listen([&got](const QString& l) {
        got << l;
        return true;
    });
    source.listenToHost();
    QTRY_COMPARE_WITH_TIMEOUT(got.size(), 2, 2000);
    source.unlisten(id);
    EXPECT_EQ(got, QStringList({"talemo://u/42", "https://talemo.example/u/9"}));
}

// Review picture of the links widget in its three looks (written only when TALEMO_REVIEW_DIR is set).
class ProfileLinksReview : public ProfileLinksViewTest {
protected:
    void SetUp() override {
        TALEMO_REVIEW_SETUP(dir);
        ProfileLinksViewTest::SetUp();
    }
    QString dir;
};

TEST_F(ProfileLinksReview, ProfileLinks) {
    served = profileWith(
        {link(ProfileLinkService::steam, "76561197960287930"), link(ProfileLinkService::twitch, "talemo"),
         link(ProfileLinkService::youtube, "Name"), link(ProfileLinkService::telegram, "talemo_app"),
         link(ProfileLinkService::github, "octo"), link(ProfileLinkService::vk, "durov"),
         link(ProfileLinkService::site, "https://example.org/")});
    window->resize(760, 720);
    auto* ground = new test::ReviewGround;
    ground->setParent(window.get());
    ground->setGeometry(window->rect());
    ground->show();
    const auto titled = [](const QString& label, QWidget* group, int count) {
        auto* box = new QWidget;
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new ui::TextBox(label + QStringLiteral(" (") + QString::number(count) + ")",
                                          ui::TextStyle::of(12, 600).ink(ui::Ink::n400)));
        column->addWidget(group);
        return box;
    };
    int top = 20;
    for (const auto& [look, width] :
         {std::pair{ProfileLinksLook::icons, 200}, std::pair{ProfileLinksLook::rows, 360},
          std::pair{ProfileLinksLook::touchRows, 360}}) {
        auto* links = new ProfileLinks(QStringLiteral("7"), titled, look, window.get());
        links->show();
        settle();
        const int height =
            links->heightForWidth(width) > 0 ? links->heightForWidth(width) : links->sizeHint().height();
        links->setGeometry(look == ProfileLinksLook::icons ? 20 : (look == ProfileLinksLook::rows ? 20 : 390),
                           look == ProfileLinksLook::icons ? top : 120, width, height);
        if (look == ProfileLinksLook::icons) top += height;
    }
    settle();
    QTest::qWait(50);
    settle();
    ASSERT_TRUE(writeReviewPicture(window->grab(), dir, QStringLiteral("profile-links")));
}

}  // namespace
}  // namespace talemo::test
