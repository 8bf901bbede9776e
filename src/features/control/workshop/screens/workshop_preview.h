#pragma once

// Two read-only views of a workshop package: what it does in plain words (the connections it needs, its
// destructive commands, events, commands, messages, actions and webhooks), and one of its scenario graphs
// on the scenario editor's canvas, compact and fitted into its box, with the package's scenarios and slots
// standing in for real scenarios and connections ("$s:" and "$c:" ids).

#include <QHash>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include "core/contracts/workshop.gen.h"
#include "core/i18n/translator.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::ui {
class TextBox;
}

namespace talemo::contracts {
struct ControlCatalog;
}

namespace talemo::control {

class GraphCanvas;
class NodeMeasure;
class ScenarioGraph;
struct NodeLayout;

// The words of a connection kind for the package: RCON down to the protocols its slots want.
QString workshopKindWords(const i18n::Translator& tr, const contracts::WorkshopPayload& payload,
                          const QString& kind);
// An event's words: its title, " · " and its detail (a schedule in words), after the scenario's name when
// the package has more than one scenario.
QString workshopEventWords(const i18n::Translator& tr, const contracts::WorkshopPayload& payload,
                           const contracts::WorkshopEvent& event);

QWidget* makeWorkshopWhatItDoes(const i18n::Translator& tr, const contracts::WorkshopItemPage& page,
                                QWidget* parent = nullptr);

class WorkshopGraphPreview : public ui::Screen {
public:
    explicit WorkshopGraphPreview(QWidget* parent = nullptr);
    ~WorkshopGraphPreview() override;

    // Another payload object or another key fits anew; the same ones keep the user's pan and zoom.
    void set(std::shared_ptr<const contracts::WorkshopItemPage> page, QString key);
    bool fitted() const { return fitted_; }
    double scale() const { return scale_; }
    QPointF offset() const { return offset_; }

protected:
    void bind() override;
    void refresh() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void fitNow();
    void showCanvas();

    std::shared_ptr<const contracts::WorkshopItemPage> page_;
    QString key_;
    std::shared_ptr<const contracts::ControlCatalog> catalog_;
    bool loaded_ = false;
    QPointF offset_;
    double scale_ = 1;
    bool fitted_ = false;
    std::unique_ptr<NodeMeasure> measure_;
    std::unique_ptr<ScenarioGraph> graph_;
    std::unique_ptr<QHash<QString, std::shared_ptr<const NodeLayout>>> layouts_;
    QHash<QString, QString> labels_;
    GraphCanvas* canvas_ = nullptr;
    ui::TextBox* none_ = nullptr;
    QWidget* spinner_ = nullptr;
    ui::TextBox* zoom_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace talemo::control
