// The trigger words of scenario runs.
#include "features/control/run_triggers.h"

#include <utility>

#include "core/i18n/translator.h"

namespace talemo::control {

const char* runTriggerKey(const QString& trigger) {
    static const std::pair<const char*, const char*> kBy[] = {
        {"button", i18n::trKey("control.run.by.button")},
        {"manual", i18n::trKey("control.run.by.manual")},
        {"webhook", i18n::trKey("control.run.by.webhook")},
        {"schedule", i18n::trKey("control.run.by.schedule")},
        {"server_message", i18n::trKey("control.run.by.server_message")},
        {"ws_message", i18n::trKey("control.run.by.ws_message")},
        {"message", i18n::trKey("control.run.by.message")},
        {"reaction", i18n::trKey("control.run.by.reaction")},
        {"voice", i18n::trKey("control.run.by.voice")},
        {"call", i18n::trKey("control.run.by.call")},
        {"node", i18n::trKey("control.run.by.node")},
    };
    for (const auto& [code, key] : kBy)
        if (trigger == QLatin1String(code)) return key;
    return nullptr;
}

}  // namespace talemo::control
