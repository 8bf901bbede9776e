// The account and appearance sections in a shown window: the password failure table, the e-mail change
// refusals on their fields, the custom scheme editor's colour dialog (cancel restores exactly, done commits,
// and a write of another setter while the dialog is open never stores the preview), and the account
// deletion's phone sheet.
#include <gtest/gtest.h>

#include <algorithm>

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "../../core/net/rest_fixture.h"
#include "../../shared/widgets/kit_fixture.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/json/codec.h"
#include "core/media/fetch/cached_media_image.h"
#include "core/media/fetch/media_cache_provider.h"
#include "core/net/net_providers.h"
#include "core/platform/preferences.h"
#include "core/platform/window_state.h"
#include "core/state/clock_provider.h"
#include "fake_gateway.h"
#include "fake_rest.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/accounts/auth/auth_sessions.h"
#include "features/notifications/poke_controller.h"
#include "features/preferences/settings_controller.h"
#include "features/settings/kit/scheme_color_dialog.h"
#include "features/settings/kit/settings_kit.h"
#include "features/settings/sections/account_section.h"
#include "features/settings/sections/appearance_section.h"
#include "features/settings/sections/scheme_screen.h"
#include "features/settings/sections/section_column.h"
#include "memory_media_cache.h"
#include "memory_prefs_store.h"
#include "no_tokens.h"
#include "press_where_drawn.h"
#include "review_support.h"
#include "run_task.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/phone_sheet.h"

using namespace talemo;
using namespace talemo::settings;

#if defined(__SANITIZE_ADDRESS__)
#define TALEMO_SECTIONS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALEMO_SECTIONS_ASAN 1
#endif
#endif
#ifdef TALEMO_SECTIONS_ASAN
// The sections' runs fill freed memory: a screen that is read after it was deleted (inside Qt, which the
// sanitizer does not watch, e.g. an owner made of a gone editor) crashes at once instead of now and then.
extern "C" const char* __asan_default_options() {
    return "max_free_fill_size=1048576:free_fill_byte=190";
}
#endif

namespace {

class English : public i18n::LocaleController {
public:
    QString build() override { return QStringLiteral("en"); }
};

// A disk cache that holds 3 MiB and whose clear fails half-way (a file the disk refused to delete).
class FailingCache : public test::MemoryMediaCache {
public:
    std::int64_t bytes = 3 * 1048576;
    int statsAsked = 0;
    QCoro::Task<> clear() override {
        bytes = 1048576;
        throw std::runtime_error("disk refused");
        co_return;
    }
    QCoro::Task<media::MediaCacheStats> stats() override {
        ++statsAsked;
        co_return media::MediaCacheStats{bytes};
    }
};

class AccountSectionsTest : public test::KitTest {
protected:
    void SetUp() override {
        test::KitTest::SetUp();
        gateway->setConnected(true);
        preferences::SettingsState boot;
        boot.hydrated = true;
        boot.schemeId = QStringLiteral("custom");
        std::vector<state::Override> overrides{
            preferences::settingsBootProvider.overrideWithValue(
                std::optional<preferences::SettingsState>(boot)),
            preferences::settingsPreferencesProvider.overrideWithValue(&prefs),
            i18n::i18nDataProvider.overrideWithValue(
                std::make_shared<const i18n::I18nData>(i18n::I18nData::load())),
            i18n::localeControllerProvider.overrideWith([] { return std::make_shared<English>(); }),
            net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(gateway)),
            net::restPortProvider.overrideWithValue(std::static_pointer_cast<net::RestPort>(rest)),
            net::restClientProvider.overrideWithValue(
                std::shared_ptr<net::TokenSource>(std::make_shared<test::NoTokens>())),
            media::mediaCacheProvider.overrideWithValue(std::shared_ptr<media::MediaCache>(cache)),
            state::clockProvider.overrideWithValue(&clock),
        };
        for (state::Override& o : extraOverrides()) overrides.push_back(std::move(o));
        graph = std::make_unique<state::ProviderContainer>(std::move(overrides));
        accounts::AuthState signedIn;
        signedIn.user = accounts::AuthUser::fromJson(Json{{"id", "me"},
                                                          {"username", "anna"},
                                                          {"displayName", "anna"},
                                                          {"discriminator", "1111"},
                                                          {"email", "anna@demo.talemo.test"}});
        signedIn.resolved = true;
        graph->read(accounts::authControllerProvider.notifier()).setState(signedIn);
        ui::envOf(window.get()).setContainer(graph.get());
    }
    // What a suite puts in front of the graph's own overrides.
    virtual std::vector<state::Override> extraOverrides() { return {}; }
    void TearDown() override {
        for (ui::Layer* l : layers().layers()) l->close();
        delete section;
        section = nullptr;
        settle();
        ui::envOf(window.get()).setContainer(&container);
        graph->dispose();
        test::KitTest::TearDown();
    }
    template <class S>
    S* show() {
        auto* s = new S(window.get());
        s->setGeometry(0, 0, 760, 690);
        s->show();
        section = s;
        settle();
        return s;
    }
    void tap(const QString& key) {
        QWidget* w = find(key);
        ASSERT_TRUE(w) << key.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    void type(const QString& key, const QString& text) {
        auto* group = find<ui::InputGroup>(key);
        ASSERT_TRUE(group) << key.toStdString();
        auto* edit = qobject_cast<QLineEdit*>(group->field());
        ASSERT_TRUE(edit);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        settle();
    }
    // The texts shown inside a widget.
    QStringList textsIn(const QString& key) {
        QStringList out;
        if (QWidget* w = find(key))
            for (QWidget* child : w->findChildren<QWidget*>())
                if (auto* t = dynamic_cast<ui::TextBox*>(child); t && t->isVisibleTo(window.get()))
                    out << t->text();
        return out;
    }
    // The shown widget of that key (a kit button holds a desktop and a phone look under one key).
    QWidget* shown(const QString& key) {
        for (QWidget* w : window->findChildren<QWidget*>(key))
            if (w->isVisibleTo(window.get())) return w;
        return nullptr;
    }
    void tapShown(const QString& key) {
        QWidget* w = shown(key);
        ASSERT_TRUE(w) << key.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    void phone() { platform::setShellModeScope(window.get(), platform::ShellMode::mobile); }
    preferences::SettingsController& settings() {
        return graph->read(preferences::settingsControllerProvider.notifier());
    }
    preferences::SettingsState live() { return graph->read(preferences::settingsControllerProvider); }
    preferences::SettingsState stored() { return *preferences::SettingsController::preload(prefs); }
    QString t(const char* key) { return graph->read(i18n::translatorProvider).t(key); }

    std::shared_ptr<test::FakeGateway> gateway = std::make_shared<test::FakeGateway>(clock);
    std::shared_ptr<test::FakeRest> rest = std::make_shared<test::FakeRest>();
    std::shared_ptr<FailingCache> cache = std::make_shared<FailingCache>();
    std::shared_ptr<test::MemoryPrefsStore> store = std::make_shared<test::MemoryPrefsStore>();
    platform::Preferences prefs{store};
    std::unique_ptr<state::ProviderContainer> graph;
    QWidget* section = nullptr;
};

TEST_F(AccountSectionsTest, PasswordFailuresLandOnTheirFields) {
    struct Row {
        std::function<void(test::FakeRest&)> script;
        const char* field;  // the field showing the text; none: a toast
        QString text;
    };
    const i18n::Translator tr = graph->read(i18n::translatorProvider);
    const std::vector<Row> rows = {
        {[](test::FakeRest& r) {
             r.refuseWith(QStringLiteral("changePassword"), 401, QStringLiteral("wrong_password"));
         },
         "password-current", tr.t("settings.account.passwordChangeFailed")},
        {[](test::FakeRest& r) {
             r.refuseWith(QStringLiteral("changePassword"), 400, QStringLiteral("password_too_short"));
         },
         "password-confirm", tr.t("auth.error.passwordTooShort")},
        {[](test::FakeRest& r) {
             r.refuseWith(QStringLiteral("changePassword"), 429, QStringLiteral("login_throttled"),
                          Json{{"retryAfter", 30}});
         },
         "password-current", tr.t("account.password.throttled", {{"count", "30"}})},
        {[](test::FakeRest& r) { r.refuse(QStringLiteral("changePassword"), 500, QStringLiteral("boom")); },
         nullptr,
         {}},
    };
    auto* s = show<AccountSection>();
    tap(QStringLiteral("account-password-change"));
    ASSERT_TRUE(s->passwordOpen());
    for (const Row& row : rows) {
        row.script(*rest);
        type(QStringLiteral("password-current"), QStringLiteral("old-password"));
        type(QStringLiteral("password-new"), QStringLiteral("new-password-1"));
        type(QStringLiteral("password-confirm"), QStringLiteral("new-password-1"));
        tap(QStringLiteral("password-change-submit"));
        for (const char* key : {"password-current", "password-confirm"}) {
            const bool here = row.field && QLatin1String(row.field) == QLatin1String(key);
            EXPECT_EQ(textsIn(QLatin1String(key)).contains(row.text), here && !row.text.isEmpty())
                << key << " " << row.text.toStdString();
        }
        // The typed passwords stay after a failure.
        EXPECT_EQ(
            qobject_cast<QLineEdit*>(find<ui::InputGroup>(QStringLiteral("password-new"))->field())->text(),
            QStringLiteral("new-password-1"));
    }
    EXPECT_EQ(rest->operations().count(QStringLiteral("changePassword")), 4);
    // A mismatch never reaches the server.
    type(QStringLiteral("password-confirm"), QStringLiteral("New-password-1"));
    tap(QStringLiteral("password-change-submit"));
    EXPECT_TRUE(textsIn(QStringLiteral("password-confirm")).contains(t("settings.account.passwordMismatch")));
    EXPECT_EQ(rest->operations().count(QStringLiteral("changePassword")), 4);
}

TEST_F(AccountSectionsTest, PasswordSuccessClosesTheCardAndReloadsOnlyALoadedSessionList) {
    rest->reply(QStringLiteral("changePassword"), Json::object());
    rest->reply(QStringLiteral("listSessions"), Json{{"sessions", Json::array()}});
    auto* s = show<AccountSection>();
    tap(QStringLiteral("account-password-change"));
    type(QStringLiteral("password-current"), QStringLiteral("old-password"));
    type(QStringLiteral("password-new"), QStringLiteral("new-password-1"));
    type(QStringLiteral("password-confirm"), QStringLiteral("new-password-1"));
    tap(QStringLiteral("password-change-submit"));
    EXPECT_FALSE(s->passwordOpen());
    EXPECT_FALSE(rest->operations().contains(QStringLiteral("listSessions")));
    tap(QStringLiteral("account-password-change"));
    for (const char* key : {"password-current", "password-new", "password-confirm"})
        EXPECT_TRUE(
            qobject_cast<QLineEdit*>(find<ui::InputGroup>(QLatin1String(key))->field())->text().isEmpty());
}

TEST_F(AccountSectionsTest, AFailedCacheClearEnablesTheButtonAndAsksForTheSizeAgain) {
    show<AccountSection>();
    const i18n::Translator tr = graph->read(i18n::translatorProvider);
    const auto hint = [&](const char* n) {
        return tr.t("settings.account.mediaCacheSize",
                    {{"size", tr.t("settings.account.sizeMb", {{"n", n}})}});
    };
    EXPECT_TRUE(textsIn(QStringLiteral("settings-storage")).contains(hint("3.0")));
    const int asked = cache->statsAsked;
    // A picture decoded before the clear is decoded again after it, not shown from memory.
    const media::CachedMediaImage kept(nullptr, {}, QStringLiteral("http://127.0.0.1/media/avatar.png"));
    media::MediaImageMemory::instance().insert(kept, std::make_shared<media::DecodedMedia>());
    ASSERT_NE(media::MediaImageMemory::instance().find(kept), nullptr);
    tap(QStringLiteral("settings-cache-clear"));
    settle();
    EXPECT_EQ(media::MediaImageMemory::instance().find(kept), nullptr);
    EXPECT_GT(cache->statsAsked, asked);
    EXPECT_TRUE(textsIn(QStringLiteral("settings-storage")).contains(hint("1.0")));
    auto* button = find<ui::ChromeButton>(QStringLiteral("settings-cache-clear"));
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->enabledForTap());
}

// The pokes row tells the quota once the server has answered both counts; a sent poke updates what is left.
TEST_F(AccountSectionsTest, PokesRowTellsTheQuotaOnceKnown) {
    const QString hint = t("poke.settingHint");
    const auto left = [&](int n, int m) {
        return graph->read(i18n::translatorProvider)
                   .t("poke.remainingSetting", {{"n", QString::number(n)}, {"m", QString::number(m)}}) +
               QStringLiteral(". ") + hint;
    };
    gateway->refuse(QStringLiteral("poke:status"), QStringLiteral("Internal error"), {.times = 1});
    gateway->reply(QStringLiteral("poke:status"), Json{{"remaining", 4}, {"limit", 5}});
    show<AccountSection>();
    // The status failed: the hint alone.
    EXPECT_TRUE(textsIn(QStringLiteral("settings-pokes-remaining")).contains(hint));
    delete section;
    section = nullptr;
    settle();
    show<AccountSection>();
    EXPECT_TRUE(textsIn(QStringLiteral("settings-pokes-remaining")).contains(left(4, 5)))
        << textsIn(QStringLiteral("settings-pokes-remaining")).join(u'|').toStdString();
    // Only the quota: no poke was sent from here.
    EXPECT_TRUE(textsIn(QStringLiteral("settings-pokes-remaining"))
                    .contains(QStringLiteral("4 of 5 pokes left today. ") + hint))
        << textsIn(QStringLiteral("settings-pokes-remaining")).join(u'|').toStdString();
    gateway->reply(QStringLiteral("poke:send"), Json{{"remaining", 3}});
    test::runTask(
        graph->read(notifications::pokeControllerProvider.notifier()).sendPoke(QStringLiteral("u2")));
    settle();
    EXPECT_TRUE(textsIn(QStringLiteral("settings-pokes-remaining")).contains(left(3, 5)));
}

// An answer that changes the section (here the pokes quota) while the cache limit's slider is dragged waits
// for the release: the slider under the pointer stays and follows it to the end.
TEST_F(AccountSectionsTest, AnAnswerDuringASliderDragWaitsForTheRelease) {
    gateway->reply(QStringLiteral("poke:status"), Json{{"remaining", 4}, {"limit", 5}});
    show<AccountSection>();
    QPointer<QWidget> slider = find(QStringLiteral("settings-cache-limit"));
    ASSERT_TRUE(slider);
    const auto send = [&](QEvent::Type type, qreal x, Qt::MouseButtons buttons) {
        const QPointF at(x, slider->height() / 2.0);
        QMouseEvent e(type, at, slider->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(slider, &e);
    };
    send(QEvent::MouseButtonPress, 2, Qt::LeftButton);
    send(QEvent::MouseMove, slider->width() * 0.3, Qt::LeftButton);
    settle();
    gateway->reply(QStringLiteral("poke:send"), Json{{"remaining", 3}});
    test::runTask(
        graph->read(notifications::pokeControllerProvider.notifier()).sendPoke(QStringLiteral("u2")));
    settle();
    ASSERT_TRUE(slider) << "the slider was made again during the drag";
    EXPECT_EQ(find(QStringLiteral("settings-cache-limit")), slider.data());
    send(QEvent::MouseMove, slider->width() - 2, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, slider->width() - 2, Qt::NoButton);
    settle();
    EXPECT_EQ(stored().mediaCacheLimitMb, 4096);
    // Built with the new quota once let go.
    const QString left =
        graph->read(i18n::translatorProvider)
            .t("poke.remainingSetting", {{"n", QStringLiteral("3")}, {"m", QStringLiteral("5")}});
    EXPECT_TRUE(textsIn(QStringLiteral("settings-pokes-remaining")).join(u'|').contains(left))
        << textsIn(QStringLiteral("settings-pokes-remaining")).join(u'|').toStdString();
}

// Rebuilds in a row (each step of a colour being dragged, a cleared cache) keep the page where it was.
TEST_F(AccountSectionsTest, RebuildsInARowKeepTheScrollPlace) {
    auto* area = new QScrollArea(window.get());
    area->setWidgetResizable(true);
    area->setGeometry(0, 0, 760, 420);
    auto* s = new AppearanceSection;
    area->setWidget(s);
    area->show();
    settle();
    QScrollBar* bar = area->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 300);
    const int at = bar->maximum() - 40;
    bar->setValue(at);
    settle();
    tap(QStringLiteral("scheme-color-accent"));
    auto* wheel = find<SchemeColorWheel>(QStringLiteral("scheme-color-picker"));
    ASSERT_TRUE(wheel);
    wheel->setFocus();
    // Steps with and without the event loop between them.
    for (int i = 0; i < 4; ++i) QTest::keyClick(wheel, Qt::Key_Down);
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(wheel, Qt::Key_Left);
        QCoreApplication::processEvents();
    }
    settle();
    // Once the rows are laid out again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() == at; }, 1000)) << bar->value();
    tap(QStringLiteral("scheme-color-cancel"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() == at; }, 1000)) << bar->value();
    QTest::qWait(500);
    EXPECT_EQ(bar->value(), at);
    delete area;
}

namespace {
// A column whose rows are laid out tall only a while after each build, as rows are on a loaded machine.
class LateRows : public SectionColumn {
public:
    LateRows() : SectionColumn(QStringLiteral("late-rows"), 0) {}
    void build(int n) { rebuildFor({QString::number(n)}); }

protected:
    void refresh() override {}
    void rebuild() override {
        for (int i = 0; i < 20; ++i) {
            auto* row = new QWidget;
            row->setFixedHeight(4);
            QTimer::singleShot(100, row, [row] { row->setFixedHeight(60); });
            column()->addWidget(row);
        }
    }
};
}  // namespace

// Rebuilds in a row for a second (a colour dragged on the wheel), each coming before the last one's rows are
// laid out: the page keeps its place through the whole run and after it.
TEST_F(AccountSectionsTest, ASecondOfRebuildsKeepsTheScrollPlace) {
    auto* area = new QScrollArea(window.get());
    area->setWidgetResizable(true);
    area->setGeometry(0, 0, 400, 400);
    auto* rows = new LateRows;
    area->setWidget(rows);
    area->show();
    rows->build(0);
    QTest::qWait(300);
    QScrollBar* bar = area->verticalScrollBar();
    const int tall = bar->maximum();
    ASSERT_GT(tall, 750);
    bar->setValue(700);
    for (int n = 1; n <= 16; ++n) {
        rows->build(n);
        QTest::qWait(60);
    }
    QTest::qWait(700);
    EXPECT_EQ(bar->maximum(), tall);
    EXPECT_EQ(bar->value(), 700);
    delete area;
}

namespace {
// A column with one kit field, built again on demand.
class OneField : public SectionColumn {
public:
    OneField() : SectionColumn(QStringLiteral("one-field"), 0) {}
    void build(int n) { rebuildFor({QString::number(n)}); }
    ui::InputGroup* field() const {
        const auto groups = findChildren<ui::InputGroup*>(QStringLiteral("the-name"));
        return groups.isEmpty() ? nullptr : groups.last();
    }

protected:
    void refresh() override {}
    void rebuild() override {
        auto* group = new ui::InputGroup(QString(), {});
        group->setObjectName(QStringLiteral("the-name"));
        column()->addWidget(group);
    }
};
}  // namespace

// Two builds close together while the user types (an answer, then another, before the rows of the first
// show): the typing stays in the field, never on the field's box.
TEST_F(AccountSectionsTest, BuildsCloseTogetherKeepTheFocusInTheField) {
    auto* column = new OneField;
    column->setParent(window.get());
    column->setGeometry(0, 0, 400, 200);
    column->show();
    column->build(0);
    QTest::qWait(50);
    ASSERT_TRUE(column->field());
    column->field()->field()->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), column->field()->field());
    column->build(1);
    column->build(2);
    QTest::qWait(50);
    column->build(3);
    QTest::qWait(50);
    EXPECT_EQ(QApplication::focusWidget(), column->field()->field())
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
    delete column;
}

TEST_F(AccountSectionsTest, EmailRefusalsArePlacedOnTheirFields) {
    show<AccountSection>();
    tap(QStringLiteral("account-email-change"));
    ASSERT_TRUE(find(QStringLiteral("account-email-change-window")));
    rest->refuseWith(QStringLiteral("changeEmail"), 409, QStringLiteral("email_taken"));
    type(QStringLiteral("account-email-change-new"), QStringLiteral("boris@demo.talemo.test"));
    type(QStringLiteral("account-email-change-password"), QStringLiteral("pw"));
    tap(QStringLiteral("account-email-change-send"));
    EXPECT_TRUE(textsIn(QStringLiteral("account-email-change-new"))
                    .contains(t("settings.account.emailChange.taken")));
    EXPECT_FALSE(textsIn(QStringLiteral("account-email-change-password"))
                     .contains(t("settings.account.emailChange.taken")));
    rest->refuseWith(QStringLiteral("changeEmail"), 401, QStringLiteral("wrong_password"));
    tap(QStringLiteral("account-email-change-send"));
    EXPECT_TRUE(textsIn(QStringLiteral("account-email-change-password"))
                    .contains(t("settings.account.emailChange.wrongPassword")));
    EXPECT_FALSE(textsIn(QStringLiteral("account-email-change-new"))
                     .contains(t("settings.account.emailChange.taken")));
    rest->reply(QStringLiteral("changeEmail"), Json{{"email", "new@demo.talemo.test"}});
    tap(QStringLiteral("account-email-change-send"));
    ASSERT_TRUE(find(QStringLiteral("account-email-change-sent")));
    // No password is kept by the fake's record either.
    EXPECT_EQ(rest->received().back().args["password"], "***");
}

TEST_F(AccountSectionsTest, ColourDialogCancelRestoresExactlyAndNeverStoresThePreview) {
    const theme::CustomSchemeSpec before = live().customScheme;
    show<AppearanceSection>();
    ASSERT_TRUE(find(QStringLiteral("custom-scheme-editor")));
    tap(QStringLiteral("scheme-color-accent"));
    auto* wheel = find<SchemeColorWheel>(QStringLiteral("scheme-color-picker"));
    ASSERT_TRUE(wheel);
    wheel->setFocus();
    QTest::keyClick(wheel, Qt::Key_Down);
    QTest::keyClick(wheel, Qt::Key_Left, Qt::ShiftModifier);
    settle();
    // The client shows the candidate while the dialog is open...
    EXPECT_NE(live().customScheme.accentArgb, before.accentArgb);
    // ...and another setter writing meanwhile stores the scheme as it was.
    settings().setSpellCheck(false);
    EXPECT_EQ(stored().customScheme, before);
    EXPECT_FALSE(stored().spellCheck);
    tap(QStringLiteral("scheme-color-cancel"));
    EXPECT_EQ(live().customScheme, before);
    EXPECT_EQ(stored().customScheme, before);
}

TEST_F(AccountSectionsTest, ColourDialogDoneWithoutAMoveCommits) {
    const theme::CustomSchemeSpec before = live().customScheme;
    show<AppearanceSection>();
    tap(QStringLiteral("scheme-color-bg"));
    ASSERT_TRUE(find(QStringLiteral("scheme-color-picker")));
    tap(QStringLiteral("scheme-color-done"));
    EXPECT_FALSE(find(QStringLiteral("scheme-color-picker")));
    EXPECT_EQ(live().customScheme, before);
    EXPECT_EQ(stored().schemeId, QStringLiteral("custom"));
    EXPECT_EQ(stored().customScheme, before);
}

// A colour taken with "done" is stored, and the section is built again with it: the editor the dialog was
// opened from goes with that build while its pick still finishes, and the next pick starts from the new one.
TEST_F(AccountSectionsTest, ColourDoneBuildsTheEditorAgainAndTheNextPickGoesOnInTheNewOne) {
    show<AppearanceSection>();
    for (int round = 0; round < 8; ++round) {
        QPointer<QWidget> editor = find(QStringLiteral("custom-scheme-editor"));
        ASSERT_TRUE(editor);
        const theme::CustomSchemeSpec before = live().customScheme;
        tap(QStringLiteral("scheme-color-accent"));
        auto* wheel = find<SchemeColorWheel>(QStringLiteral("scheme-color-picker"));
        ASSERT_TRUE(wheel);
        wheel->setFocus();
        QTest::keyClick(wheel, round % 2 == 0 ? Qt::Key_Down : Qt::Key_Up);
        settle();
        tap(QStringLiteral("scheme-color-done"));
        EXPECT_FALSE(find(QStringLiteral("scheme-color-picker")));
        EXPECT_FALSE(editor) << "the stored colour builds the section again";
        EXPECT_NE(stored().customScheme.accentArgb, before.accentArgb) << round;
        EXPECT_EQ(stored().customScheme, live().customScheme);
    }
}

TEST_F(AccountSectionsTest, HexPillTypingAndPaste) {
    QColor last;
    SchemeHexPill pill(
        QColor::fromRgba(0xFF000000), [&last](QColor c) { last = c; }, QStringLiteral("Copied"), false,
        window.get());
    pill.show();
    // The text is 13 px, 12.5 in the compact pill.
    EXPECT_DOUBLE_EQ(pill.field()->font().pointSizeF() / 0.75, 13.0);
    SchemeHexPill compact(QColor::fromRgba(0xFF000000), {}, QStringLiteral("Copied"), true, window.get());
    EXPECT_DOUBLE_EQ(compact.field()->font().pointSizeF() / 0.75, 12.5);
    pill.field()->setFocus();
    pill.field()->selectAll();
    QTest::keyClicks(pill.field(), QStringLiteral("17181"));
    EXPECT_FALSE(last.isValid());
    QTest::keyClicks(pill.field(), QStringLiteral("b"));
    EXPECT_EQ(last.rgba(), 0xFF17181Bu);
    EXPECT_EQ(pill.field()->text(), QStringLiteral("17181b"));
    // The focused field keeps what the user typed; unfocused it follows the colour.
    pill.setColor(QColor::fromRgba(0xFFABCDEF));
    EXPECT_EQ(pill.field()->text(), QStringLiteral("17181b"));
    window->setFocus();
    pill.setColor(QColor::fromRgba(0xFFABCDEF));
    EXPECT_EQ(pill.field()->text(), QStringLiteral("ABCDEF"));
    pill.field()->setFocus();
    pill.field()->selectAll();
    QGuiApplication::clipboard()->setText(QStringLiteral("#17181B"));
    QTest::keyClick(pill.field(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(pill.field()->text(), QStringLiteral("17181B"));
}

TEST_F(AccountSectionsTest, PhoneAppearanceTakesTheSchemeRowAndTheTouchControls) {
    phone();
    settings().setSchemeId(QStringLiteral("graphite"));
    show<AppearanceSection>();
    ASSERT_TRUE(shown(QStringLiteral("appearance-scheme-row")));
    EXPECT_EQ(find<ui::TextBox>(QStringLiteral("appearance-scheme-name"))->text(),
              QStringLiteral("Graphite"));
    // No desktop tiles, no spell-check row and no taskbar dot on the phone.
    for (const char* gone :
         {"scheme-card-graphite", "settings-spell-row", "settings-taskbar-dot", "settings-ui-scale"})
        EXPECT_FALSE(find(QLatin1String(gone))) << gone;
    for (const char* here :
         {"glass-transparency", "settings-language", "ui-scale", "settings-animate-avatars",
          "settings-gifs-focused", "toggle-speaking-bars", "settings-open-voice-view"})
        EXPECT_TRUE(shown(QLatin1String(here))) << here;
    // The scale slider has twelve steps of 0.05 from 0.8.
    auto* scale = find<SettingsSlider>(QStringLiteral("ui-scale"));
    ASSERT_TRUE(scale);
    const auto at = [scale](double v) { return scale->valueAt(scale->width() * (v - 0.8) / 0.6); };
    EXPECT_NEAR(at(1.13), 1.15, 1e-9);
    EXPECT_NEAR(at(0.81), 0.80, 1e-9);
    EXPECT_NEAR(at(1.4), 1.40, 1e-9);
}

TEST_F(AccountSectionsTest, PhoneSchemeScreenPicksACellAndTheCustomCellOpensTheEditorPage) {
    phone();
    settings().setSchemeId(QStringLiteral("graphite"));
    show<AppearanceSection>();
    tapShown(QStringLiteral("appearance-scheme-row"));
    ASSERT_TRUE(shown(QStringLiteral("scheme-grid")));
    auto* grid = find(QStringLiteral("scheme-grid"));
    int cells = 0;
    for (QWidget* w : grid->findChildren<QWidget*>())
        if (w->objectName().startsWith(QStringLiteral("scheme-cell-")) && !w->objectName().endsWith(u"-mark"))
            ++cells;
    EXPECT_EQ(cells, 17);
    for (const char* here : {"scheme-preview", "scheme-preview-peer", "scheme-preview-own"})
        EXPECT_TRUE(shown(QLatin1String(here))) << here;
    // The selected preset carries the check; the custom cell the pencil whether selected or not.
    EXPECT_TRUE(shown(QStringLiteral("scheme-cell-graphite-mark")));
    EXPECT_TRUE(shown(QStringLiteral("scheme-cell-custom-mark")));
    EXPECT_FALSE(shown(QStringLiteral("scheme-cell-fog-mark")));
    tapShown(QStringLiteral("scheme-cell-fog"));
    EXPECT_EQ(live().schemeId, QStringLiteral("fog"));
    EXPECT_EQ(stored().schemeId, QStringLiteral("fog"));
    EXPECT_TRUE(shown(QStringLiteral("scheme-cell-fog-mark")));
    EXPECT_FALSE(shown(QStringLiteral("scheme-cell-graphite-mark")));
    // The section's row under the page follows too.
    EXPECT_EQ(find<ui::TextBox>(QStringLiteral("appearance-scheme-name"))->text(), QStringLiteral("Fog"));
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty()) {
        EXPECT_TRUE(test::writeReviewPicture(window->grab(), dir, QStringLiteral("settings_scheme_screen")));
    }
    // The custom cell stores "custom" first, then opens the editor page on it.
    const theme::CustomSchemeSpec custom = live().customScheme;
    tapShown(QStringLiteral("scheme-cell-custom"));
    EXPECT_EQ(stored().schemeId, QStringLiteral("custom"));
    ASSERT_TRUE(shown(QStringLiteral("custom-scheme-page")));
    EXPECT_TRUE(shown(QStringLiteral("custom-scheme-editor")));
    EXPECT_EQ(stored().customScheme, custom);
    tapShown(QStringLiteral("custom-scheme-page-back"));
    EXPECT_FALSE(shown(QStringLiteral("custom-scheme-page")));
    tapShown(QStringLiteral("scheme-screen-back"));
    EXPECT_FALSE(shown(QStringLiteral("scheme-grid")));
}

// The custom scheme page on the phone holds the editor's touch form.
TEST_F(AccountSectionsTest, PhoneCustomSchemePageTakesTheTouchForm) {
    phone();
    settings().setSchemeId(QStringLiteral("graphite"));
    show<AppearanceSection>();
    tapShown(QStringLiteral("appearance-scheme-row"));
    tapShown(QStringLiteral("scheme-cell-custom"));
    ASSERT_TRUE(shown(QStringLiteral("custom-scheme-editor")));
    settle();
    QWidget* grid = shown(QStringLiteral("scheme-base-grid"));
    ASSERT_TRUE(grid);
    // Four cards to a row, floor((width - 24) / 4) wide, 8 apart.
    const int card = (grid->width() - 24) / 4;
    QWidget* first = shown(QStringLiteral("scheme-base-graphite"));
    ASSERT_TRUE(first);
    std::vector<QWidget*> cards;
    for (QWidget* w : grid->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->objectName().startsWith(QStringLiteral("scheme-base-"))) cards.push_back(w);
    ASSERT_EQ(cards.size(), 16u);
    for (QWidget* w : cards) EXPECT_EQ(w->width(), card) << w->objectName().toStdString();
    EXPECT_EQ(cards[3]->y(), cards[0]->y());
    EXPECT_EQ(cards[1]->x() - cards[0]->x(), card + 8);
    EXPECT_EQ(cards[4]->y(), cards[0]->y() + cards[0]->height() + 8);
    // Colour rows 48 high with 32 px swatches.
    for (const char* key : {"scheme-color-bg", "scheme-color-accent", "scheme-color-voice"}) {
        QWidget* row = shown(QLatin1String(key));
        ASSERT_TRUE(row) << key;
        EXPECT_GE(row->height(), 48) << key;
        bool swatch = false;
        for (QWidget* w : row->findChildren<QWidget*>())
            if (w->size() == QSize(32, 32)) swatch = true;
        EXPECT_TRUE(swatch) << key;
    }
    // The light switch in its touch size; a full-width reset 44 high with no note; no line under the bases.
    auto* light = find<SettingsToggle>(QStringLiteral("scheme-light"));
    ASSERT_TRUE(light);
    const ToggleGeometry touchSize = toggleGeometry(SettingsToggleSize::touch);
    EXPECT_EQ(light->sizeHint(), QSize(int(touchSize.width), int(touchSize.height)));
    QWidget* reset = shown(QStringLiteral("scheme-reset-base"));
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->height(), 44);
    EXPECT_EQ(reset->width(), shown(QStringLiteral("custom-scheme-editor"))->width());
    EXPECT_FALSE(shown(QStringLiteral("scheme-reset-note")));
    EXPECT_FALSE(shown(QStringLiteral("scheme-editor-line")));
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty()) {
        EXPECT_TRUE(
            test::writeReviewPicture(window->grab(), dir, QStringLiteral("settings_custom_scheme_phone")));
        if (auto* area = shown(QStringLiteral("custom-scheme-page"))->findChild<QScrollArea*>()) {
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
            settle();
        }
        EXPECT_TRUE(test::writeReviewPicture(window->grab(), dir,
                                             QStringLiteral("settings_custom_scheme_phone_end")));
    }
    // A tap on a base card takes its colours.
    tapShown(QStringLiteral("scheme-base-fog"));
    EXPECT_EQ(stored().customScheme.baseId, QStringLiteral("fog"));
}

// The colour sheet on the phone: its Cancel and Done are one row of two equal buttons, 10 apart, 48 high,
// filling the sheet's width.
TEST_F(AccountSectionsTest, PhoneColourSheetHasItsSidesAndEndsInARowOfTwoEqualButtons) {
    phone();
    settings().setSchemeId(QStringLiteral("graphite"));
    show<AppearanceSection>();
    const auto press = [this](const QString& key) {
        ASSERT_TRUE(test::pressWhereDrawn(shown(key))) << key.toStdString();
        settle();
    };
    press(QStringLiteral("appearance-scheme-row"));
    press(QStringLiteral("scheme-cell-custom"));
    ASSERT_TRUE(shown(QStringLiteral("custom-scheme-editor")));
    press(QStringLiteral("scheme-color-accent"));
    QTest::qWait(400);
    settle();
    QWidget* sheet = shown(QStringLiteral("scheme-color-dialog"));
    ASSERT_TRUE(sheet);
    QWidget* cancel = shown(QStringLiteral("scheme-color-cancel"));
    QWidget* done = shown(QStringLiteral("scheme-color-done"));
    ASSERT_TRUE(cancel && done);
    const QRect c(cancel->mapTo(sheet, QPoint(0, 0)), cancel->size());
    const QRect d(done->mapTo(sheet, QPoint(0, 0)), done->size());
    EXPECT_EQ(c.width(), d.width());
    EXPECT_EQ(c.left(), 0);
    EXPECT_EQ(d.left() - c.right() - 1, 10);
    EXPECT_EQ(d.right(), sheet->width() - 1);
    EXPECT_EQ(c.top(), d.top());
    EXPECT_EQ(c.height(), 48);
    EXPECT_EQ(d.height(), 48);
    // 20 of room on either side of the sheet's column.
    QWidget* frame = sheet->parentWidget();
    while (frame && frame->objectName() != u"phone-sheet") frame = frame->parentWidget();
    ASSERT_TRUE(frame);
    const QRect column(sheet->mapTo(frame, QPoint(0, 0)), sheet->size());
    EXPECT_EQ(column.left(), 20);
    EXPECT_EQ(frame->width() - 1 - column.right(), 20);
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty()) {
        EXPECT_TRUE(
            test::writeReviewPicture(window->grab(), dir, QStringLiteral("settings_colour_sheet_phone")));
    }
    press(QStringLiteral("scheme-color-cancel"));
    QTest::qWait(400);
    settle();
    EXPECT_FALSE(shown(QStringLiteral("scheme-color-dialog")));
}

TEST_F(AccountSectionsTest, AStoredIdOfNoSchemeShowsTheCustomSchemeOnTheRow) {
    preferences::SettingsState s;
    s.schemeId = QStringLiteral("gone");
    EXPECT_EQ(currentSchemeSpec(s).id, QStringLiteral("custom"));
    s.schemeId = QStringLiteral("fog");
    EXPECT_EQ(currentSchemeSpec(s).id, QStringLiteral("fog"));
    theme::SchemeSpec dark = currentSchemeSpec(s);
    dark.light = false;
    dark.bg = 0xFF000000;
    EXPECT_EQ(schemeSurfaceOf(dark).rgba(), QColor(18, 18, 18).rgba());
}

TEST_F(AccountSectionsTest, PhoneAccountTakesItsCardsDividersAndInlineOutcomes) {
    phone();
    rest->refuseWith(QStringLiteral("changePassword"), 401, QStringLiteral("wrong_password"));
    auto* account = show<AccountSection>();
    // The identity card: no copy link on the phone.
    ASSERT_TRUE(shown(QStringLiteral("account-identity")));
    EXPECT_FALSE(shown(QStringLiteral("account-copy-profile-link")));
    EXPECT_TRUE(shown(QStringLiteral("account-avatar-change")));
    int dividers = 0;
    for (int i = 0; i < account->column()->count(); ++i)
        if (dynamic_cast<SettingsFadeDivider*>(account->column()->itemAt(i)->widget())) ++dividers;
    EXPECT_EQ(dividers, 4);
    EXPECT_TRUE(dynamic_cast<ui::ClassicSwitch*>(find(QStringLiteral("settings-afk"))));
    // The password form reports at its top and stays open.
    tapShown(QStringLiteral("account-password-change"));
    for (const char* key : {"password-current", "password-new", "password-confirm"}) {
        auto* field = find<SettingsTextField>(QLatin1String(key));
        ASSERT_TRUE(field) << key;
        EXPECT_EQ(field->echoMode(), QLineEdit::Password);
        field->setFocus();
        QTest::keyClicks(field, key == std::string("password-current") ? "old-password" : "new-password-1");
    }
    settle();
    tapShown(QStringLiteral("password-change-submit"));
    auto* error = find<ui::TextBox>(QStringLiteral("password-error"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text(), t("settings.account.passwordChangeFailed"));
    EXPECT_TRUE(shown(QStringLiteral("password-current")));
    EXPECT_EQ(find<SettingsTextField>(QStringLiteral("password-new"))->text(),
              QStringLiteral("new-password-1"));
    // A name the rules refuse shows inline under the field, no toast.
    auto* name = find<SettingsTextField>(QStringLiteral("account-name"));
    ASSERT_TRUE(name);
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("a"));
    settle();
    tapShown(QStringLiteral("account-name-save"));
    auto* note = find<ui::TextBox>(QStringLiteral("account-name-note"));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text(), t("auth.error.usernameInvalid"));
}

// The account section whose deletion talks to the development backend, signed in as Alice.
class PhoneDeletion : public AccountSectionsTest {
protected:
    std::vector<state::Override> extraOverrides() override {
        EXPECT_TRUE(server.start());
        identityPrefs = std::make_unique<platform::Preferences>(
            std::make_shared<platform::PrefsFileStore>(platform::livePrefsFilePath(dir.path())));
        config::AppIdentity::init(config::AppIdentity::prefsStore(*identityPrefs));
        net::RestClientOptions options;
        options.baseUrl = server.baseUrl();
        options.registry = test::registryOn(dir.path());
        client = test::runTask(net::RestClient::create(QStringLiteral("cookies"), options));
        test::runTask(client->login(QStringLiteral("alice@example.test"), QStringLiteral("correct horse")));
        return {accounts::sharedRestClientProvider.overrideWithValue(client)};
    }
    void TearDown() override {
        AccountSectionsTest::TearDown();
        config::AppIdentity::resetForTests();
    }
    // The deletion requests the backend received.
    int deletions() {
        int n = 0;
        for (const auto& r : server.query(QStringLiteral("/rest/received?path=/api/auth/delete-account")))
            n += r["method"] == "POST" ? 1 : 0;
        return n;
    }

    QTemporaryDir dir;
    test::DevServer server;
    std::unique_ptr<platform::Preferences> identityPrefs;
    std::shared_ptr<net::RestClient> client;
};

// On the phone the deletion asks for the password in a bottom sheet that ends in two sheet buttons, 10
// apart: the confirming one faded and inert until a password is typed. A wrong password stays in the field
// with its error; Cancel closes the sheet without another request.
TEST_F(PhoneDeletion, AsksInASheetWithTwoButtonsAndTakesTheRefusalInTheField) {
    phone();
    window->resize(420, 860);
    auto* area = new QScrollArea(window.get());
    area->setWidgetResizable(true);
    area->setGeometry(window->rect());
    area->setWidget(new AccountSection);
    area->show();
    settle();
    const auto press = [this](const QString& key) {
        ASSERT_TRUE(test::pressWhereDrawn(shown(key))) << key.toStdString();
        settle();
    };
    QWidget* open = shown(QStringLiteral("settings-delete-account-open"));
    ASSERT_TRUE(open);
    area->ensureWidgetVisible(open, 0, 40);
    settle();
    press(QStringLiteral("settings-delete-account-open"));
    QTest::qWait(300);
    settle();
    ASSERT_TRUE(layers().top());
    EXPECT_EQ(layers().top()->name(), QStringLiteral("account-delete-sheet"));
    QWidget* body = shown(QStringLiteral("account-delete"));
    ASSERT_TRUE(body);
    QWidget* frame = body->parentWidget();
    while (frame && frame->objectName() != u"phone-sheet") frame = frame->parentWidget();
    EXPECT_TRUE(frame) << "the body is not in a phone sheet";
    EXPECT_FALSE(find<ui::AppButton>(QStringLiteral("account-delete-confirm")));
    auto* cancel = find<ui::PhoneSheetButton>(QStringLiteral("account-delete-cancel"));
    auto* confirm = find<ui::PhoneSheetButton>(QStringLiteral("account-delete-confirm"));
    ASSERT_TRUE(cancel && confirm);
    EXPECT_EQ(cancel->kind(), ui::PhoneSheetButtonKind::outline);
    EXPECT_EQ(confirm->kind(), ui::PhoneSheetButtonKind::danger);
    EXPECT_EQ(cancel->label(), t("common.cancel"));
    EXPECT_EQ(confirm->label(), t("account.delete.confirmShort"));
    const QRect c(cancel->mapTo(body, QPoint(0, 0)), cancel->size());
    const QRect d(confirm->mapTo(body, QPoint(0, 0)), confirm->size());
    EXPECT_EQ(c.top(), d.top());
    EXPECT_EQ(c.width(), d.width());
    EXPECT_EQ(d.left() - c.right() - 1, 10);
    // The most opaque pixel the confirming button draws: its label's ink, at 45 % while nothing is typed.
    const auto strongestAlpha = [](QWidget* w) {
        QImage image(w->size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        w->render(&image, {}, {}, QWidget::DrawChildren);
        int most = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) most = std::max(most, qAlpha(image.pixel(x, y)));
        return most;
    };
    const auto picture = [this](const QString& name) {
        if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty()) {
            EXPECT_TRUE(test::writeReviewPicture(window->grab(), dir, name));
        }
    };
    // 45 % of each stroke; where the border lies over the faint fill the two come to 48 %.
    EXPECT_GE(strongestAlpha(confirm), 114);
    EXPECT_LE(strongestAlpha(confirm), 125);
    picture(QStringLiteral("account_delete_sheet_empty"));
    press(QStringLiteral("account-delete-confirm"));
    EXPECT_EQ(deletions(), 0);
    auto* field = find<ui::InputGroup>(QStringLiteral("account-delete-password"));
    ASSERT_TRUE(field);
    auto* edit = qobject_cast<QLineEdit*>(field->field());
    ASSERT_TRUE(edit);
    QTest::mouseClick(edit, Qt::LeftButton, {}, edit->rect().center());
    QTest::keyClicks(edit, QStringLiteral("wrong-password"));
    settle();
    EXPECT_EQ(strongestAlpha(confirm), 255);
    picture(QStringLiteral("account_delete_sheet_typed"));
    // The backend checks the password and refuses it.
    press(QStringLiteral("account-delete-confirm"));
    const auto refused = [&] {
        return textsIn(QStringLiteral("account-delete-password")).contains(t("account.delete.wrongPassword"));
    };
    ASSERT_TRUE(QTest::qWaitFor(refused, 5000));
    settle();
    // (The REST client sends a request refused with 401 once more after refreshing the session.)
    EXPECT_GE(deletions(), 1);
    EXPECT_EQ(edit->text(), QStringLiteral("wrong-password"));
    EXPECT_FALSE(confirm->busy());
    EXPECT_TRUE(confirm->enabledForTap());
    // While a slow answer is on its way the button spins at full strength and takes no second tap.
    server.control(QStringLiteral("/rest/script"),
                   {{"method", "POST"},
                    {"path", "/api/auth/delete-account"},
                    {"status", 401},
                    {"body", {{"message", "Wrong password"}, {"code", "wrong_password"}}},
                    {"delayMs", 800}});
    press(QStringLiteral("account-delete-confirm"));
    EXPECT_TRUE(confirm->busy());
    EXPECT_FALSE(confirm->enabledForTap());
    EXPECT_EQ(strongestAlpha(confirm), 255);
    picture(QStringLiteral("account_delete_sheet_busy"));
    press(QStringLiteral("account-delete-confirm"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !confirm->busy(); }, 5000));
    settle();
    const int sent = deletions();
    EXPECT_GE(sent, 2);
    EXPECT_TRUE(refused());
    picture(QStringLiteral("account_delete_sheet_wrong"));
    // A refusal for the servers she owns closes the sheet and lists them, also while another dialog stands
    // over the sheet; that dialog stays.
    server.control(QStringLiteral("/rest/script"),
                   {{"method", "POST"},
                    {"path", "/api/auth/delete-account"},
                    {"status", 409},
                    {"body",
                     {{"message", "Owns servers"},
                      {"code", "owns_servers"},
                      {"servers", Json::array({{{"id", "s1"}, {"name", "Attic"}}})}}},
                    {"delayMs", 800}});
    press(QStringLiteral("account-delete-confirm"));
    QPointer<ui::Layer> over = ui::openAppModal(window.get(), [this](ui::Layer&) -> QWidget* {
        auto* w = new QWidget(window.get());
        w->setObjectName(QStringLiteral("dialog-over-the-sheet"));
        return w;
    });
    settle();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return find(QStringLiteral("account-delete-owned:s1")) != nullptr; }, 5000));
    QTest::qWait(400);
    settle();
    EXPECT_FALSE(shown(QStringLiteral("account-delete")));
    EXPECT_TRUE(over && !over->isClosed());
    EXPECT_EQ(deletions(), sent + 1);
    EXPECT_TRUE(graph->read(accounts::authControllerProvider).user.has_value());
    delete area;
}

TEST_F(AccountSectionsTest, ReviewPicturesOfBothSectionsOnThePhone) {
    const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "TALEMO_REVIEW_DIR is not set";
    phone();
    window->resize(420, 2000);
    for (const char* name : {"account", "appearance"}) {
        QWidget* s = QLatin1String(name) == QLatin1String("account")
                         ? static_cast<QWidget*>(show<AccountSection>())
                         : show<AppearanceSection>();
        s->setGeometry(0, 0, 400,
                       s->heightForWidth(400) > 0 ? s->heightForWidth(400) : s->sizeHint().height());
        settle();
        // On the page's ground, as the settings page paints it.
        QPixmap picture(s->size());
        picture.fill(ui::tokensOf(s).bg);
        s->render(&picture, {}, {}, QWidget::DrawChildren);
        EXPECT_TRUE(test::writeReviewPicture(picture, dir,
                                             QStringLiteral("settings_%1_phone").arg(QLatin1String(name))));
        delete s;
        section = nullptr;
        settle();
    }
}

}  // namespace

// The identity card's row is wide from a width of 660 (the link beside the tag line), narrow below it (the
// buttons under the tag line).
TEST_F(AccountSectionsTest, IdentityCardIsWideFrom660) {
    AccountSection* s = show<AccountSection>();
    auto* tag = find<ui::TextBox>(QStringLiteral("account-tag-line"));
    ASSERT_TRUE(tag);
    QWidget* row = tag->parentWidget();
    QWidget* copy = find(QStringLiteral("account-copy-profile-link"));
    ASSERT_TRUE(copy);
    const int around = s->width() - row->width();
    for (const auto& [width, wide] : {std::pair{660, true}, std::pair{659, false}}) {
        s->setGeometry(0, 0, width + around, 690);
        settle();
        ASSERT_EQ(row->width(), width);
        const QRect tagBox = tag->geometry();
        const QRect copyBox = copy->geometry();
        EXPECT_EQ(copyBox.top() < tagBox.bottom(), wide) << width;
        EXPECT_EQ(copyBox.left() > tagBox.left(), wide) << width;
    }
}
