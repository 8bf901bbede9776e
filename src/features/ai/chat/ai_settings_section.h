#pragma once

// The AI section of the settings: consent to the assistant with the date it was given, whether the agent
// runs its tools without asking, and the user's own model providers (add, edit, try, delete).

#include "shared/widgets/kit/screen.h"

class QVBoxLayout;

namespace talemo::ai {

class AiSettingsSection : public ui::Screen {
public:
    explicit AiSettingsSection(QWidget* parent = nullptr);

    void testProvider(const QString& id);
    void editProvider(const QString& id);  // "" for a new one
    void deleteProvider(const QString& id);

protected:
    void bind() override;
    void refresh() override;

private:
    void setConsent(bool on);
    QVBoxLayout* column_ = nullptr;
    QWidget* content_ = nullptr;
};

}  // namespace talemo::ai
