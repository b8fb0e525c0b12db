/*
 * Supplies the parts of the exported document that do not depend on the recorded data, in two
 * forms. The outer frame is one string, joined once from two line tables and a generated run of
 * port blocks, with tag lines such as <TAKES> marking where the computed sections belong. The
 * pieces that recur inside those sections are functions that push ready-made lines into the
 * caller's FbxTextWriter. Several of these functions write only part of a brace block, so the
 * caller has to open or close the rest and call them in document order. The cached template is the
 * only state kept between calls.
 */
#include "export/FbxFixedText.h"

#include "export/FbxTextWriter.h"

#include <string_view>

namespace {

// One line of the template without its line ending. The view points at a string literal, so it
// stays valid for the whole run and the tables need no allocation.
struct TemplateLine {
    int indent;
    std::string_view text;
};

// Lines 1 to 136 of the template.
constexpr TemplateLine kTemplateHead[] = {
    {0, "; FBX 6.0.0 project file"},
    {0, "; ----------------------------------------------------"},
    {0, ""},
    {0, "FBXHeaderExtension:  {"},
    {0, "FBXHeaderVersion: 1003"},
    {0, "FBXVersion: 6000"},
    {0, "CurrentCameraResolution:  {"},
    {0, "CameraName: \"Model::Producer Perspective\""},
    {0, "CameraResolutionMode: \"Window Size\""},
    {0, "CameraResolutionW: 1"},
    {0, "CameraResolutionH: 1"},
    {18, "}"},
    {0, "CreationTimeStamp:  {"},
    {0, "Version: 1000"},
    {0, "Year: 2009"},
    {0, "Month: 1"},
    {0, "Day: 1"},
    {0, "Hour: 0"},
    {0, "Minute: 0"},
    {0, "Second: 0"},
    {0, "Millisecond: 0"},
    {4, "}"},
    {0, "Creator: \"MotionBuilder/MoCap/OnLine version 7.5 build Mon 03/06/2006\""},
    {0, "OtherFlags:  {"},
    {0, "FlagPLE: 0"},
    {4, "}"},
    {0, "}"},
    {0, "CreationTime: \"2009-01-1 00:00:00:000\""},
    {0, "Creator: \"MotionBuilder/MoCap/OnLine version 7.5 build Mon 03/06/2006\""},
    {0, ""},
    {0, ";Object definitions"},
    {0, ";------------------------------------------------------------------"},
    {0, ""},
    {0, "<DEFINITIONS>"},
    {0, ""},
    {0, ";Object properties"},
    {0, ";------------------------------------------------------------------"},
    {0, ""},
    {0, "<OBJPROPS>"},
    {0, ""},
    {0, ";Object relations"},
    {0, ";------------------------------------------------------------------"},
    {0, ""},
    {0, "<RELATIONS>"},
    {0, ""},
    {0, ";Object connections"},
    {0, ";------------------------------------------------------------------"},
    {0, ""},
    {0, "<CONNECTIONS>"},
    {0, ""},
    {0, ";Object data"},
    {0, ";------------------------------------------------------------------"},
    {0, ""},
    {0, "ObjectData:  {"},
    {0, "}"},
    {0, ""},
    {0, ";Version 5 settings"},
    {0, ";------------------------------------------------------------------"},
    {0, ""},
    {0, "Version5:  {"},
    {0, "AudioInput:  {"},
    {0, "Name: \"SigmaTel Audio\""},
    {0, "Format: 2098178"},
    {0, "Online: 0"},
    {0, "Record: 0"},
    {0, "RecordPath: \"\""},
    {0, "Destination: \"\""},
    {0, "LiveDelay: 0"},
    {4, "}"},
    {0, "KEEPACTIVE: 0"},
    {0, ""},
    {0, ";Group Manager Section "},
    {0, "; ----------------------------------------------------"},
    {0, "GroupManager:  {"},
    {4, "}"},
    {0, ""},
    {0, "; TimelineX section"},
    {0, "; ----------------------------------------------------"},
    {0, ""},
    {0, "GlobalTimelineX:  {"},
    {0, "Mute: 0"},
    {0, "TimeDiscontinuity: 1"},
    {0, "TimeReferential: 0"},
    {0, "EditStartEnd: 0,230930790000"},
    {0, "EditZoomStartEnd: 0,230930790000"},
    {12, "}"},
    {0, "StoryOptions:  {"},
    {15, "}"},
    {0, "GlobalNLE:  {"},
    {0, "Version: 7"},
    {12, "}"},
    {0, ""},
    {0, ""},
    {0, "Settings:  {"},
    {0, "TimeMode: 10"},
    {0, "<TIMEFORMAT>        "},
    {0, "<FRAMERATE>"},
    {0, "SnapOnFrames: 0"},
    {0, "ReferenceTimeIndex: -1"},
    {11, "}"},
    {0, ""},
    {11, ";Renderer Tool Options"},
    {15, "; ----------------------------------------------------"},
    {0, "RendererTools:  {"},
    {0, "Version: 103"},
    {0, "<STARTSTOPSTEPTIME>        "},
    {0, "OutputFormat: \"AVI\""},
    {0, "OutputPath: \"c:\\temp\\Output.avi\""},
    {0, "Format: \"From Camera\""},
    {0, "FieldMode: 0"},
    {0, "Quality: 24"},
    {0, "RendererAntialing: 0"},
    {0, "ModelsOnly: 1"},
    {0, "ViewingMode: 1"},
    {0, "RenderAudio: 0"},
    {0, "AudioFormat: 2098178"},
    {0, "ShowCameraLabel: 0"},
    {0, "ShowTimeCode: 0"},
    {0, "ShowSafeArea: 0"},
    {11, "}"},
    {0, ""},
    {0, "CHARACTER_TOOL:  {"},
    {0, "KEYING_MODE: 0"},
    {0, "IK_MANIP: 0"},
    {0, "SYMETRY_EDIT: 1"},
    {0, "MARKERSET_VISIBILITY: 1"},
    {0, "FLOOR_CONTACT_VISIBILITY: 1"},
    {0, "FINGER_TIPS_VISIBILITY: 0"},
    {0, "REACH_OVERRIDE: 1"},
    {0, "RESIST_OVERRIDE: 1"},
    {0, "<ACTORVIS>"},
    {17, "}"},
    {0, ""},
    {0, "; Serial Manager Section "},
    {0, "; ----------------------------------------------------"},
    {0, "SerialManager:  {"},
};

// Lines 203 to 241.
constexpr TemplateLine kTemplateTail[] = {
    {17, "}"},
    {17, "\"Transport Tool Settings\":  {"},
    {21, "\"ZoomBar Settings\":  {"},
    {25, "\"Take 001\":  {"},
    {0, "ZoomWindowMode: 1"},
    {0, "ZoomWindowTime: 57732697500,173198092500"},
    {25, "}"},
    {21, "}"},
    {21, "\"Audio Display Settings\":  {"},
    {0, "AudioDisplay: 1"},
    {0, "AudioClipName: \"\""},
    {0, "AudioTrackName: \"\""},
    {0, "AudioLeftChannelActive: 1"},
    {0, "AudioRightChannelActive: 1"},
    {21, "}"},
    {17, "}"},
    {17, "\"FCurve Tool Settings\":  {"},
    {21, "\"FCurve Editor Settings\":  {"},
    {25, "\"Audio Display Settings\":  {"},
    {0, "AudioDisplay: 1"},
    {0, "AudioClipName: \"\""},
    {0, "AudioTrackName: \"\""},
    {0, "AudioLeftChannelActive: 1"},
    {0, "AudioRightChannelActive: 1"},
    {25, "}"},
    {21, "}"},
    {17, "}"},
    {14, "}"},
    {14, "; HierarchyView section "},
    {18, "; ----------------------------------------------------"},
    {0, "HierarchyView:  {"},
    {0, "ShowGrid: 1"},
    {14, "}"},
    {14, "; Takes and animation section"},
    {18, "; ----------------------------------------------------"},
    {0, ""},
    {0, "<TAKES>"},
    {0, ""},
    {0, "<END>"},
};

// Builds the indentation as spaces in front of the text, so {18, "}"} becomes eighteen spaces, a
// brace and the line ending. An empty text with indent 0 gives a blank line, which the tables use
// as a separator.
void AppendLine(std::string& out, const TemplateLine& line) {
    // The indent must not be negative: the cast would turn it into a huge count and append would
    // throw. The tables use 0 to 25.
    out.append(static_cast<std::size_t>(line.indent), ' ');
    out += line.text;
    // Each template line ends in a carriage return and a line feed, the last one included, so code
    // that splits the text must expect both characters.
    out += "\r\n";
}

// Joins head, port blocks and tail in that order. The head ends by opening the SerialManager block
// and the tail's first line closes it, so the ports have to come between them. The line numbers
// given at the two tables agree with this: 136 head lines plus 11 ports of 6 lines make 202, and
// the tail starts at 203.
std::string BuildTemplate() {
    std::string text;
    for (const TemplateLine& line : kTemplateHead) AppendLine(text, line);
    // The port numbers have gaps and are written in the order listed, so they are spelled out
    // instead of counted. Adding or removing one shifts the tail by six lines.
    for (int port : {3, 6, 7, 10, 11, 12, 13, 14, 20, 21, 22}) {
        text += "Port: " + std::to_string(port) + " {\r\n";
        // These four settings are the same for each port and carry no indent, so they are appended
        // directly and not through AppendLine.
        for (std::string_view line : {"TCPPort: 0", "InternalPort: 0", "BaudRate: 9600", "UseHardwareFC: 0"}) {
            text += line;
            text += "\r\n";
        }
        text += "      }\r\n";
    }
    for (const TemplateLine& line : kTemplateTail) AppendLine(text, line);
    return text;
}

// One row of the property table, holding the parts of a line that vary. The flags are not stored
// here, because WriteFbxTransformProperties derives them from the row's position.
struct Property {
    std::string_view name;
    std::string_view type;
    std::string_view value;  // empty: the line ends after the flags
};

// The transform properties; all with empty flags except the first two ("A+").
constexpr Property kTransformProperties[] = {
    {"Lcl Rotation", "Lcl Rotation", "0,0,0"},
    {"Lcl Scaling", "Lcl Scaling", "1,1,1"},
    {"RotationOffset", "Vector3D", "0,0,0"},
    {"RotationPivot", "Vector3D", "0,0,0"},
    {"ScalingOffset", "Vector3D", "0,0,0"},
    {"ScalingPivot", "Vector3D", "0,0,0"},
    {"ScalingPivotUpdateOffset", "Vector3D", "0,0,0"},
    {"TranslationActive", "bool", "0"},
    {"TranslationMin", "Vector3D", "0,0,0"},
    {"TranslationMax", "Vector3D", "0,0,0"},
    {"TranslationMinX", "bool", "0"},
    {"TranslationMinY", "bool", "0"},
    {"TranslationMinZ", "bool", "0"},
    {"TranslationMaxX", "bool", "0"},
    {"TranslationMaxY", "bool", "0"},
    {"TranslationMaxZ", "bool", "0"},
    {"RotationOrder", "enum", "0"},
    {"RotationSpaceForLimitOnly", "bool", "0"},
    {"AxisLen", "double", "10"},
    {"PreRotation", "Vector3D", "0,0,0"},
    {"PostRotation", "Vector3D", "0,0,0"},
    {"RotationActive", "bool", "0"},
    {"RotationMin", "Vector3D", "0,0,0"},
    {"RotationMax", "Vector3D", "0,0,0"},
    {"RotationMinX", "bool", "0"},
    {"RotationMinY", "bool", "0"},
    {"RotationMinZ", "bool", "0"},
    {"RotationMaxX", "bool", "0"},
    {"RotationMaxY", "bool", "0"},
    {"RotationMaxZ", "bool", "0"},
    {"RotationStiffnessX", "double", "0"},
    {"RotationStiffnessY", "double", "0"},
    {"RotationStiffnessZ", "double", "0"},
    {"MinDampRangeX", "double", "0"},
    {"MinDampRangeY", "double", "0"},
    {"MinDampRangeZ", "double", "0"},
    {"MaxDampRangeX", "double", "0"},
    {"MaxDampRangeY", "double", "0"},
    {"MaxDampRangeZ", "double", "0"},
    {"MinDampStrengthX", "double", "0"},
    {"MinDampStrengthY", "double", "0"},
    {"MinDampStrengthZ", "double", "0"},
    {"MaxDampStrengthX", "double", "0"},
    {"MaxDampStrengthY", "double", "0"},
    {"MaxDampStrengthZ", "double", "0"},
    {"PreferedAngleX", "double", "0"},
    {"PreferedAngleY", "double", "0"},
    {"PreferedAngleZ", "double", "0"},
    {"SetPreferedAngle", "Action", "0"},
    {"InheritType", "enum", "0"},
    {"ScalingActive", "bool", "0"},
    {"ScalingMin", "Vector3D", "1,1,1"},
    {"ScalingMax", "Vector3D", "1,1,1"},
    {"ScalingMinX", "bool", "0"},
    {"ScalingMinY", "bool", "0"},
    {"ScalingMinZ", "bool", "0"},
    {"ScalingMaxX", "bool", "0"},
    {"ScalingMaxY", "bool", "0"},
    {"ScalingMaxZ", "bool", "0"},
    {"GeometricTranslation", "Vector3D", "0,0,0"},
    {"GeometricRotation", "Vector3D", "0,0,0"},
    {"GeometricScaling", "Vector3D", "1,1,1"},
    {"PivotsVisibility", "enum", "1"},
    {"RotationLimitsVisibility", "bool", "0"},
    {"LocalTranslationRefVisibility", "bool", "0"},
    {"RotationRefVisibility", "bool", "0"},
    {"RotationAxisVisibility", "bool", "0"},
    {"ScalingRefVisibility", "bool", "0"},
    {"HierarchicalCenterVisibility", "bool", "0"},
    {"GeometricCenterVisibility", "bool", "0"},
    {"ReferentialSize", "double", "12"},
    {"LookAtProperty", "object", ""},
    {"UpVectorProperty", "object", ""},
    {"Show", "bool", "1"},
    {"Pickable", "bool", "1"},
    {"Transformable", "bool", "1"},
    {"CullingMode", "enum", "0"},
    {"ShowTrajectories", "bool", "0"},
    {"NegativePercentShapeSupport", "bool", "1"},
};
// Stops the build when a row is lost or added by accident. It checks the count only: swapped rows
// still compile, although the first two positions decide which properties get the "A+" flags.
static_assert(std::size(kTransformProperties) == 79);

// Writes the lines in list order at one shared indent, so a nested block takes a separate call for
// each depth. The texts go out as given, which is why callers put quotes, commas and braces into
// them.
void Lines(FbxTextWriter& out, int indent, std::initializer_list<std::string_view> lines) {
    for (std::string_view line : lines) out.Line(indent, line);
}

}  // namespace

// The text is built on the first call and kept until the program ends, so the returned reference
// stays valid and later calls cost nothing. The language makes the initialisation of a local
// static happen once even if threads race for it.
const std::string& FbxTemplateText() {
    static const std::string text = BuildTemplate();
    return text;
}

// These lines are written out whole because Visibility carries the flag "A", which the property
// table's choice between "A+" and empty flags cannot express. They use the same indent of 12 as
// the transform and marker display properties.
void WriteFbxLayerVisibility(FbxTextWriter& out) {
    Lines(out, 12,
          {"Property: \"MultiLayer\", \"bool\", \"\",0", "Property: \"ManipulationMode\", \"enum\", \"\",0",
           "Property: \"QuaternionInterpolate\", \"bool\", \"\",0",
           "Property: \"Visibility\", \"Visibility\", \"A\",1"});
}

// Turns each table row into one property line. The first row gives Property: "Lcl Rotation", "Lcl
// Rotation", "A+",0,0,0 and a later one gives Property: "AxisLen", "double", "",10. With boneNull
// set, two values are replaced and the rest of the block stays identical.
void WriteFbxTransformProperties(FbxTextWriter& out, bool boneNull) {
    for (std::size_t i = 0; i < std::size(kTransformProperties); ++i) {
        const Property& p = kTransformProperties[i];
        // A local copy of the view takes the replacement, so the shared constant table is never
        // altered between calls.
        std::string_view value = p.value;
        // The two replacements are found by name, so moving these rows is harmless, but renaming
        // one in the table would silently switch its replacement off.
        if (boneNull && p.name == "RotationOrder") value = "4";
        if (boneNull && p.name == "RotationActive") value = "1";
        std::string line = "Property: \"";
        line += p.name;
        line += "\", \"";
        line += p.type;
        // The closing quote of the type is part of both alternatives. The test relies on the two
        // "A+" rows staying at indexes 0 and 1.
        line += i < 2 ? "\", \"A+\"" : "\", \"\"";
        // The comma belongs to the value, so a row without one, such as LookAtProperty, ends after
        // its empty flags with no trailing comma.
        if (!value.empty()) {
            line += ',';
            line += value;
        }
        out.Line(12, line);
    }
}

// Takes no marker data, so every marker written through it gets the same look, size and colour.
void WriteFbxMarkerDisplay(FbxTextWriter& out) {
    Lines(out, 12,
          {"Property: \"Look\", \"enum\", \"\",0", "Property: \"Size\", \"double\", \"\",100",
           "Property: \"Color\", \"ColorRGB\", \"\",0.3,0.9,1", "Property: \"IKPivot\", \"Vector3D\", \"\",0,0,0",
           "Property: \"IKSync\", \"bool\", \"\",1", "Property: \"DrawLink\", \"bool\", \"\",1",
           "Property: \"ShowLabel\", \"bool\", \"\",0", "Property: \"ShowReach\", \"bool\", \"\",1",
           "Property: \"Occlusion\", \"Occlusion\", \"A+\",0"});
}

// Opens and closes the Limits block itself but, unlike the null trailer, neither closes a
// preceding block nor the object. The caller has to supply those braces and may still add lines to
// the object afterwards.
void WriteFbxMarkerTrailer(FbxTextWriter& out) {
    Lines(out, 8, {"Version: 232", "TypeFlags: \"Marker\"", "Shading: W", "Culling: \"CullingOff\"", "Limits:  {"});
    Lines(out, 12, {"TAuto: 1", "RAuto: 1", "SAuto: 1"});
    Lines(out, 8, {"}", "GeometryVersion: 124"});
}

// The first brace closes a block that the caller has left open at indent 8, and the last one
// closes the enclosing object at indent 4. Nothing more can be added to the object after this
// call.
void WriteFbxNullTrailer(FbxTextWriter& out) {
    Lines(out, 8,
          {"}", "MultiLayer: 0", "MultiTake: 1", "Version: 232", "TypeFlags: \"Null\"", "Shading: T",
           "Culling: \"CullingOff\"", "Limits:  {"});
    Lines(out, 12, {"TAuto: 1", "RAuto: 1", "SAuto: 1"});
    Lines(out, 8, {"}", "GeometryVersion: 124"});
    out.Line(4, "}");
}

// Writes 228 zeros in fixed rows: 56 in the first, three rows of 57, and a single one. Each zero
// has its comma in front, so the rows continue a list that is already begun and the breaks need no
// separator of their own.
void WriteFbxZerosBlock(FbxTextWriter& out) {
    // The first row brings its eight spaces in the text and is therefore written with indent 0. It
    // already holds one zero, so the loop starts at 1 to reach 56.
    std::string row = "        ,0";
    for (int i = 1; i < 56; ++i) row += ",0";
    out.Line(0, row);
    std::string zeros;
    for (int i = 0; i < 57; ++i) zeros += ",0";
    for (int i = 0; i < 3; ++i) out.Line(8, zeros);
    out.Line(8, ",0");
    // The last two entries keep a space after the colon although no value follows.
    Lines(out, 8, {"RIGIDBODIES: 0", "RIGIDBODIES_2: ", "RIGIDBODIES_3: "});
}

// A complete block with both of its braces, so it leaves the caller's nesting unchanged.
void WriteFbxTimeWarps(FbxTextWriter& out) {
    out.Line(8, "TimeWarps:  {");
    out.Line(12, "Version: 100");
    out.Line(8, "}");
}

// Also balanced. The layer name contains two spaces, which are part of the quoted text.
void WriteFbxLayerNames(FbxTextWriter& out) {
    out.Line(8, "LayerNames:  {");
    Lines(out, 12, {"Version: 100", "LN: 1, \"Layer  1\"", "CurrentLayer: 0"});
    out.Line(8, "}");
}

// Closes a marker block that was opened elsewhere at indent 20, then writes the MarkerDone entry
// at that same depth, outside the block.
void WriteFbxMarkerEnd(FbxTextWriter& out) {
    // Ends the line the caller is still on, so that the brace starts on a line of its own.
    out.EndLine();
    out.Line(20, "}");
    out.Line(20, "MarkerDone: 0");
}
