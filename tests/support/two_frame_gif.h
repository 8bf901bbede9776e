// A small animated picture for tests: a 2 × 1 GIF of two frames of 100 ms (red then blue in the first
// pixel, blue then red in the second) that loops without end.
#pragma once

#include <QByteArray>

namespace talemo::test {

inline QByteArray twoFrameGif() {
    const QByteArray header = QByteArray("GIF89a") + QByteArray("\x02\x00\x01\x00\x80\x00\x00", 7) +
                              QByteArray("\xFF\x00\x00\x00\x00\xFF", 6);
    const QByteArray looping = QByteArray(
        "\x21\xFF\x0B"
        "NETSCAPE2.0\x03\x01\x00\x00\x00",
        19);
    const QByteArray control = QByteArray("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8);
    const QByteArray first = QByteArray("\x2C\x00\x00\x00\x00\x02\x00\x01\x00\x00\x02\x02\x44\x0A\x00", 15);
    const QByteArray second = QByteArray("\x2C\x00\x00\x00\x00\x02\x00\x01\x00\x00\x02\x02\x0C\x0A\x00", 15);
    return header + looping + control + first + control + second + "\x3B";
}

}  // namespace talemo::test
