// Base colours of the scenario editor: nodes by catalog group, pins by value type.
#include <gtest/gtest.h>

#include "core/contracts/control/control_catalog.gen.h"
#include "core/contracts/control/control_editor_colors.h"
#include "core/theme/scheme_steps.h"

using talemo::contracts::CatalogNode;
using talemo::contracts::ControlEditorColors;
using talemo::theme::SchemeSteps;

TEST(ControlEditorColors, NodesByGroup) {
    struct Case {
        const char* group;
        std::optional<QString> needs;
        QRgb colour;
    };
    const Case cases[] = {
        {"events", std::nullopt, 0xFFB54A46},
        {"connections", QStringLiteral("rcon"), 0xFF4378AD},
        {"connections", QStringLiteral("ws"), 0xFF228A8F},
        {"connections", std::nullopt, 0xFF228A8F},
        {"data", std::nullopt, 0xFF32856C},
        {"variables", std::nullopt, 0xFF32856C},
        {"types", std::nullopt, 0xFF32856C},
        {"arrays", std::nullopt, 0xFF32856C},
        {"strings", std::nullopt, 0xFF32856C},
        {"logic", QStringLiteral("rcon"), 0xFF32856C},
        {"flow", std::nullopt, 0xFF83868C},
        {"scenarios", std::nullopt, 0xFF5F8F54},
        {"talemo", std::nullopt, 0xFF7F64AB},
        {"machine", std::nullopt, 0xFFA0783E},
        {"server", std::nullopt, 0xFF83868C},
        {"", std::nullopt, 0xFF83868C},
        {"Events", std::nullopt, 0xFF83868C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        const CatalogNode node{.group = QString::fromUtf8(c.group), .requires_ = c.needs};
        EXPECT_EQ(ControlEditorColors::node(&node), c.colour);
    }
    EXPECT_EQ(ControlEditorColors::node(nullptr), 0xFF83868Cu);
}

TEST(ControlEditorColors, PinsByTypeFollowTheSchemeOnlyForExecAndUnknownTypes) {
    const SchemeSteps light = SchemeSteps::derive(0xFF1A1B1E, 0xFFFFFFFF, false);
    const SchemeSteps dark = SchemeSteps::derive(0xFFE8EAED, 0xFF111214, true);
    struct Case {
        const char16_t* type;
        QRgb colour;  // 0: from the scheme
    };
    const Case fixed[] = {{u"string", 0xFFE48CC8},  {u"array", 0xFFE48CC8}, {u"number", 0xFF6CCEA6},
                          {u"boolean", 0xFFED756E}, {u"json", 0xFFB0C888},  {u"channel", 0xFF7F64AB}};
    for (const Case& c : fixed) {
        EXPECT_EQ(ControlEditorColors::pin(c.type, light), c.colour);
        EXPECT_EQ(ControlEditorColors::pin(c.type, dark), c.colour);
    }
    for (const SchemeSteps* steps : {&light, &dark}) {
        EXPECT_EQ(ControlEditorColors::pin(u"exec", *steps), steps->inkStep(1));
        EXPECT_EQ(ControlEditorColors::pin(u"vector", *steps), steps->inkStep(4));
        EXPECT_EQ(ControlEditorColors::pin(u"Number", *steps), steps->inkStep(4));
    }
    EXPECT_NE(ControlEditorColors::pin(u"exec", light), ControlEditorColors::pin(u"exec", dark));
    EXPECT_NE(ControlEditorColors::pin(u"", light), ControlEditorColors::pin(u"", dark));
}
