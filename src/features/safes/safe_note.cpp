#include "features/safes/safe_note.h"

#include <nlohmann/json.hpp>

#include "core/json/codec.h"
#include "features/safes/safe_crypto.h"

namespace talemo::safes {
namespace {

std::optional<QString> textOf(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::optional<std::int64_t> integerOf(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    return std::nullopt;
}

std::optional<std::int64_t> positiveOf(const Json& object, const char* key) {
    const auto value = integerOf(object, key);
    if (!value || *value < 1) return std::nullopt;
    return value;
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

}  // namespace

Json SafeNoteFile::toJson() const {
    Json out = Json::object();
    out["id"] = utf8(id);
    out["key"] = utf8(encodeBase64(key));
    out["name"] = utf8(name);
    out["type"] = utf8(type);
    out["size"] = size;
    if (w) out["w"] = *w;
    if (h) out["h"] = *h;
    if (dur) out["dur"] = *dur;
    if (preview) out["preview"] = utf8(encodeBase64(*preview));
    return out;
}

std::optional<SafeNoteFile> SafeNoteFile::fromJson(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    auto id = textOf(value, "id");
    auto keyText = textOf(value, "key");
    auto name = textOf(value, "name");
    auto type = textOf(value, "type");
    const auto size = integerOf(value, "size");
    if (!id || !keyText || !name || !type || !size || *size < 0) return std::nullopt;
    auto key = decodeBase64Strict(keyText->toLatin1());
    if (!key || key->size() != kSafeKeyBytes || keyText->size() != keyText->toLatin1().size())
        return std::nullopt;
    SafeNoteFile file{std::move(*id), std::move(*key), std::move(*name), std::move(*type), *size};
    if (auto preview = textOf(value, "preview")) {
        if (preview->size() == preview->toLatin1().size())
            file.preview = decodeBase64Strict(preview->toLatin1());
    }
    file.w = positiveOf(value, "w");
    file.h = positiveOf(value, "h");
    file.dur = positiveOf(value, "dur");
    return file;
}

QString SafeNote::encode() const {
    Json out = Json::object();
    out["v"] = 2;
    out["text"] = utf8(text);
    Json list = Json::array();
    for (const SafeNoteFile& file : files) list.push_back(file.toJson());
    out["files"] = std::move(list);
    return QString::fromStdString(out.dump());
}

std::optional<SafeNote> SafeNote::decode(const QString& text) {
    Json value;
    try {
        value = json::parseJson(utf8(text));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!value.is_object()) return std::nullopt;
    const auto v = value.find("v");
    if (v == value.end() || !v->is_number() || v->get<double>() != 2.0) return std::nullopt;
    SafeNote note;
    note.text = textOf(value, "text").value_or(QString());
    const auto files = value.find("files");
    if (files != value.end() && files->is_array()) {
        for (const Json& item : *files) {
            if (auto file = SafeNoteFile::fromJson(item)) note.files.push_back(std::move(*file));
        }
    }
    return note;
}

contracts::AttachmentPayload sealedAttachmentView(const contracts::AttachmentPayload& attachment,
                                                  const std::vector<SafeNoteFile>& files) {
    if (!attachment.id) return attachment;
    const QString id = *attachment.id;
    for (const SafeNoteFile& file : files) {
        if (file.id != id) continue;
        contracts::AttachmentPayload out = attachment;
        out.filename = file.name;
        out.type = file.type;
        out.size = file.size;
        out.width = file.w;
        out.height = file.h;
        out.durationMs = file.dur;
        return out;
    }
    return attachment;
}

}  // namespace talemo::safes
