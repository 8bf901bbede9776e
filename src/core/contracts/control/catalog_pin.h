#pragma once

#include "core/json/record_support.h"

namespace talemo::contracts {

// One pin declaration of a catalog node type. Read leniently; read only, compared by identity.
struct CatalogPin {
    QString name;
    // The "title", else the name.
    QString title;
    QString type = QStringLiteral("any");
    bool required = false;
    bool regex = false;
    bool box = false;
    bool ref = false;
    bool spaces = false;
    bool advanced = false;
    json::Value defaultValue;
    std::optional<QString> placeholder;
    std::optional<QString> hint;

    // Texts missing or null take their defaults; flags are true only for JSON true; a text key holding
    // anything but a string or null fails with a type error.
    static CatalogPin fromJson(const Json& json);
    QString toString() const;
};

}  // namespace talemo::contracts
