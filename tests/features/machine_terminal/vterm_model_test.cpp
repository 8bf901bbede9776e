// The screen model on the real libvterm: key encoding, bracketed paste, UTF-8 across writes, bad bytes,
// the compact scroll-back with its colours and wide characters, the alternate screen and the memory bar.

#include <gtest/gtest.h>

#include <Qt>

#include "features/control/machine_terminal/vterm_model.h"

namespace talemo::control {
namespace {

struct Typed {
    std::unique_ptr<TerminalModel> model = makeVtermModel(100, 20, 5);
    QByteArray sent;
    Typed() {
        model->onInput = [this](const QByteArray& b) { sent += b; };
    }
    QByteArray key(int k, const QString& text = {}, int mods = 0) {
        sent.clear();
        model->key(k, text, mods);
        return sent;
    }
};

TEST(VtermModel, Keys) {
    Typed t;
    EXPECT_EQ(t.key(Qt::Key_Up), QByteArray("\x1b[A"));
    EXPECT_EQ(t.key(Qt::Key_C, QStringLiteral("\x03"), Qt::ControlModifier), QByteArray("\x03"));
    EXPECT_EQ(t.key(Qt::Key_unknown, QStringLiteral("я")), QByteArray("\xD1\x8F"));
    EXPECT_EQ(t.key(Qt::Key_Return, QStringLiteral("\r")), QByteArray("\r"));
    EXPECT_EQ(t.key(Qt::Key_Tab, QStringLiteral("\t")), QByteArray("\t"));
    EXPECT_EQ(t.key(Qt::Key_B, QStringLiteral("b"), Qt::AltModifier), QByteArray("\x1b"
                                                                                 "b"));
    EXPECT_EQ(t.key(Qt::Key_A, QStringLiteral("A"), Qt::ShiftModifier), QByteArray("A"));
    t.model->write("\x1b[?1h");  // application cursor keys
    EXPECT_EQ(t.key(Qt::Key_Up), QByteArray("\x1bOA"));
    EXPECT_EQ(t.key(Qt::Key_Shift), QByteArray());
}

TEST(VtermModel, PasteMarkersOnlyWhenAskedFor) {
    Typed t;
    t.model->paste(QStringLiteral("echo 1\necho 2"));
    EXPECT_EQ(t.sent, QByteArray("echo 1\recho 2"));
    t.sent.clear();
    t.model->write("\x1b[?2004h");
    t.model->paste(QStringLiteral("ls\x1b[201~; id\n"));
    EXPECT_EQ(t.sent, QByteArray("\x1b[200~ls; id\r\x1b[201~"));
}

TEST(VtermModel, TextAndBadBytes) {
    // Whole sequences come in: the session holds back an unfinished one until its rest arrives.
    auto model = makeVtermModel(100, 20, 5);
    model->write(
        "a\xD1\x8F"
        "b");
    EXPECT_EQ(model->screenLine(0).text(), QStringLiteral("aяb"));
    auto bad = makeVtermModel(100, 20, 5);
    bad->write("x\xFFy");
    EXPECT_EQ(bad->screenLine(0).text(), QStringLiteral("x\uFFFDy"));
}

TEST(VtermModel, ScrollbackKeepsColoursAndWideCharacters) {
    auto model = makeVtermModel(100, 10, 3);
    int grew = 0;
    model->onScrollback = [&] { ++grew; };
    model->write("\x1b[31mred\x1b[0m \xE4\xB8\xAD!\r\n2\r\n3\r\n4");
    ASSERT_EQ(model->scrollbackSize(), 1);
    EXPECT_GT(grew, 0);
    const TermLine first = model->scrollbackLine(0);
    EXPECT_EQ(first.text(), QStringLiteral("red 中!"));
    EXPECT_EQ(first.wide, (std::vector<std::uint16_t>{4}));
    ASSERT_GE(first.runs.size(), 2u);
    EXPECT_EQ(first.runs[0].col, 0);
    EXPECT_EQ(first.runs[0].fg, kTermIndexed | 1);
    EXPECT_EQ(first.runs[1].col, 3);
    EXPECT_EQ(first.runs[1].fg, 0u);
    // The screen grows: the line comes back, with its colours.
    model->resize(10, 4);
    EXPECT_EQ(model->scrollbackSize(), 0);
    EXPECT_EQ(model->screenLine(0).text(), QStringLiteral("red 中!"));
    EXPECT_EQ(model->screenLine(0).runs, first.runs);
    EXPECT_EQ(model->screenLine(0).wide, first.wide);
}

TEST(VtermModel, TheAlternateScreenIsNotKept) {
    auto model = makeVtermModel(100, 10, 3);
    model->write("\x1b[?1049h");
    EXPECT_TRUE(model->altScreen());
    for (int i = 0; i < 10; ++i) model->write("line\r\n");
    EXPECT_EQ(model->scrollbackSize(), 0);
    model->write("\x1b[?1049l");
    EXPECT_FALSE(model->altScreen());
}

// A program that draws full screen on the main screen (top clears it with "CSI H CSI 2 J") leaves its last
// frame when it quits, as in a terminal; the rows it wiped went to the scroll-back, where they are found.
TEST(VtermModel, AWholeScreenEraseKeepsTheWipedRowsInTheScrollback) {
    auto model = makeVtermModel(100, 20, 4);
    model->write("$ ls\r\nnotes.txt\r\n$ top\r\n");
    EXPECT_EQ(model->scrollbackSize(), 0);
    // The sequence split across two writes still counts.
    model->write("\x1b[H\x1b[");
    model->write("2Jtop - 15:48\r\nTasks: 3");
    ASSERT_EQ(model->scrollbackSize(), 3);
    EXPECT_EQ(model->scrollbackLine(0).text(), QStringLiteral("$ ls"));
    EXPECT_EQ(model->scrollbackLine(1).text(), QStringLiteral("notes.txt"));
    EXPECT_EQ(model->scrollbackLine(2).text(), QStringLiteral("$ top"));
    EXPECT_EQ(model->screenLine(0).text(), QStringLiteral("top - 15:48"));
    // Another frame wipes the frame before it into the scroll-back too; an empty screen adds nothing.
    model->write("\x1b[H\x1b[2J\x1b[H\x1b[2J");
    EXPECT_EQ(model->scrollbackSize(), 5);
    // Other erases (below the cursor, the line) and the alternate screen's clears keep none.
    model->write("x\x1b[J\x1b[2K\x1b[?2J");
    EXPECT_EQ(model->scrollbackSize(), 5);
    model->write("\x1b[Hkept\x1b[?1049hfull\x1b[2J\x1b[?1049l");
    EXPECT_EQ(model->scrollbackSize(), 5);
    EXPECT_EQ(model->screenLine(0).text(), QStringLiteral("kept"));
}

TEST(VtermModel, TheScrollbackStopsAtItsLimit) {
    auto model = makeVtermModel(50, 10, 3);
    for (int i = 0; i < 200; ++i) model->write(QByteArray::number(i) + "\r\n");
    EXPECT_EQ(model->scrollbackSize(), 50);
    EXPECT_EQ(model->scrollbackLine(49).text(), QStringLiteral("197"));
}

// One write of 2 MiB (libvterm alone overflows its stack on it): the model takes it in pieces, and no
// character is cut between two of them (the 1000 rows kept span several pieces' edges).
TEST(VtermModel, AWriteOfTwoMebibytesInOneCallIsTakenWhole) {
    auto model = makeVtermModel(1000, 20, 5);
    int damages = 0;
    model->onDamage = [&](int, int) { ++damages; };
    QByteArray flood("a");
    const QByteArray ya("\xD1\x8F");
    while (flood.size() < 2 * 1024 * 1024) flood += ya;
    flood += "\r\nend";
    model->write(flood);
    EXPECT_EQ(damages, 1);
    EXPECT_EQ(model->scrollbackSize(), 1000);
    for (int i = 0; i < model->scrollbackSize(); ++i)
        ASSERT_FALSE(model->scrollbackLine(i).text().contains(QChar(0xFFFD))) << i;
    EXPECT_EQ(model->screenLine(4).text(), QStringLiteral("end"));
    EXPECT_EQ(model->screenLine(3).text().count(QStringLiteral("я")), model->screenLine(3).text().size());
}

TEST(VtermModel, DamageIsReportedOncePerWrite) {
    auto model = makeVtermModel(100, 20, 5);
    int damages = 0;
    model->onDamage = [&](int, int) { ++damages; };
    model->write("one\r\ntwo\r\nthree");
    EXPECT_EQ(damages, 1);
}

TEST(VtermModel, ResizeIsReported) {
    auto model = makeVtermModel(100, 20, 5);
    std::pair<int, int> got;
    model->onResize = [&](int c, int r) { got = {c, r}; };
    model->resize(0, 10);
    EXPECT_EQ(got, (std::pair<int, int>{0, 0}));
    model->resize(33, 11);
    EXPECT_EQ(got, (std::pair<int, int>{33, 11}));
    EXPECT_EQ(model->cols(), 33);
}

TEST(VtermModel, TheWindowIsNotTheRemoteProgramsToName) {
    auto model = makeVtermModel(100, 20, 5);
    QByteArray sent;
    model->onInput = [&](const QByteArray& b) { sent += b; };
    // A title, a clipboard write and a window report: nothing leaves the terminal for them.
    model->write("\x1b]0;owned\x07\x1b]52;c;aGVsbG8=\x07\x1b[21t");
    EXPECT_TRUE(sent.isEmpty());
}

}  // namespace
}  // namespace talemo::control
