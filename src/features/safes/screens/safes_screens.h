#pragma once

// The safes' screens in the shell: the content area of a safe (its unlock form while locked, its
// conversation while open) and the create form the home sidebar opens.

#include <QString>

#include "shared/widgets/kit/screen.h"

namespace talemo::safes {

// The content area of one safe: a header with its name and lock state, then the unlock form while the
// keyring holds no key for it, else the safe's conversation.
class SafeCenter : public ui::Screen {
public:
    explicit SafeCenter(QString conversationId, QWidget* parent = nullptr);

protected:
    void refresh() override;

private:
    QString id_;
    QWidget* body_ = nullptr;
    std::optional<bool> shownOpen_;
};

void registerSafesScreens();

}  // namespace talemo::safes
