#pragma once

// The one colour table of the program's dark look. Every painter, theme and
// control of the user interface takes its colours from here; no colour literal
// appears anywhere else in the widgets.

#include <QColor>
#include <QPalette>

namespace ZelColors {

// Pages and pane backgrounds; also the tab-control faces and the menus.
inline constexpr QColor PaneBackground{60, 60, 60};
// Captions, splitters and the pane-tab header.
inline constexpr QColor Caption{66, 66, 66};
// Lists and edit fields.
inline constexpr QColor ListBackground{35, 35, 35};
// Toolbars.
inline constexpr QColor ToolbarBackground{47, 47, 47};

// The frame lines around docked panes and tab pages, from the outside in:
// left and right edges (45) then (35); the bottom edge (13) above (105).
inline constexpr QColor FrameOuter{45, 45, 45};
inline constexpr QColor FrameInner{35, 35, 35};
inline constexpr QColor FrameShadow{13, 13, 13};
inline constexpr QColor FrameLight{105, 105, 105};

// Header gradients, top to bottom.
inline constexpr QColor HeaderTop{90, 90, 90};
inline constexpr QColor HeaderBottom{60, 60, 60};

inline constexpr QColor Text{170, 170, 170};
inline constexpr QColor TextAlternate{174, 174, 174};
inline constexpr QColor HighlightedText{235, 235, 235};
// The grey of disabled text (the desktop's grey-text colour).
inline constexpr QColor GrayText{109, 109, 109};
inline constexpr QColor Black{0, 0, 0};

// The face of push buttons that carry black text.
inline constexpr QColor ButtonFace{212, 212, 212};
// The highlight of a menu item under the mouse.
inline constexpr QColor MenuHighlight{90, 90, 90};

// Pane tabs: the selected tab's bottom line and its corner pixels.
inline constexpr QColor PaneTabLine{86, 86, 86};
inline constexpr QColor PaneTabCorner{69, 69, 69};
// The static-frame border of the pane-tab colour set.
inline constexpr QColor StaticFrameBorder{132, 130, 132};

// Tab controls: the inner top line of a selected tab and the light end that
// an unselected tab's face blends from.
inline constexpr QColor TabInnerLine{76, 76, 76};
inline constexpr QColor TabFaceBlend{150, 150, 150};

// The floating frame's ring, from the outside: black, (60), (90) twice, black.
inline constexpr QColor FloatRingDark{60, 60, 60};
inline constexpr QColor FloatRingLight{90, 90, 90};

// Command links in the light skin (the task-button theme with its dark-skin
// flag clear).
inline constexpr QColor LightSkinWindow{255, 255, 255};
inline constexpr QColor LightSkinTitle{21, 28, 85};
inline constexpr QColor LightSkinTitleHot{0, 74, 229};
inline constexpr QColor LightSkinFocus{163, 237, 255};

// The caption label of the panes: white text on a (46) to (51) gradient.
inline constexpr QColor LabelText{255, 255, 255};
inline constexpr QColor LabelTop{46, 46, 46};
inline constexpr QColor LabelBottom{51, 51, 51};

// Report controls (the project, camera and status lists).
inline constexpr QColor ReportText{135, 135, 135};
inline constexpr QColor ReportSelectedText{200, 200, 200};
inline constexpr QColor ReportHeaderText{190, 190, 190};
inline constexpr QColor ReportHeadingTop{43, 43, 43};
inline constexpr QColor ReportSelectedTop{97, 97, 97};
inline constexpr QColor ReportSelectedBottom{69, 69, 69};
// The two-line row separator, top line first.
inline constexpr QColor ReportSeparatorDark{30, 30, 30};
inline constexpr QColor ReportSeparatorLight{57, 57, 57};
// In-place editors: white on the list background.
inline constexpr QColor EditText{255, 255, 255};

// Property grids.
inline constexpr QColor GridHelpText{225, 225, 225};
inline constexpr QColor GridLine{51, 51, 51};
inline constexpr QColor GridCellEdge{64, 64, 64};
inline constexpr QColor GridCategoryTop{63, 63, 63};
inline constexpr QColor GridCategoryBottom{49, 49, 49};
inline constexpr QColor GridSelectedTop{200, 200, 200};
inline constexpr QColor GridSelectedBottom{131, 131, 131};
inline constexpr QColor GridHighlight{51, 153, 255};
inline constexpr QColor GridHighlightText{255, 255, 255};

// The desktop's control colour (button faces, "SystemColors.ControlBrush" of
// the markup where no palette says otherwise) and its window text.
inline constexpr QColor SystemControl{240, 240, 240};
inline constexpr QColor WindowText{0, 0, 0};

// The dark palette of the whole program: windows and buttons (60), bases
// (35), text (170), highlighted text (235), disabled text grey.
QPalette DarkPalette();

}  // namespace ZelColors
