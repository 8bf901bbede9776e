#pragma once

// The screen model of one remote shell, as the session and the terminal view see it: output bytes go in,
// typed input and pastes come out already encoded for the remote program, the view sizes it and reads its
// rows (the scroll-back above the screen, the screen itself) as compact lines of text and colour runs.

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace talemo::control {

// A colour of a cell: 0 is the default (foreground or background), kIndexed | n one of the 256 palette
// colours, kRgb | 0xRRGGBB a direct colour.
inline constexpr std::uint32_t kTermIndexed = 0x01000000u;
inline constexpr std::uint32_t kTermRgb = 0x02000000u;

enum TermAttr : std::uint8_t {
    termBold = 1,
    termItalic = 2,
    termUnderline = 4,
    termReverse = 8,
    termStrike = 16,
    termBlink = 32,
    termConceal = 64,
};

// From `col` on, until the next run, cells have these colours and attributes.
struct TermRun {
    std::uint16_t col = 0;
    std::uint8_t attrs = 0;
    std::uint32_t fg = 0;
    std::uint32_t bg = 0;
    bool operator==(const TermRun&) const = default;
};

// One row: the cells' characters as UTF-8 (one character per cell with its combining marks, a blank for an
// empty cell, trailing blanks with default colours cut), the columns where a double-width character
// starts (it covers that column and the next), and the colour runs.
struct TermLine {
    QByteArray utf8;
    std::vector<std::uint16_t> wide;
    std::vector<TermRun> runs;
    bool operator==(const TermLine&) const = default;

    // The cells' text as shown, for copying: each character once, double-width ones taking no blank after.
    QString text() const { return QString::fromUtf8(utf8); }
    std::size_t bytes() const {
        return sizeof(TermLine) + static_cast<std::size_t>(utf8.capacity()) +
               wide.capacity() * sizeof(std::uint16_t) + runs.capacity() * sizeof(TermRun);
    }
};

// The row's cells in column order: each cell's character with its combining marks, "" for the second
// column of a double-width character.
std::vector<QString> termCells(const TermLine& line);

// Where a piece of at most `piece` bytes of `bytes` starting at `at` ends: before a character's continuation
// bytes, so that no UTF-8 character is cut between two writes (libvterm shows a cut one as a replacement).
inline qsizetype termPieceEnd(const QByteArray& bytes, qsizetype at, qsizetype piece) {
    qsizetype end = std::min(at + piece, bytes.size());
    for (int back = 0; back < 3 && end < bytes.size() && end > at + 1 &&
                       (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80;
         ++back)
        --end;
    return end;
}

struct TermCursor {
    int row = 0;
    int col = 0;
    bool visible = true;
};

class TerminalModel {
public:
    virtual ~TerminalModel();

    // Output of the remote program in whole UTF-8 sequences (libvterm 0.1.4 does not join a sequence split
    // between two writes: the session holds an unfinished one back); a bad byte shows as U+FFFD.
    virtual void write(const QByteArray& bytes) = 0;
    // Text the user pastes: cleaned of control characters and escape sequences, line ends as CR, and
    // wrapped in the bracketed-paste markers only when the remote program asked for them; it comes back
    // through onInput.
    virtual void paste(const QString& text) = 0;
    // The view's size in cells. Columns and rows of zero or less are ignored.
    virtual void resize(int cols, int rows) = 0;
    virtual int cols() const = 0;
    virtual int rows() const = 0;

    // Rows of the scroll-back, oldest first (index 0), and of the screen.
    virtual int scrollbackSize() const = 0;
    virtual TermLine scrollbackLine(int index) const = 0;
    virtual TermLine screenLine(int row) const = 0;
    virtual TermCursor cursor() const = 0;
    // The remote program shows its alternate screen (a full-screen program): the scroll-back does not grow.
    virtual bool altScreen() const { return false; }
    // Whether the remote program reads the keyboard in application-cursor mode, and so on: encodes a key.
    // `key` is a Qt key, `text` what it types, `modifiers` Qt's modifiers; gives false when it sends nothing.
    virtual bool key(int key, const QString& text, int modifiers) = 0;

    // A number of its own, so a new model is never taken for the last one.
    std::uint64_t identity() const { return identity_; }

    // Encoded input for the remote program (keys, pastes, the answers the terminal itself gives).
    std::function<void(const QByteArray&)> onInput;
    // The size changed: columns, rows.
    std::function<void(int, int)> onResize;
    // Rows of the screen that changed (first, last, inclusive), and the scroll-back grew or shrank.
    std::function<void(int, int)> onDamage;
    std::function<void()> onScrollback;
    // The bell, at most once a second.
    std::function<void()> onBell;
    // Expires when the model is destroyed: a view that shows it checks it before every use.
    std::weak_ptr<const bool> aliveToken() const { return alive_; }
    // The view whose callbacks are set (the last one made for the model).
    const void* viewOwner = nullptr;

protected:
    TerminalModel();

private:
    std::uint64_t identity_;
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace talemo::control
