#pragma once

// The one-line form of a title typed by a user (a notes-to-self chat, a safe): every run of line breaks and
// tabs becomes one space, then white space is trimmed at both ends.

#include <QString>

namespace talemo::titles {

QString oneLineTitle(const QString& title);

}  // namespace talemo::titles
