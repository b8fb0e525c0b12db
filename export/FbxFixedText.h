#pragma once

// The fixed text of the ASCII FBX document: the template that frames the file,
// with the ten marker lines that the export replaces by generated sections,
// and the line groups that recur inside those sections.

#include <string>

class FbxTextWriter;

// The template, 241 lines, every line ending in CR LF. Marker lines begin with
// one of the texts below; "<END>" ends the document.
const std::string& FbxTemplateText();

inline constexpr const char* kFbxTemplateMarkers[] = {
    "<DEFINITIONS>", "<OBJPROPS>", "<RELATIONS>", "<CONNECTIONS>", "<TIMEFORMAT>",
    "<FRAMERATE>", "<STARTSTOPSTEPTIME>", "<ACTORVIS>", "<TAKES>", "<END>"};

// The line groups (indentation as the sections use them).
// Multi-layer, manipulation, quaternion-interpolation and visibility lines.
void WriteFbxLayerVisibility(FbxTextWriter& out);
// The 79 transform properties; a bone null's list has rotation order 4 and
// rotation active.
void WriteFbxTransformProperties(FbxTextWriter& out, bool boneNull = false);
// The optical marker's display properties.
void WriteFbxMarkerDisplay(FbxTextWriter& out);
// Version, type flags, shading, culling, limits and geometry version of a marker.
void WriteFbxMarkerTrailer(FbxTextWriter& out);
// The end of a null model, from the closing brace of its properties to its own.
void WriteFbxNullTrailer(FbxTextWriter& out);
// Continues the optical model's "MARKERS: %d" line: its zero rows and the
// rigid-body lines.
void WriteFbxZerosBlock(FbxTextWriter& out);
void WriteFbxTimeWarps(FbxTextWriter& out);
void WriteFbxLayerNames(FbxTextWriter& out);
// Closes a marker's segment list in the relations section.
void WriteFbxMarkerEnd(FbxTextWriter& out);
