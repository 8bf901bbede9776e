// Writes the demo world's safes into a folder for the development backend ("--safe-seed <folder>"):
// "safe_seed.json" with each safe's record (costs, salt, check value) and its messages as envelopes, and one
// "<id>.vsf" per sealed file. Everything is sealed here with the client's own code, under the demo
// passwords listed in the README.
//
//   safe_seed --out <folder> [--video <mp4 of 640 x 360, 20 s>]

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <cstdio>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/json_fwd.h"
#include "features/safes/safe_crypto.h"
#include "features/safes/safe_note.h"
#include "features/safes/sealed_file.h"
#include "features/safes/sealed_upload.h"

using namespace talemo;
using namespace talemo::safes;

namespace {

struct SeedFile {
    QString name;
    QString type;
    QByteArray bytes;
    std::optional<std::int64_t> w, h, dur;
    std::optional<QByteArray> preview;
};

struct SeedMessage {
    QString text;
    std::vector<SeedFile> files;
};

struct SeedSafe {
    QString owner;  // the owner's e-mail in the demo accounts
    QString conversationId;
    QString title;
    QString password;
    std::vector<SeedMessage> messages;
};

QByteArray photoBytes() {
    QImage image(1200, 800, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 800);
    sky.setColorAt(0, QColor(0x2b, 0x4c, 0x8c));
    sky.setColorAt(0.6, QColor(0xf2, 0xa6, 0x5a));
    sky.setColorAt(1, QColor(0xf7, 0xd0, 0x8a));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xe9, 0xa8));
    p.drawEllipse(QPointF(820, 430), 90, 90);
    p.setBrush(QColor(0x3a, 0x2f, 0x4a));
    QPolygonF hills;
    hills << QPointF(0, 800) << QPointF(0, 560) << QPointF(260, 470) << QPointF(520, 590) << QPointF(780, 500)
          << QPointF(1040, 610) << QPointF(1200, 540) << QPointF(1200, 800);
    p.drawPolygon(hills);
    p.setBrush(QColor(0x24, 0x1d, 0x30));
    QPolygonF near;
    near << QPointF(0, 800) << QPointF(0, 690) << QPointF(400, 640) << QPointF(760, 700) << QPointF(1200, 650)
         << QPointF(1200, 800);
    p.drawPolygon(near);
    p.end();
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return out;
}

QByteArray pdfBytes() {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter pdf(&buffer);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setResolution(72);
    pdf.setTitle(QStringLiteral("Lease"));
    pdf.setCreator(QStringLiteral("Talemo demo"));
    QPainter p(&pdf);
    QFont font(QStringLiteral("Inter"), 20);
    p.setFont(font);
    p.drawText(QRectF(60, 60, 480, 40), QStringLiteral("Lease agreement"));
    font.setPointSize(11);
    p.setFont(font);
    p.drawText(QRectF(60, 120, 480, 400), Qt::TextWordWrap,
               QStringLiteral("Flat 4, 12 Garden Row. Rent is due on the first of each month. "
                              "This page is a sample document of the demo safe."));
    p.end();
    return out;
}

std::optional<QByteArray> previewOf(const QByteArray& image) {
    QImageReader probe;
    QByteArray copy = image;
    QBuffer head(&copy);
    head.open(QIODevice::ReadOnly);
    probe.setDevice(&head);
    const QSize size = probe.size();
    const auto preview = safePreviewOf(size, [&copy](QSize target) {
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setScaledSize(target);
        return reader.read();
    });
    if (!preview) return std::nullopt;
    return preview->png;
}

// The look a sealed upload gives the video (its first frame as the preview), made by the client's own
// look maker; nothing when no frame comes.
SafeFileLook videoLookOf(const QString& path) {
    SafeFileLook out;
    bool done = false;
    QEventLoop loop;
    auto run = [](QString file, SafeFileLook* look, bool* finished, QEventLoop* l) -> QCoro::Task<> {
        DeviceSafeLookMaker maker;
        auto making =
            maker.look(SafePickedFile{file, QStringLiteral("video/mp4")}, QStringLiteral("video/mp4"));
        *look = co_await std::move(making);
        *finished = true;
        l->quit();
    };
    auto running = run(path, &out, &done, &loop);
    if (!done) loop.exec();
    return out;
}

std::string timeText(const QDateTime& at) {
    return at.toUTC().toString(Qt::ISODateWithMs).toStdString();
}

std::string str(const QString& text) {
    return text.toStdString();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return file.write(bytes) == bytes.size();
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QString outDir;
    QString videoPath;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--out") && i + 1 < args.size())
            outDir = args[++i];
        else if (args[i] == QLatin1String("--video") && i + 1 < args.size())
            videoPath = args[++i];
    }
    if (outDir.isEmpty()) {
        std::fprintf(stderr, "usage: safe_seed --out <folder> [--video <mp4>]\n");
        return 2;
    }
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "safe_seed: cannot make %s\n", qPrintable(outDir));
        return 1;
    }
    ensureSodium();
    const SodiumSafeSealer sealer;

    const QByteArray photo = photoBytes();
    SeedMessage album{QStringLiteral("The view from the cabin"), {}};
    album.files.push_back({QStringLiteral("cabin.jpg"), QStringLiteral("image/jpeg"), photo, 1200, 800,
                           std::nullopt, previewOf(photo)});
    std::vector<SeedMessage> anna = {
        {QStringLiteral("Door code of the cabin: 4711"), {}},
        {QStringLiteral("Wi-Fi: cabin-guest / blue-heron-42"), {}},
        std::move(album),
    };
    if (!videoPath.isEmpty()) {
        QFile video(videoPath);
        if (video.open(QIODevice::ReadOnly)) {
            SeedMessage clip{QString(), {}};
            const SafeFileLook look = videoLookOf(videoPath);
            if (!look.preview)
                std::fprintf(stderr, "safe_seed: no first frame of %s, the video goes without a preview\n",
                             qPrintable(videoPath));
            clip.files.push_back({QStringLiteral("ball.mp4"), QStringLiteral("video/mp4"), video.readAll(),
                                  look.w.value_or(640), look.h.value_or(360), look.dur.value_or(20000),
                                  look.preview});
            anna.push_back(std::move(clip));
        } else {
            std::fprintf(stderr, "safe_seed: no video at %s, the demo safe goes without one\n",
                         qPrintable(videoPath));
        }
    }
    SeedMessage lease{QStringLiteral("The lease, signed"), {}};
    lease.files.push_back({QStringLiteral("lease.pdf"), QStringLiteral("application/pdf"), pdfBytes(),
                           std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    anna.push_back(std::move(lease));

    const std::vector<SeedSafe> safes = {
        {QStringLiteral("anna@demo.talemo.test"), QStringLiteral("safe-anna-demo"),
         QStringLiteral("Demo safe"), QStringLiteral("demo-demo"), std::move(anna)},
        {QStringLiteral("boris@demo.talemo.test"),
         QStringLiteral("safe-boris-notes"),
         QStringLiteral("Notes"),
         QStringLiteral("notes-notes"),
         {{QStringLiteral("Passport number is in the blue folder"), {}}}},
    };

    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-2);
    std::uint64_t nextFile = 700000000000000001ULL;
    Json outSafes = Json::array();
    Json outFiles = Json::array();
    for (const SeedSafe& s : safes) {
        const QByteArray salt = sealer.random(kSafeSaltBytes);
        const QByteArray utf8 = s.password.toUtf8();
        QByteArray key = deriveSafeKey(GuardedBytes::copyOf(utf8), salt, kSafeKdfOps, kSafeKdfMem);
        const QString ad = safeMessageAd(s.conversationId);
        Json messages = Json::array();
        int minute = 0;
        for (const SeedMessage& m : s.messages) {
            std::vector<SafeNoteFile> notes;
            Json attachments = Json::array();
            for (const SeedFile& f : m.files) {
                const QString id = QString::number(nextFile++);
                QByteArray fileKey = sealer.random(kSafeKeyBytes);
                auto cipher = sealer.chunkCipher(fileKey);
                const QByteArray sealed =
                    sealSafeBytes(f.bytes, safeFileAd(s.conversationId), *cipher, sealer.random(16));
                cipher->dispose();
                const QString fileName = id + QStringLiteral(".vsf");
                if (!writeFile(outDir + QLatin1Char('/') + fileName, sealed)) {
                    std::fprintf(stderr, "safe_seed: cannot write %s\n", qPrintable(fileName));
                    return 1;
                }
                outFiles.push_back({{"id", str(id)}, {"file", str(fileName)}, {"size", sealed.size()}});
                attachments.push_back({{"id", str(id)},
                                       {"url", "safe/" + str(id) + "/file.vsf"},
                                       {"filename", "file.vsf"},
                                       {"type", "application/octet-stream"},
                                       {"size", sealed.size()},
                                       {"sealed", true}});
                SafeNoteFile note;
                note.id = id;
                note.key = fileKey;
                note.name = f.name;
                note.type = f.type;
                note.size = f.bytes.size();
                note.w = f.w;
                note.h = f.h;
                note.dur = f.dur;
                note.preview = f.preview;
                notes.push_back(std::move(note));
                zeroBytes(fileKey);
            }
            const QString content =
                notes.empty() ? sealer.seal(key, m.text, ad)
                              : sealer.seal(key, SafeNote{m.text, notes}.encode(), ad, kSafeNotePrefix);
            for (auto& n : notes) zeroBytes(n.key);
            messages.push_back({{"content", str(content)},
                                {"attachments", std::move(attachments)},
                                {"createdAt", timeText(start.addSecs(60 * (++minute)))}});
        }
        Json record = {{"alg", kSafeKdfAlg},
                       {"ops", kSafeKdfOps},
                       {"mem", kSafeKdfMem},
                       {"salt", str(encodeBase64(salt))},
                       {"check", str(safeCheckOf(sealer, key))}};
        zeroBytes(key);
        outSafes.push_back({{"owner", str(s.owner)},
                            {"conversationId", str(s.conversationId)},
                            {"title", str(s.title)},
                            {"createdAt", timeText(start)},
                            {"safe", std::move(record)},
                            {"messages", std::move(messages)}});
    }
    const Json seed = {{"safes", std::move(outSafes)}, {"files", std::move(outFiles)}};
    if (!writeFile(outDir + QStringLiteral("/safe_seed.json"), QByteArray::fromStdString(seed.dump()))) {
        std::fprintf(stderr, "safe_seed: cannot write safe_seed.json\n");
        return 1;
    }
    std::printf("safe_seed: %d safes in %s\n", static_cast<int>(safes.size()), qPrintable(outDir));
    return 0;
}
