#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "core/json/json_fwd.h"

namespace talemo::update {

// One per-platform entry of a manifest; read and checked, not installed from.
struct UpdateArtifact {
    QString kind;
    QString url;
    std::optional<QString> sha512;
    std::optional<QString> sig;

    static UpdateArtifact fromJson(const Json& json);
};

// The whole of one manifest file of the update feed.
struct UpdateManifest {
    static constexpr qsizetype kMaxBytes = 64 * 1024;

    QString version;
    QString url;  // absolute, or relative to the feed folder
    std::optional<QString> releaseDate;
    std::optional<QString> sha512;
    std::optional<QString> kind;
    std::optional<QString> sig;

    // Throws FormatFailure for a missing version, url, artifact kind or url, TypeFailure for a wrong type.
    static UpdateManifest fromJson(const Json& json);
    // The body of a manifest file: at most 64 KiB, nesting checked, one JSON object.
    static UpdateManifest parse(const QByteArray& body);
};

// The artifact this build installs: the manifest's top level, of kind "linux".
UpdateArtifact topLevelArtifact(const UpdateManifest& manifest);

}  // namespace talemo::update
