// The undo history on the monotonic clock and the remembered panel layout.
#include "features/control/scenario_editor/model/graph_history.h"

#include <gtest/gtest.h>

#include "core/platform/preferences.h"
#include "memory_prefs_store.h"

using namespace std::chrono_literals;
using namespace talemo;
using namespace talemo::control;

namespace {

struct Clocked {
    std::chrono::milliseconds now{100000};
    GraphHistory history{QStringLiteral("s0"), [this] { return now; }};
};

TEST(GraphHistoryTable, TaggedStepsMergeWithinTwoSeconds) {
    Clocked c;
    c.history.push("s1", QStringLiteral("nudge"));  // index 0: a new step
    c.now += 1900ms;
    c.history.push("s2", QStringLiteral("nudge"));  // merged
    EXPECT_EQ(c.history.size(), 2);
    EXPECT_EQ(c.history.current(), "s2");
    c.now += 2000ms;
    c.history.push("s3", QStringLiteral("nudge"));  // 2.0 s: a step of its own
    EXPECT_EQ(c.history.size(), 3);
    EXPECT_EQ(c.history.undo(), "s2");
    EXPECT_EQ(c.history.undo(), "s0");
    EXPECT_FALSE(c.history.undo());
}

TEST(GraphHistoryTable, TheLoadedSnapshotIsNeverOverwritten) {
    Clocked c;
    c.history.push("s1", QStringLiteral("value:n1:a"));
    c.history.push("s2", QStringLiteral("value:n1:a"));
    EXPECT_EQ(c.history.size(), 2);
    EXPECT_EQ(c.history.undo(), "s0");
}

TEST(GraphHistoryTable, EqualSnapshotsUndoAndTheLimit) {
    Clocked c;
    c.history.push("s1", std::nullopt);
    c.history.push("s2", std::nullopt);
    EXPECT_EQ(c.history.undo(), "s1");
    c.history.push("s1", std::nullopt);  // equal to the current: the redo step stays
    EXPECT_EQ(c.history.redo(), "s2");
    c.history.undo();
    c.history.push("x", std::nullopt);  // an edit after undo drops the redo steps
    EXPECT_FALSE(c.history.redo());
    // Undo cleared the tag: the same tag again makes a new step.
    Clocked t;
    t.history.push("a", QStringLiteral("nudge"));
    t.history.push("b", QStringLiteral("nudge"));
    t.history.undo();
    t.history.push("c", QStringLiteral("nudge"));
    EXPECT_EQ(t.history.size(), 2);
    EXPECT_EQ(t.history.undo(), "s0");

    Clocked many;
    for (int i = 1; i <= 150; ++i) many.history.push(QString::number(i), std::nullopt);
    EXPECT_EQ(many.history.size(), 101);
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(many.history.undo());
    EXPECT_EQ(many.history.current(), "50");
    EXPECT_FALSE(many.history.undo());
}

TEST(EditorMemoryTable, UnusableSizesAreIgnoredAndChangesAreStored) {
    platform::Preferences prefs(std::make_shared<test::MemoryPrefsStore>());
    prefs.setReal("control.editor.left.width", 0);
    prefs.setReal("control.editor.right.width", 333);
    prefs.setReal("control.editor.bottom.height", -4);
    prefs.setTextList("control.editor.recent", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"});
    EditorMemory m = EditorMemory::load(&prefs);
    EXPECT_FALSE(m.leftWidth);
    EXPECT_EQ(m.rightWidth, 333);
    EXPECT_FALSE(m.bottomHeight);
    EXPECT_EQ(m.recent().size(), 8);

    m.keepRecent("c");
    EXPECT_EQ(m.recent().front(), "c");
    EXPECT_EQ(m.recent().count("c"), 1);
    m.keepRecent("new");
    EXPECT_EQ(m.recent().size(), 8);
    m.toggleFolded("outputs");
    m.toggleFolded("inputs");
    EXPECT_EQ(prefs.textList("control.editor.folded"), (QStringList{"inputs", "outputs"}));
    m.toggleFolded("inputs");
    EXPECT_EQ(prefs.textList("control.editor.folded"), QStringList{"outputs"});
    m.keepBottom(true, 200);
    EXPECT_EQ(prefs.real("control.editor.bottom.height"), 200);
    EXPECT_EQ(prefs.flag("control.editor.bottom.folded"), true);
    m.keepSide(true, 250);
    EXPECT_EQ(EditorMemory::load(&prefs).leftWidth, 250);

    EditorMemory blank = EditorMemory::blank();
    blank.keepSide(true, 300);
    EXPECT_EQ(blank.leftWidth, 300);
}

}  // namespace
