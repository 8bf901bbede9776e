// The shell's column arithmetic and the right panel's placement and choice, as tables.
#include <gtest/gtest.h>

#include "core/state/provider_container.h"
#include "features/shell/frame/right_panel.h"
#include "features/shell/frame/shell_layout.h"
#include "shared/shell_slots/shell_reveal.h"

using namespace talemo;
using namespace talemo::shell;

namespace {

struct LayoutRow {
    const char* name;
    ShellLayoutInputs in;
    ShellLayout out;
};

}  // namespace

TEST(ShellLayout, Table) {
    using P = RightPanelPlacement;
    const LayoutRow rows[] = {
        {"wide window, member list docked",
         {.remembered = true, .panelWidth = 260, .storedSidebarWidth = 300, .windowWidth = 1280},
         {300, P::column, 260, 260}},
        {"sidebar shrinks so the content keeps 480",
         {.remembered = true, .panelWidth = 260, .storedSidebarWidth = 300, .windowWidth = 1060},
         {248, P::column, 260, 260}},
        {"too narrow for a column, overlay closed",
         {.remembered = true, .panelWidth = 260, .storedSidebarWidth = 300, .windowWidth = 1050},
         {300, P::none, 260, 0}},
        {"too narrow, overlay open",
         {.overlay = true,
          .remembered = true,
          .panelWidth = 260,
          .storedSidebarWidth = 300,
          .windowWidth = 1050},
         {300, P::overlay, 260, 0}},
        {"fits but not remembered",
         {.overlay = true,
          .remembered = false,
          .panelWidth = 260,
          .storedSidebarWidth = 300,
          .windowWidth = 1400},
         {300, P::none, 260, 0}},
        {"voice chat stored 500 in 1400",
         {.storedColumnWidth = 500,
          .remembered = true,
          .panelWidth = 320,
          .storedSidebarWidth = 300,
          .windowWidth = 1400},
         {300, P::column, 320, 500}},
        {"voice chat stored 500 in 1200",
         {.storedColumnWidth = 500,
          .remembered = true,
          .panelWidth = 320,
          .storedSidebarWidth = 300,
          .windowWidth = 1200},
         {300, P::column, 320, 348}},
        {"voice chat stored below the panel width",
         {.storedColumnWidth = 200,
          .remembered = true,
          .panelWidth = 320,
          .storedSidebarWidth = 300,
          .windowWidth = 1400},
         {300, P::column, 320, 320}},
        {"logs view: no sidebar",
         {.sidebarVisible = false, .panelWidth = 0, .storedSidebarWidth = 300, .windowWidth = 1400},
         {0, P::none, 0, 0}},
        {"minimum window, no panel: the sidebar keeps its floor",
         {.panelWidth = 0, .storedSidebarWidth = 480, .windowWidth = 940},
         {388, P::none, 0, 0}},
        {"tiny window: the sidebar never goes below 240",
         {.panelWidth = 0, .storedSidebarWidth = 300, .windowWidth = 600},
         {240, P::none, 0, 0}},
        {"no panel kind",
         {.overlay = true,
          .remembered = true,
          .panelWidth = 0,
          .storedSidebarWidth = 300,
          .windowWidth = 2000},
         {300, P::none, 0, 0}},
    };
    for (const auto& row : rows) {
        const ShellLayout got = layoutShell(row.in);
        EXPECT_EQ(got.sidebarWidth, row.out.sidebarWidth) << row.name;
        EXPECT_EQ(got.placement, row.out.placement) << row.name;
        EXPECT_EQ(got.panelWidth, row.out.panelWidth) << row.name;
        EXPECT_EQ(got.columnWidth, row.out.columnWidth) << row.name;
    }
}

TEST(ShellLayout, DockWidthsOfTheKinds) {
    // The window width from which each panel docks: 72 + 240 + its width + 480.
    for (auto [kind, from] : {std::pair{RightPanelKind::members, 1052},
                              {RightPanelKind::dmProfile, 1092},
                              {RightPanelKind::voiceChat, 1112},
                              {RightPanelKind::friendsNow, 1092}}) {
        const double w = defaultPanelWidth(kind);
        EXPECT_EQ(rightPanelPlacement(false, true, w, from), RightPanelPlacement::column) << from;
        EXPECT_EQ(rightPanelPlacement(false, true, w, from - 1), RightPanelPlacement::none) << from;
        EXPECT_EQ(rightPanelPlacement(true, true, w, from - 1), RightPanelPlacement::overlay) << from;
    }
}

TEST(ShellLayout, SeamLimits) {
    ShellLayout docked{.sidebarWidth = 300, .placement = RightPanelPlacement::column, .panelWidth = 260};
    EXPECT_EQ(sidebarSeamMax(1328, docked), 480);  // 1328 - 480 - 260 = 588, capped
    EXPECT_EQ(sidebarSeamMax(988, docked), 248);   // 988 - 480 - 260
    EXPECT_EQ(sidebarSeamMax(700, docked), 240);   // never below the minimum
    EXPECT_EQ(sidebarSeamMax(868, ShellLayout{}), 388);
    EXPECT_EQ(panelSeamMax(1328, 320, true, 300), 548);
    EXPECT_EQ(panelSeamMax(1000, 320, true, 300), 320);
    EXPECT_EQ(panelSeamMax(1328, 320, false, 300), 848);
    EXPECT_TRUE(overlayNowFits(true, 260, 980));
    EXPECT_FALSE(overlayNowFits(true, 260, 979));
    EXPECT_FALSE(overlayNowFits(false, 260, 2000));
}

namespace {

struct PanelRow {
    const char* name;
    view::ViewState view;
    RightPanelFacts facts;
    RightPanelRemembered remembered;
    RightPanelInputs out;
};

view::ViewState serverView(std::optional<view::VoiceRightSlot> slot = std::nullopt, bool autoHidden = false,
                           bool overlay = false) {
    view::ViewState s;
    s.view = view::AppView::server;
    s.serverId = QStringLiteral("s1");
    s.channelId = QStringLiteral("c1");
    s.voiceRightSlot = slot;
    s.membersAutoHidden = autoHidden;
    s.rightOverlayOpen = overlay;
    return s;
}

view::ViewState dmView(std::optional<QString> id) {
    view::ViewState s;
    s.view = view::AppView::homeDm;
    s.dmId = id;
    return s;
}

}  // namespace

TEST(RightPanel, ResolveTable) {
    using K = RightPanelKind;
    using view::VoiceRightSlot;
    const RightPanelFacts voice{.voiceChannel = true};
    const RightPanelRemembered all{};
    const RightPanelRemembered none{false, false, false};
    const PanelRow rows[] = {
        {"text channel", serverView(), {}, all, {.kind = K::members, .remembered = true, .plaque = true}},
        {"text channel, member list not wanted, overlay open",
         serverView({}, false, true),
         {},
         none,
         {.kind = K::members, .remembered = false, .overlay = true, .plaque = true}},
        {"control channel", serverView(), {.controlChannel = true}, all, {}},
        {"voice, no slot choice",
         serverView(),
         voice,
         all,
         {.kind = K::voiceChat, .remembered = true, .plaque = true, .voiceSlot = true}},
        {"voice, no slot choice, not wanted",
         serverView(),
         voice,
         none,
         {.kind = K::voiceChat, .remembered = false, .plaque = true, .voiceSlot = true}},
        {"voice, slot chat",
         serverView(VoiceRightSlot::chat),
         voice,
         none,
         {.kind = K::voiceChat, .remembered = true, .plaque = true, .voiceSlot = true}},
        {"voice, slot none",
         serverView(VoiceRightSlot::none),
         voice,
         all,
         {.kind = K::voiceChat, .remembered = false, .plaque = true, .voiceSlot = true}},
        {"voice, slot members, hidden for a stream",
         serverView(VoiceRightSlot::members, true),
         voice,
         all,
         {.kind = K::members, .remembered = false, .plaque = true, .voiceSlot = true}},
        {"direct chat",
         dmView(QStringLiteral("d1")),
         {.dmOpen = true},
         all,
         {.kind = K::dmProfile, .remembered = true}},
        {"notes-to-self, safe or system chat",
         dmView(QStringLiteral("d1")),
         {.dmOpen = true, .profilelessDm = true},
         all,
         {}},
        {"direct-chat home without a chat",
         dmView(std::nullopt),
         {},
         none,
         {.kind = K::friendsNow, .remembered = true}},
        {"friends view", view::ViewState{}, {}, none, {.kind = K::friendsNow, .remembered = true}},
        {"logs", view::ViewState{.view = view::AppView::logsView}, {}, all, {}},
        {"assistant", view::ViewState{.view = view::AppView::aiChat}, {}, all, {}},
    };
    const RightPanelDrawn drawn{K::members, K::dmProfile, K::voiceChat, K::friendsNow};
    for (const auto& row : rows) {
        const RightPanelInputs got = resolveRightPanel(row.view, row.facts, row.remembered, drawn, {});
        EXPECT_EQ(got, row.out) << row.name << ": " << got.toString().toStdString();
    }
}

TEST(RightPanel, DrawableSetAndWidths) {
    using K = RightPanelKind;
    const RightPanelFacts voice{.voiceChannel = true};
    // Without a drawable voice chat a voice channel falls back to the member list rule.
    auto got = resolveRightPanel(serverView(), voice, {}, {K::members}, {{K::members, 280}});
    EXPECT_EQ(got.kind, K::members);
    EXPECT_FALSE(got.voiceSlot);
    EXPECT_EQ(got.width, 280);
    EXPECT_EQ(got.panelWidth(), 280);
    // Slot members without a drawable member list: nothing.
    EXPECT_EQ(resolveRightPanel(serverView(view::VoiceRightSlot::members), voice, {}, {K::voiceChat}, {}),
              RightPanelInputs{});
    EXPECT_EQ(resolveRightPanel(view::ViewState{}, {}, {}, {K::members}, {}), RightPanelInputs{});
}

TEST(RightPanel, TextFormAndEquality) {
    RightPanelInputs a{
        .kind = RightPanelKind::voiceChat, .remembered = true, .plaque = true, .voiceSlot = true};
    EXPECT_EQ(a.toString(),
              QStringLiteral("RightPanelInputs(voiceChat, remembered: true, overlay: false, plaque: true, "
                             "voiceSlot: true)"));
    RightPanelInputs b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    b.width = 400;
    EXPECT_NE(a, b);
    EXPECT_TRUE(b.toString().endsWith(QStringLiteral(", width: 400)")));
}

TEST(ShellReveal, EveryRequestIsANewValue) {
    state::ProviderContainer graph;
    auto& reveal = graph.read(shell_slots::shellRevealRequestProvider.notifier());
    std::vector<shell_slots::ShellReveal> seen;
    auto sub = graph.listen(shell_slots::shellRevealRequestProvider,
                            [&seen](const auto*, const std::optional<shell_slots::ShellReveal>& r) {
                                if (r) seen.push_back(*r);
                            });
    reveal.channel(QStringLiteral("c1"));
    reveal.channel(QStringLiteral("c1"));
    const shell_slots::ShellReveal last = reveal.dm(QStringLiteral("d1"));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], (shell_slots::ShellReveal{shell_slots::ShellRevealKind::channel, "c1", 1}));
    EXPECT_EQ(seen[1], (shell_slots::ShellReveal{shell_slots::ShellRevealKind::channel, "c1", 2}));
    EXPECT_EQ(last, (shell_slots::ShellReveal{shell_slots::ShellRevealKind::dm, "d1", 3}));
}

TEST(ShellReveal, ShortTapOutside) {
    const shell_slots::TapPoint down{1, 1000, {10, 10}};
    struct Row {
        const char* name;
        std::optional<shell_slots::TapPoint> down;
        shell_slots::TapPoint up;
        bool menu;
        bool ends;
    };
    const Row rows[] = {
        {"quick tap", down, {1, 1100, {12, 12}}, false, true},
        {"finger rests 400 ms", down, {1, 1400, {10, 10}}, false, false},
        {"swipe of 30", down, {1, 1100, {40, 10}}, false, false},
        {"exactly 18 and 300 ms", down, {1, 1300, {28, 10}}, false, true},
        {"another pointer", down, {2, 1100, {10, 10}}, false, false},
        {"no down remembered", std::nullopt, {1, 1100, {10, 10}}, false, false},
        {"a phone menu holds the tap", down, {1, 1100, {10, 10}}, true, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(shell_slots::endsShortTapOutside(row.down, row.up, row.menu), row.ends) << row.name;
}
