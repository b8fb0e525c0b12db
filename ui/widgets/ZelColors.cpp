/*
 * Builds the Qt palette that gives standard controls the dark look, by assigning the shared colour
 * constants to palette roles. Active and inactive windows receive identical colours, and disabled
 * controls keep the same backgrounds with greyed text.
 */
#include "ui/widgets/ZelColors.h"

namespace ZelColors {

QPalette DarkPalette() {
    // Starts from the default palette, so a role that is not set below keeps the colour it has
    // there.
    QPalette palette;
    // Both groups get the same values so that a window does not change its colours when it loses
    // focus.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, PaneBackground);
        palette.setColor(group, QPalette::WindowText, Text);
        palette.setColor(group, QPalette::Base, ListBackground);
        palette.setColor(group, QPalette::AlternateBase, PaneBackground);
        palette.setColor(group, QPalette::Text, Text);
        palette.setColor(group, QPalette::Button, PaneBackground);
        palette.setColor(group, QPalette::ButtonText, Text);
        palette.setColor(group, QPalette::BrightText, HighlightedText);
        palette.setColor(group, QPalette::Highlight, MenuHighlight);
        palette.setColor(group, QPalette::HighlightedText, HighlightedText);
        palette.setColor(group, QPalette::ToolTipBase, ListBackground);
        palette.setColor(group, QPalette::ToolTipText, Text);
        palette.setColor(group, QPalette::PlaceholderText, GrayText);
        palette.setColor(group, QPalette::Link, HighlightedText);
        palette.setColor(group, QPalette::LinkVisited, Text);
    }
    palette.setColor(QPalette::Disabled, QPalette::Window, PaneBackground);
    palette.setColor(QPalette::Disabled, QPalette::Base, ListBackground);
    palette.setColor(QPalette::Disabled, QPalette::Button, PaneBackground);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, MenuHighlight);
    // These text roles turn grey so that a disabled control is told apart by its text, since its
    // backgrounds match the enabled ones.
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText,
          QPalette::BrightText, QPalette::ToolTipText}) {
        palette.setColor(QPalette::Disabled, role, GrayText);
    }
    // Fusion draws bevels from these; kept in the same greys as the frames.
    palette.setColor(QPalette::Light, FrameLight);
    // With no group named, setColor writes the colour to the active, inactive and disabled groups
    // alike.
    palette.setColor(QPalette::Midlight, HeaderTop);
    palette.setColor(QPalette::Mid, FrameOuter);
    palette.setColor(QPalette::Dark, FrameInner);
    palette.setColor(QPalette::Shadow, FrameShadow);
    return palette;
}

}  // namespace ZelColors
