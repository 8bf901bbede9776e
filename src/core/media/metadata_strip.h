#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace talemo::media {

// Removal of the metadata that pictures and videos carry (Exif, XMP, IPTC, comments, text chunks, creation
// times) before they leave the machine, at the byte level: nothing is decoded or encoded again, so pixels
// and samples stay exactly as they were. What a file needs to be shown right (colour profiles, JFIF and
// Adobe segments, the orientation, written back as a minimal Exif block) is kept.
//
// The image strippers work in memory on files of at most kMaxInMemory bytes and yield the new bytes, or
// nothing when the file is of another format, cannot be parsed or needs no change. ISOBMFF files (MP4, MOV,
// HEIF, ...) are never rewritten: metadata boxes are blanked in place by patches applied while the file is
// streamed, so the length stays the same and the file is never held whole.

enum class MetaFormat { jpeg, png, webp, gif, isobmff };

const char* metaFormatName(MetaFormat format);

inline constexpr qint64 kMaxInMemory = qint64(64) << 20;

// The format of a file from its first bytes (at most 64 are looked at).
std::optional<MetaFormat> metaFormatOf(QByteArrayView head);

std::optional<QByteArray> stripJpeg(QByteArrayView file);
std::optional<QByteArray> stripPng(QByteArrayView file);
std::optional<QByteArray> stripGif(QByteArrayView file);
std::optional<QByteArray> stripWebp(QByteArrayView file);
// Recognises the format and calls the matching stripper.
std::optional<QByteArray> stripImageMetadata(QByteArrayView file);

// The bytes an upload of this picture sends; nothing for ISOBMFF files, which are patched while streamed.
std::optional<QByteArray> pictureAsUploaded(const QByteArray& bytes);

// A file of an unexpected structure (its patches are abandoned and the file goes unchanged).
class MetaFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One in-place change: `length` bytes at `offset` replaced by `bytes`, or by zeros when it has none.
struct MetaPatch {
    qint64 offset = 0;
    qint64 length = 0;
    std::optional<QByteArray> bytes;
    bool operator==(const MetaPatch&) const = default;
};

// Reads the bytes of [start, end) of the file (fewer at its end); throws on a read failure.
using RangeReader = std::function<QByteArray(qint64 start, qint64 end)>;

// The patches that blank an ISOBMFF file's metadata, sorted by offset and not overlapping. Only the 16-byte
// header of each top-level box is read, plus whole "moov" and "meta" boxes (each at most kMaxInMemory
// bytes); media data is never read. Throws MetaFormatError on a structure it refuses.
std::vector<MetaPatch> isobmffPatches(qint64 length, const RangeReader& read);

// Applies sorted, non-overlapping patches to consecutive chunks of one stream, in place.
class MetaPatcher {
public:
    explicit MetaPatcher(std::shared_ptr<const std::vector<MetaPatch>> patches);
    // `data` holds the next `size` bytes of the stream.
    void apply(char* data, qint64 size);

private:
    std::shared_ptr<const std::vector<MetaPatch>> patches_;
    std::size_t next_ = 0;
    qint64 offset_ = 0;
};

// What an upload sends: `open` gives a new stream of exactly `length` bytes each time it is called;
// `changed` tells whether it differs from the file.
struct UploadBody {
    std::function<std::unique_ptr<QIODevice>()> open;
    qint64 length = 0;
    bool changed = false;
};

}  // namespace talemo::media
