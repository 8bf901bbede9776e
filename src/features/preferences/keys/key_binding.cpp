#include "features/preferences/keys/key_binding.h"

#include <nlohmann/json.hpp>

#include "features/preferences/keys/key_combo.h"

namespace talemo::preferences {

namespace {
Json optionalInt(const std::optional<int>& value) {
    return value ? Json(*value) : Json(nullptr);
}
}  // namespace

Json KeyBinding::toJson() const {
    Json out = Json::object();
    out["code"] = code.toStdString();
    out["label"] = label.toStdString();
    out["desktopKeycode"] = optionalInt(desktopKeycode);
    out["desktopMouseButton"] = optionalInt(desktopMouseButton);
    return out;
}

KeyBinding bindingFromCode(QStringView code) {
    const KeyCombo combo = KeyCombo::parse(code);
    KeyBinding binding{.code = code.toString(), .label = combo.label()};
    if (combo.isMouse()) {
        binding.desktopMouseButton = uiohookMouseForCode(combo.code);
    } else {
        binding.desktopKeycode = uiohookForCode(combo.code);
    }
    return binding;
}

}  // namespace talemo::preferences
