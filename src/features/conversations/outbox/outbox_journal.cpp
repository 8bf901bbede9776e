#include "features/conversations/outbox/outbox_journal.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <array>

#include "core/json/document.h"
#include "core/json/text_writer.h"
#include "core/platform/data_protection.h"
#include "features/conversations/outbox/outbox_json.h"

namespace talemo::conversations {

using namespace conversations::detail;

namespace {

constexpr int kJournalHeader = 8;

std::array<std::uint32_t, 256> journalCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

void journalPutLe32(QByteArray& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::uint32_t journalLe32(const char* p) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return v;
}

}  // namespace

bool supersedesDraft(const SentDraft& sent, const QString& conversationId, const QString& text,
                     std::int64_t storedAt) {
    if (sent.conversationId != conversationId) return false;
    return sent.at > 0 ? storedAt <= sent.at : sent.text.trimmed() == text.trimmed();
}

std::uint32_t outboxCrc32(QByteArrayView bytes) {
    static const auto table = journalCrcTable();
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char b : bytes) c = table[(c ^ static_cast<unsigned char>(b)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

QByteArray outboxJournalRecord(const platform::DataProtection& protection, const OutboxItem& item,
                               bool takesDraft) {
    json::TextWriter w(1024);
    w.beginObject();
    w.key("item");
    item.write(w);
    w.key("d").value(takesDraft);
    // When the message went out: a stored draft of its conversation from before it is superseded.
    w.key("at").value(static_cast<std::int64_t>(QDateTime::currentMSecsSinceEpoch()));
    w.endObject();
    const QByteArray sealed = protection.protect(w.take());
    QByteArray out;
    out.reserve(kJournalHeader + sealed.size());
    journalPutLe32(out, static_cast<std::uint32_t>(sealed.size()));
    journalPutLe32(out, outboxCrc32(sealed));
    out.append(sealed);
    return out;
}

OutboxJournalRead readOutboxJournal(const platform::DataProtection& protection, const QByteArray& bytes,
                                    const QString& userId) {
    OutboxJournalRead out;
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype left = bytes.size() - at;
        if (left < kJournalHeader) {
            out.torn = true;
            break;
        }
        const std::uint32_t length = journalLe32(bytes.constData() + at);
        const std::uint32_t crc = journalLe32(bytes.constData() + at + 4);
        if (length == 0) {
            // A file the system extended with zeros when the process died ends here; anything else in
            // place of a header is damage.
            const bool zeros =
                std::all_of(bytes.constBegin() + at, bytes.constEnd(), [](char c) { return c == 0; });
            (zeros ? out.torn : out.damaged) = true;
            break;
        }
        if (static_cast<qsizetype>(length) > left - kJournalHeader) {
            out.torn = true;
            break;
        }
        const QByteArray sealed = bytes.mid(at + kJournalHeader, static_cast<qsizetype>(length));
        at += kJournalHeader + static_cast<qsizetype>(length);
        if (outboxCrc32(sealed) != crc) {
            // Only the last record can have been cut by the end of the process; one with records after it
            // was written whole and changed since. Its length cannot be trusted: the file ends here.
            (at == bytes.size() ? out.torn : out.damaged) = true;
            break;
        }
        // A whole record that does not unseal or read is damage; its length held, the ones after it are
        // still read.
        const auto plain = protection.unprotect(sealed);
        if (!plain) {
            out.damaged = true;
            continue;
        }
        try {
            const json::Document document = json::Document::parse(
                std::string_view(plain->constData(), static_cast<std::size_t>(plain->size())));
            const json::Node root = document.root();
            if (!root.isObject()) {
                out.damaged = true;
                continue;
            }
            static constexpr std::string_view keys[] = {"item", "d", "at"};
            const Fields f(root, "outbox journal record", keys);
            auto item = OutboxItem::fromNode(f[0]);
            if (!item || item->ownerId != userId) {
                out.damaged = true;
                continue;
            }
            if (exactlyTrue(f[1]))
                out.drafts.push_back({item->conversationId, item->content, numberOf(f[2]).value_or(0)});
            out.items.push_back(std::move(*item));
        } catch (...) {
            out.damaged = true;
        }
    }
    return out;
}

QString outboxJournalPath(const QString& file, std::int64_t number) {
    return file + QStringLiteral(".j") + QString::number(number);
}

std::vector<OutboxJournalFile> listOutboxJournals(const QString& file) {
    const QFileInfo info(file);
    const QString prefix = info.fileName() + QStringLiteral(".j");
    std::vector<OutboxJournalFile> out;
    const auto entries = QDir(info.absolutePath()).entryInfoList({prefix + QLatin1Char('*')}, QDir::Files);
    for (const QFileInfo& entry : entries) {
        QString rest = entry.fileName().mid(prefix.size());
        const bool done = rest.endsWith(QLatin1String(".done"));
        if (done) rest.chop(5);
        bool ok = false;
        const long long n = rest.toLongLong(&ok);
        if (!ok || n <= 0) continue;
        out.push_back({n, done, entry.absoluteFilePath()});
    }
    std::sort(out.begin(), out.end(), [](const OutboxJournalFile& a, const OutboxJournalFile& b) {
        return a.number != b.number ? a.number < b.number : a.done < b.done;
    });
    return out;
}

}  // namespace talemo::conversations
