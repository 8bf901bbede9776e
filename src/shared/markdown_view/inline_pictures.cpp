#include "shared/markdown_view/inline_pictures.h"

namespace talemo::markdown {

namespace {

struct Installed {
    int id = 0;
    InlinePictureFinder finder;
};

Installed& installed() {
    static Installed value;
    return value;
}

}  // namespace

InlinePicture::~InlinePicture() = default;

int installInlinePictures(InlinePictureFinder finder) {
    static int next = 0;
    installed() = {++next, std::move(finder)};
    return next;
}

void uninstallInlinePictures(int id) {
    if (installed().id == id) installed() = {};
}

const InlinePictureFinder& installedInlinePictures() {
    return installed().finder;
}

}  // namespace talemo::markdown
