#pragma once

#include <optional>

#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"

namespace talemo::ui {

class TextBox;

enum class AppButtonKind { primary, outline, text, danger, dangerOutline, accentOutline, accentRim };
enum class AppButtonSize { regular, field, compact, medium, row, small, tiny, slim, mini, chip };

struct AppButtonMetrics {
    qreal height;
    qreal sidePadding;
    qreal fontSize;
};
AppButtonMetrics metricsOf(AppButtonKind kind, AppButtonSize size);
bool isMainKind(AppButtonKind kind);

// The general button of the kit: a label (and an optional icon) on a ChromeButton, coloured by kind and
// sized by size. No tap handler: disabled. It has no busy state: callers show "..." and disable it.
class AppButton : public ChromeButton {
public:
    struct Options {
        AppButtonKind kind = AppButtonKind::primary;
        AppButtonSize size = AppButtonSize::regular;
        std::optional<qreal> fontSize;
        std::optional<AppIconName> icon;
        qreal iconSize = 15;
        std::optional<qreal> sidePadding;
    };
    AppButton(const QString& label, std::function<void()> onPressed, Options options,
              QWidget* parent = nullptr);

    void setLabel(const QString& label);
    const QString& label() const { return label_; }
    AppButtonKind kind() const { return options_.kind; }
    void setKind(AppButtonKind kind);
    // The width the button needs for its label on one line.
    int leastWidth() const;
    QSize sizeHint() const override;

    // 48 in the phone shell, else the size's height.
    int buttonHeight() const;

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* event) override;

private:
    void syncHeight();

    QString label_;
    Options options_;
};

// The main button of a modal footer (kind primary, or danger).
AppButton* makePrimaryButton(const QString& label, std::function<void()> onPressed, bool danger = false,
                             std::optional<AppIconName> icon = {});
// The other button of a footer: a text button beside a main button, else outlined (see ModalFooter);
// `outlined` decides when given.
AppButton* makeSecondaryButton(const QString& label, std::function<void()> onPressed,
                               std::optional<bool> outlined = {}, std::optional<AppIconName> icon = {});

}  // namespace talemo::ui
