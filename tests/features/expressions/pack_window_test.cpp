// Sticker pack links, refusal texts, and the pack window on the in-process fakes, driven by its keys: how the
// user stands to a pack decides the line and the buttons; adding and removing follow the answer; a refused
// install shows the failure and keeps the pack as it was; an owner deletes a pack after confirming.

#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>

#include <QApplication>
#include <QBuffer>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

#include <QBuffer>
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/json/codec.h"
#include "core/media/fetch/media_cache_provider.h"
#include "core/media/fetch/media_fetch.h"
#include "core/media/media_cache.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/net_providers.h"
#include "core/platform/preferences.h"
#include "core/platform/window_state.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/expressions/default_reaction_source.h"
#include "features/expressions/emoji/emoji_catalog.h"
#include "features/expressions/media/expression_media.h"
#include "features/expressions/pack_opener.h"
#include "features/expressions/packs/custom_emoji_card.h"
#include "features/expressions/packs/pack_convert.h"
#include "features/expressions/packs/pack_editor.h"
#include "features/expressions/packs/pack_rows.h"
#include "features/expressions/packs/pack_window.h"
#include "features/expressions/packs/server_expressions.h"
#include "features/expressions/packs/sticker_settings_tab.h"
#include "features/expressions/packs/sticker_sheets.h"
#include "features/expressions/panel/emoji_panel.h"
#include "features/expressions/panel/painted_grid.h"
#include "features/expressions/panel/panel_search_field.h"
#include "features/expressions/stickers/sticker_links.h"
#include "features/expressions/stickers/stickers_controller.h"
#include "features/preferences/settings_controller.h"
#include "manual_clock.h"
#include "review_support.h"
#include "run_task.h"
#include "shared/media_image/media_image.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/context_press.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/phone_menu.h"
#include "shared/widgets/phone_sheet.h"
#include "shared/widgets/reorderable_list.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::expressions {
namespace {

using contracts::StickerPackPayload;

const QString kBase = QStringLiteral("https://talemo.test:8443/");

StickerPackPayload packOf(Json j) {
    return StickerPackPayload::fromJson(j);
}

Json stickerJson(int n, const char* pack, bool pending = false) {
    return Json{{"id", "s-" + std::to_string(n)},
                {"packId", pack},
                {"mediaId", std::to_string(930000 + n)},
                {"format", "png"},
                {"emoji", "🙂"},
                {"pending", pending}};
}

Json packJson(const char* id, const char* kind, int stickers, Json extra = Json::object()) {
    Json list = Json::array();
    for (int i = 0; i < stickers; ++i) list.push_back(stickerJson(i + 1, id));
    Json j{{"id", id}, {"title", std::string("Pack ") + id}, {"kind", kind}, {"stickers", list}};
    for (auto& [k, v] : extra.items()) j[k] = v;
    return j;
}

// ---- links and refusal texts

TEST(StickerLinks, ShortNamesAreTrimmedLowerCasedAndBounded) {
    const struct {
        const char* text;
        std::optional<const char*> name;
    } cases[] = {
        {"  My_Pack1 ", "my_pack1"},
        {"abcde", "abcde"},
        {"abcd", std::nullopt},
        {"1abcde", std::nullopt},
        {"a234567890123456789012345678901b", "a234567890123456789012345678901b"},  // 32
        {"a2345678901234567890123456789012c", std::nullopt},                       // 33
        {"with-dash", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = normalizeStickerShortName(QString::fromUtf8(c.text));
        if (c.name)
            EXPECT_EQ(got, QString::fromUtf8(*c.name)) << c.text;
        else
            EXPECT_FALSE(got.has_value()) << c.text;
    }
}

TEST(StickerLinks, LinksOnTheServiceHostNameAPack) {
    const struct {
        const char* text;
        std::optional<StickerPackRef> ref;
    } cases[] = {
        {"https://talemo.test/addemoji/My_Faces/", StickerPackRef{std::nullopt, QStringLiteral("my_faces")}},
        {"http://talemo.test:9999/addstickers/round_faces?x=1#y",
         StickerPackRef{std::nullopt, QStringLiteral("round_faces")}},
        {"https://other.test/addemoji/My_Faces", std::nullopt},
        {"https://talemo.test/stickers/12345", StickerPackRef{QStringLiteral("12345"), std::nullopt}},
        {"https://talemo.test/stickers/12345678901234567890", std::nullopt},  // 20 digits
        {"talemo.test/addstickers/round_faces", std::nullopt},                // no scheme
        {"https://talemo.test/addstickers/abc", std::nullopt},                // too short
        {"https://talemo.test/", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = stickerPackLinkFrom(QString::fromUtf8(c.text), kBase);
        EXPECT_EQ(got, c.ref) << c.text;
    }
}

TEST(StickerLinks, ShareLinksAndPrefixFollowTheKindAndTheShortName) {
    const auto sticker = packOf(packJson("p1", "stickers", 0, {{"shortName", "round_faces"}}));
    const auto emoji = packOf(packJson("p2", "emoji", 0, {{"shortName", "face_emoji"}}));
    const auto unnamed = packOf(packJson("77", "stickers", 0, {{"shortName", ""}}));
    EXPECT_EQ(stickerPackShareLink(sticker, kBase),
              QStringLiteral("https://talemo.test:8443/addstickers/round_faces"));
    EXPECT_EQ(stickerPackShareLink(emoji, kBase),
              QStringLiteral("https://talemo.test:8443/addemoji/face_emoji"));
    EXPECT_EQ(stickerPackShareLink(unnamed, kBase), QStringLiteral("https://talemo.test:8443/stickers/77"));
    EXPECT_EQ(stickerLinkPrefix(true, kBase), QStringLiteral("talemo.test:8443/addemoji/"));
    EXPECT_EQ(stickerLinkPrefix(false, QStringLiteral("https://talemo.test")),
              QStringLiteral("talemo.test/addstickers/"));
    // A link made for a pack finds the same pack again.
    const auto back = stickerPackLinkFrom(stickerPackShareLink(unnamed, kBase), kBase);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(packOfLink({sticker, unnamed}, *back)->id, QStringLiteral("77"));
}

TEST(StickerLinks, PackOfLinkPrefersTheLoadedIdAndNeedsAField) {
    const auto a = packOf(packJson("a", "stickers", 0, {{"shortName", "alpha_pack"}}));
    const auto b = packOf(packJson("b", "stickers", 0, {{"shortName", "beta_pack"}}));
    EXPECT_FALSE(packOfLink({a, b}, StickerPackRef{}).has_value());
    EXPECT_EQ(packOfLink({a, b}, {std::nullopt, QStringLiteral("beta_pack")})->id, QStringLiteral("b"));
    // The loaded id wins over the reference's short name.
    EXPECT_EQ(packOfLink({a, b}, {std::nullopt, QStringLiteral("beta_pack")}, QStringLiteral("a"))->id,
              QStringLiteral("a"));
}

TEST(StickerLinks, RefusalCodesAreComparedExactly) {
    const i18n::Translator tr(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()),
                              QStringLiteral("en"));
    const struct {
        const char* code;
        const char* key;
    } cases[] = {
        {"name_taken", "stickers.error.nameTaken"},
        {"pack_not_found", "stickers.error.packGone"},
        {"not_owner", "stickers.error.notOwner"},
        {"NAME_TAKEN", "stickers.error.failed"},
        {"", "stickers.error.failed"},
        {"link_format", "stickers.error.linkFormat"},
        {"emoji_max", "stickers.error.emojiMax"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stickerRefusalText(tr, QString::fromUtf8(c.code)), tr.t(c.key)) << c.code;
    EXPECT_EQ(stickerRefusalText(tr, QStringLiteral("boom"), "stickers.installFailed"),
              tr.t("stickers.installFailed"));
    const auto refusal = std::make_exception_ptr(net::GatewayException(QStringLiteral("name_taken")));
    EXPECT_EQ(stickerRefusalCode(refusal), QStringLiteral("name_taken"));
}

// The status line of an editor row: a refused file says why in the user's words, a ready video its size
// and length or the changes its conversion made, a vector animation of an emoji pack its kind.
TEST(StickerRowStatus, RefusalsAndReadyFilesAsATable) {
    const i18n::Translator en(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()),
                              QStringLiteral("en"));
    const struct {
        const char* error;
        const char* text;
    } refusals[] = {
        {R"({"code":"too_big"})", "The file is too big"},
        {R"({"code":"tgs_invalid","reason":"too_long"})",
         "This animation cannot be used: the animation is too long"},
        {R"({"code":"tgs_invalid"})", "This animation cannot be used: the file is damaged"},
        {R"({"code":"tgs_invalid","reason":"odd"})", "This animation cannot be used: the file is damaged"},
        {R"({"code":"wrong_type","type":"audio"})", "This kind of file (audio) cannot be a sticker"},
        {R"({"code":"wrong_type","type":"pdf"})", "This kind of file (PDF document) cannot be a sticker"},
        {R"({"code":"wrong_type","type":"midi"})", "This kind of file (midi) cannot be a sticker"},
        {R"({"code":"wrong_type"})", "This file cannot be a sticker"},
    };
    for (const auto& c : refusals) {
        const auto error = contracts::StickerUploadError::fromJson(json::parseJson(c.error));
        EXPECT_EQ(stickerRefusalStatus(en, &error), QString::fromUtf8(c.text)) << c.error;
    }
    EXPECT_EQ(stickerRefusalStatus(en, nullptr), QStringLiteral("This file cannot be a sticker"));

    const struct {
        const char* ready;
        bool emojiPack;
        const char* text;
        bool warning;
    } readies[] = {
        {R"({"mediaId":"m","format":"webm","width":512,"height":512,"bytes":204800,"durationMs":2500})",
         false, "Video 512×512 · 2.5 s · 200 KB", false},
        {R"({"mediaId":"m","format":"webm","width":512,"height":288,"bytes":1000})", false,
         "Video 512×288 · 3 s · 1 KB", false},
        {R"({"mediaId":"m","format":"webm","width":512,"height":512,"durationMs":3000,)"
         R"("notes":[{"code":"cut","fromSec":3},{"code":"muted"},{"code":"other"}]})",
         false, "Video 512×512 · cut at 3 s, sound removed", true},
        {R"({"mediaId":"m","format":"webm","notes":[{"code":"cut","fromSec":2.96}]})", false,
         "Video ?×? · cut at 3 s", true},
        {R"({"mediaId":"m","format":"tgs","width":512,"height":512,"bytes":20480})", true, "Vector animation",
         false},
        {R"({"mediaId":"m","format":"tgs","width":512,"height":512,"bytes":20480})", false,
         "TGS 512×512 · 20 KB", false},
        {R"({"mediaId":"m","format":"png","width":100,"height":100,"bytes":10})", false, "PNG 100×100 · 1 KB",
         false},
    };
    for (const auto& c : readies) {
        const auto ready = contracts::StickerUploadReady::fromJson(json::parseJson(c.ready));
        bool warning = !c.warning;
        const QString text = stickerReadyStatus(en, ready, c.emojiPack, &warning);
        EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.ready;
        EXPECT_EQ(warning, c.warning) << c.ready;
    }
    EXPECT_EQ(stickerSecondsText(2.5, QStringLiteral("ru")), QStringLiteral("2,5"));
    EXPECT_EQ(stickerSecondsText(2.96, QStringLiteral("en")), QStringLiteral("3"));
    EXPECT_EQ(stickerSecondsText(0.04, QStringLiteral("en")), QStringLiteral("0"));
}

// ---- relation, line and grid

TEST(StickerPackWindowParts, RelationAndLineFollowOwnerInstallAndAnonymity) {
    const i18n::Translator tr(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()),
                              QStringLiteral("en"));
    const std::optional<QString> me = QStringLiteral("me-1");
    const struct {
        Json extra;
        StickerPackRelation relation;
        const char* line;
    } cases[] = {
        {Json{{"ownerId", "me-1"}, {"installed", true}}, StickerPackRelation::own, "Yours · 3 stickers"},
        {Json::object(), StickerPackRelation::builtin, "Built in · 3 stickers"},
        {Json{{"ownerId", "u-2"}, {"ownerName", "Boris"}}, StickerPackRelation::foreign,
         "Boris · 3 stickers"},
        {Json{{"ownerId", "u-2"}, {"installed", true}, {"archived", true}}, StickerPackRelation::foreign,
         "3 stickers"},
        {Json{{"ownerId", "u-2"}, {"ownerName", "Boris"}, {"installed", true}}, StickerPackRelation::added,
         "Boris · 3 stickers"},
        // An anonymous pack without an owner is not built in.
        {Json{{"anonymous", true}}, StickerPackRelation::foreign, "Anonymous · 3 stickers"},
    };
    for (const auto& c : cases) {
        const auto pack = packOf(packJson("p", "stickers", 3, c.extra));
        EXPECT_EQ(stickerPackRelation(pack, me), c.relation) << c.extra.dump();
        EXPECT_EQ(stickerPackLineText(tr, pack, me), QString::fromUtf8(c.line)) << c.extra.dump();
    }
    EXPECT_EQ(stickerPackCount(tr, packOf(packJson("e", "emoji", 1))), QStringLiteral("1 emoji"));
    // Without a signed-in user nothing is the user's own.
    EXPECT_EQ(stickerPackRelation(packOf(packJson("p", "stickers", 0, {{"ownerId", "me-1"}})), std::nullopt),
              StickerPackRelation::foreign);
}

TEST(StickerPackWindowParts, DesktopGridsScrollPastTheirLargestHeight) {
    const struct {
        bool emoji;
        int cells;
        int columns;
        qreal side;
        qreal height;
        bool scrolls;
    } cases[] = {
        {false, 0, 5, 0, 0, false},    {false, 5, 5, 92, 92, false},    {false, 15, 5, 92, 286, false},
        {false, 16, 5, 92, 300, true}, {true, 16, 8, 56.5, 117, false}, {true, 25, 8, 56.5, 180, true},
    };
    for (const auto& c : cases) {
        const PackGridShape shape = packGridShape(c.emoji, c.cells, 480);
        EXPECT_EQ(shape.columns, c.columns);
        EXPECT_DOUBLE_EQ(shape.side, c.side) << c.cells;
        EXPECT_DOUBLE_EQ(shape.height, c.height) << c.cells;
        EXPECT_EQ(shape.scrolls, c.scrolls) << c.cells;
    }
}

// ---- the window

class English : public i18n::LocaleController {
public:
    QString build() override { return QStringLiteral("en"); }
};

class SignedIn final : public accounts::AuthController {
public:
    accounts::AuthState build() override {
        accounts::AuthState s;
        s.user = accounts::AuthUser::fromJson(
            Json{{"id", "me-1"}, {"username", "anna"}, {"displayName", "Anna"}, {"email", "a@x.test"}});
        s.resolved = true;
        return s;
    }
};

class Connected : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        net::GatewayConnectionState s;
        s.connected = true;
        s.ready = true;
        s.features = {QStringLiteral("serverPacks"), QStringLiteral("emojiPacks"),
                      QStringLiteral("customReactions")};
        return s;
    }
};

class PackWindowTest : public ::testing::Test {
protected:
    virtual std::vector<state::Override> extraOverrides() { return {}; }
    void SetUp() override {
        ui::setKitClock(&clock);
        ui::setReducedMotion(true);
        prefs = std::make_unique<platform::Preferences>(
            std::make_shared<platform::PrefsFileStore>(folder.filePath(QStringLiteral("prefs.json"))));
        std::vector<state::Override> overrides{
            net::gatewayPortProvider.overrideWithValue(fake),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<Connected>(); }),
            preferences::settingsPreferencesProvider.overrideWithValue(prefs.get()),
            i18n::i18nDataProvider.overrideWithValue(
                std::make_shared<const i18n::I18nData>(i18n::I18nData::load())),
            i18n::localeControllerProvider.overrideWith([] { return std::make_shared<English>(); }),
            accounts::authControllerProvider.overrideWith([] { return std::make_shared<SignedIn>(); }),
        };
        for (state::Override& o : extraOverrides()) overrides.push_back(std::move(o));
        container = std::make_unique<state::ProviderContainer>(std::move(overrides));
        replyPacks();
        window = std::make_unique<QWidget>();
        window->resize(1000, 760);
        ui::installEnv(window.get()).setContainer(container.get());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    virtual void replyPacks() {
        fake->reply(
            QStringLiteral("stickers:packs"),
            Json{{"packs", Json::array({packJson("pack-faces", "stickers", 4, {{"installed", true}})})},
                 {"faves", Json::array()},
                 {"recents", Json::array()}},
            {.times = 0});
    }
    void TearDown() override {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
        container->dispose();
        ui::setKitClock(nullptr);
        ui::setReducedMotion(false);
    }
    void spin(int rounds = 6) {
        for (int i = 0; i < rounds; ++i) {
            clock.advance(std::chrono::milliseconds(0));
            test::spinUntil([] { return false; }, std::chrono::milliseconds(10));
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            state::drainMicrotasks();
        }
    }
    StickerPackWindow* open(const QString& packId) {
        state::spawn(showStickerPackWindow(window.get(), packId), QStringLiteral("test pack window"));
        spin();
        return packWindow();
    }
    StickerPackWindow* packWindow() {
        return dynamic_cast<StickerPackWindow*>(
            window->findChild<QWidget*>(QStringLiteral("sticker-pack-window")));
    }
    template <class W = QWidget>
    W* key(const QString& name) {
        return window->findChild<W*>(name);
    }
    QString buttonLabel(const QString& name) {
        auto* b = key<ui::AppButton>(name);
        return b ? b->label() : QString();
    }
    // The owner deletes from the window's menu: a cancelled confirmation (`asked` looks at it) sends
    // nothing; a confirmed one deletes the pack and closes the window.
    void deleteFromTheMenu(const std::function<void()>& asked) {
        for (const bool confirm : {false, true}) {
            QTest::mouseClick(key(QStringLiteral("pack-window-menu")), Qt::LeftButton);
            spin();
            ASSERT_NE(key(QStringLiteral("pack-menu-delete")), nullptr);
            QTest::mouseClick(key(QStringLiteral("pack-menu-delete")), Qt::LeftButton);
            spin();
            if (!confirm) asked();
            const QString answer =
                confirm ? QStringLiteral("sticker-delete-confirm") : QStringLiteral("sticker-delete-cancel");
            ASSERT_NE(key(answer), nullptr);
            QTest::mouseClick(key(answer), Qt::LeftButton);
            spin();
            EXPECT_EQ(fake->payloads(QStringLiteral("stickers:delete-pack")).size(), confirm ? 1u : 0u);
            EXPECT_EQ(packWindow() != nullptr, !confirm);
        }
    }
    // The pack line as read: the author's name when it stands apart, then the rest.
    QString lineText() {
        QString text = key<ui::TextBox>(QStringLiteral("sticker-pack-line"))->text();
        auto* author = key(QStringLiteral("sticker-pack-author"));
        if (author && author->isVisible()) text = author->findChild<ui::TextBox*>()->text() + ' ' + text;
        return text;
    }
    StickersState stickerState() { return container->read(stickersControllerProvider); }
    void tapKey(const QString& name) {
        auto* b = key<ui::ChromeButton>(name);
        ASSERT_NE(b, nullptr) << name.toStdString();
        ASSERT_TRUE(b->enabledForTap()) << name.toStdString();
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(b->width() / 2, b->height() / 2));
        spin();
    }
    i18n::Translator tr() { return container->read(i18n::translatorProvider); }
    // Review pictures: the window at `size` on a ground of the scheme (a dialog's surface, the app's bg).
    void reviewGround(QSize size, QColor ground) {
        window->resize(size);
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, ground);
        window->setPalette(palette);
        window->setAutoFillBackground(true);
    }

    QTemporaryDir folder;
    test::ManualClock clock;
    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(clock);
    std::unique_ptr<platform::Preferences> prefs;
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<QWidget> window;
};

TEST_F(PackWindowTest, AddingAForeignPackTurnsTheButtonIntoRemoveAndBack) {
    const Json foreign = packJson("pack-dd", "stickers", 6, {{"ownerId", "u-2"}, {"ownerName", "Boris"}});
    Json installed = foreign;
    installed["installed"] = true;
    fake->reply(QStringLiteral("stickers:by-link"), Json{{"pack", foreign}});
    fake->reply(QStringLiteral("stickers:install"), installed);
    fake->reply(QStringLiteral("stickers:uninstall"), Json::object());
    auto* w = open(QStringLiteral("pack-dd"));
    ASSERT_NE(w, nullptr);
    ASSERT_NE(key(QStringLiteral("sticker-pack-window:pack-dd")), nullptr);
    EXPECT_EQ(key<ui::TextBox>(QStringLiteral("sticker-pack-title"))->text(), QStringLiteral("Pack pack-dd"));
    // The owner's name stands apart (a tap opens the profile), beside their avatar.
    EXPECT_EQ(lineText(), QStringLiteral("Boris · 6 stickers"));
    EXPECT_TRUE(key(QStringLiteral("sticker-pack-author"))->isVisible());
    EXPECT_EQ(buttonLabel(QStringLiteral("pack-window-add")), QStringLiteral("Add 6 stickers"));
    EXPECT_EQ(key(QStringLiteral("pack-window-remove")), nullptr);
    EXPECT_TRUE(w->grid()->cellRect(QStringLiteral("sticker-pack-tile:s-6")).has_value());
    EXPECT_FALSE(w->grid()->cellRect(QStringLiteral("sticker-pack-add-cell")).has_value());

    QTest::mouseClick(key(QStringLiteral("pack-window-add")), Qt::LeftButton);
    spin();
    ASSERT_EQ(fake->payloads(QStringLiteral("stickers:install")).size(), 1u);
    EXPECT_EQ(fake->payloads(QStringLiteral("stickers:install"))[0]["packId"], "pack-dd");
    EXPECT_EQ(buttonLabel(QStringLiteral("pack-window-remove")), QStringLiteral("Remove pack"));
    ASSERT_FALSE(stickerState().packs.empty());
    EXPECT_EQ(stickerState().packs.back().id, QStringLiteral("pack-dd"));

    QTest::mouseClick(key(QStringLiteral("pack-window-remove")), Qt::LeftButton);
    spin();
    EXPECT_EQ(fake->payloads(QStringLiteral("stickers:uninstall")).size(), 1u);
    // The window goes on showing the pack, now to add again; the state no longer holds it.
    EXPECT_EQ(buttonLabel(QStringLiteral("pack-window-add")), QStringLiteral("Add 6 stickers"));
    for (const auto& p : stickerState().packs) EXPECT_NE(p.id, QStringLiteral("pack-dd"));
}

TEST_F(PackWindowTest, ARefusedInstallShowsTheFailureAndKeepsThePack) {
    fake->reply(QStringLiteral("stickers:by-link"),
                Json{{"pack", packJson("pack-dd", "stickers", 2, {{"ownerId", "u-2"}})}});
    fake->refuse(QStringLiteral("stickers:install"), QStringLiteral("pack_not_found"));
    open(QStringLiteral("pack-dd"));
    QTest::mouseClick(key(QStringLiteral("pack-window-add")), Qt::LeftButton);
    // While the call runs the button takes no second tap.
    QTest::mouseClick(key(QStringLiteral("pack-window-add")), Qt::LeftButton);
    spin();
    EXPECT_EQ(fake->payloads(QStringLiteral("stickers:install")).size(), 1u);
    const auto toast = container->read(ui::statusToastsProvider).toast;
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->message, QStringLiteral("That did not work. Try again"));
    EXPECT_EQ(toast->kind, ui::StatusToastKind::error);
    EXPECT_EQ(buttonLabel(QStringLiteral("pack-window-add")), QStringLiteral("Add 2 stickers"));
    for (const auto& p : stickerState().packs) EXPECT_NE(p.id, QStringLiteral("pack-dd"));
}

TEST_F(PackWindowTest, OnThePhoneAFailureShowsInTheSheetsOwnHost) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    window->resize(390, 760);
    fake->reply(QStringLiteral("stickers:by-link"),
                Json{{"pack", packJson("pack-dd", "stickers", 2, {{"ownerId", "u-2"}})}});
    fake->refuse(QStringLiteral("stickers:install"), QStringLiteral("pack_not_found"));
    ASSERT_NE(open(QStringLiteral("pack-dd")), nullptr);
    spin(10);
    auto* sheet = key<StickerSheet>(QStringLiteral("sticker-sheet"));
    ASSERT_NE(sheet, nullptr);
    auto* add = key<QWidget>(QStringLiteral("pack-window-add"));
    ASSERT_NE(add, nullptr);
    QTest::mouseClick(add, Qt::LeftButton, {}, add->rect().center());
    spin();
    // Not the window's message, but the sheet's, shown inside the sheet (as the phone's snack bar).
    EXPECT_EQ(container->read(ui::statusToastsProvider).toast, nullptr);
    auto* card = key<QWidget>(QStringLiteral("status-snack-bar"));
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isVisible());
    EXPECT_TRUE(sheet->isAncestorOf(card));
    auto* text = card->findChild<ui::TextBox*>(QStringLiteral("status-snack-bar-message"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("That did not work. Try again"));
    EXPECT_TRUE(sheet->rect().contains(QRect(card->mapTo(sheet, QPoint(0, 0)), card->size())));
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty()) {
        spin(10);
        window->grab().save(dir + QStringLiteral("/pack_window_phone_toast.png"));
    }
}

TEST_F(PackWindowTest, AFailedFetchOfAnUnknownPackSaysSo) {
    fake->refuse(QStringLiteral("stickers:by-link"), QStringLiteral("pack_not_found"));
    open(QStringLiteral("nope"));
    ASSERT_NE(key(QStringLiteral("sticker-pack-loading")), nullptr);
    EXPECT_TRUE(key(QStringLiteral("sticker-pack-loading"))->isVisible());
    const auto texts = key(QStringLiteral("sticker-pack-loading"))->findChildren<ui::TextBox*>();
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts[0]->text(), QStringLiteral("Stickers could not be loaded"));
}

TEST_F(PackWindowTest, AnInstalledPackShowsFromTheStateBeforeTheFetchAnswers) {
    fake->silence(QStringLiteral("stickers:by-link"));
    state::spawn(container->read(stickersControllerProvider.notifier()).ensureLoaded(),
                 QStringLiteral("test load"));
    spin();
    open(QStringLiteral("pack-faces"));
    // Built in: its line says so and there are no buttons.
    ASSERT_NE(key(QStringLiteral("sticker-pack-window:pack-faces")), nullptr);
    EXPECT_EQ(key<ui::TextBox>(QStringLiteral("sticker-pack-line"))->text(),
              QStringLiteral("Built in · 4 stickers"));
    EXPECT_FALSE(key(QStringLiteral("pack-window-buttons"))->isVisible());
}

TEST_F(PackWindowTest, TheOwnerDeletesAfterConfirmingAndTheWindowCloses) {
    const Json own = packJson("pack-own", "stickers", 3, {{"ownerId", "me-1"}, {"installed", true}});
    fake->reply(QStringLiteral("stickers:by-link"), Json{{"pack", own}});
    fake->reply(QStringLiteral("stickers:delete-pack"), Json::object());
    auto* w = open(QStringLiteral("pack-own"));
    ASSERT_NE(w, nullptr);
    // The add cell comes first; the owner's buttons are share and edit.
    EXPECT_EQ(w->grid()->sections().at(0).cells.front(), QStringLiteral("sticker-pack-add-cell"));
    EXPECT_NE(key(QStringLiteral("pack-window-share")), nullptr);
    EXPECT_NE(key(QStringLiteral("pack-window-edit")), nullptr);
    QTest::mouseClick(key(QStringLiteral("pack-window-menu")), Qt::LeftButton);
    spin();
    ASSERT_NE(key(QStringLiteral("pack-menu-anonymous")), nullptr);
    ASSERT_NE(key(QStringLiteral("pack-menu-delete")), nullptr);
    ui::envOf(window.get()).layers().top()->close();
    spin();
    deleteFromTheMenu([&] { EXPECT_NE(key(QStringLiteral("sticker-delete-confirm-dialog")), nullptr); });
}

TEST_F(PackWindowTest, SearchesAskForStickersAndPacksByTextAndEmoji) {
    fake->reply(QStringLiteral("stickers:search-stickers"), Json::array({stickerJson(7, "pack-dd")}));
    fake->reply(QStringLiteral("stickers:search"), Json::array({packJson("pack-dd", "stickers", 2)}));
    auto& controller = container->read(stickersControllerProvider.notifier());
    const auto stickersFound =
        test::runTask(controller.searchStickers(QStringLiteral("cat"), {QStringLiteral("\U0001F431")}));
    ASSERT_EQ(stickersFound.size(), 1u);
    EXPECT_EQ(stickersFound[0].id, QStringLiteral("s-7"));
    EXPECT_EQ(fake->payloads(QStringLiteral("stickers:search-stickers"))[0]["q"], "cat");
    EXPECT_EQ(fake->payloads(QStringLiteral("stickers:search-stickers"))[0]["emojis"][0], "\U0001F431");
    const auto packsFound = test::runTask(controller.searchPacks(QStringLiteral("dood")));
    ASSERT_EQ(packsFound.size(), 1u);
    EXPECT_EQ(fake->payloads(QStringLiteral("stickers:search"))[0]["kind"], "stickers");
}

// ---- turning a pack into an emoji pack

class PackConvertTest : public PackWindowTest {
protected:
    // Opens the own sticker pack's window and confirms the conversion from its menu.
    void confirmFromMenu() {
        const Json own = packJson("pack-own", "stickers", 3, {{"ownerId", "me-1"}, {"installed", true}});
        fake->reply(QStringLiteral("stickers:by-link"), Json{{"pack", own}}, {.times = 0});
        ASSERT_NE(open(QStringLiteral("pack-own")), nullptr);
        QTest::mouseClick(key(QStringLiteral("pack-window-menu")), Qt::LeftButton);
        spin();
        ASSERT_NE(key(QStringLiteral("pack-menu-make-emoji")), nullptr);
        QTest::mouseClick(key(QStringLiteral("pack-menu-make-emoji")), Qt::LeftButton);
        spin();
        ASSERT_NE(key(QStringLiteral("sticker-convert-confirm")), nullptr);
        EXPECT_EQ(
            key<ui::TextBox>(QStringLiteral("sticker-convert-body"))->text().contains(QStringLiteral("3")),
            true);
        QTest::mouseClick(key(QStringLiteral("sticker-convert-confirm-button")), Qt::LeftButton);
        spin();
    }
    void pushReady(const char* packId, Json skipped) {
        fake->push(QStringLiteral("stickers:convert-ready"), Json{{"packId", packId}, {"skipped", skipped}});
        spin();
    }
    std::shared_ptr<const ui::StatusToast> toast() { return container->read(ui::statusToastsProvider).toast; }
    static Json emojiPack(const char* id) {
        return Json{{"pack", packJson(id, "emoji", 3, {{"ownerId", "me-1"}, {"installed", true}})}};
    }
};

TEST_F(PackConvertTest, ARecordBeforeTheAnswerIsAnnouncedOnceTheAnswerNamesItsPack) {
    fake->reply(QStringLiteral("stickers:convert-to-emoji"), emojiPack("emoji-9"),
                {.delay = std::chrono::milliseconds(500)});
    confirmFromMenu();
    ASSERT_EQ(fake->payloads(QStringLiteral("stickers:convert-to-emoji")).size(), 1u);
    EXPECT_EQ(fake->payloads(QStringLiteral("stickers:convert-to-emoji"))[0]["packId"], "pack-own");
    pushReady("emoji-other", 0);
    pushReady("emoji-9", 3);
    EXPECT_EQ(toast(), nullptr);
    clock.advance(std::chrono::milliseconds(500));
    spin();
    ASSERT_NE(toast(), nullptr);
    EXPECT_EQ(toast()->kind, ui::StatusToastKind::success);
    EXPECT_EQ(toast()->message,
              QStringLiteral("The emoji pack from \u201cPack pack-own\u201d is ready; stickers left out: 3"));
    ASSERT_TRUE(toast()->action.has_value());
    EXPECT_EQ(toast()->action->label, QStringLiteral("Open"));
    // The new pack is among the user's packs, the source pack stays.
    ASSERT_FALSE(stickerState().packs.empty());
    EXPECT_EQ(stickerState().packs.back().id, QStringLiteral("emoji-9"));
    // A second record of the same pack is not announced again.
    const int shown = toast()->id;
    pushReady("emoji-9", 0);
    EXPECT_EQ(toast()->id, shown);
}

TEST_F(PackConvertTest, TwoConversionsEachAnnounceOnlyTheirOwnRecord) {
    fake->reply(QStringLiteral("stickers:convert-to-emoji"), emojiPack("emoji-1"));
    confirmFromMenu();
    fake->reply(QStringLiteral("stickers:convert-to-emoji"), emojiPack("emoji-2"));
    state::spawn(confirmMakeEmojiPack(window.get(), packOf(packJson("pack-own", "stickers", 3))),
                 QStringLiteral("test convert"));
    spin();
    QTest::mouseClick(key(QStringLiteral("sticker-convert-confirm-button")), Qt::LeftButton);
    spin();
    EXPECT_EQ(toast(), nullptr);
    pushReady("emoji-2", 0);
    ASSERT_NE(toast(), nullptr);
    EXPECT_EQ(toast()->message, QStringLiteral("The emoji pack from \u201cPack pack-own\u201d is ready"));
    const int second = toast()->id;
    pushReady("emoji-1", 1.0);
    ASSERT_NE(toast(), nullptr);
    EXPECT_NE(toast()->id, second);
    EXPECT_EQ(toast()->message,
              QStringLiteral("The emoji pack from \u201cPack pack-own\u201d is ready; stickers left out: 1"));
    // After the announcements nobody waits any more.
    const int last = toast()->id;
    pushReady("emoji-1", 0);
    pushReady("emoji-2", 0);
    EXPECT_EQ(toast()->id, last);
}

TEST_F(PackConvertTest, ARefusalShowsItsTextAndAddsNoPackAndCancelSendsNothing) {
    const Json own = packJson("pack-own", "stickers", 3, {{"ownerId", "me-1"}, {"installed", true}});
    state::spawn(confirmMakeEmojiPack(window.get(), packOf(own)), QStringLiteral("test convert"));
    spin();
    QTest::mouseClick(key(QStringLiteral("sticker-convert-cancel")), Qt::LeftButton);
    spin();
    EXPECT_EQ(key(QStringLiteral("sticker-convert-confirm")), nullptr);
    EXPECT_TRUE(fake->payloads(QStringLiteral("stickers:convert-to-emoji")).empty());

    fake->refuse(QStringLiteral("stickers:convert-to-emoji"), QStringLiteral("emoji_max"));
    confirmFromMenu();
    ASSERT_NE(toast(), nullptr);
    EXPECT_EQ(toast()->kind, ui::StatusToastKind::error);
    EXPECT_EQ(toast()->message, QStringLiteral("The emoji pack is full"));
    for (const auto& p : stickerState().packs) EXPECT_FALSE(p.isEmoji()) << p.id.toStdString();
}

TEST_F(PackConvertTest, AnEmojiPackOffersNoConversionAndTheWaitEndsAfterAnHour) {
    fake->reply(
        QStringLiteral("stickers:by-link"),
        Json{{"pack", packJson("emoji-own", "emoji", 2, {{"ownerId", "me-1"}, {"installed", true}})}});
    open(QStringLiteral("emoji-own"));
    QTest::mouseClick(key(QStringLiteral("pack-window-menu")), Qt::LeftButton);
    spin();
    ASSERT_NE(key(QStringLiteral("pack-menu-anonymous")), nullptr);
    EXPECT_EQ(key(QStringLiteral("pack-menu-make-emoji")), nullptr);

    fake->reply(QStringLiteral("stickers:convert-to-emoji"), emojiPack("emoji-5"));
    state::spawn(confirmMakeEmojiPack(window.get(), packOf(packJson("pack-own", "stickers", 3))),
                 QStringLiteral("test convert"));
    spin();
    QTest::mouseClick(key(QStringLiteral("sticker-convert-confirm-button")), Qt::LeftButton);
    spin();
    clock.advance(std::chrono::minutes(61));
    spin();
    pushReady("emoji-5", 0);
    EXPECT_EQ(toast(), nullptr);
}

// Review pictures of the window (saved when TALEMO_REVIEW_DIR is set).
TEST_F(PackWindowTest, ReviewPictures) {
    const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "TALEMO_REVIEW_DIR not set";
    fake->reply(
        QStringLiteral("stickers:by-link"),
        Json{{"pack", packJson("pack-dd", "stickers", 12, {{"ownerId", "u-2"}, {"ownerName", "Boris"}})}});
    open(QStringLiteral("pack-dd"));
    spin(20);
    window->grab().save(dir + QStringLiteral("/pack_window_foreign.png"));
}

// ---- the sticker sheets and the phone window

TEST(StickerSheetRules, TheSheetFitsAboveTheKeyboardAndTheHeldCardEndsAboveTheSafeArea) {
    // A 640 sheet on a 600 screen with a 24 top padding, then with the keyboard up.
    EXPECT_EQ(stickerSheetHeight(640, 600, 0, 24), 568);
    EXPECT_EQ(stickerSheetHeight(640, 600, 300, 24), 268);
    EXPECT_EQ(stickerSheetHeight(560, 844, 0, 0), 560);
    EXPECT_EQ(stickerSheetBottomInset(0, 0), 30);
    EXPECT_EQ(stickerSheetBottomInset(0, 34), 34);
    EXPECT_EQ(stickerSheetBottomInset(300, 34), 16);
    const QSizeF preview(240, 276);
    const QSizeF card(250, 5 * 46 + 12);
    // Tall: centred, the card right under the preview.
    const auto tall = stickerHeldLayout(QSizeF(390, 1000), QMarginsF(0, 0, 0, 34), preview, card);
    EXPECT_EQ(tall.preview, QPointF(75, 362));
    EXPECT_EQ(tall.card, QPointF(70, 362 + 276 + 8));
    // Short: moved up until the card ends 8 above the bottom safe area.
    const auto shorter = stickerHeldLayout(QSizeF(390, 700), QMarginsF(0, 24, 0, 34), preview, card);
    EXPECT_EQ(shorter.card.y() + card.height(), 700 - 34 - 8);
    // Too short for both: the preview stops 8 under the top safe area, the card runs past the bottom.
    const auto tiny = stickerHeldLayout(QSizeF(390, 500), QMarginsF(0, 24, 0, 34), preview, card);
    EXPECT_EQ(tiny.preview.y(), 32);
    EXPECT_GT(tiny.card.y() + card.height(), 500 - 34 - 8);
}

TEST_F(PackWindowTest, TheHeldMenuShowsTheStickerOverItsCardAndCountsAsAnOpenMenu) {
    window->resize(390, 760);
    const auto sticker = contracts::StickerPayload::fromJson(stickerJson(1, "pack-faces"));
    bool tapped = false;
    auto shown = showStickerHeldMenu(
        window.get(),
        [&](ui::Layer& menu) {
            ui::MenuItem item;
            item.key = QStringLiteral("held-row");
            item.label = QStringLiteral("Send");
            item.onTap = [&menu, &tapped] {
                menu.close();
                tapped = true;
            };
            return std::vector<QWidget*>{ui::contextMenuItem(std::move(item))};
        },
        sticker);
    state::spawn(std::move(shown), QStringLiteral("test held menu"));
    spin();
    auto* preview = key<QWidget>(QStringLiteral("sticker-held-preview"));
    auto* card = key<QWidget>(QStringLiteral("sticker-held-menu"));
    ASSERT_NE(preview, nullptr);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->width(), 250);
    EXPECT_EQ(card->y(), preview->geometry().bottom() + 1 + 8);
    EXPECT_EQ(static_cast<StickerPreviewColumn*>(preview)->emojiLine(), QString::fromUtf8("🙂"));
    EXPECT_EQ(ui::phoneMenusOpen(), 1);
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty()) {
        spin(10);
        window->grab().save(dir + QStringLiteral("/sticker_held_menu_phone.png"));
    }
    // A tap on the held sticker reaches the barrier: the menu closes without acting.
    QTest::mouseClick(preview->parentWidget(), Qt::LeftButton, {}, preview->geometry().center());
    spin();
    EXPECT_EQ(key<QWidget>(QStringLiteral("sticker-held-menu")), nullptr);
    EXPECT_FALSE(tapped);
    EXPECT_EQ(ui::phoneMenusOpen(), 0);
}

TEST_F(PackWindowTest, OnThePhoneTheWindowIsASheetWhoseTapShowsTheStickerLargeAndWhoseBarAdds) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    window->resize(390, 760);
    const Json foreign = packJson("pack-dd", "stickers", 6, {{"ownerId", "u-2"}, {"ownerName", "Boris"}});
    Json installed = foreign;
    installed["installed"] = true;
    fake->reply(QStringLiteral("stickers:by-link"), Json{{"pack", foreign}});
    fake->reply(QStringLiteral("stickers:install"), installed, {.delay = std::chrono::milliseconds(50)});
    auto* w = open(QStringLiteral("pack-dd"));
    ASSERT_NE(w, nullptr);
    spin(10);
    ASSERT_NE(ui::envOf(window.get()).layers().find(QStringLiteral("sticker-pack-sheet")), nullptr);
    auto* sheet = key<StickerSheet>(QStringLiteral("sticker-sheet"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->height(), 640);
    EXPECT_EQ(sheet->geometry().bottom(), window->height() - 1);
    EXPECT_EQ(key<ui::TextBox>(QStringLiteral("sticker-sheet-title"))->text(),
              QStringLiteral("Pack pack-dd"));
    EXPECT_EQ(lineText(), QStringLiteral("Boris · ") + tr().plural("stickers.window.count", 6));
    EXPECT_EQ(key<QWidget>(QStringLiteral("pack-window-menu"))->size(), QSize(44, 44));
    // Four columns 8 apart, the cells as wide as the sheet allows up to 86.
    const auto cell = w->grid()->cellContentRect(QStringLiteral("sticker-pack-tile:s-1"));
    const auto next = w->grid()->cellContentRect(QStringLiteral("sticker-pack-tile:s-2"));
    ASSERT_TRUE(cell && next);
    EXPECT_DOUBLE_EQ(next->left() - cell->right(), 8);
    EXPECT_DOUBLE_EQ(cell->width(), std::min(86.0, (w->grid()->viewport()->width() - 3 * 8) / 4.0));
    EXPECT_DOUBLE_EQ(w->grid()->cellContentRect(QStringLiteral("sticker-pack-tile:s-5"))->top(),
                     cell->bottom() + 8);

    // A tap shows the sticker large; a tap anywhere closes it.
    QTest::mouseClick(w->grid()->viewport(), Qt::LeftButton, {},
                      w->grid()->cellRect(QStringLiteral("sticker-pack-tile:s-1"))->center());
    spin();
    auto* preview = key<QWidget>(QStringLiteral("sticker-preview"));
    ASSERT_NE(preview, nullptr);
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty()) {
        spin(10);
        window->grab().save(dir + QStringLiteral("/sticker_preview_phone.png"));
    }
    QTest::mouseClick(preview, Qt::LeftButton, {}, preview->rect().center());
    spin();
    EXPECT_EQ(key<QWidget>(QStringLiteral("sticker-preview")), nullptr);

    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty()) {
        spin(10);
        window->grab().save(dir + QStringLiteral("/pack_window_phone.png"));
    }
    // The bar's add button spins while it installs, then the pack can be removed.
    auto* add = key<ui::PhoneSheetButton>(QStringLiteral("pack-window-add"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->kind(), ui::PhoneSheetButtonKind::main);
    QTest::mouseClick(add, Qt::LeftButton, {}, add->rect().center());
    spin();
    add = key<ui::PhoneSheetButton>(QStringLiteral("pack-window-add"));
    ASSERT_NE(add, nullptr);
    EXPECT_TRUE(add->busy());
    clock.advance(std::chrono::milliseconds(60));
    spin();
    auto* remove = key<ui::PhoneSheetButton>(QStringLiteral("pack-window-remove"));
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->kind(), ui::PhoneSheetButtonKind::outline);
    // The head's close button ends the sheet.
    tapKey(QStringLiteral("sticker-sheet-close"));
    EXPECT_EQ(ui::envOf(window.get()).layers().find(QStringLiteral("sticker-pack-sheet")), nullptr);
}

// ---- the pack editor's rules

TEST(StickerPackEditorRules, EmojiKeywordsAndNamesAreTidied) {
    EXPECT_EQ(parseStickerEmojis(QStringLiteral("😀 😀  👍 abc")), (QStringList{"😀", "👍"}));
    EXPECT_TRUE(parseStickerEmojis(QStringLiteral("letters only")).isEmpty());
    QString many;
    for (char32_t c = 0x1F600; c < 0x1F600 + 21; ++c) many += QString::fromUcs4(&c, 1) + ' ';
    EXPECT_EQ(parseStickerEmojis(many).size(), 20);
    EXPECT_EQ(parseStickerKeywords(QStringLiteral("Cat, Big    Dog ,cat,,")),
              (QStringList{"cat", "big dog"}));
    EXPECT_EQ(parseStickerKeywords(QString(40, 'k')).value(0).size(), 32);
    EXPECT_EQ(emojiNameFromWord(QStringLiteral("Happy Cat")), QStringLiteral("happy_cat"));
    EXPECT_EQ(emojiNameFromWord(QStringLiteral("happy-cat")), QStringLiteral("happy_cat"));
    EXPECT_FALSE(emojiNameFromWord(QStringLiteral("x")).has_value());
    EXPECT_FALSE(emojiNameFromWord(QStringLiteral("!!!")).has_value());
    QSet<QString> taken{QStringLiteral("happy_cat")};
    EXPECT_EQ(uniqueEmojiName(QStringLiteral("happy_cat"), taken), QStringLiteral("happy_cat_2"));
    const QString long32(32, 'a');
    taken.insert(long32);
    EXPECT_EQ(uniqueEmojiName(long32, taken), QString(30, 'a') + QStringLiteral("_2"));
    EXPECT_EQ(normalizeEmojiName(QStringLiteral("  Ёжик_1 ")), QStringLiteral("ёжик_1"));
}

// ---- the settings tab, the editor and the server's packs on the fake

class PackScreensTest : public PackWindowTest {
protected:
    // Each test answers the packs itself.
    void replyPacks() override {}
    // As the user types: the whole text replaced by `text`.
    void typeInto(const QString& name, const QString& text) {
        auto* input = key<ui::InputGroup>(name);
        ASSERT_NE(input, nullptr) << name.toStdString();
        auto* line = qobject_cast<QLineEdit*>(input->field());
        ASSERT_NE(line, nullptr);
        line->selectAll();
        line->insert(text);
        spin();
    }
    QString fieldText(const QString& name) {
        auto* input = key<ui::InputGroup>(name);
        auto* line = input ? qobject_cast<QLineEdit*>(input->field()) : nullptr;
        return line ? line->text() : QString();
    }
    void packs(Json list) {
        fake->reply(QStringLiteral("stickers:packs"),
                    Json{{"packs", list}, {"faves", Json::array()}, {"recents", Json::array()}},
                    {.times = 0});
    }
    // Picks the picker's first emoji; gives its text (empty when the picker shows none).
    QString pickFirst(EmojiPanel* picker) {
        const auto& sections = picker->grid()->sections();
        if (sections.empty() || sections.front().cells.empty()) return {};
        const QString cell = sections.front().cells.front();
        const QString picked = picker->pickTextOf(cell).value_or(QString());
        picker->pickCell(cell);
        spin();
        return picked;
    }
    // The editor's root (the phone sheet's route has the same name).
    StickerPackEditor* shownEditor() {
        for (QWidget* w : window->findChildren<QWidget*>(QStringLiteral("sticker-pack-editor")))
            if (auto* editor = dynamic_cast<StickerPackEditor*>(w)) return editor;
        return nullptr;
    }
    // The editor of the user's own pack `own`, the packs loaded with it alone.
    StickerPackEditor* editOwnPack(const Json& own) {
        packs(Json::array({own}));
        test::runTask(container->read(stickersControllerProvider.notifier()).ensureLoaded());
        ui::Layer* layer = nullptr;
        return showIn(new StickerPackEditor(packOf(own), false, layer, window.get()));
    }
    // A server's packs: the emoji pack e1 and the sticker packs s1, s2 and s3, of two each.
    static Json serverPacks() {
        return Json{{"serverId", "srv-1"},
                    {"emoji", Json::array({packJson("e1", "emoji", 2, {{"installed", true}})})},
                    {"stickers", Json::array({packJson("s1", "stickers", 2, {{"installed", true}}),
                                              packJson("s2", "stickers", 2, {{"installed", true}}),
                                              packJson("s3", "stickers", 2, {{"installed", true}})})}};
    }
    // The server's expressions view over `entry`, once its rows are shown.
    ServerExpressionsView* showServerPacks(const Json& entry) {
        fake->reply(QStringLiteral("servers:expressions"), entry, {.times = 0});
        auto* view = showIn(new ServerExpressionsView(QStringLiteral("srv-1"), window.get()));
        test::spinUntil([&] { return key<QWidget>(QStringLiteral("expressions-pack:s1")) != nullptr; });
        spin();
        return view;
    }
    // The keys after `prefix` of the rows in `list` (each inside its gap slot), top to bottom as drawn.
    static QStringList shownOrder(QWidget* list, const QString& prefix) {
        std::vector<std::pair<int, QString>> rows;
        for (QWidget* w : list->findChildren<QWidget*>())
            if (w->objectName().startsWith(prefix))
                rows.emplace_back(w->mapTo(list, QPoint()).y(), w->objectName().mid(prefix.size()));
        std::sort(rows.begin(), rows.end());
        QStringList out;
        for (const auto& row : rows) out << row.second;
        return out;
    }
    template <class W>
    W* showIn(W* widget) {
        widget->setParent(window.get());
        widget->setGeometry(0, 0, 900, 740);
        widget->show();
        spin();
        return widget;
    }
};

TEST_F(PackScreensTest, SettingsListsSplitOwnAddedAndArchivedPacks) {
    const json::List<StickerPackPayload> all(std::vector<StickerPackPayload>{
        packOf(packJson("mine", "stickers", 1, {{"ownerId", "me-1"}, {"archived", true}})),
        packOf(packJson("builtin", "stickers", 1, {{"installed", true}})),
        packOf(packJson("boris", "stickers", 1, {{"ownerId", "u-2"}, {"installed", true}})),
        packOf(packJson("anon", "emoji", 1, {{"anonymous", true}, {"installed", true}})),
        packOf(packJson("put-away", "stickers", 1,
                        {{"ownerId", "u-2"}, {"installed", true}, {"archived", true}})),
    });
    const auto lists = stickerSettingsLists(all, QStringLiteral("me-1"));
    const auto ids = [](const std::vector<StickerPackPayload>& v) {
        QStringList out;
        for (const auto& p : v) out << p.id;
        return out;
    };
    EXPECT_EQ(ids(lists.own), QStringList{"mine"});
    EXPECT_EQ(ids(lists.added), (QStringList{"boris", "anon"}));
    EXPECT_EQ(ids(lists.archived), QStringList{"put-away"});
    // Without a user nothing is the user's own, and an archived pack without an owner is left out.
    EXPECT_TRUE(stickerSettingsLists(all, std::nullopt).own.empty());
}

TEST_F(PackScreensTest, EachPackKeepsItsOwnBusyMarkAndArchivedPacksComeBack) {
    packs(Json::array(
        {packJson("a", "stickers", 2, {{"ownerId", "u-2"}, {"ownerName", "Boris"}, {"installed", true}}),
         packJson("b", "stickers", 2, {{"ownerId", "u-3"}, {"ownerName", "Vera"}, {"installed", true}})}));
    Json archivedA =
        packJson("a", "stickers", 2, {{"ownerId", "u-2"}, {"installed", true}, {"archived", true}});
    Json archivedB =
        packJson("b", "stickers", 2, {{"ownerId", "u-3"}, {"installed", true}, {"archived", true}});
    fake->reply(QStringLiteral("stickers:archive"), archivedA, {.delay = std::chrono::milliseconds(100)});
    fake->reply(QStringLiteral("stickers:archive"), archivedB, {.delay = std::chrono::milliseconds(500)});
    auto* tab = showIn(new StickerSettingsTab(window.get()));
    ASSERT_NE(key<QWidget>(QStringLiteral("sticker-pack:a")), nullptr);
    EXPECT_EQ(key<ui::TextBox>(QStringLiteral("sticker-pack-meta:a"))->text(),
              QStringLiteral("2 stickers · Boris"));
    tapKey(QStringLiteral("stickerArchivePack:a"));
    tapKey(QStringLiteral("stickerArchivePack:b"));
    EXPECT_EQ(tab->busy(), (QSet<QString>{"a", "b"}));
    clock.advance(std::chrono::milliseconds(150));
    spin();
    // The first to end clears only its own mark: the other pack's buttons stay inert.
    EXPECT_EQ(tab->busy(), QSet<QString>{"b"});
    EXPECT_FALSE(key<ui::ChromeButton>(QStringLiteral("stickerUninstallPack:b"))->isEnabled());
    clock.advance(std::chrono::milliseconds(400));
    spin();
    EXPECT_TRUE(tab->busy().isEmpty());
    ASSERT_TRUE(key<QWidget>(QStringLiteral("sticker-archive-row"))->isVisible());
    tapKey(QStringLiteral("sticker-archive-row"));
    EXPECT_TRUE(tab->archiveShown());
    ASSERT_NE(key<QWidget>(QStringLiteral("sticker-archived:a")), nullptr);
    Json restored = packJson("a", "stickers", 2, {{"ownerId", "u-2"}, {"installed", true}});
    fake->reply(QStringLiteral("stickers:archive"), restored);
    auto* restore = key<ui::ChromeButton>(QStringLiteral("sticker-restore:a"));
    QTest::mouseClick(restore, Qt::LeftButton, {}, restore->rect().center());
    spin();
    EXPECT_EQ(fake->payloads(QStringLiteral("stickers:archive")).back(),
              (Json{{"packId", "a"}, {"archived", false}}));
    tapKey(QStringLiteral("sticker-archive-back"));
    EXPECT_NE(key<QWidget>(QStringLiteral("sticker-pack:a")), nullptr);
}

TEST_F(PackScreensTest, AFailedArchiveShowsTheFailureAndAReorderSendsOwnThenAdded) {
    packs(Json::array({packJson("m1", "stickers", 1, {{"ownerId", "me-1"}}),
                       packJson("m2", "stickers", 1, {{"ownerId", "me-1"}}),
                       packJson("x", "stickers", 1, {{"ownerId", "u-2"}, {"installed", true}})}));
    fake->refuse(QStringLiteral("stickers:archive"), QStringLiteral("pack_not_found"));
    fake->reply(QStringLiteral("stickers:reorder-packs"), Json::object());
    auto* tab = showIn(new StickerSettingsTab(window.get()));
    tapKey(QStringLiteral("stickerArchivePack:x"));
    const auto toast = container->read(ui::statusToastsProvider).toast;
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->message, QStringLiteral("That did not work. Try again"));
    EXPECT_NE(key<QWidget>(QStringLiteral("sticker-pack:x")), nullptr);
    tab->movePack(true, 0, 1);
    spin();
    EXPECT_EQ(fake->payloads(QStringLiteral("stickers:reorder-packs")).back(),
              (Json{{"packIds", Json::array({"m2", "m1", "x"})}}));
    EXPECT_EQ(stickerState().packs[0].id, QStringLiteral("m2"));
}

// A live change to one pack makes only its row again; a reorder the server took moves the kept rows.
TEST_F(PackScreensTest, ALiveChangeRemakesOnlyThatPacksRowAndAReorderMovesTheKeptRows) {
    const Json m1 = packJson("m1", "stickers", 1, {{"ownerId", "me-1"}});
    const Json m3 = packJson("m3", "stickers", 1, {{"ownerId", "me-1"}});
    const Json x = packJson("x", "stickers", 1, {{"ownerId", "u-2"}, {"installed", true}});
    packs(Json::array({m1, packJson("m2", "stickers", 1, {{"ownerId", "me-1"}}), m3, x}));
    fake->reply(QStringLiteral("stickers:reorder-packs"), Json::object());
    auto* tab = showIn(new StickerSettingsTab(window.get()));
    const auto row = [&](const char* id) {
        return QPointer<QWidget>(key<QWidget>(QStringLiteral("sticker-pack:") + QLatin1String(id)));
    };
    const QPointer<QWidget> one = row("m1"), two = row("m2"), three = row("m3"), added = row("x");
    ASSERT_TRUE(one && two && three && added);
    ASSERT_EQ(shownOrder(tab->ownList(), QStringLiteral("sticker-pack:")), (QStringList{"m1", "m2", "m3"}));

    // Another device renames m2 and gives it a sticker more.
    fake->reply(QStringLiteral("stickers:packs"),
                Json{{"packs",
                      Json::array({m1, packJson("m2", "stickers", 2, {{"ownerId", "me-1"}, {"title", "Fog"}}),
                                   m3, x})},
                     {"faves", Json::array()},
                     {"recents", Json::array()}},
                {.times = 0, .first = true});
    fake->push(QStringLiteral("stickers:changed"), Json{{"scope", "packs"}});
    clock.advance(StickersController::scopeDebounce + std::chrono::milliseconds(50));
    spin();
    EXPECT_FALSE(two) << "the changed pack's row is made again";
    ASSERT_TRUE(row("m2"));
    EXPECT_EQ(key<ui::TextBox>(QStringLiteral("sticker-pack-title:m2"))->text(), QStringLiteral("Fog"));
    EXPECT_EQ(key<ui::TextBox>(QStringLiteral("sticker-pack-meta:m2"))->text(),
              QStringLiteral("2 stickers · You"));
    EXPECT_EQ(row("m1"), one.data());
    EXPECT_EQ(row("m3"), three.data());
    EXPECT_EQ(row("x"), added.data());

    // m3 goes to the top: every row stays the same widget, in the new order.
    const QPointer<QWidget> fog = row("m2");
    tab->movePack(true, 2, 0);
    spin();
    ASSERT_EQ(fake->payloads(QStringLiteral("stickers:reorder-packs")).back(),
              (Json{{"packIds", Json::array({"m3", "m1", "m2", "x"})}}));
    EXPECT_EQ(shownOrder(tab->ownList(), QStringLiteral("sticker-pack:")), (QStringList{"m3", "m1", "m2"}));
    EXPECT_EQ(row("m1"), one.data());
    EXPECT_EQ(row("m2"), fog.data());
    EXPECT_EQ(row("m3"), three.data());
    EXPECT_EQ(row("x"), added.data());
}

TEST_F(PackScreensTest, AnEditorRowWhoseUploadFailsIsLeftOutAndAnEditSendsOnlyWhatChanged) {
    Json own = packJson("mine", "stickers", 3, {{"ownerId", "me-1"}, {"installed", true}});
    auto* editor = editOwnPack(own);
    ASSERT_EQ(editor->rowsShown().size(), 3u);
    // This fixture has no REST client: the upload fails and the row says so.
    editor->addFiles({QStringLiteral("/tmp/one.png")});
    spin();
    ASSERT_EQ(editor->rowsShown().size(), 4u);
    EXPECT_EQ(editor->rowsShown()[3].stage, StickerRowStage::failed);
    EXPECT_EQ(key<ui::TextBox>(QStringLiteral("sticker-row-status:3"))->text(),
              QStringLiteral("Upload failed"));
    EXPECT_TRUE(editor->canSave());

    // One row's emoji changed and the order changed: one update and one reorder, nothing else.
    typeInto(QStringLiteral("sticker-row-emoji:1"), QStringLiteral("🎉"));
    editor->moveRow(0, 2);
    Json answer = own;
    fake->reply(QStringLiteral("stickers:update-sticker"), answer);
    Json reordered = own;
    reordered["stickers"] = Json::array({own["stickers"][1], own["stickers"][2], own["stickers"][0]});
    fake->reply(QStringLiteral("stickers:reorder-stickers"), reordered,
                {.delay = std::chrono::milliseconds(100)});
    editor->save();
    spin();
    // While the save runs the rows keep still: no row menu, no move, no removal.
    ASSERT_TRUE(editor->busy());
    editor->openRowMenu(0, window->mapToGlobal(QPoint(10, 10)));
    spin();
    EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("sticker-row-remove")), nullptr);
    editor->moveRow(0, 1);
    editor->removeRow(0);
    EXPECT_EQ(editor->rowsShown().size(), 4u);
    clock.advance(std::chrono::milliseconds(150));
    spin();
    EXPECT_EQ(fake->payloads(QStringLiteral("stickers:update-sticker")),
              std::vector<Json>{(Json{{"stickerId", "s-2"}, {"emojis", Json::array({"🎉"})}})});
    EXPECT_EQ(
        fake->payloads(QStringLiteral("stickers:reorder-stickers")),
        std::vector<Json>{(Json{{"packId", "mine"}, {"stickerIds", Json::array({"s-2", "s-3", "s-1"})}})});
    EXPECT_TRUE(fake->payloads(QStringLiteral("stickers:update-pack")).empty());
    EXPECT_TRUE(fake->payloads(QStringLiteral("stickers:add-stickers")).empty());
}

// The editor's rows keep their widgets, with the text, focus and cursor of their fields, through a move and
// through a drop refused while a save runs.
TEST_F(PackScreensTest, EditorRowsKeepTheirWidgetsThroughAMoveAndARefusedDrop) {
    Json own = packJson("mine", "stickers", 3, {{"ownerId", "me-1"}, {"installed", true}});
    auto* editor = editOwnPack(own);
    ASSERT_EQ(editor->rowsShown().size(), 3u);
    typeInto(QStringLiteral("sticker-row-words:2"), QStringLiteral("rain cloud"));
    const QPointer<QWidget> first = key<QWidget>(QStringLiteral("sticker-row:0")),
                            second = key<QWidget>(QStringLiteral("sticker-row:1")),
                            third = key<QWidget>(QStringLiteral("sticker-row:2"));
    auto* words =
        qobject_cast<QLineEdit*>(key<ui::InputGroup>(QStringLiteral("sticker-row-words:2"))->field());
    ASSERT_NE(words, nullptr);
    window->activateWindow();
    words->setFocus();
    words->setCursorPosition(4);
    spin();
    ASSERT_TRUE(words->hasFocus());

    editor->moveRow(2, 0);
    spin();
    auto* rows = key<QWidget>(QStringLiteral("sticker-editor-rows"));
    EXPECT_EQ(shownOrder(rows, QStringLiteral("sticker-row:")), (QStringList{"0", "1", "2"}));
    EXPECT_EQ(key<QWidget>(QStringLiteral("sticker-row:0")), third.data());
    EXPECT_EQ(key<QWidget>(QStringLiteral("sticker-row:1")), first.data());
    EXPECT_EQ(key<QWidget>(QStringLiteral("sticker-row:2")), second.data());
    EXPECT_TRUE(words->hasFocus());
    EXPECT_EQ(words->cursorPosition(), 4);

    // A drop while the save runs is refused and put back: the rows stay the same widgets.
    fake->reply(QStringLiteral("stickers:update-sticker"), own, {.delay = std::chrono::milliseconds(100)});
    fake->reply(QStringLiteral("stickers:reorder-stickers"), own);
    editor->save();
    spin();
    ASSERT_TRUE(editor->busy());
    auto* list = static_cast<ui::ReorderableList*>(rows);
    list->moveRow(0, ui::ReorderableList::Move::toEnd);
    spin();
    EXPECT_EQ(key<QWidget>(QStringLiteral("sticker-row:0")), third.data());
    EXPECT_EQ(key<QWidget>(QStringLiteral("sticker-row:1")), first.data());
    EXPECT_EQ(key<QWidget>(QStringLiteral("sticker-row:2")), second.data());
    EXPECT_EQ(shownOrder(rows, QStringLiteral("sticker-row:")), (QStringList{"0", "1", "2"}));
    ASSERT_TRUE(third);
    EXPECT_EQ(fieldText(QStringLiteral("sticker-row-words:0")), QStringLiteral("rain cloud"));
    EXPECT_EQ(words->cursorPosition(), 4);
    clock.advance(std::chrono::milliseconds(150));
    spin();
}

// A picture dropped as data, not as a file (dragged out of a web page), is written to a file of this user's
// own under the cache and joins the rows like a dropped file.
TEST_F(PackScreensTest, APictureDroppedAsDataJoinsTheRowsFromAPrivateFile) {
    QTemporaryDir cache;
    ASSERT_TRUE(cache.isValid());
    const QByteArray before = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    Json own = packJson("mine", "stickers", 3, {{"ownerId", "me-1"}, {"installed", true}});
    auto* editor = editOwnPack(own);
    ASSERT_EQ(editor->rowsShown().size(), 3u);
    QImage picture(32, 32, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    QMimeData data;
    data.setData(QStringLiteral("image/png"), png);
    const QPoint at = editor->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(editor, &enter);
    EXPECT_TRUE(enter.isAccepted()) << "the editor takes a picture offered as data";
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(editor, &drop);
    ASSERT_TRUE(test::spinUntil([&] {
        spin();
        return editor->rowsShown().size() == 4u;
    })) << "the dropped picture became a row";
    const QString name = editor->rowsShown().back().fileName;
    EXPECT_TRUE(name.startsWith(u"drop-") && name.endsWith(u".png")) << name.toStdString();
    QDirIterator files(cache.path(), {name}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(files.hasNext()) << "written under the cache";
    QFile written(files.next());
    EXPECT_EQ(written.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        << "readable by this user alone";
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), png);
    if (before.isEmpty())
        qunsetenv("XDG_CACHE_HOME");
    else
        qputenv("XDG_CACHE_HOME", before);
}

TEST_F(PackScreensTest, LettersInAnEmojiFieldSearchThePickerAndTheIconIsChosenFromTheReadyRows) {
    Json own = packJson("mine", "stickers", 3, {{"ownerId", "me-1"}, {"installed", true}});
    packs(Json::array({own}));
    test::runTask(container->read(stickersControllerProvider.notifier()).ensureLoaded());
    ASSERT_TRUE(
        test::spinUntil([&] { return loadedCatalog(container->read(emojiCatalogProvider)) != nullptr; }));
    ui::Layer* layer = nullptr;
    auto* editor = showIn(new StickerPackEditor(packOf(own), false, layer, window.get()));
    ASSERT_EQ(editor->rowsShown().size(), 3u);

    // Letters typed along with an emoji: the field keeps the emoji, the picker searches for the letters.
    typeInto(QStringLiteral("sticker-row-emoji:0"), QString::fromUtf8("🎉smile"));
    EXPECT_EQ(fieldText(QStringLiteral("sticker-row-emoji:0")), QString::fromUtf8("🙂 🎉"));
    auto* picker = key<EmojiPanel>(QStringLiteral("emoji-picker"));
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->search()->text(), QStringLiteral("smile"));
    // A 380 by 380 panel below the field, from its start edge, and the clear entry 4 below the panel.
    auto* field = key<QWidget>(QStringLiteral("sticker-row-emoji:0"));
    auto* card = key<QWidget>(QStringLiteral("expression-card"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->size(), QSize(380, 380));
    const QPoint cardAt = card->mapToGlobal(QPoint(0, 0));
    const QPoint fieldAt = field->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(cardAt.x(), fieldAt.x());
    EXPECT_EQ(cardAt.y(), fieldAt.y() + field->height() + 4);
    auto* clearCard = key<QWidget>(QStringLiteral("sticker-editor-emoji-clear-card"));
    ASSERT_NE(clearCard, nullptr);
    EXPECT_EQ(clearCard->width(), 380);
    EXPECT_EQ(clearCard->mapToGlobal(QPoint(0, 0)).y(), cardAt.y() + 380 + 4);
    // More letters while it is open open no second picker.
    typeInto(QStringLiteral("sticker-row-emoji:0"), QStringLiteral("x"));
    EXPECT_EQ(window->findChildren<EmojiPanel*>(QStringLiteral("emoji-picker")).size(), 1);
    const QString picked = pickFirst(picker);
    ASSERT_FALSE(picked.isEmpty());
    EXPECT_EQ(key<EmojiPanel>(QStringLiteral("emoji-picker")), nullptr);
    EXPECT_EQ(fieldText(QStringLiteral("sticker-row-emoji:0")), QString::fromUtf8("🙂 🎉 ") + picked);

    // The clear entry empties the row's emoji and closes the chooser.
    typeInto(QStringLiteral("sticker-row-emoji:0"), QStringLiteral("a"));
    tapKey(QStringLiteral("sticker-editor-emoji-clear"));
    spin();
    EXPECT_EQ(key<EmojiPanel>(QStringLiteral("emoji-picker")), nullptr);
    EXPECT_EQ(fieldText(QStringLiteral("sticker-row-emoji:0")), QString());
    // Without emoji in the row there is no clear entry.
    typeInto(QStringLiteral("sticker-row-emoji:0"), QStringLiteral("a"));
    ASSERT_NE(key<EmojiPanel>(QStringLiteral("emoji-picker")), nullptr);
    EXPECT_EQ(key<QWidget>(QStringLiteral("sticker-editor-emoji-clear")), nullptr);
    key<EmojiPanel>(QStringLiteral("emoji-picker"))
        ->pickCell(key<EmojiPanel>(QStringLiteral("emoji-picker"))->grid()->sections().front().cells.front());
    spin();

    // The icon: any ready row but the first is the pack's own icon.
    EXPECT_EQ(key<ui::TextBox>(QStringLiteral("sticker-editor-icon-text"))->text(),
              tr().t("stickers.new.icon"));
    tapKey(QStringLiteral("sticker-editor-icon-change"));
    ASSERT_NE(key<QWidget>(QStringLiteral("sticker-editor-icon:2")), nullptr);
    EXPECT_TRUE(key<ui::ChromeButton>(QStringLiteral("sticker-editor-icon:0"))->state().active);
    tapKey(QStringLiteral("sticker-editor-icon:2"));
    EXPECT_EQ(key<QWidget>(QStringLiteral("sticker-editor-icon-chooser")), nullptr);
    EXPECT_EQ(key<ui::TextBox>(QStringLiteral("sticker-editor-icon-text"))->text(),
              tr().t("stickers.new.iconOwn"));
    tapKey(QStringLiteral("sticker-editor-icon-change"));
    tapKey(QStringLiteral("sticker-editor-icon:0"));
    EXPECT_EQ(key<ui::TextBox>(QStringLiteral("sticker-editor-icon-text"))->text(),
              tr().t("stickers.new.icon"));
}

TEST_F(PackScreensTest, TheLinkDialogShowsTheFoundPackAsACard) {
    Json entry{{"serverId", "srv-1"}, {"emoji", Json::array()}, {"stickers", Json::array()}};
    fake->reply(QStringLiteral("servers:expressions"), entry, {.times = 0});
    fake->reply(
        QStringLiteral("stickers:by-link"),
        Json{{"pack", packJson("pack-dd", "stickers", 6, {{"ownerId", "u-2"}, {"ownerName", "Boris"}})}});
    showIn(new ServerExpressionsView(QStringLiteral("srv-1"), window.get()));
    test::spinUntil([&] {
        auto* add = key<QWidget>(QStringLiteral("expressions-add"));
        return add && add->isVisible();
    });
    tapKey(QStringLiteral("expressions-add"));
    tapKey(QStringLiteral("expressions-add:link"));
    ASSERT_NE(key<QWidget>(QStringLiteral("expressions-link-dialog")), nullptr);
    typeInto(QStringLiteral("expressions-link"), QStringLiteral("doodle_faces"));
    clock.advance(std::chrono::milliseconds(300));
    test::spinUntil([&] { return key<QWidget>(QStringLiteral("expressions-link-card:pack-dd")) != nullptr; });
    spin();
    auto* card = key<StickerPackLinkCard>(QStringLiteral("expressions-link-card:pack-dd"));
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(key<ui::TextBox>(QStringLiteral("expressions-link-card-title"))->text(),
              QStringLiteral("Pack pack-dd"));
    EXPECT_EQ(key<ui::TextBox>(QStringLiteral("expressions-link-card-subtitle"))->text(),
              QStringLiteral("6 stickers · Boris"));
    // Four previews at 44, no empty places.
    EXPECT_GE(card->width(), 12 + 4 * 44 + 3 * 3 + 12);
    EXPECT_GE(card->height(), 44 + 20);
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty())
        window->grab().save(dir + QStringLiteral("/server_expressions_link_card.png"));
    EXPECT_EQ(fake->payloads(QStringLiteral("stickers:by-link")).back(),
              (Json{{"shortName", "doodle_faces"}}));
    // Cleared, the card goes.
    typeInto(QStringLiteral("expressions-link"), QString());
    EXPECT_FALSE(card->isVisible());
}

TEST_F(PackScreensTest, OnThePhoneEachPackIsACardWhoseMoreButtonOpensItsMenu) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    packs(Json::array(
        {packJson("m1", "stickers", 5, {{"ownerId", "me-1"}}),
         packJson("x", "stickers", 2, {{"ownerId", "u-2"}, {"ownerName", "Boris"}, {"installed", true}})}));
    fake->reply(QStringLiteral("stickers:archive"),
                packJson("x", "stickers", 2, {{"ownerId", "u-2"}, {"installed", true}, {"archived", true}}),
                {.delay = std::chrono::milliseconds(100)});
    auto* tab = showIn(new StickerSettingsTab(window.get()));
    ASSERT_NE(key<QWidget>(QStringLiteral("sticker-pack-row:m1")), nullptr);
    EXPECT_GE(key<QWidget>(QStringLiteral("sticker-pack-row:m1"))->height(), 64);
    EXPECT_EQ(key<QWidget>(QStringLiteral("stickerSharePack:m1")), nullptr);
    EXPECT_EQ(key<ui::TextBox>(QStringLiteral("sticker-pack-meta:x"))->text(),
              QStringLiteral("2 stickers · Boris"));
    EXPECT_EQ(key<QWidget>(QStringLiteral("stickers-suggest-select"))->width(), 132);
    // An own pack's menu: share, edit, then delete apart; another's: share, archive, remove.
    tapKey(QStringLiteral("sticker-pack-more:m1"));
    EXPECT_NE(key<QWidget>(QStringLiteral("sticker-row-edit")), nullptr);
    EXPECT_NE(key<QWidget>(QStringLiteral("sticker-row-delete")), nullptr);
    EXPECT_EQ(key<QWidget>(QStringLiteral("sticker-row-archive")), nullptr);
    ui::closeCurrentMenu();
    spin();
    tapKey(QStringLiteral("sticker-pack-more:x"));
    tapKey(QStringLiteral("sticker-row-archive"));
    EXPECT_EQ(key<QWidget>(QStringLiteral("sticker-row-archive")), nullptr);
    EXPECT_EQ(tab->busy(), QSet<QString>{"x"});
    // While its action runs the row's more button is inert.
    EXPECT_FALSE(key<ui::ChromeButton>(QStringLiteral("sticker-pack-more:x"))->isEnabled());
    clock.advance(std::chrono::milliseconds(150));
    spin();
    EXPECT_EQ(fake->payloads(QStringLiteral("stickers:archive")).back(),
              (Json{{"packId", "x"}, {"archived", true}}));
    EXPECT_TRUE(tab->busy().isEmpty());
    // The archive's restore buttons are touch-sized.
    tapKey(QStringLiteral("sticker-archive-row"));
    ASSERT_NE(key<QWidget>(QStringLiteral("sticker-restore:x")), nullptr);
    EXPECT_GE(key<QWidget>(QStringLiteral("sticker-restore:x"))->height(), 40);
}

TEST_F(PackScreensTest, OnThePhoneTheServerExpressionsAreAPageOfTheirOwn) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    window->resize(390, 760);
    Json entry{{"serverId", "srv-1"},
               {"emoji", Json::array({packJson("e1", "emoji", 2, {{"installed", true}})})},
               {"stickers", Json::array()}};
    fake->reply(QStringLiteral("servers:expressions"), entry, {.times = 0});
    openServerExpressions(window.get(), QStringLiteral("srv-1"));
    spin();
    auto* page = ui::envOf(window.get()).layers().find(QStringLiteral("server-expressions"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(key<QWidget>(QStringLiteral("server-expressions-dialog")), nullptr);
    EXPECT_EQ(key<QWidget>(QStringLiteral("server-expressions-head"))->height(), 56);
    EXPECT_EQ(key<ui::TextBox>(QStringLiteral("server-expressions-title"))->text(),
              QStringLiteral("Expressions"));
    test::spinUntil([&] { return key<QWidget>(QStringLiteral("expressions-pack:e1")) != nullptr; });
    EXPECT_NE(key<QWidget>(QStringLiteral("expressions-pack:e1")), nullptr);
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty()) {
        spin(10);
        window->grab().save(dir + QStringLiteral("/server_expressions_phone.png"));
    }
    tapKey(QStringLiteral("server-expressions-back"));
    EXPECT_EQ(ui::envOf(window.get()).layers().find(QStringLiteral("server-expressions")), nullptr);
}

TEST_F(PackScreensTest, OnThePhoneANewPackIsASheetOfSourcesWithNoLinkAndNoBarUntilThereAreRows) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    window->resize(390, 760);
    packs(Json::array());
    std::optional<std::optional<StickerPackPayload>> result;
    auto run = [&]() -> QCoro::Task<> {
        auto shown = showStickerPackEditor(window.get(), {});
        result = co_await std::move(shown);
    };
    state::spawn(run(), QStringLiteral("test editor"));
    spin(10);
    ASSERT_NE(ui::envOf(window.get()).layers().find(QStringLiteral("sticker-pack-editor")), nullptr);
    auto* editor = shownEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->phone());
    EXPECT_EQ(key<StickerSheet>(QStringLiteral("sticker-sheet"))->height(), 560);
    EXPECT_EQ(key<ui::TextBox>(QStringLiteral("sticker-sheet-title"))->text(), tr().t("stickers.new.title"));
    // No desktop parts: no drop zone, no close button of its own, no icon row.
    EXPECT_EQ(key<QWidget>(QStringLiteral("sticker-editor-drop")), nullptr);
    EXPECT_EQ(key<QWidget>(QStringLiteral("sticker-editor-close")), nullptr);
    EXPECT_EQ(key<QWidget>(QStringLiteral("sticker-editor-icon-change")), nullptr);
    EXPECT_TRUE(key<QWidget>(QStringLiteral("sticker-editor-kind-emoji"))->isVisible());
    EXPECT_TRUE(key<QWidget>(QStringLiteral("sticker-editor-title"))->isVisible());
    EXPECT_FALSE(key<QWidget>(QStringLiteral("sticker-editor-link"))->isVisible());
    EXPECT_TRUE(key<QWidget>(QStringLiteral("sticker-editor-gallery"))->isVisible());
    EXPECT_TRUE(key<QWidget>(QStringLiteral("sticker-editor-files"))->isVisible());
    EXPECT_TRUE(key<QWidget>(QStringLiteral("sticker-editor-note"))->isVisible());
    EXPECT_FALSE(key<QWidget>(QStringLiteral("sticker-editor-bar"))->isVisible());
    EXPECT_FALSE(key<QWidget>(QStringLiteral("sticker-editor-show-author"))->isVisible());
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty()) {
        spin(10);
        window->grab().save(dir + QStringLiteral("/pack_editor_phone_new.png"));
    }
    // A row (its upload fails in this fixture): the bar and the switches come, the note goes.
    editor->addFiles({QStringLiteral("/tmp/cat.png")});
    spin();
    EXPECT_TRUE(key<QWidget>(QStringLiteral("sticker-row:0"))->isVisible());
    EXPECT_TRUE(key<QWidget>(QStringLiteral("sticker-editor-bar"))->isVisible());
    EXPECT_TRUE(key<QWidget>(QStringLiteral("sticker-editor-show-author"))->isVisible());
    EXPECT_FALSE(key<QWidget>(QStringLiteral("sticker-editor-note"))->isVisible());
    auto* save = key<ui::PhoneSheetButton>(QStringLiteral("sticker-editor-save"));
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->label(), tr().t("stickers.createPack"));
    EXPECT_FALSE(save->enabledForTap());
    // The head's close button ends the sheet with no pack.
    tapKey(QStringLiteral("sticker-sheet-close"));
    spin();
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->has_value());
}

TEST_F(PackScreensTest, OnThePhoneRowEmojiArePickedFromASheetAndALongPressOpensTheRowMenu) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    window->resize(390, 760);
    Json own =
        packJson("mine", "emoji", 2, {{"ownerId", "me-1"}, {"installed", true}, {"shortName", "mine_pack"}});
    own["stickers"][0]["name"] = "smile_one";
    own["stickers"][1]["name"] = "smile_two";
    packs(Json::array({own}));
    test::runTask(container->read(stickersControllerProvider.notifier()).ensureLoaded());
    ASSERT_TRUE(
        test::spinUntil([&] { return loadedCatalog(container->read(emojiCatalogProvider)) != nullptr; }));
    fake->reply(QStringLiteral("stickers:short-name-free"), Json{{"free", true}});
    StickerPackEditorRequest request;
    request.pack = packOf(own);
    state::spawn(showStickerPackEditor(window.get(), request), QStringLiteral("test editor"));
    spin(10);
    auto* editor = shownEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(key<ui::TextBox>(QStringLiteral("sticker-sheet-title"))->text(), tr().t("stickers.editPack"));
    // Editing: the link is there, the kind is not; an emoji pack's rows have their names.
    EXPECT_TRUE(key<QWidget>(QStringLiteral("sticker-editor-link"))->isVisible());
    EXPECT_FALSE(key<QWidget>(QStringLiteral("sticker-editor-kind-emoji"))->isVisible());
    EXPECT_TRUE(key<QWidget>(QStringLiteral("sticker-row-name:1"))->isVisible());
    EXPECT_TRUE(key<QWidget>(QStringLiteral("sticker-editor-text-color"))->isVisible());
    auto* emojiField = key<ui::InputGroup>(QStringLiteral("sticker-row-emoji:0"));
    ASSERT_NE(emojiField, nullptr);
    EXPECT_GE(emojiField->height(), 40);
    EXPECT_TRUE(qobject_cast<QLineEdit*>(emojiField->field())->isReadOnly());
    EXPECT_EQ(key<ui::PhoneSheetButton>(QStringLiteral("sticker-editor-save"))->label(),
              tr().t("common.save"));
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty()) {
        spin(10);
        window->grab().save(dir + QStringLiteral("/pack_editor_phone_edit.png"));
    }

    // A tap on the emoji field: the sheet with the clear entry over the picker.
    QTest::mouseClick(emojiField->field(), Qt::LeftButton, {}, emojiField->field()->rect().center());
    spin();
    auto* sheet = key<QWidget>(QStringLiteral("sticker-row-emoji-sheet"));
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(key<QWidget>(QStringLiteral("sticker-row-emoji-clear")), nullptr);
    auto* picker = sheet->findChild<EmojiPanel*>(QStringLiteral("emoji-picker"));
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->height(), std::clamp(static_cast<int>(760 * 0.55), 320, 456));
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty()) {
        spin(10);
        window->grab().save(dir + QStringLiteral("/pack_editor_phone_emoji.png"));
    }
    const QString picked = pickFirst(picker);
    ASSERT_FALSE(picked.isEmpty());
    EXPECT_EQ(key<QWidget>(QStringLiteral("sticker-row-emoji-sheet")), nullptr);
    EXPECT_EQ(fieldText(QStringLiteral("sticker-row-emoji:0")), QString::fromUtf8("🙂 ") + picked);
    // The clear entry empties the row's emoji: the row asks for one, and the pack cannot be saved.
    QTest::mouseClick(emojiField->field(), Qt::LeftButton, {}, emojiField->field()->rect().center());
    spin();
    tapKey(QStringLiteral("sticker-row-emoji-clear"));
    EXPECT_EQ(key<QWidget>(QStringLiteral("sticker-row-emoji-sheet")), nullptr);
    EXPECT_EQ(fieldText(QStringLiteral("sticker-row-emoji:0")), QString());
    EXPECT_EQ(key<ui::TextBox>(QStringLiteral("sticker-row-status:0"))->text(),
              tr().t("stickers.file.needEmoji"));
    EXPECT_FALSE(key<ui::PhoneSheetButton>(QStringLiteral("sticker-editor-save"))->enabledForTap());
    // With no emoji there is nothing to clear.
    QTest::mouseClick(emojiField->field(), Qt::LeftButton, {}, emojiField->field()->rect().center());
    spin();
    ASSERT_NE(key<QWidget>(QStringLiteral("sticker-row-emoji-sheet")), nullptr);
    EXPECT_EQ(key<QWidget>(QStringLiteral("sticker-row-emoji-clear")), nullptr);
    ui::envOf(window.get()).layers().top()->close();
    spin();

    // A long press on a row opens its menu; removing takes the row out.
    auto* row = key<QWidget>(QStringLiteral("sticker-row:1"));
    ASSERT_NE(row, nullptr);
    QTest::mousePress(row, Qt::LeftButton, {}, QPoint(30, 30));
    clock.advance(std::chrono::milliseconds(ui::ContextPress::kLongPressMs + 10));
    spin();
    QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(30, 30));
    spin();
    ASSERT_NE(key<QWidget>(QStringLiteral("sticker-row-remove")), nullptr);
    ASSERT_NE(key<QWidget>(QStringLiteral("sticker-row-replace")), nullptr);
    QTest::mouseClick(key(QStringLiteral("sticker-row-remove")), Qt::LeftButton);
    spin();
    EXPECT_EQ(editor->rowsShown().size(), 1u);
}

TEST_F(PackScreensTest, TheDesktopEditorHeadsItsColumnsByKindAndShowsTheTelegramEntryFaint) {
    ui::Layer* layer = nullptr;
    auto* editor = showIn(new StickerPackEditor(std::nullopt, false, layer, window.get()));
    auto* telegram = key<QWidget>(QStringLiteral("sticker-editor-kind-telegram"));
    ASSERT_NE(telegram, nullptr);
    EXPECT_EQ(dynamic_cast<ui::ChromeButton*>(telegram), nullptr);  // inert
    EXPECT_FALSE(telegram->toolTip().isEmpty());
    auto* faint = qobject_cast<QGraphicsOpacityEffect*>(telegram->graphicsEffect());
    ASSERT_NE(faint, nullptr);
    EXPECT_DOUBLE_EQ(faint->opacity(), 0.45);
    EXPECT_NEAR(telegram->width(), key<QWidget>(QStringLiteral("sticker-editor-kind-emoji"))->width(), 1);

    editor->addFiles({QStringLiteral("/tmp/cat.png")});
    spin();
    const auto xOf = [&](const QString& name) {
        auto* w = key<QWidget>(name);
        return w ? w->mapTo(window.get(), QPoint(0, 0)).x() : -1;
    };
    const struct {
        const char* kind;
        const char* emojiHead;
        const char* wordsHead;
        int emojiWidth, wordsWidth;
        bool nameColumn;
    } cases[] = {
        {"stickers", "stickers.new.colEmoji", "stickers.new.colKeywords", 128, 150, false},
        {"emoji", "expression.emoji", "stickers.new.colWords", 84, 120, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        editor->setKind(QString::fromLatin1(c.kind));
        spin();
        auto* emojiHead = key<ui::TextBox>(QStringLiteral("sticker-editor-head-emoji"));
        ASSERT_NE(emojiHead, nullptr);
        EXPECT_EQ(emojiHead->text(), tr().t(c.emojiHead));
        EXPECT_EQ(key<ui::TextBox>(QStringLiteral("sticker-editor-head-words"))->text(), tr().t(c.wordsHead));
        EXPECT_EQ(key<ui::TextBox>(QStringLiteral("sticker-editor-head-file"))->text(),
                  tr().t("stickers.new.colFile"));
        EXPECT_EQ(key<QWidget>(QStringLiteral("sticker-editor-head-name")) != nullptr, c.nameColumn);
        EXPECT_EQ(key<QWidget>(QStringLiteral("sticker-row-emoji:0"))->width(), c.emojiWidth);
        EXPECT_EQ(key<QWidget>(QStringLiteral("sticker-row-words:0"))->width(), c.wordsWidth);
        // Heads stand over their cells.
        EXPECT_EQ(xOf(QStringLiteral("sticker-editor-head-emoji")),
                  xOf(QStringLiteral("sticker-row-emoji:0")));
        EXPECT_EQ(xOf(QStringLiteral("sticker-editor-head-words")),
                  xOf(QStringLiteral("sticker-row-words:0")));
        EXPECT_EQ(xOf(QStringLiteral("sticker-editor-head-preview")),
                  xOf(QStringLiteral("sticker-row:0")) + 10);
        // The drop zone names the kind's largest pack.
        EXPECT_EQ(key<ui::TextBox>(QStringLiteral("sticker-editor-drop-formats"))->text(),
                  tr().t("stickers.new.formats", {{"n", c.nameColumn ? "200" : "120"}}));
    }
}

TEST(StickerPackEditorRules, TwoTextsOfOneLineShareItInProportionWhenTheyDoNotFit) {
    const struct {
        int first, second, width, wantFirst, wantSecond;
    } cases[] = {
        {100, 50, 400, 100, 50},  // room for both
        {100, 50, 162, 100, 50},  // exactly
        {100, 50, 102, 60, 30},   // 90 of 150: three fifths each
        {101, 50, 62, 33, 16},    // rounded down
        {100, 50, 12, 0, 0},      // no room at all
        {100, 50, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(shrinkPairWidths(c.first, c.second, c.width), std::pair(c.wantFirst, c.wantSecond));
    }
}

TEST_F(PackScreensTest, OnANarrowDialogTheDropTextsShareTheLineInProportionAndWrap) {
    ui::Layer* layer = nullptr;
    showIn(new StickerPackEditor(std::nullopt, false, layer, window.get()));
    auto* line = key<QWidget>(QStringLiteral("sticker-editor-drop-line"));
    auto* formats = key<ui::TextBox>(QStringLiteral("sticker-editor-drop-formats"));
    ASSERT_NE(line, nullptr);
    ASSERT_NE(formats, nullptr);
    const int first = int(ui::measureText(tr().t("stickers.new.drop") + ' ' + tr().t("stickers.new.dropPick"),
                                          ui::TextStyle::of(13.5), 0)
                              .width());
    const int second = int(ui::measureText(formats->text(), ui::TextStyle::of(12), 0).width());
    // Wide: each at its natural width, the formats at the right end.
    EXPECT_GE(line->width(), first + 12 + second);
    EXPECT_EQ(formats->width(), second);
    EXPECT_EQ(formats->geometry().right(), line->width() - 1);
    // Narrow: both narrowed by the same factor; the formats wrap within their share.
    const int narrow = (first + second) / 2;
    line->resize(narrow, line->heightForWidth(narrow));
    const auto [wantFirst, wantSecond] = shrinkPairWidths(first, second, narrow);
    EXPECT_EQ(formats->width(), wantSecond);
    EXPECT_EQ(formats->x(), narrow - wantSecond);
    EXPECT_GT(formats->height(), ui::measureText(formats->text(), ui::TextStyle::of(12), 0).height());
    EXPECT_GE(line->height(), formats->height());
    EXPECT_NEAR(double(wantFirst) / wantSecond, double(first) / second, 0.1);
}

TEST_F(PackWindowTest, OnThePhoneTheOwnerConfirmsTheDeleteInASheet) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    window->resize(390, 760);
    const Json own = packJson("pack-own", "stickers", 3, {{"ownerId", "me-1"}, {"installed", true}});
    fake->reply(QStringLiteral("stickers:by-link"), Json{{"pack", own}}, {.times = 0});
    fake->reply(QStringLiteral("stickers:delete-pack"), Json::object());
    auto* w = open(QStringLiteral("pack-own"));
    ASSERT_NE(w, nullptr);
    spin();
    // The owner's bar: share (outline) and edit (main).
    EXPECT_EQ(key<ui::PhoneSheetButton>(QStringLiteral("pack-window-share"))->kind(),
              ui::PhoneSheetButtonKind::outline);
    EXPECT_EQ(key<ui::PhoneSheetButton>(QStringLiteral("pack-window-edit"))->kind(),
              ui::PhoneSheetButtonKind::main);
    deleteFromTheMenu([&] {
        EXPECT_NE(ui::envOf(window.get()).layers().find(QStringLiteral("sticker-delete-sheet")), nullptr);
        auto* confirm = key<ui::PhoneSheetButton>(QStringLiteral("sticker-delete-confirm"));
        ASSERT_NE(confirm, nullptr);
        EXPECT_EQ(confirm->kind(), ui::PhoneSheetButtonKind::danger);
    });
    EXPECT_EQ(ui::envOf(window.get()).layers().find(QStringLiteral("sticker-pack-sheet")), nullptr);
}

TEST_F(PackWindowTest, TheDesktopWindowClosesFromItsCloseButton) {
    auto* w = open(QStringLiteral("pack-faces"));
    ASSERT_NE(w, nullptr);
    spin();
    auto* close = key<ui::ChromeButton>(QStringLiteral("pack-window-close"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->size(), QSize(36, 36));
    tapKey(QStringLiteral("pack-window-close"));
    EXPECT_EQ(packWindow(), nullptr);
}

TEST_F(PackScreensTest, AnEditorTakesAtMostItsRoomAndChecksTheLink) {
    ui::Layer* layer = nullptr;
    auto* editor = showIn(new StickerPackEditor(std::nullopt, false, layer, window.get()));
    QStringList files;
    for (int i = 0; i < 130; ++i) files << QStringLiteral("/tmp/f%1.png").arg(i);
    fake->reply(QStringLiteral("stickers:short-name-free"), Json{{"free", false}});
    editor->addFiles(files);
    spin();
    EXPECT_EQ(editor->rowsShown().size(), 120u);
    EXPECT_EQ(editor->error(), QStringLiteral("The pack is full"));
    typeInto(QStringLiteral("sticker-editor-link"), QStringLiteral("ab"));
    EXPECT_EQ(editor->linkState(), StickerLinkState::malformed);
    EXPECT_TRUE(fake->payloads(QStringLiteral("stickers:short-name-free")).empty());
    typeInto(QStringLiteral("sticker-editor-link"), QStringLiteral("round_faces"));
    EXPECT_EQ(editor->linkState(), StickerLinkState::checking);
    clock.advance(std::chrono::milliseconds(300));
    test::spinUntil([&] { return editor->linkState() != StickerLinkState::checking; });
    spin();
    EXPECT_EQ(editor->linkState(), StickerLinkState::taken);
    EXPECT_FALSE(editor->canSave());
}

TEST_F(PackScreensTest, TheServerExpressionsLinkToTheRolesOnlyWhenTheirOpenerGivesTheWay) {
    fake->reply(QStringLiteral("servers:expressions"), Json{{"serverId", "srv-1"}}, {.times = 0});
    showIn(new ServerExpressionsView(QStringLiteral("srv-1"), window.get()));
    EXPECT_EQ(key<QWidget>(QStringLiteral("expressions-roles")), nullptr);
    int opened = 0;
    showIn(new ServerExpressionsView(QStringLiteral("srv-1"), window.get(), [&] { ++opened; }));
    auto* roles = key<QWidget>(QStringLiteral("expressions-roles"));
    ASSERT_NE(roles, nullptr);
    EXPECT_EQ(roles->findChild<ui::TextBox*>()->text(), tr().t("role.tabRoles"));
    QTest::mouseClick(roles, Qt::LeftButton, {}, roles->rect().center());
    EXPECT_EQ(opened, 1);
}

TEST_F(PackScreensTest, ServerPacksShowTheirCountsAndARemoveDuringAReorderIsDropped) {
    const Json entry = serverPacks();
    Json after = entry;
    after["stickers"] = Json::array({entry["stickers"][1], entry["stickers"][0], entry["stickers"][2]});
    fake->reply(QStringLiteral("servers:expressions-reorder"), after,
                {.delay = std::chrono::milliseconds(200)});
    auto* view = showServerPacks(entry);
    EXPECT_EQ(key<ui::TextBox>(QStringLiteral("expressions-group:emoji"))->text(),
              QStringLiteral("EMOJI — 1 OF 5"));
    EXPECT_EQ(key<ui::TextBox>(QStringLiteral("expressions-group:stickers"))->text(),
              QStringLiteral("STICKERS — 3 OF 5"));
    view->movePack(QStringLiteral("stickers"), 0, 1);
    spin();
    EXPECT_TRUE(view->busy());
    auto* remove = key<ui::ChromeButton>(QStringLiteral("expressions-remove:s3"));
    QTest::mouseClick(remove, Qt::LeftButton, {}, remove->rect().center());
    spin();
    clock.advance(std::chrono::milliseconds(250));
    spin();
    EXPECT_EQ(
        fake->payloads(QStringLiteral("servers:expressions-reorder")).back(),
        (Json{{"serverId", "srv-1"}, {"kind", "stickers"}, {"packIds", Json::array({"s2", "s1", "s3"})}}));
    EXPECT_TRUE(fake->payloads(QStringLiteral("servers:expressions-remove")).empty());
    EXPECT_FALSE(view->busy());
}

// One pack's count changed by a live event makes only its row again; the server's answer to a reorder moves
// the kept rows, and a drop the server has not answered yet is put back meanwhile.
TEST_F(PackScreensTest, ServerPackRowsAreKeptThroughALiveChangeAndAnAnsweredReorder) {
    const Json entry = serverPacks();
    auto* view = showServerPacks(entry);
    const auto row = [&](const char* id) {
        return QPointer<QWidget>(key<QWidget>(QStringLiteral("expressions-pack:") + QLatin1String(id)));
    };
    auto* stickersList = key<QWidget>(QStringLiteral("expressions-list:stickers"));
    const QPointer<QWidget> e1 = row("e1"), s1 = row("s1"), s2 = row("s2"), s3 = row("s3");
    ASSERT_TRUE(e1 && s1 && s2 && s3);

    // s2 gains a sticker on another device.
    Json grown = entry;
    grown["stickers"][1] = packJson("s2", "stickers", 3, {{"installed", true}});
    fake->reply(QStringLiteral("servers:expressions"), grown, {.times = 0, .first = true});
    fake->push(QStringLiteral("servers:expressions-changed"), Json{{"serverId", "srv-1"}});
    spin();
    EXPECT_FALSE(s2);
    EXPECT_EQ(key<ui::TextBox>(QStringLiteral("sticker-pack-meta:s2"))->text(), QStringLiteral("3 stickers"));
    EXPECT_EQ(row("e1"), e1.data());
    EXPECT_EQ(row("s1"), s1.data());
    EXPECT_EQ(row("s3"), s3.data());

    // s3 dropped at the top: back in place until the server answers, then at the top, the same widgets.
    const QPointer<QWidget> s2now = row("s2");
    Json after = grown;
    after["stickers"] = Json::array({grown["stickers"][2], grown["stickers"][0], grown["stickers"][1]});
    fake->reply(QStringLiteral("servers:expressions-reorder"), after,
                {.delay = std::chrono::milliseconds(200)});
    auto* list = static_cast<ui::ReorderableList*>(stickersList);
    list->moveRow(2, ui::ReorderableList::Move::toStart);
    spin();
    EXPECT_TRUE(view->busy());
    EXPECT_EQ(shownOrder(stickersList, QStringLiteral("expressions-pack:")), (QStringList{"s1", "s2", "s3"}));
    clock.advance(std::chrono::milliseconds(250));
    spin();
    EXPECT_FALSE(view->busy());
    EXPECT_EQ(shownOrder(stickersList, QStringLiteral("expressions-pack:")), (QStringList{"s3", "s1", "s2"}));
    EXPECT_EQ(row("s1"), s1.data());
    EXPECT_EQ(row("s2"), s2now.data());
    EXPECT_EQ(row("s3"), s3.data());
    EXPECT_EQ(row("e1"), e1.data());
}

}  // namespace
}  // namespace talemo::expressions

namespace talemo::expressions {
namespace {

TEST_F(PackScreensTest, ReviewPictures) {
    const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "TALEMO_REVIEW_DIR not set";
    // The screens lie on the dialog's ground, as in a modal.
    reviewGround(QSize(900, 760), ui::tokensOf(window.get()).surface);
    packs(Json::array(
        {packJson("mine", "stickers", 6, {{"ownerId", "me-1"}, {"title", "Weather"}}),
         packJson("boris", "stickers", 8,
                  {{"ownerId", "u-2"}, {"ownerName", "Boris"}, {"installed", true}, {"title", "Doodles"}}),
         packJson("anon", "emoji", 12, {{"anonymous", true}, {"installed", true}, {"title", "Faces"}}),
         packJson("old", "stickers", 3,
                  {{"ownerId", "u-3"}, {"installed", true}, {"archived", true}, {"title", "Old pack"}})}));
    auto* tab = showIn(new StickerSettingsTab(window.get()));
    spin(20);
    window->grab().save(dir + QStringLiteral("/sticker_settings_tab.png"));
    tapKey(QStringLiteral("sticker-archive-row"));
    spin(10);
    window->grab().save(dir + QStringLiteral("/sticker_settings_archive.png"));
    delete tab;

    ui::Layer* layer = nullptr;
    auto* editor = showIn(new StickerPackEditor(std::nullopt, false, layer, window.get()));
    editor->setKind(QStringLiteral("emoji"));
    editor->addFiles({QStringLiteral("/tmp/Happy Cat.png"), QStringLiteral("/tmp/happy-cat.webp"),
                      QStringLiteral("/tmp/x.png")});
    spin(20);
    window->grab().save(dir + QStringLiteral("/sticker_pack_editor_failed_uploads.png"));
    delete editor;

    Json entry{
        {"serverId", "srv-1"},
        {"emoji", Json::array({packJson("e1", "emoji", 5, {{"installed", true}, {"title", "Face Emoji"}})})},
        {"stickers",
         Json::array({packJson("s1", "stickers", 8, {{"installed", true}, {"title", "Round Faces"}})})}};
    fake->reply(QStringLiteral("servers:expressions"), entry, {.times = 0});
    showIn(new ServerExpressionsView(QStringLiteral("srv-1"), window.get()));
    spin(20);
    window->grab().save(dir + QStringLiteral("/server_expressions.png"));
}

// ---- the custom emoji card

class CustomEmojiCardTest : public PackScreensTest {
protected:
    void SetUp() override {
        PackScreensTest::SetUp();
        packWindowOpener.set(
            [this](QWidget*, const PackOpenRequest& request) { opened << request.packId.value_or(""); });
    }
    void TearDown() override {
        packWindowOpener.reset();
        PackScreensTest::TearDown();
    }
    contracts::ResolvedEmoji emojiOf(const char* media, const char* pack, std::optional<const char*> emoji) {
        Json j{{"mediaId", media}, {"packId", pack}};
        if (emoji) j["emoji"] = *emoji;
        return contracts::ResolvedEmoji::fromJson(j);
    }
    void show(contracts::ResolvedEmoji emoji) {
        state::spawn(showCustomEmojiCard(window.get(), std::move(emoji), QStringLiteral("png"),
                                         QRectF(window->mapToGlobal(QPoint(100, 120)), QSizeF(18, 18)),
                                         [this](const QString& readable, const QString& wire) {
                                             copied = {readable, wire};
                                         }),
                     QStringLiteral("test emoji card"));
        spin();
    }
    QStringList opened;
    std::optional<std::pair<QString, QString>> copied;
};

TEST_F(CustomEmojiCardTest, AnInstalledPackShowsItsCardAtOnceAndACopyPutsTheEmojiAndTheToken) {
    packs(Json::array(
        {packJson("emo", "emoji", 20, {{"ownerId", "u-2"}, {"ownerName", "Boris"}, {"installed", true}})}));
    test::runTask(container->read(stickersControllerProvider.notifier()).ensureLoaded());
    show(emojiOf("930003", "emo", "🙂"));
    auto* card = key<CustomEmojiCard>(QStringLiteral("custom-emoji-card"));
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(card->width(), 320);
    // Below the emoji, from its start edge.
    EXPECT_EQ(card->mapToGlobal(QPoint(0, 0)).x(), window->mapToGlobal(QPoint(100, 0)).x());
    EXPECT_GT(card->mapToGlobal(QPoint(0, 0)).y(), window->mapToGlobal(QPoint(0, 138)).y() - 1);
    EXPECT_TRUE(fake->payloads(QStringLiteral("stickers:pack")).empty());
    EXPECT_EQ(key<ui::TextBox>(QStringLiteral("custom-emoji-card-title"))->text(),
              QString::fromUtf8("Emoji from the pack “Pack emo”"));
    EXPECT_EQ(key<ui::TextBox>(QStringLiteral("custom-emoji-card-line"))->text(),
              QStringLiteral("Boris · 20 emoji"));
    EXPECT_EQ(key<CustomEmojiCardBody>(QStringLiteral("custom-emoji-card-body"))->previewCount(), 8);
    EXPECT_EQ(buttonLabel(QStringLiteral("custom-emoji-card-copy")), QStringLiteral("Copy sticker"));
    tapKey(QStringLiteral("custom-emoji-card-copy"));
    ASSERT_TRUE(copied.has_value());
    EXPECT_EQ(copied->first, QString::fromUtf8("🙂"));
    EXPECT_EQ(copied->second, QStringLiteral("<:930003:png>"));
    EXPECT_EQ(key<QWidget>(QStringLiteral("custom-emoji-card")), nullptr);
    const auto toast = container->read(ui::statusToastsProvider).toast;
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->message, QStringLiteral("Copied"));
}

TEST_F(CustomEmojiCardTest, AnUnknownPackIsFetchedShowsNoPreviewRowAndOpensItsWindow) {
    packs(Json::array());
    fake->reply(QStringLiteral("stickers:pack"),
                packJson("far", "emoji", 0, {{"ownerId", "u-9"}, {"ownerName", "Vera"}}), {.times = 0});
    // No Unicode emoji recorded: the copy's plain text is empty.
    show(emojiOf("930001", "far", std::nullopt));
    ASSERT_EQ(fake->payloads(QStringLiteral("stickers:pack")).size(), 1u);
    EXPECT_EQ(fake->payloads(QStringLiteral("stickers:pack")).front(), (Json{{"packId", "far"}}));
    ASSERT_NE(key<QWidget>(QStringLiteral("custom-emoji-card")), nullptr);
    EXPECT_EQ(key<QWidget>(QStringLiteral("custom-emoji-card-stickers")), nullptr);
    tapKey(QStringLiteral("custom-emoji-card-open"));
    EXPECT_EQ(opened, QStringList{"far"});
    EXPECT_EQ(key<QWidget>(QStringLiteral("custom-emoji-card")), nullptr);

    // Nothing is kept: the next press fetches the pack again.
    show(emojiOf("930001", "far", std::nullopt));
    EXPECT_EQ(fake->payloads(QStringLiteral("stickers:pack")).size(), 2u);
    tapKey(QStringLiteral("custom-emoji-card-copy"));
    ASSERT_TRUE(copied.has_value());
    EXPECT_EQ(copied->first, QString());
    EXPECT_EQ(copied->second, QStringLiteral("<:930001:png>"));
}

TEST_F(CustomEmojiCardTest, NoPackIdOrAFailedFetchShowsNothing) {
    packs(Json::array());
    show(contracts::ResolvedEmoji::fromJson(Json{{"mediaId", "930001"}}));
    EXPECT_TRUE(fake->payloads(QStringLiteral("stickers:pack")).empty());
    fake->refuse(QStringLiteral("stickers:pack"), QStringLiteral("pack_not_found"));
    show(emojiOf("930001", "gone", "🙂"));
    EXPECT_EQ(fake->payloads(QStringLiteral("stickers:pack")).size(), 1u);
    EXPECT_EQ(key<QWidget>(QStringLiteral("custom-emoji-card")), nullptr);
    EXPECT_EQ(ui::envOf(window.get()).layers().top(), nullptr);
}

// The desktop card fades in over 200 ms and is fully drawn afterwards (no effect left on it).
TEST_F(CustomEmojiCardTest, TheCardFadesInOverItsFirst200Milliseconds) {
    ui::setReducedMotion(false);
    packs(Json::array({packJson("emo", "emoji", 3, {{"installed", true}})}));
    test::runTask(container->read(stickersControllerProvider.notifier()).ensureLoaded());
    show(emojiOf("930001", "emo", "🙂"));
    auto* card = key<CustomEmojiCard>(QStringLiteral("custom-emoji-card"));
    ASSERT_NE(card, nullptr);
    const auto opacity = [card] {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(card->graphicsEffect());
        return effect ? effect->opacity() : 1.0;
    };
    EXPECT_LT(opacity(), 0.2);
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_GT(opacity(), 0.2);
    EXPECT_LT(opacity(), 1.0);
    clock.advance(std::chrono::milliseconds(120));
    EXPECT_EQ(card->graphicsEffect(), nullptr);
    ui::setReducedMotion(true);
}

TEST_F(CustomEmojiCardTest, ThePhoneShellShowsTheBodyInABottomSheet) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    window->resize(390, 760);
    packs(Json::array({packJson("emo", "emoji", 3, {{"installed", true}})}));
    test::runTask(container->read(stickersControllerProvider.notifier()).ensureLoaded());
    show(emojiOf("930001", "emo", "🙂"));
    EXPECT_EQ(key<QWidget>(QStringLiteral("custom-emoji-card")), nullptr);
    auto* sheet = key<QWidget>(QStringLiteral("custom-emoji-sheet"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->width(), window->width());
    EXPECT_EQ(sheet->geometry().bottom(), window->height() - 1);
    EXPECT_EQ(key<CustomEmojiCardBody>(QStringLiteral("custom-emoji-card-body"))->previewCount(), 3);
    tapKey(QStringLiteral("custom-emoji-card-open"));
    EXPECT_EQ(opened, QStringList{"emo"});
    EXPECT_EQ(key<QWidget>(QStringLiteral("custom-emoji-sheet")), nullptr);
}

TEST_F(CustomEmojiCardTest, ReviewPictures) {
    const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "TALEMO_REVIEW_DIR not set";
    reviewGround(QSize(560, 420), ui::tokensOf(window.get()).bg);
    packs(Json::array({packJson(
        "emo", "emoji", 20,
        {{"ownerId", "u-2"}, {"ownerName", "Boris"}, {"installed", true}, {"title", "Face Emoji"}})}));
    test::runTask(container->read(stickersControllerProvider.notifier()).ensureLoaded());
    show(emojiOf("930003", "emo", "🙂"));
    spin(20);
    window->grab().save(dir + QStringLiteral("/custom_emoji_card.png"));
    ui::envOf(window.get()).layers().top()->close();
    spin();
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    window->resize(390, 700);
    show(emojiOf("930003", "emo", "🙂"));
    spin(20);
    window->grab().save(dir + QStringLiteral("/custom_emoji_card_phone.png"));
}

// ---- the default reaction row of the settings

class HeldReaction final : public state::Notifier<QString> {
public:
    QString build() override { return QString::fromUtf8("❤️"); }
    // Shown at once; a refused one is put back.
    QCoro::Task<> set(QString emoji) {
        const QString before = state();
        setState(emoji);
        if (emoji == QString::fromUtf8("🙈")) {
            setState(before);
            throw net::GatewayException(QStringLiteral("not_allowed"));
        }
        co_return;
    }
};
const state::NotifierProvider<HeldReaction> heldReactionProvider("heldReactionProvider");

class DefaultReactionRowTest : public PackScreensTest {
protected:
    std::vector<state::Override> extraOverrides() override {
        return {defaultReactionSourceProvider.overrideWithValue(DefaultReactionSource{
            .watch = [](state::Ref& ref) { return ref.watch(heldReactionProvider); },
            .set =
                [](state::ProviderContainer& c, QString emoji) {
                    return c.read(heldReactionProvider.notifier()).set(std::move(emoji));
                }})};
    }
};

TEST_F(PackScreensTest, WithoutAReactionSourceTheSettingsOfferNoDefaultReaction) {
    packs(Json::array());
    showIn(new StickerSettingsTab(window.get()));
    ASSERT_NE(key<QWidget>(QStringLiteral("stickers-default-reaction")), nullptr);
    EXPECT_FALSE(key<QWidget>(QStringLiteral("stickers-default-reaction"))->isVisible());
    EXPECT_FALSE(container->read(defaultQuickReactionProvider).has_value());
}

TEST_F(DefaultReactionRowTest, APickChangesTheReactionAndARefusedOneSaysSo) {
    packs(Json::array());
    ASSERT_TRUE(
        test::spinUntil([&] { return loadedCatalog(container->read(emojiCatalogProvider)) != nullptr; }));
    showIn(new StickerSettingsTab(window.get()));
    ASSERT_TRUE(key<QWidget>(QStringLiteral("stickers-default-reaction"))->isVisible());
    const auto pick = [&](const QString& emoji) {
        tapKey(QStringLiteral("stickers-default-reaction-cell"));
        auto* picker = key<EmojiPanel>(QStringLiteral("emoji-picker"));
        ASSERT_NE(picker, nullptr);
        ASSERT_TRUE(picker->pickTextOf(QStringLiteral("emoji:") + emoji).has_value());
        picker->pickCell(QStringLiteral("emoji:") + emoji);
        spin();
    };
    pick(QString::fromUtf8("\U0001F600"));
    EXPECT_EQ(container->read(heldReactionProvider), QString::fromUtf8("\U0001F600"));
    EXPECT_EQ(container->read(defaultQuickReactionProvider), QString::fromUtf8("\U0001F600"));
    EXPECT_EQ(container->read(ui::statusToastsProvider).toast, nullptr);
    pick(QString::fromUtf8("🙈"));
    EXPECT_EQ(container->read(heldReactionProvider), QString::fromUtf8("\U0001F600"));
    const auto toast = container->read(ui::statusToastsProvider).toast;
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->message, QStringLiteral("This reaction is not allowed here"));
}

TEST_F(DefaultReactionRowTest, ReviewPictures) {
    const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "TALEMO_REVIEW_DIR not set";
    reviewGround(QSize(900, 760), ui::tokensOf(window.get()).surface);
    packs(Json::array({packJson("mine", "stickers", 6, {{"ownerId", "me-1"}, {"title", "Weather"}})}));
    ASSERT_TRUE(
        test::spinUntil([&] { return loadedCatalog(container->read(emojiCatalogProvider)) != nullptr; }));
    showIn(new StickerSettingsTab(window.get()));
    spin(20);
    window->grab().save(dir + QStringLiteral("/sticker_settings_default_reaction.png"));
}

}  // namespace
}  // namespace talemo::expressions

namespace talemo::expressions {
namespace {

// With the account's media: sticker addresses and their pictures.
class PackWindowPictureTest : public PackWindowTest {
protected:
    std::vector<state::Override> extraOverrides() override {
        auto cache = std::make_shared<media::NoopMediaCache>();
        media::MediaFetch fetch([](QString) -> QCoro::Task<QByteArray> {
            QImage picture(8, 8, QImage::Format_ARGB32);
            picture.fill(QColor(240, 110, 160));
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            picture.save(&buffer, "PNG");
            co_return bytes;
        });
        std::vector<state::Override> out;
        out.push_back(media::mediaCacheProvider.overrideWithValue(std::shared_ptr<media::MediaCache>(cache)));
        out.push_back(media::mediaFetchProvider.overrideWithValue(fetch));
        out.push_back(expressionMediaProvider.overrideWithValue(std::make_shared<ExpressionMedia>(
            cache, fetch,
            [](const QString& id) -> std::optional<QString> {
                return QStringLiteral("https://a.example/media/") + id;
            },
            [](const QString& url) { return url; })));
        return out;
    }
};

// The held sticker is the shared picture view: it plays an animation once unless "stickersLoop" is on.
TEST_F(PackWindowPictureTest, AHeldPictureStickerIsThePictureViewPlayingOnceUnlessStickersLoop) {
    for (const bool loop : {false, true}) {
        container->read(preferences::settingsControllerProvider.notifier()).setStickersLoop(loop);
        auto* w = open(QStringLiteral("pack-faces"));
        ASSERT_NE(w, nullptr);
        const auto cell = w->grid()->cellRect(QStringLiteral("sticker-pack-tile:s-1"));
        ASSERT_TRUE(cell);
        // Pressed and held through the window at the tile's place.
        const QPoint at = w->grid()->viewport()->mapTo(window.get(), cell->center());
        QWidget* target = window->childAt(at);
        ASSERT_EQ(target, w->grid()->viewport());
        QTest::mousePress(target, Qt::LeftButton, {}, target->mapFrom(window.get(), at));
        clock.advance(std::chrono::milliseconds(400));
        spin();
        auto* preview = key(QStringLiteral("sticker-hold-preview"));
        ASSERT_NE(preview, nullptr);
        auto* picture = preview->findChild<media::MediaImage*>(QStringLiteral("sticker-preview-picture"));
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->playsOnce(), !loop);
        EXPECT_TRUE(picture->isVisibleTo(window.get()));
        // Nothing covers it: at the picture's centre the window shows the preview, not the pack card.
        const QPoint centre = picture->mapTo(window.get(), picture->rect().center());
        QWidget* onTop = window->childAt(centre);
        EXPECT_TRUE(onTop == preview || (onTop && preview->isAncestorOf(onTop)))
            << (onTop ? onTop->objectName().toStdString() : std::string("nothing"));
        EXPECT_TRUE(test::spinUntil([&] { return picture->phase() == media::MediaImage::Phase::shown; }));
        QTest::mouseRelease(target, Qt::LeftButton, {}, target->mapFrom(window.get(), at));
        spin();
        EXPECT_EQ(key(QStringLiteral("sticker-hold-preview")), nullptr);
        QTest::keyClick(w, Qt::Key_Escape);
        spin();
        ASSERT_TRUE(test::spinUntil([&] { return packWindow() == nullptr; })) << "loop " << loop;
    }
}

}  // namespace
}  // namespace talemo::expressions
