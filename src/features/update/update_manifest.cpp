#include "features/update/update_manifest.h"

#include "core/json/codec.h"
#include "core/json/failures.h"
#include "core/json/nesting.h"

namespace talemo::update {

namespace {

QString requiredText(const Json& json, const char* key, const char* message) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string() || it->get<std::string>().empty())
        throw json::FormatFailure(message);
    return QString::fromStdString(it->get<std::string>());
}

// A string or null; any other kind fails the read.
std::optional<QString> textOrNull(const Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw json::TypeFailure(std::string("manifest: \"") + key + "\" is not a string");
    return QString::fromStdString(it->get<std::string>());
}

// A string, or absent for any other kind.
std::optional<QString> textOrAbsent(const Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

}  // namespace

UpdateArtifact UpdateArtifact::fromJson(const Json& json) {
    UpdateArtifact out;
    out.kind = requiredText(json, "kind", "manifest artifact: missing \"kind\"");
    out.url = requiredText(json, "url", "manifest artifact: missing \"url\"");
    out.sha512 = textOrNull(json, "sha512");
    out.sig = textOrAbsent(json, "sig");
    return out;
}

UpdateManifest UpdateManifest::fromJson(const Json& json) {
    if (!json.is_object()) throw json::TypeFailure("manifest: not an object");
    UpdateManifest out;
    out.version = requiredText(json, "version", "manifest: missing \"version\"");
    out.url = requiredText(json, "url", "manifest: missing \"url\"");
    if (const auto it = json.find("artifacts"); it != json.end() && it->is_array()) {
        for (const auto& element : *it) {
            if (element.is_object()) UpdateArtifact::fromJson(element);
        }
    }
    out.releaseDate = textOrNull(json, "releaseDate");
    out.sha512 = textOrNull(json, "sha512");
    out.kind = textOrAbsent(json, "kind");
    out.sig = textOrAbsent(json, "sig");
    return out;
}

UpdateManifest UpdateManifest::parse(const QByteArray& body) {
    if (body.size() > kMaxBytes) throw json::FormatFailure("manifest: larger than 64 KiB");
    const std::string_view text(body.constData(), static_cast<std::size_t>(body.size()));
    json::checkNesting(text);
    return fromJson(json::parseJson(text));
}

UpdateArtifact topLevelArtifact(const UpdateManifest& manifest) {
    return UpdateArtifact{QStringLiteral("linux"), manifest.url, manifest.sha512, manifest.sig};
}

}  // namespace talemo::update
