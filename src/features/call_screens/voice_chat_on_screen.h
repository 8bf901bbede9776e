#pragma once

#include <QSet>
#include <QString>

#include "core/state/notifier.h"

namespace talemo::call_screens {

// The voice channels whose text chat panel is on screen; the call screens mark theirs while they show it.
class VoiceChatOnScreen : public state::Notifier<QSet<QString>> {
public:
    QSet<QString> build() override { return {}; }
    void setOnScreen(const QString& channelId, bool onScreen);
};

extern const state::NotifierProvider<VoiceChatOnScreen> voiceChatOnScreenProvider;

}  // namespace talemo::call_screens
