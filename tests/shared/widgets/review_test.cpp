// Review pictures of the kit's components, for a person to look at (not compared by the test). They are
// written only when TALEMO_REVIEW_DIR is set: the CTest entry widgets.review runs this suite under Xvfb with
// the application's fonts and writes the PNGs into the build tree.
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "core/i18n/translator.h"
#include "example_screen.h"
#include "kit_fixture.h"
#include "review_support.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/chrome_elements.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/lifted_text_selection.h"
#include "shared/widgets/menu_cascade.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/reorderable_list.h"
#include "shared/widgets/selectable_text.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/surfaces.h"

namespace talemo::test {
namespace {

using namespace ui;

class KitReview : public KitTest {
protected:
    void SetUp() override {
        TALEMO_REVIEW_SETUP(dir);
        KitTest::SetUp();
        translator = i18n::Translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
        envOf(window.get()).setTranslator(&translator);
        window->resize(1000, 700);
        ground = addReviewGround(window.get());
    }
    void save(const QString& name) {
        settle();
        QTest::qWait(50);
        settle();
        ASSERT_TRUE(test::writeReviewPicture(window->grab(), dir, name));
    }
    QString dir;
    QWidget* ground = nullptr;
    i18n::Translator translator;
};

TEST_F(KitReview, Buttons) {
    for (const bool light : {false, true}) {
        envOf(window.get()).setTokens(light ? Tokens::light_() : Tokens::dark());
        auto* page = new QWidget(ground);
        page->setGeometry(ground->rect());
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(24, 24, 24, 24);
        const std::pair<AppButtonKind, const char*> kinds[] = {
            {AppButtonKind::primary, "Primary"},
            {AppButtonKind::outline, "Outline"},
            {AppButtonKind::text, "Text"},
            {AppButtonKind::danger, "Danger"},
            {AppButtonKind::dangerOutline, "Danger outline"},
            {AppButtonKind::accentOutline, "Accent outline"},
            {AppButtonKind::accentRim, "Accent rim"}};
        auto* row = new QHBoxLayout;
        for (const auto& [kind, label] : kinds) {
            AppButton::Options o;
            o.kind = kind;
            row->addWidget(new AppButton(
                label, [] {}, o));
        }
        row->addStretch(1);
        column->addLayout(row);
        auto* sizes = new QHBoxLayout;
        const std::pair<AppButtonSize, const char*> all[] = {
            {AppButtonSize::regular, "regular 40"}, {AppButtonSize::field, "field 44"},
            {AppButtonSize::row, "row 36"},         {AppButtonSize::small, "small 34"},
            {AppButtonSize::tiny, "tiny 32"},       {AppButtonSize::mini, "mini 28"},
            {AppButtonSize::chip, "chip 30"}};
        for (const auto& [size, label] : all) {
            AppButton::Options o;
            o.kind = AppButtonKind::outline;
            o.size = size;
            o.icon = AppIconName::plus;
            sizes->addWidget(new AppButton(
                                 label, [] {}, o),
                             0, Qt::AlignTop);
        }
        AppButton::Options off;
        sizes->addWidget(new AppButton("Disabled", nullptr, off), 0, Qt::AlignTop);
        sizes->addStretch(1);
        column->addLayout(sizes);
        auto* choices = new QHBoxLayout;
        bool on = true;
        choices->addWidget(new ClassicSwitch(on, [](bool) {}));
        choices->addWidget(new ClassicSwitch(false, [](bool) {}));
        choices->addWidget(new ClassicChip(ClassicChipKind::live, "LIVE"));
        choices->addWidget(new ClassicChip(ClassicChipKind::live, "LIVE", std::nullopt, true));
        choices->addWidget(new ClassicChip(ClassicChipKind::afk, "away"));
        choices->addWidget(new ClassicChip(ClassicChipKind::chosen, "current"));
        choices->addWidget(new ClassicChip(ClassicChipKind::neutral, "beta"));
        choices->addWidget(new CountBadge(0, {}));
        choices->addWidget(new CountBadge(7, {}));
        choices->addWidget(new CountBadge(120, CountBadge::Look{20, 11, 6, false, std::nullopt, 2}));
        choices->addWidget(new CountBadge(3, CountBadge::Look{18, 10.5, 5, true, std::nullopt, 2}));
        choices->addStretch(1);
        column->addLayout(choices);
        auto* cards = new QHBoxLayout;
        cards->addWidget(new ClassicRadioCard("Dark", true, [] {}, {"", "", true}));
        cards->addWidget(new ClassicRadioCard("Light", false, [] {}, {"", "", true}));
        cards->addWidget(new ClassicRadioCard("Follow the system", true, [] {},
                                              {"Switches with the desktop's scheme.", "current", false}));
        cards->addWidget(new ClassicRadioCard("Custom", false, [] {}, {"Pick your own accent.", "", false}));
        column->addLayout(cards);
        auto* focus = new QHBoxLayout;
        auto* focused = new AppButton("Focused (Tab)", [] {}, {});
        focus->addWidget(focused);
        focus->addStretch(1);
        column->addLayout(focus);
        column->addStretch(1);
        page->show();
        settle();
        focused->setFocus(Qt::TabFocusReason);
        save(light ? "kit-buttons-light" : "kit-buttons-dark");
        delete page;
    }
}

TEST_F(KitReview, MenuWithSubmenu) {
    auto* anchor = new AppButton(
        "More", [] {}, {}, ground);
    anchor->move(60, 60);
    anchor->show();
    MenuOptions options;
    options.anchorRect = globalRectOf(anchor);
    options.align = AnchoredAlign::start;
    openAdaptiveMenu(
        window.get(),
        [](Layer& menu) {
            auto item = [&menu](const QString& label, std::optional<AppIconName> icon) {
                MenuItem i;
                i.label = label;
                i.icon = icon;
                i.onTap = [&menu] { menu.close(); };
                return i;
            };
            MenuItem reply = item("Reply", AppIconName::arrowBendUpLeft);
            MenuItem copy = item("Copy text", AppIconName::copy);
            copy.trailing = new TextBox("Ctrl+C", TextStyle::of(12).ink(Ink::n500).lines(1));
            MenuItem react = item("Add reaction", AppIconName::emoji);
            react.submenu = [item](Layer&) {
                return std::vector<QWidget*>{contextMenuItem(item("Thumbs up", AppIconName::heartFill)),
                                             contextMenuItem(item("Laugh", AppIconName::emoji))};
            };
            MenuItem pinned = item("Pinned", AppIconName::pin);
            pinned.checked = true;
            MenuItem off = item("Forward (offline)", AppIconName::shareFat);
            off.enabled = false;
            MenuItem del = item("Delete message", AppIconName::trash);
            del.danger = true;
            return std::vector<QWidget*>{contextMenuItem(reply), contextMenuItem(copy),
                                         contextMenuItem(react), contextMenuItem(pinned),
                                         contextMenuItem(off),   contextMenuSeparator(),
                                         contextMenuItem(del)};
        },
        options);
    settle();
    MenuHost* menu = currentMenu();
    ASSERT_NE(menu, nullptr);
    for (MenuRow* row : menu->findChildren<MenuRow*>()) {
        if (row->item().submenu) menu->cascade().openSubmenu(row, true);
    }
    settle();
    save("kit-menu");
}

TEST_F(KitReview, ModalWithFields) {
    openAppModal(window.get(), [](Layer& modal) {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        column->addWidget(new ModalHeader("Create an invite", "Anyone with the link can join the server."));
        InputGroup::Options name;
        name.hint = "friends-only";
        column->addWidget(new InputGroup("Label", name));
        InputGroup::Options mail;
        mail.error = "This is not an e-mail address";
        mail.leading = AppIconName::envelopeSimple;
        auto* withError = new InputGroup("Send to", mail);
        withError->setText("friend@");
        column->addWidget(withError);
        column->addWidget(new AppSelectField(
            24, {{1, "One hour"}, {24, "One day"}, {0, "Never"}}, [](QVariant) {}, "Expires"));
        column->addWidget(new ModalBody("The link stops working when it expires or when you revoke it."));
        column->addWidget(new ModalFooter({makeSecondaryButton("Cancel", [&modal] { modal.close(); }),
                                           makePrimaryButton("Create", [&modal] { modal.close(true); })}));
        return content;
    });
    save("kit-modal");
}

TEST_F(KitReview, Toasts) {
    auto* host = new StatusToastHost(window.get(), container, 52);
    Q_UNUSED(host);
    ToastOptions success;
    success.kind = StatusToastKind::success;
    success.title = "Saved";
    success.action = StatusToastAction{"Undo", [] {}};
    container.read(statusToastsProvider.notifier()).show("Your profile was updated.", success);
    save("kit-toast-success");
    container.read(statusToastsProvider.notifier())
        .show("Sending failed: the server refused the message because the channel is read-only for you.");
    save("kit-toast-error");
}

TEST_F(KitReview, ChromeAndExampleScreen) {
    auto* row = new QHBoxLayout(ground);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* sidebar = new QWidget(ground);  // in the window first: the screen binds to the window's container
    sidebar->setFixedWidth(280);
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(0, 0, 0, 0);
    side->addWidget(new SidebarHeader("Talemo HQ", "128 members", 8,
                                      {new SidebarIconButton(
                                           AppIconName::bell, "Inbox", [] {}, 18, 12, "inbox-badge"),
                                       new SidebarIconButton(
                                           AppIconName::gear, "Settings", [] {}, 18)}));
    side->addWidget(new SidebarSectionLabel(
        "Text channels", [] {}, "Add a channel", QMargins(16, 12, 12, 4)));
    auto* screen = new example::ChannelsScreen(sidebar);
    side->addWidget(screen, 1);
    side->addWidget(new SidebarSearchEmpty(sidebar));
    row->addWidget(sidebar);
    auto* main = new QWidget;
    auto* mainColumn = new QVBoxLayout(main);
    mainColumn->setContentsMargins(0, 0, 0, 0);
    auto* title = new QWidget;
    auto* titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->addWidget(new TextBox("# general", TextStyle::of(15, 500).ink(Ink::text).lines(1)), 1,
                        Qt::AlignVCenter);
    TitleBarPlaque::Options bell;
    bell.dotColor = tokensOf(window.get()).danger;
    bell.dotKey = "bell-badge";
    titleRow->addWidget(new TitleBarPlaque(AppIconName::pin, "Pinned", [] {}, {}));
    titleRow->addWidget(new TitleBarPlaque(
        AppIconName::bell, "Inbox", [] {}, bell));
    TitleBarPlaque::Options update;
    update.dotColor = tokensOf(window.get()).accent;
    update.dotKey = "update-dot";
    update.dotPulsing = true;
    update.iconBuilder = [](const QColor& ink) -> QWidget* {
        auto* glyph = new AppIcon(AppIconName::planet, 15);
        glyph->setColor(ink);
        return glyph;
    };
    titleRow->addWidget(new TitleBarPlaque(
        AppIconName::planet, "Update", [] {}, update));
    titleRow->addWidget(new ClassicChip(ClassicChipKind::live, "LIVE"));
    titleRow->addWidget(new ClassicChip(ClassicChipKind::live, "LIVE", std::nullopt, true));
    TitleBarPlaque::Options members;
    members.active = true;
    titleRow->addWidget(new TitleBarPlaque(
        AppIconName::members, "Members", [] {}, members));
    mainColumn->addWidget(new CenterHeaderBar(title, QMargins(16, 0, 16, 0)));
    mainColumn->addStretch(1);
    row->addWidget(main, 1);
    container.read(example::channelsProvider.notifier())
        .setChannels({{"1", "general", 0},
                      {"2", "announcements", 3},
                      {"3", "<b>not bold</b> & plain", 0},
                      {"4", "off-topic", 120},
                      {"5", "a channel with a very long name that is cut", 0}});
    save("kit-example-screen");
}

TEST_F(KitReview, LoadingScreenAndIcons) {
    auto* loading = new LoadingScreen("Restoring your session…", "gateway: connecting", ground);
    loading->setGeometry(ground->rect());
    loading->show();
    save("kit-loading");
    delete loading;
    auto* grid = new QGridLayout(ground);
    grid->setSpacing(6);
    for (int i = 0; i < appIconCount(); ++i) {
        grid->addWidget(new AppIcon(static_cast<AppIconName>(i), 20, tokensOf(window.get()).step(200)),
                        i / 24, i % 24);
    }
    save("kit-icons");
}

TEST_F(KitReview, AvatarsBadgesAndIndicators) {
    setReducedMotion(false);
    QImage photo(64, 64, QImage::Format_ARGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            photo.setPixelColor(x, y, QColor::fromHsv((x * 3 + y * 2) % 360, 120, 200));
    avatarPictureLoader.set([photo](const QString&, int, std::function<void(QImage)> done) { done(photo); });
    for (const bool light : {false, true}) {
        envOf(window.get()).setTokens(light ? Tokens::light_() : Tokens::dark());
        envOf(window.get()).setSelfUserId("me");
        auto* page = new QWidget(ground);
        page->setGeometry(ground->rect());
        page->show();
        int x = 24;
        const char* statuses[] = {"online", "idle", "dnd", "offline"};
        const qreal sizes[] = {16, 24, 32, 40, 44, 68, 88, 128};
        for (int i = 0; i < 8; ++i) {
            AvatarSpec a;
            a.name = i % 2 ? "Ann Lee" : "Борис";
            a.userId = QStringLiteral("user-%1").arg(i);
            a.size = sizes[i];
            a.status = statuses[i % 4];
            auto* avatar = new Avatar(a, page);
            avatar->move(x, 30);
            avatar->show();
            x += int(sizes[i]) + 24;
        }
        // Self, speaking, picture, deleted, no id, square.
        x = 24;
        for (int i = 0; i < 6; ++i) {
            AvatarSpec a;
            a.size = 56;
            a.name = "Mia";
            a.userId = i == 0 ? "me" : "u-7";
            a.speaking = i == 1;
            a.imageUrl = i == 2 ? "picture" : "";
            a.deleted = i == 3;
            if (i == 4) a.userId.clear();
            if (i == 5) a.radius = 12;
            a.status = i == 2 ? "online" : "";
            auto* avatar = new Avatar(a, page);
            avatar->move(x, 190);
            avatar->show();
            x += 90;
        }
        x = 24;
        for (const qreal size : {36.0, 38.0, 40.0, 44.0, 88.0}) {
            VoiceCornerAvatar::Spec v;
            v.size = size;
            v.cutoutColor = tokensOf(window.get()).bg;
            v.inVoice = true;
            v.name = "Voice";
            v.userId = "v-1";
            v.status = "online";
            auto* avatar = new VoiceCornerAvatar(v, page);
            avatar->move(x, 290);
            avatar->show();
            x += int(size) + 40;
        }
        auto* bot = new BotTag(page);
        bot->move(24, 420);
        bot->show();
        auto* bars = new SpeakingBars(tokensOf(window.get()).online, 12, 3, 2, page);
        bars->move(90, 420);
        bars->show();
        auto* spinner = new SpinningIcon(AppIconName::circleNotch, 17, tokensOf(window.get()).text,
                                         std::chrono::seconds(1), page);
        spinner->move(130, 418);
        spinner->show();
        auto* glyph = new SpeakerGlyph(16, tokensOf(window.get()).text, page);
        glyph->move(170, 420);
        glyph->show();
        const auto ringed = [&](int left, auto decorate) {
            AvatarSpec a;
            a.size = 56;
            a.name = "Ring";
            a.userId = "ring";
            auto* avatar = new Avatar(a, page);
            avatar->move(left, 480);
            avatar->show();
            decorate(avatar);
        };
        ringed(24, [&](QWidget* w) { (new PulseRing(w, tokensOf(window.get()).online))->setActive(true); });
        ringed(124, [&](QWidget* w) { (new MglowHalo(w, tokensOf(window.get()).accent))->setActive(true); });
        ringed(224,
               [&](QWidget* w) { (new MrecPulse(w, std::chrono::milliseconds(1200)))->setActive(true); });
        auto* snow = new IconSnowfall(page);
        snow->setGeometry(400, 400, 560, 260);
        snow->show();
        clock.advance(std::chrono::milliseconds(500));
        save(light ? "avatars-light" : "avatars-dark");
        delete page;
    }
    avatarPictureLoader.reset();
}

TEST_F(KitReview, ReorderableListMidDrag) {
    setReducedMotion(false);
    class Row : public QWidget {
    public:
        explicit Row(int i) : i_(i) {}
        QSize sizeHint() const override { return {260, 40}; }

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            const Tokens& t = tokensOf(this);
            p.fillRect(rect().adjusted(0, 1, 0, -1), t.surface);
            p.setPen(t.text);
            p.drawText(rect().adjusted(12, 0, 0, 0), Qt::AlignVCenter, QStringLiteral("Channel %1").arg(i_));
        }

    private:
        int i_;
    };
    auto* list = new ReorderableList(reorder::Axis::vertical, ground);
    for (int i = 0; i < 8; ++i) list->addRow(new Row(i));
    list->setGeometry(40, 40, 260, 320);
    list->show();
    QWidget* row = list->row(2);
    QTest::mousePress(row, Qt::LeftButton, {}, row->rect().center());
    QPoint at = row->mapTo(window.get(), row->rect().center());
    for (int i = 0; i < 14; ++i) {
        at.ry() += 5;
        QTest::mouseMove(window.get(), at);
    }
    clock.advance(std::chrono::milliseconds(300));  // the gaps at their targets
    save("reorderable-list-drag");
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, at);
}

TEST_F(KitReview, LiftedSelection) {
    // A lifted message above a dimmed barrier, part of its text selected from inside a word across an emoji.
    auto* barrier = new QWidget;
    barrier->setAutoFillBackground(true);
    QPalette dim = barrier->palette();
    dim.setColor(QPalette::Window, QColor(0, 0, 0, 140));
    barrier->setPalette(dim);
    QImage cat(32, 32, QImage::Format_ARGB32_Premultiplied);
    cat.fill(Qt::transparent);
    {
        QPainter p(&cat);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(0xf5, 0xb0, 0x41));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(2, 2, 28, 28));
    }
    const Tokens& t = tokensOf(window.get());
    auto* text = new SelectableText(
        {InlineRun::words(QStringLiteral("Meet me at the station at seven ")), InlineRun::atom(":cat:", cat),
         InlineRun::words(QStringLiteral(" and bring the tickets, ")),
         InlineRun::words(QStringLiteral("@mia"), t.accent),
         InlineRun::words(QStringLiteral(" knows the way."))},
        TextStyle::of(16).ink(t.text));
    LiftedSelection shared;
    auto* bubble = new LiftedTextSelection(text, &shared, ground);
    bubble->setGeometry(120, 140, 360, text->heightForWidth(360));
    bubble->show();
    bubble->setLifted(true);
    auto* hole = new PointerHole(
        barrier, [] { return std::optional<QRect>(); }, ground);
    hole->setGeometry(ground->rect());
    hole->show();
    bubble->raise();
    QTest::mousePress(text, Qt::LeftButton, {}, QPoint(150, 10));
    QTest::mouseMove(text, QPoint(120, 30));
    QTest::mouseRelease(text, Qt::LeftButton, {}, QPoint(120, 30));
    std::printf("lifted selection: %s\n", qPrintable(shared.text()));
    save("lifted-selection");
}

}  // namespace
}  // namespace talemo::test
