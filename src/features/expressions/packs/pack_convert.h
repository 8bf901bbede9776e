#pragma once

// Turning one of the user's sticker packs into a new custom emoji pack: a confirmation dialog, the request,
// and the announcement when the server reports the conversion finished (a toast that opens the new pack).

#include <QCoroTask>
#include <QString>

#include "core/contracts/sticker.gen.h"

class QWidget;

namespace talemo::i18n {
class Translator;
}

namespace talemo::expressions {

// The text of the toast for a finished conversion of the pack titled `title`.
QString convertReadyText(const i18n::Translator& tr, const QString& title, int skipped);

// Asks, then starts the conversion of `pack`; completes when the dialog is closed and the request was
// answered or refused. The wait for the conversion's end (at most an hour) outlives `context`.
QCoro::Task<> confirmMakeEmojiPack(QWidget* context, contracts::StickerPackPayload pack);

}  // namespace talemo::expressions
