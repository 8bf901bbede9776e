#pragma once

// The measures of a code block in a message: its box, the language header, the copy button, the fold's
// fade and the expand toggle under a long block. Text sizes are pixel sizes; line heights are multiples of
// the size.

namespace talemo::markdown {

struct CodeBlockMetrics {
    static constexpr double codeText = 13.5;
    static constexpr double codeLineHeight = 1.45;
    static constexpr int padX = 10;
    static constexpr int padY = 8;
    static constexpr int border = 1;
    static constexpr int above =
        4;  // the box below the row's line, and the room under a block that folds not
    static constexpr int radius = 6;
    static constexpr int header = 20;
    static constexpr int headerGap = 4;
    static constexpr double headerText = 11.5;
    static constexpr double labelLineHeight = 1.2;  // the header's and the toggle's lines
    static constexpr int toggle = 32;               // the expand toggle's row under a long block
    static constexpr double toggleText = 13;
    static constexpr int copy = 24;
    static constexpr int copyRight = 5;  // from the box's right
    static constexpr int copyTop = 6;
    static constexpr int copyRadius = 6;
    static constexpr int copyGlyph = 14;
    static constexpr int copyRoom = 24;  // kept free beside the header and the first line for the button
    static constexpr int fade = 24;      // the folded block's last pixels fade into the ground
};

}  // namespace talemo::markdown
