#pragma once

#include <QString>
#include <stdexcept>

#include "core/contracts/sticker_upload.gen.h"

namespace talemo::contracts {

// The refusal of a sticker upload: the server's error. Text form "StickerUploadRefused(" + code + ")".
class StickerUploadRefused : public std::runtime_error {
public:
    explicit StickerUploadRefused(StickerUploadError error)
        : std::runtime_error(("StickerUploadRefused(" + error.code + ")").toStdString()),
          error_(std::move(error)) {}

    const StickerUploadError& error() const { return error_; }
    QString toString() const { return QString::fromStdString(what()); }

private:
    StickerUploadError error_;
};

}  // namespace talemo::contracts
