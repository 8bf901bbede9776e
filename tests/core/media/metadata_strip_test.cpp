// Metadata stripping on small files built here: JPEG, PNG and WebP written by Qt's encoders, a hand-made
// GIF and MP4, each given Exif, XMP and GPS data; the metadata must be gone, the pixels (or the media data)
// unchanged, and what a file needs to be shown (orientation, colour profile) kept.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <array>

#include "core/media/metadata_strip.h"
#include "core/media/upload_body.h"
#include "log_capture.h"

using namespace talemo::media;

namespace {

QByteArray bytesOf(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) out.append(char(v));
    return out;
}
QByteArray be16(int v) {
    return bytesOf({v >> 8, v});
}
QByteArray be32(quint32 v) {
    return be16(int(v >> 16)) + be16(int(v & 0xFFFF));
}
QByteArray le32(quint32 v) {
    return bytesOf({int(v), int(v >> 8), int(v >> 16), int(v >> 24)});
}

const QByteArray kSecret = "GPS 55.7558N 37.6173E secret";

// A big-endian TIFF block: orientation, a GPS IFD pointer, and the GPS text the pointer leads to.
QByteArray exifTiff(int orientation) {
    QByteArray t = "MM" + be16(42) + be32(8);
    t += be16(2);
    t += be16(274) + be16(3) + be32(1) + be16(orientation) + be16(0);
    t += be16(0x8825) + be16(4) + be32(1) + be32(38);
    t += be32(0);
    t += kSecret;
    return t;
}

QByteArray xmpPacket() {
    return "<x:xmpmeta><rdf:Description exif:GPSLatitude='" + kSecret + "'/></x:xmpmeta>";
}

QByteArray encode(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format, quality));
    return bytes;
}

QImage decode(const QByteArray& bytes) {
    QImage image = QImage::fromData(bytes);
    EXPECT_FALSE(image.isNull());
    return image.convertToFormat(QImage::Format_ARGB32);
}

QImage testPicture() {
    QImage image(16, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) image.setPixel(x, y, qRgb(x * 16, y * 32, (x * y) % 256));
    }
    return image;
}

QByteArray jpegSegment(int marker, const QByteArray& payload) {
    return bytesOf({0xFF, marker}) + be16(int(payload.size()) + 2) + payload;
}

quint32 crc32(const QByteArray& data) {
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : data) {
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray pngChunk(const QByteArray& type, const QByteArray& data) {
    return be32(quint32(data.size())) + type + data + be32(crc32(type + data));
}

QByteArray riffChunk(const QByteArray& code, const QByteArray& data) {
    QByteArray chunk = code + le32(quint32(data.size())) + data;
    if (data.size() % 2) chunk += '\0';
    return chunk;
}

QByteArray riff(const QByteArray& chunks) {
    return "RIFF" + le32(quint32(chunks.size() + 4)) + "WEBP" + chunks;
}

}  // namespace

TEST(MetadataStrip, RecognisesFormatsByTheirFirstBytes) {
    struct Case {
        QByteArray head;
        std::optional<MetaFormat> format;
    };
    const Case cases[] = {
        {"\xFF\xD8\xFF", MetaFormat::jpeg},
        {"\xFF\xD8", std::nullopt},
        {"\x89PNG\r\n\x1a\n", MetaFormat::png},
        {QByteArray("RIFF\0\0\0\0WEBP", 12), MetaFormat::webp},
        {QByteArray("RIFF\0\0\0\0WAVE", 12), std::nullopt},
        {"GIF89a", MetaFormat::gif},
        {"GIF88a", std::nullopt},
        {QByteArray("\0\0\0\x18"
                    "ftypisom",
                    12),
         MetaFormat::isobmff},
        {"plain text file", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head.toHex().toStdString());
        EXPECT_EQ(metaFormatOf(c.head), c.format);
    }
}

TEST(MetadataStrip, JpegLosesExifXmpCommentsAndKeepsOrientationAndColourProfile) {
    const QByteArray plain = encode(testPicture(), "JPEG", 95);
    ASSERT_EQ(plain.mid(2, 2), QByteArray("\xFF\xE0"));
    const int app0End = 4 + int(quint8(plain[4]) << 8 | quint8(plain[5]));
    const QByteArray icc = "ICC_PROFILE" + QByteArray(1, '\0') + QByteArray(20, 'i');
    const QByteArray inserted =
        jpegSegment(0xE1, QByteArray("Exif\0\0", 6) + exifTiff(6)) +
        jpegSegment(0xE1, "http://ns.adobe.com/xap/1.0/" + QByteArray(1, '\0') + xmpPacket()) +
        jpegSegment(0xE2, icc) + jpegSegment(0xE2, "MPF" + QByteArray(1, '\0') + kSecret) +
        jpegSegment(0xED, "Photoshop 3.0" + QByteArray(1, '\0') + kSecret) +
        jpegSegment(0xEE, "Adobe" + QByteArray(7, '\1')) + jpegSegment(0xFE, kSecret);
    const QByteArray file = plain.left(app0End) + inserted + plain.mid(app0End) + "trailing!!";

    const auto stripped = stripJpeg(file);
    ASSERT_TRUE(stripped);
    EXPECT_FALSE(stripped->contains("secret"));
    EXPECT_FALSE(stripped->contains("xmpmeta"));
    EXPECT_TRUE(stripped->endsWith("\xFF\xD9"));
    // SOI, the JFIF segment, then the new 36-byte orientation block.
    EXPECT_EQ(stripped->left(app0End), plain.left(app0End));
    const QByteArray orientation =
        QByteArray(
            "\xFF\xE1\x00\x22"
            "Exif\0\0",
            10) +
        QByteArray::fromHex("4D4D002A00000008000101120003000000010006000000000000");
    EXPECT_EQ(stripped->mid(app0End, 36), orientation);
    EXPECT_TRUE(stripped->contains(jpegSegment(0xE2, icc)));
    EXPECT_TRUE(stripped->contains(jpegSegment(0xEE, "Adobe" + QByteArray(7, '\1'))));
    EXPECT_EQ(decode(*stripped), decode(plain));
    EXPECT_EQ(stripImageMetadata(file), stripped);
}

TEST(MetadataStrip, JpegEdgeCases) {
    const QByteArray plain = encode(testPicture(), "JPEG", 90);
    EXPECT_EQ(stripJpeg(plain), std::nullopt);                         // nothing to remove
    EXPECT_EQ(stripJpeg(plain + QByteArray(10, 'z')), plain);          // only the bytes after EOI go
    EXPECT_EQ(stripJpeg(plain.left(plain.size() - 2)), std::nullopt);  // no EOI
    EXPECT_EQ(stripJpeg(plain.left(plain.size() / 2)), std::nullopt);  // scan data reaches the end
    // Orientation 1 writes no new Exif block.
    const QByteArray upright =
        plain.left(2) + jpegSegment(0xE1, QByteArray("Exif\0\0", 6) + exifTiff(1)) + plain.mid(2);
    const auto stripped = stripJpeg(upright);
    ASSERT_TRUE(stripped);
    EXPECT_EQ(*stripped, plain);
}

TEST(MetadataStrip, PngLosesTextChunksAndKeepsTheRest) {
    QImage image = testPicture();
    image.setText("Location", QString::fromLatin1(kSecret));
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    QByteArray file = encode(image, "PNG");
    ASSERT_TRUE(file.contains("tEXt"));
    const qsizetype iend = file.size() - 12;
    file.insert(iend, pngChunk("iTXt", "XML:com.adobe.xmp" + QByteArray(5, '\0') + xmpPacket()) +
                          pngChunk("eXIf", exifTiff(6)) + pngChunk("tIME", QByteArray(7, '\1')));

    const auto stripped = stripPng(file);
    ASSERT_TRUE(stripped);
    EXPECT_FALSE(stripped->contains("secret"));
    EXPECT_FALSE(stripped->contains("tEXt"));
    EXPECT_FALSE(stripped->contains("tIME"));
    EXPECT_TRUE(stripped->contains("pHYs"));
    EXPECT_TRUE(stripped->endsWith(pngChunk("IEND", {})));
    EXPECT_EQ(decode(*stripped), decode(file));
    EXPECT_EQ(stripPng(*stripped), std::nullopt);
    EXPECT_EQ(stripPng(file.left(file.size() - 12)), std::nullopt);  // no IEND: unchanged
}

TEST(MetadataStrip, GifLosesCommentsAndXmpAndKeepsLooping) {
    // A 2 x 1 picture with a two-colour global table, one LZW-coded image.
    const QByteArray header = QByteArray("GIF89a") + QByteArray("\x02\x00\x01\x00\x80\x00\x00", 7) +
                              QByteArray("\xFF\x00\x00\x00\x00\xFF", 6);
    const QByteArray looping = QByteArray(
        "\x21\xFF\x0B"
        "NETSCAPE2.0\x03\x01\x00\x00\x00",
        19);
    const QByteArray control = QByteArray("\x21\xF9\x04\x00\x00\x00\x00\x00", 8);
    const QByteArray comment = QByteArray("\x21\xFE") + char(kSecret.size()) + kSecret + '\0';
    const QByteArray xmp = QByteArray(
                               "\x21\xFF\x0B"
                               "XMP DataXMP") +
                           char(xmpPacket().size()) + xmpPacket() + '\0';
    const QByteArray image = QByteArray("\x2C\x00\x00\x00\x00\x02\x00\x01\x00\x00\x02\x02\x44\x0A\x00", 15);
    const QByteArray plain = header + looping + control + image + "\x3B";
    const QByteArray file = header + looping + comment + xmp + control + image + "\x3B";

    const auto stripped = stripGif(file);
    ASSERT_TRUE(stripped);
    EXPECT_EQ(*stripped, plain);
    EXPECT_EQ(decode(*stripped), decode(file));
    EXPECT_EQ(stripGif(plain), std::nullopt);
    EXPECT_EQ(stripGif(plain + "junk"), plain);
    EXPECT_EQ(stripGif(file.left(file.size() - 1)), std::nullopt);  // no trailer
}

TEST(MetadataStrip, WebpLosesExifAndXmpAndKeepsOrientationInTheExtendedHeader) {
    const QByteArray simple = encode(testPicture(), "WEBP", 100);
    ASSERT_EQ(simple.mid(12, 3), QByteArray("VP8"));
    const QByteArray image = simple.mid(12);  // the image chunk as Qt wrote it
    const QByteArray vp8x =
        riffChunk("VP8X", QByteArray("\x0C\0\0\0", 4) + QByteArray("\x0F\0\0\x07\0\0", 6));
    const QByteArray exif = riffChunk("EXIF", exifTiff(3));
    const QByteArray file = riff(vp8x + image + exif + riffChunk("XMP ", xmpPacket()));

    const auto stripped = stripWebp(file);
    ASSERT_TRUE(stripped);
    EXPECT_FALSE(stripped->contains("secret"));
    EXPECT_FALSE(stripped->contains("XMP "));
    EXPECT_EQ(quint8(stripped->at(20)), 0x08);  // the flags byte: Exif only
    EXPECT_EQ(
        stripped->right(34),
        "EXIF" + le32(26) + QByteArray::fromHex("4D4D002A00000008000101120003000000010003000000000000"));
    EXPECT_EQ(le32(quint32(stripped->size() - 8)), stripped->mid(4, 4));
    EXPECT_EQ(decode(*stripped), decode(simple));

    // A simple file (no extended header) loses the chunk and gets none back.
    const QByteArray simpleWithExif = riff(image + exif);
    EXPECT_EQ(stripWebp(simpleWithExif), simple);
    EXPECT_EQ(stripWebp(simple), std::nullopt);
}

namespace {

QByteArray box(const QByteArray& type, const QByteArray& payload) {
    return be32(quint32(payload.size() + 8)) + type + payload;
}

// Version 0 "mvhd"/"tkhd"/"mdhd": version and flags, creation and modification times, then the rest.
QByteArray timed(const QByteArray& type) {
    return box(type, QByteArray(4, '\0') + be32(0x11111111) + be32(0x22222222) + QByteArray(12, '\x7'));
}

const QByteArray kXmpUuid = QByteArray::fromHex("BE7ACFCB97A942E89C71999491E3AFAC");

struct Mp4 {
    QByteArray bytes;
    QByteArray mdat;
};

Mp4 buildMp4(int mdatSize = 4096) {
    QByteArray media(mdatSize, '\0');
    for (int i = 0; i < mdatSize; ++i) media[i] = char((i * 7) & 0xFF);
    const QByteArray udta = box("udta", box("\xA9xyz", "+55.7558+037.6173/" + kSecret));
    const QByteArray trak =
        box("trak", timed("tkhd") + box("mdia", timed("mdhd") + box("hdlr", QByteArray(24, 's'))) + udta);
    const QByteArray moov =
        box("moov", timed("mvhd") + trak + box("meta", QByteArray(4, '\0') + box("ilst", kSecret)) + udta);
    Mp4 mp4;
    mp4.mdat = box("mdat", media);
    mp4.bytes = box("ftyp", "isom" + be32(0x200) + "isomiso2mp41") + moov +
                box("uuid", kXmpUuid + xmpPacket()) + mp4.mdat;
    return mp4;
}

QByteArray patched(QByteArray bytes, const std::vector<MetaPatch>& patches, qsizetype chunk) {
    MetaPatcher patcher(std::make_shared<const std::vector<MetaPatch>>(patches));
    for (qsizetype at = 0; at < bytes.size(); at += chunk) {
        patcher.apply(bytes.data() + at, std::min(chunk, bytes.size() - at));
    }
    return bytes;
}

}  // namespace

TEST(MetadataStrip, Mp4MetadataBoxesBecomeFreeAndTimesZeroInPlace) {
    const Mp4 mp4 = buildMp4();
    const QByteArray file = mp4.bytes;
    const auto patches = isobmffPatches(file.size(), [&](qint64 a, qint64 b) { return file.mid(a, b - a); });
    ASSERT_FALSE(patches.empty());
    for (qsizetype chunk : {qsizetype(1), qsizetype(7), qsizetype(4096), file.size()}) {
        SCOPED_TRACE(chunk);
        const QByteArray out = patched(file, patches, chunk);
        EXPECT_EQ(out.size(), file.size());
        EXPECT_FALSE(out.contains("secret"));
        EXPECT_FALSE(out.contains("xmpmeta"));
        EXPECT_FALSE(out.contains(be32(0x11111111)));
        EXPECT_FALSE(out.contains(be32(0x22222222)));
        EXPECT_FALSE(out.contains("udta"));
        EXPECT_TRUE(out.endsWith(mp4.mdat));  // the media data is untouched
        EXPECT_EQ(out.count("free"), 4);      // moov/udta, trak/udta, moov/meta and the XMP uuid
    }
}

TEST(MetadataStrip, IsobmffRefusals) {
    const Mp4 mp4 = buildMp4();
    auto reader = [](const QByteArray& f) { return [f](qint64 a, qint64 b) { return f.mid(a, b - a); }; };
    // A "moov" box claiming 64 MiB + 1 bytes (with a 64-bit size) abandons every patch.
    const QByteArray huge =
        box("ftyp", "isom0000") + be32(1) + "moov" + be32(0) + be32(quint32(kMaxInMemory + 1));
    EXPECT_THROW(isobmffPatches(kMaxInMemory + 1 + 16, reader(huge)), MetaFormatError);
    // An "iloc" with an offset size of 3 bytes.
    const QByteArray infe = box("infe", QByteArray("\x02\0\0\0", 4) + be16(1) + be16(0) + "Exif");
    const QByteArray iinf = box("iinf", QByteArray(4, '\0') + be16(1) + infe);
    const QByteArray iloc =
        box("iloc", QByteArray("\x01\0\0\0", 4) + QByteArray("\x34\x00", 2) + be16(1) + be16(1) + be16(0) +
                        be16(0) + be16(1) + QByteArray(3, '\1') + be32(4));
    const QByteArray heic = box("ftyp", "heic0000") +
                            box("meta", QByteArray(4, '\0') + box("pitm", "\0\0\0\0\0\1") + iinf + iloc);
    try {
        isobmffPatches(heic.size(), reader(heic));
        ADD_FAILURE() << "no error";
    } catch (const MetaFormatError& error) {
        EXPECT_STREQ(error.what(), "iloc field size");
    }
}

TEST(MetadataStrip, DeeplyNestedTracksDoNotExhaustTheStack) {
    // 200,000 "trak" boxes inside each other, an "udta" at the bottom: only the first levels are walked.
    constexpr int kLevels = 200000;
    QByteArray nested;
    nested.reserve(kLevels * 8 + 16);
    for (int i = 0; i < kLevels; ++i) nested += be32(quint32(8 * (kLevels - i) + 8)) + "trak";
    nested += box("udta", "");
    const QByteArray file = box("ftyp", "isom0000") + box("moov", timed("mvhd") + nested);
    const auto patches = isobmffPatches(file.size(), [&](qint64 a, qint64 b) { return file.mid(a, b - a); });
    EXPECT_EQ(patches.size(), 1u);  // the times of "mvhd"
}

TEST(MetadataStrip, HeicExifAndXmpItemsAreZeroed) {
    const QByteArray exifItem = QByteArray(4, '\0') + "Exif" + QByteArray(2, '\0') + exifTiff(6);
    const QByteArray xmpItem = xmpPacket();
    const QByteArray infeExif = box("infe", QByteArray("\x02\0\0\0", 4) + be16(1) + be16(0) + "Exif");
    const QByteArray infeXmp =
        box("infe", QByteArray("\x02\0\0\0", 4) + be16(2) + be16(0) + "mime" + "xmp" + QByteArray(1, '\0') +
                        "application/rdf+xml" + QByteArray(1, '\0'));
    const QByteArray infeImage = box("infe", QByteArray("\x02\0\0\0", 4) + be16(3) + be16(0) + "hvc1");
    const QByteArray iinf = box("iinf", QByteArray(4, '\0') + be16(3) + infeExif + infeXmp + infeImage);
    const QByteArray picture(64, 'P');
    const qint64 ftypSize = 16;
    // iloc version 1, offset and length 4 bytes, no base offset; the extent offsets are filled in below.
    auto ilocWith = [&](quint32 exifAt, quint32 xmpAt, quint32 pictureAt) {
        QByteArray p = QByteArray("\x01\0\0\0", 4) + QByteArray("\x44\x00", 2) + be16(3);
        p += be16(1) + be16(0) + be16(0) + be16(1) + be32(exifAt) + be32(quint32(exifItem.size()));
        p += be16(2) + be16(0) + be16(0) + be16(1) + be32(xmpAt) + be32(quint32(xmpItem.size()));
        p += be16(3) + be16(0) + be16(0) + be16(1) + be32(pictureAt) + be32(quint32(picture.size()));
        return box("iloc", p);
    };
    const qint64 metaSize = 8 + 4 + 14 + iinf.size() + ilocWith(0, 0, 0).size();
    const qint64 mdatData = ftypSize + metaSize + 8;
    const QByteArray meta =
        box("meta", QByteArray(4, '\0') + box("pitm", QByteArray("\0\0\0\0\0\3", 6)) + iinf +
                        ilocWith(quint32(mdatData), quint32(mdatData + exifItem.size()),
                                 quint32(mdatData + exifItem.size() + xmpItem.size())));
    ASSERT_EQ(meta.size(), metaSize);
    const QByteArray file = box("ftyp", "heic0000") + meta + box("mdat", exifItem + xmpItem + picture);
    const auto patches = isobmffPatches(file.size(), [&](qint64 a, qint64 b) { return file.mid(a, b - a); });
    ASSERT_EQ(patches.size(), 2u);
    const QByteArray out = patched(file, patches, 5);
    EXPECT_EQ(out.left(mdatData), file.left(mdatData));
    EXPECT_EQ(out.mid(mdatData, exifItem.size() + xmpItem.size()),
              QByteArray(exifItem.size() + xmpItem.size(), '\0'));
    EXPECT_TRUE(out.endsWith(picture));
}

TEST(MetadataStrip, UploadBodiesStreamThePatchedOrStrippedFile) {
    QTemporaryDir dir;
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.path() + "/" + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    auto readAll = [](const UploadBody& body) {
        auto device = body.open();
        EXPECT_TRUE(device);
        QByteArray out;
        while (!device->atEnd()) {
            const QByteArray part = device->read(1000);
            if (part.isEmpty()) break;
            out += part;
        }
        return out;
    };
    talemo::test::LogCapture logs;
    const Mp4 mp4 = buildMp4(200000);
    const UploadBody video = uploadBodyOf(write("clip.mp4", mp4.bytes));
    EXPECT_TRUE(video.changed);
    EXPECT_EQ(video.length, mp4.bytes.size());
    const QByteArray sent = readAll(video);
    EXPECT_EQ(sent.size(), mp4.bytes.size());
    EXPECT_FALSE(sent.contains("secret"));
    EXPECT_TRUE(sent.endsWith(mp4.mdat));
    EXPECT_EQ(logs.matching("meta.strip isobmff ").size(), 1);

    const QByteArray jpeg = encode(testPicture(), "JPEG");
    const UploadBody picture = uploadBodyOf(write("p.jpg", jpeg + "tail"));
    EXPECT_TRUE(picture.changed);
    EXPECT_EQ(readAll(picture), jpeg);
    EXPECT_EQ(pictureAsUploaded(jpeg + "tail"), jpeg);
    EXPECT_EQ(pictureAsUploaded(mp4.bytes), std::nullopt);

    // Too short, not recognised, or damaged: sent as it is.
    for (const QByteArray& bytes : {jpeg.left(15), QByteArray(100, 'x'), jpeg.left(200)}) {
        const UploadBody body = uploadBodyOf(write("other", bytes));
        EXPECT_FALSE(body.changed);
        EXPECT_EQ(readAll(body), bytes);
    }
}

TEST(MetadataStrip, AnImageAboveTheLimitIsSentUnchanged) {
    QTemporaryDir dir;
    QFile f(dir.path() + "/big.jpg");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\xFF\xD8\xFF\xE0");
    ASSERT_TRUE(f.resize(kMaxInMemory + 1));
    f.close();
    talemo::test::LogCapture logs;
    const UploadBody body = uploadBodyOf(f.fileName());
    EXPECT_FALSE(body.changed);
    EXPECT_EQ(body.length, kMaxInMemory + 1);
    EXPECT_TRUE(logs.has("meta.strip skip jpeg too large"));
}
