#pragma once

// A small video sticker for tests that play one: three green 64 × 64 frames in WEBM (VP8).

#include <QByteArray>

namespace talemo::test {

// Made with GStreamer's videotestsrc, vp8enc and webmmux.
inline QByteArray greenWebm() {
    return QByteArray::fromBase64(
        "GkXfowEAAAAAAAAQQoKFd2VibQBCh4ECQoWBAhhTgGcBAAAAAAACHRFNm3QBAAAAAAAAjE27AQAAAAAAABJTq4QVSalmU6yIAAAA"
        "AAAAAJhNuwEAAAAAAAASU6uEFlSua1OsiAAAAAAAAAEF7JoBAAAAAAAAElOrhBBDp3BTrIj//////////"
        "027AQAAAAAAABJTq4QcU7trU6yIAAAAAAAAAfXsmgEAAAAAAAASU6uEElTDZ1OsiP//////////"
        "FUmpZgEAAAAAAABhKtexgw9CQESJiEBywAAAAAAATYClR1N0cmVhbWVyIG1hdHJvc2thbXV4IHZlcnNpb24gMS4yMi4wAFdBmUdT"
        "dHJlYW1lciBNYXRyb3NrYSBtdXhlcgBEYYgLXxnC6w7IYBZUrmsBAAAAAAAAX64BAAAAAAAAVteBAYOBAXPFiNg+ElwyZP1SI+"
        "ODhAX14QBTboZWaWRlbwDgAQAAAAAAACOwgUC6gUCagQJVsAEAAAAAAAAQVbmBAVWxgQZVuoEGVbuBBoaGVl9WUDgAH0O2dQEAAA"
        "AAAAB554EAo8SBAACA0AMAnQEqQABAAABHCIWFiIWEiAICAnWqA/gD+gIHGlYeisiD3ZicAP7xcg//JB68nn5/5IR//Znm3/yZf/"
        "ZbAKOWgQBkANEBAAEQEAAYABhYL/QACI6AAKOWgQDIANEBAAEQEAAYABhYL/"
        "QACI6AABxTu2sBAAAAAAAAHLsBAAAAAAAAE7OBALcBAAAAAAAAB/eBAfGCAXA=");
}

}  // namespace talemo::test
