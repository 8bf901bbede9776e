#include "features/control/machine_terminal/vterm_model.h"

#include <vterm.h>

#include <QString>
#include <Qt>
#include <algorithm>
#include <chrono>
#include <deque>
#include <limits>
#include <optional>

#include "features/control/machine_terminal/terminal_rules.h"

namespace talemo::control {

namespace {

std::uint32_t colourOf(const VTermColor& c, bool fore) {
    if (fore ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return 0;
    if (VTERM_COLOR_IS_INDEXED(&c)) return kTermIndexed | c.indexed.idx;
    return kTermRgb | (std::uint32_t(c.rgb.red) << 16) | (std::uint32_t(c.rgb.green) << 8) | c.rgb.blue;
}

void colourInto(std::uint32_t colour, bool fore, VTermColor& out) {
    if (colour == 0) {
        out.type = fore ? VTERM_COLOR_DEFAULT_FG : VTERM_COLOR_DEFAULT_BG;
        out.indexed.idx = fore ? 7 : 0;
        out.type |= VTERM_COLOR_INDEXED;
    } else if (colour & kTermIndexed) {
        vterm_color_indexed(&out, static_cast<uint8_t>(colour & 0xFF));
    } else {
        vterm_color_rgb(&out, (colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
    }
}

std::uint8_t attrsOf(const VTermScreenCellAttrs& a) {
    std::uint8_t out = 0;
    if (a.bold) out |= termBold;
    if (a.italic) out |= termItalic;
    if (a.underline) out |= termUnderline;
    if (a.reverse) out |= termReverse;
    if (a.strike) out |= termStrike;
    if (a.blink) out |= termBlink;
    return out;
}

void appendUtf8(QByteArray& out, std::uint32_t c) {
    if (c < 0x80) {
        out.append(char(c));
    } else if (c < 0x800) {
        out.append(char(0xC0 | (c >> 6)));
        out.append(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.append(char(0xE0 | (c >> 12)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    } else {
        out.append(char(0xF0 | (c >> 18)));
        out.append(char(0x80 | ((c >> 12) & 0x3F)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    }
}

// One row of cells as a compact line; `cell(col, out)` fills a cell.
template <typename Cell>
TermLine lineOf(int cols, Cell cell) {
    TermLine line;
    // The end of the row's meaningful cells: trailing blanks with the default colours and no attributes
    // are left out.
    int last = -1;
    VTermScreenCell c;
    std::vector<VTermScreenCell> cells(static_cast<std::size_t>(std::max(cols, 0)));
    for (int col = 0; col < cols; ++col) {
        cell(col, cells[static_cast<std::size_t>(col)]);
        const VTermScreenCell& x = cells[static_cast<std::size_t>(col)];
        const bool blank = x.chars[0] == 0 || x.chars[0] == ' ';
        if (!blank || colourOf(x.bg, false) != 0 || attrsOf(x.attrs) & (termReverse | termUnderline))
            last = col;
    }
    line.utf8.reserve(last + 1);
    for (int col = 0; col <= last;) {
        c = cells[static_cast<std::size_t>(col)];
        const int width = c.width == 2 ? 2 : 1;
        const TermRun run{static_cast<std::uint16_t>(col), attrsOf(c.attrs), colourOf(c.fg, true),
                          colourOf(c.bg, false)};
        if (line.runs.empty() || line.runs.back().attrs != run.attrs || line.runs.back().fg != run.fg ||
            line.runs.back().bg != run.bg)
            line.runs.push_back(run);
        if (c.chars[0] == 0 || c.chars[0] == std::uint32_t(-1)) {
            line.utf8.append(' ');
        } else {
            for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i)
                appendUtf8(line.utf8, c.chars[i]);
        }
        if (width == 2) line.wide.push_back(static_cast<std::uint16_t>(col));
        col += width;
    }
    if (line.runs.size() == 1 && line.runs[0] == TermRun{}) line.runs.clear();
    line.utf8.squeeze();
    line.runs.shrink_to_fit();
    return line;
}

// Follows the escape sequences of the output across writes to find where a program erases the whole
// screen ("CSI 2 J"): the byte that ends such a sequence is where the screen is about to be wiped.
class EraseScan {
public:
    // Whether `byte` ends a whole-screen erase.
    bool erasesAt(char byte) {
        const auto b = static_cast<unsigned char>(byte);
        switch (state_) {
            case State::ground:
                if (b == 0x1b) state_ = State::escape;
                return false;
            case State::escape:
                if (b == '[') {
                    state_ = State::csi;
                    params_.clear();
                    odd_ = false;
                } else if (b == ']' || b == 'P' || b == 'X' || b == '^' || b == '_') {
                    state_ = State::string;
                } else if (b != 0x1b) {
                    state_ = State::ground;
                }
                return false;
            case State::csi:
                if (b >= 0x40 && b <= 0x7e) {
                    state_ = State::ground;
                    return b == 'J' && !odd_ && params_ == "2";
                }
                if (b == 0x1b) {
                    state_ = State::escape;
                } else if (b == 0x18 || b == 0x1a) {
                    state_ = State::ground;
                } else if (b >= 0x30 && b <= 0x3f) {
                    if (params_.size() < 8)
                        params_.append(char(b));
                    else
                        odd_ = true;
                } else if (b >= 0x20 && b <= 0x2f) {
                    odd_ = true;  // intermediates: another sequence
                }
                return false;
            case State::string:
                // Ended by BEL or ST (ESC \).
                if (b == 0x07) state_ = State::ground;
                if (b == 0x1b) state_ = State::escape;
                return false;
        }
        return false;
    }

private:
    enum class State { ground, escape, csi, string };
    State state_ = State::ground;
    QByteArray params_;
    bool odd_ = false;
};

class VtermModel final : public TerminalModel {
public:
    VtermModel(int scrollback, int cols, int rows) : limit_(scrollback), cols_(cols), rows_(rows) {
        vt_ = vterm_new(rows, cols);
        vterm_set_utf8(vt_, 1);
        vterm_output_set_callback(vt_, &VtermModel::output, this);
        screen_ = vterm_obtain_screen(vt_);
        static const VTermScreenCallbacks callbacks = {
            &VtermModel::damage,     nullptr,
            &VtermModel::moveCursor, &VtermModel::termProp,
            &VtermModel::bell,       &VtermModel::sized,
            &VtermModel::pushLine,   &VtermModel::popLine,
        };
        vterm_screen_set_callbacks(screen_, &callbacks, this);
        vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_ROW);
        vterm_screen_enable_altscreen(screen_, 1);
        vterm_screen_reset(screen_, 1);
    }
    ~VtermModel() override { vterm_free(vt_); }

    void write(const QByteArray& bytes) override {
        if (bytes.isEmpty()) return;
        // libvterm decodes the text of one call into a buffer on the stack as long as the call: a write of
        // a few MiB would overflow it, so the model hands it pieces of its own size, whatever it is given.
        // A piece ends before a character's continuation bytes: libvterm shows a character cut between two
        // calls as a replacement.
        // A whole-screen erase on the main screen first moves the rows it wipes into the scroll-back, as a
        // terminal does: what a full-screen program that keeps to the main screen (top) cleared away can
        // still be scrolled back to once it quits.
        qsizetype from = 0;
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            if (!erase_.erasesAt(bytes[i])) continue;
            feed(bytes, from, i);
            from = i;
            if (!alt_) keepScreen();
        }
        feed(bytes, from, bytes.size());
        vterm_screen_flush_damage(screen_);
        flushDamage();
    }

    void paste(const QString& text) override {
        const QByteArray body = cleanPaste(text).toUtf8();
        if (body.isEmpty()) return;
        vterm_keyboard_start_paste(vt_);
        if (onInput) onInput(body);
        vterm_keyboard_end_paste(vt_);
    }

    void resize(int cols, int rows) override {
        if (cols <= 0 || rows <= 0) return;
        if (cols == cols_ && rows == rows_) return;
        cols_ = cols;
        rows_ = rows;
        vterm_set_size(vt_, rows, cols);
        vterm_screen_flush_damage(screen_);
        dirtyFirst_ = 0;
        dirtyLast_ = rows - 1;
        flushDamage();
        if (onResize) onResize(cols, rows);
    }

    int cols() const override { return cols_; }
    int rows() const override { return rows_; }
    int scrollbackSize() const override { return static_cast<int>(scrollback_.size()); }
    TermLine scrollbackLine(int index) const override {
        if (index < 0 || index >= scrollbackSize()) return {};
        return scrollback_[static_cast<std::size_t>(index)];
    }
    TermLine screenLine(int row) const override {
        if (row < 0 || row >= rows_) return {};
        return lineOf(cols_, [this, row](int col, VTermScreenCell& out) {
            vterm_screen_get_cell(screen_, VTermPos{row, col}, &out);
        });
    }
    TermCursor cursor() const override { return cursor_; }
    bool altScreen() const override { return alt_; }

    bool key(int key, const QString& text, int modifiers) override {
        int mod = VTERM_MOD_NONE;
        if (modifiers & Qt::ShiftModifier) mod |= VTERM_MOD_SHIFT;
        if (modifiers & Qt::AltModifier) mod |= VTERM_MOD_ALT;
        if (modifiers & Qt::ControlModifier) mod |= VTERM_MOD_CTRL;
        const auto m = static_cast<VTermModifier>(mod);
        VTermKey vk = VTERM_KEY_NONE;
        switch (key) {
            case Qt::Key_Return:
                vk = VTERM_KEY_ENTER;
                break;
            case Qt::Key_Enter:
                vk = VTERM_KEY_KP_ENTER;
                break;
            case Qt::Key_Tab:
                vk = VTERM_KEY_TAB;
                break;
            case Qt::Key_Backtab:
                vk = VTERM_KEY_TAB;
                break;
            case Qt::Key_Backspace:
                vk = VTERM_KEY_BACKSPACE;
                break;
            case Qt::Key_Escape:
                vk = VTERM_KEY_ESCAPE;
                break;
            case Qt::Key_Up:
                vk = VTERM_KEY_UP;
                break;
            case Qt::Key_Down:
                vk = VTERM_KEY_DOWN;
                break;
            case Qt::Key_Left:
                vk = VTERM_KEY_LEFT;
                break;
            case Qt::Key_Right:
                vk = VTERM_KEY_RIGHT;
                break;
            case Qt::Key_Insert:
                vk = VTERM_KEY_INS;
                break;
            case Qt::Key_Delete:
                vk = VTERM_KEY_DEL;
                break;
            case Qt::Key_Home:
                vk = VTERM_KEY_HOME;
                break;
            case Qt::Key_End:
                vk = VTERM_KEY_END;
                break;
            case Qt::Key_PageUp:
                vk = VTERM_KEY_PAGEUP;
                break;
            case Qt::Key_PageDown:
                vk = VTERM_KEY_PAGEDOWN;
                break;
            default:
                if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
                    vk = VTermKey(VTERM_KEY_FUNCTION(key - Qt::Key_F1 + 1));
                break;
        }
        if (vk != VTERM_KEY_NONE) {
            vterm_keyboard_key(vt_, vk, key == Qt::Key_Backtab ? VTermModifier(m | VTERM_MOD_SHIFT) : m);
            return true;
        }
        if ((mod & (VTERM_MOD_CTRL | VTERM_MOD_ALT)) && key >= Qt::Key_A && key <= Qt::Key_Z) {
            // With Ctrl or Alt the letter itself, so libvterm makes the control code or the ESC prefix.
            const bool shift = mod & VTERM_MOD_SHIFT;
            const std::uint32_t c =
                std::uint32_t((shift && !(mod & VTERM_MOD_CTRL) ? 'A' : 'a') + (key - Qt::Key_A));
            vterm_keyboard_unichar(vt_, c, VTermModifier(mod & ~VTERM_MOD_SHIFT));
            return true;
        }
        if ((mod & VTERM_MOD_CTRL) && (key == Qt::Key_Space || key == Qt::Key_At)) {
            if (onInput) onInput(QByteArray(1, '\0'));
            return true;
        }
        if (text.isEmpty()) return false;
        bool sent = false;
        for (const char32_t c : text.toUcs4()) {
            if (c < 0x20 || c == 0x7f) {
                // Control characters the platform typed (Ctrl with punctuation) go as they are.
                if (onInput) onInput(QByteArray(1, char(c)));
            } else {
                // Shift is part of the character already.
                vterm_keyboard_unichar(vt_, c, VTermModifier(mod & ~VTERM_MOD_SHIFT & ~VTERM_MOD_CTRL));
            }
            sent = true;
        }
        return sent;
    }

    std::size_t scrollbackBytes() const {
        std::size_t n = 0;
        for (const auto& l : scrollback_) n += l.bytes();
        return n;
    }

private:
    // Hands bytes [from, to) to libvterm.
    void feed(const QByteArray& bytes, qsizetype from, qsizetype to) {
        constexpr qsizetype kPiece = 4 * 1024;
        for (qsizetype at = from; at < to;) {
            const qsizetype end = std::min(termPieceEnd(bytes, at, kPiece), to);
            vterm_input_write(vt_, bytes.constData() + at, static_cast<size_t>(end - at));
            at = end;
        }
    }
    // The screen's rows down to its last one with content go to the scroll-back.
    void keepScreen() {
        std::vector<TermLine> lines;
        int last = -1;
        for (int row = 0; row < rows_; ++row) {
            lines.push_back(screenLine(row));
            if (!lines.back().utf8.isEmpty() || !lines.back().runs.empty()) last = row;
        }
        for (int row = 0; row <= last; ++row)
            scrollback_.push_back(std::move(lines[static_cast<std::size_t>(row)]));
        while (static_cast<int>(scrollback_.size()) > limit_) scrollback_.pop_front();
        if (last >= 0) scrollbackChanged_ = true;
    }

    void flushDamage() {
        if (dirtyLast_ < 0) return;
        const int first = dirtyFirst_, last = dirtyLast_;
        dirtyFirst_ = std::numeric_limits<int>::max();
        dirtyLast_ = -1;
        if (onDamage) onDamage(first, std::min(last, rows_ - 1));
        if (scrollbackChanged_) {
            scrollbackChanged_ = false;
            if (onScrollback) onScrollback();
        }
    }

    static void output(const char* s, size_t len, void* user) {
        auto* self = static_cast<VtermModel*>(user);
        if (self->onInput) self->onInput(QByteArray(s, static_cast<qsizetype>(len)));
    }
    static int damage(VTermRect rect, void* user) {
        auto* self = static_cast<VtermModel*>(user);
        self->dirtyFirst_ = std::min(self->dirtyFirst_, rect.start_row);
        self->dirtyLast_ = std::max(self->dirtyLast_, rect.end_row - 1);
        return 1;
    }
    static int moveCursor(VTermPos pos, VTermPos old, int visible, void* user) {
        auto* self = static_cast<VtermModel*>(user);
        self->cursor_.row = pos.row;
        self->cursor_.col = pos.col;
        self->cursor_.visible = visible != 0;
        self->dirtyFirst_ = std::min({self->dirtyFirst_, pos.row, old.row});
        self->dirtyLast_ = std::max({self->dirtyLast_, pos.row, old.row});
        return 1;
    }
    static int termProp(VTermProp prop, VTermValue* val, void* user) {
        auto* self = static_cast<VtermModel*>(user);
        // The remote program gets no say over the window: titles and icon names are not used.
        if (prop == VTERM_PROP_ALTSCREEN) self->alt_ = val->boolean != 0;
        if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_.visible = val->boolean != 0;
        return 1;
    }
    static int bell(void* user) {
        auto* self = static_cast<VtermModel*>(user);
        const auto now = std::chrono::steady_clock::now();
        if (self->lastBell_ && now - *self->lastBell_ < std::chrono::seconds(1)) return 1;
        self->lastBell_ = now;
        if (self->onBell) self->onBell();
        return 1;
    }
    static int sized(int rows, int cols, void* user) {
        auto* self = static_cast<VtermModel*>(user);
        self->rows_ = rows;
        self->cols_ = cols;
        return 1;
    }
    static int pushLine(int cols, const VTermScreenCell* cells, void* user) {
        auto* self = static_cast<VtermModel*>(user);
        self->scrollback_.push_back(
            lineOf(cols, [cells](int col, VTermScreenCell& out) { out = cells[col]; }));
        while (static_cast<int>(self->scrollback_.size()) > self->limit_) self->scrollback_.pop_front();
        self->scrollbackChanged_ = true;
        return 1;
    }
    static int popLine(int cols, VTermScreenCell* cells, void* user) {
        auto* self = static_cast<VtermModel*>(user);
        if (self->scrollback_.empty()) return 0;
        const TermLine line = std::move(self->scrollback_.back());
        self->scrollback_.pop_back();
        self->scrollbackChanged_ = true;
        for (int col = 0; col < cols; ++col) {
            VTermScreenCell& c = cells[col];
            c = VTermScreenCell{};
            c.width = 1;
            colourInto(0, true, c.fg);
            colourInto(0, false, c.bg);
        }
        const QString text = line.text();
        const std::u32string chars = text.toStdU32String();
        std::size_t wideAt = 0;
        std::size_t run = 0;
        int col = 0;
        int prev = -1;
        for (std::size_t i = 0; i < chars.size() && col < cols; ++i) {
            const char32_t ch = chars[i];
            if (prev >= 0 && QChar::category(ch) >= QChar::Mark_NonSpacing &&
                QChar::category(ch) <= QChar::Mark_Enclosing) {
                VTermScreenCell& p = cells[prev];
                for (int k = 1; k < VTERM_MAX_CHARS_PER_CELL; ++k)
                    if (!p.chars[k]) {
                        p.chars[k] = ch;
                        break;
                    }
                continue;
            }
            while (run + 1 < line.runs.size() && line.runs[run + 1].col <= col) ++run;
            VTermScreenCell& c = cells[col];
            c.chars[0] = ch == U' ' ? 0 : ch;
            if (!line.runs.empty() && line.runs[run].col <= col) {
                const TermRun& r = line.runs[run];
                colourInto(r.fg, true, c.fg);
                colourInto(r.bg, false, c.bg);
                c.attrs.bold = (r.attrs & termBold) != 0;
                c.attrs.italic = (r.attrs & termItalic) != 0;
                c.attrs.underline = (r.attrs & termUnderline) != 0;
                c.attrs.reverse = (r.attrs & termReverse) != 0;
                c.attrs.strike = (r.attrs & termStrike) != 0;
                c.attrs.blink = (r.attrs & termBlink) != 0;
            }
            prev = col;
            const bool wide = wideAt < line.wide.size() && line.wide[wideAt] == col;
            if (wide && col + 1 < cols) {
                ++wideAt;
                c.width = 2;
                cells[col + 1].chars[0] = std::uint32_t(-1);
                cells[col + 1].fg = c.fg;
                cells[col + 1].bg = c.bg;
                col += 2;
            } else {
                if (wide) ++wideAt;
                col += 1;
            }
        }
        return 1;
    }

    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int limit_;
    int cols_;
    int rows_;
    std::deque<TermLine> scrollback_;
    TermCursor cursor_;
    bool alt_ = false;
    EraseScan erase_;
    bool scrollbackChanged_ = false;
    int dirtyFirst_ = std::numeric_limits<int>::max();
    int dirtyLast_ = -1;
    std::optional<std::chrono::steady_clock::time_point> lastBell_;
};

}  // namespace

std::unique_ptr<TerminalModel> makeVtermModel(int scrollback, int cols, int rows) {
    return std::make_unique<VtermModel>(scrollback, cols, rows);
}

std::size_t terminalScrollbackBytes(const TerminalModel& model) {
    const auto* v = dynamic_cast<const VtermModel*>(&model);
    return v ? v->scrollbackBytes() : 0;
}

}  // namespace talemo::control
