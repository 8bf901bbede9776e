#include "features/voice/ui_state/listen_only_text.h"

#include "core/i18n/translator.h"

namespace talemo::voice {

QString listenOnlyText(const i18n::Translator& tr, const std::optional<QString>& reason) {
    struct Row {
        const char* reason;
        const char* key;
    };
    static constexpr Row rows[] = {
        {"server_mute", i18n::trKey("voice.listenOnly.serverMute")},
        {"platform_mute", i18n::trKey("voice.listenOnly.platformMute")},
        {"no_speak", i18n::trKey("voice.listenOnly.noSpeak")},
        {"muted", i18n::trKey("voice.listenOnly.muted")},
        {"lifted", i18n::trKey("voice.listenOnly.lifted")},
        {"lifted_muted", i18n::trKey("voice.listenOnly.liftedMuted")},
    };
    if (reason) {
        for (const Row& row : rows)
            if (*reason == QLatin1String(row.reason)) return tr.t(row.key);
    }
    return tr.t("voice.listenOnly.unknown");
}

}  // namespace talemo::voice
