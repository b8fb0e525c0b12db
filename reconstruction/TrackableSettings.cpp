/*
 * Moves a rigid body's settings between the record and a serializer as an untagged sequence of
 * values. Nothing in the block says which field comes next, so Write and Read depend on listing
 * the same fields with the same types in the same order; a change to one has to be made in the
 * other. The two texts go through CopyText and ReadText, which clear the buffer and its spare byte
 * first, so that the getters find a bounded text.
 */
#include "reconstruction/TrackableSettings.h"

#include "core/cSerializer.h"

#include <algorithm>
#include <cstring>

namespace {

// Read skips this byte, so a higher number alone does not make older blocks readable in a new
// layout.
constexpr int kSettingsVersion = 1;

// The destination needs width + 1 bytes: all are cleared and strncpy fills at most the first
// width, so a 40-character name is cut to 32 and byte 33 stays zero. Null gives an empty text. The
// text must not lie in the destination itself, which is cleared before it is read.
void CopyText(char* destination, int width, const char* text) {
    std::memset(destination, 0, static_cast<std::size_t>(width) + 1);
    if (text != nullptr) std::strncpy(destination, text, static_cast<std::size_t>(width));
}

void ReadText(Core::cSerializer& serializer, char* destination, int width) {
    std::memset(destination, 0, static_cast<std::size_t>(width) + 1);
    serializer.ReadString(destination, width);
}

}  // namespace

TrackableSettings::TrackableSettings() {
    // Only the arrays need clearing here; the other fields carry their defaults in the class.
    std::memset(name, 0, sizeof(name));
    std::memset(objModelFile, 0, sizeof(objModelFile));
}

std::string TrackableSettings::Name() const { return std::string(name, strnlen(name, kNameSize)); }

std::string TrackableSettings::ObjModelFile() const {
    return std::string(objModelFile, strnlen(objModelFile, kModelFileSize));
}

void TrackableSettings::SetName(const char* text) { CopyText(name, kNameSize, text); }

void TrackableSettings::SetObjModelFile(const char* text) {
    CopyText(objModelFile, kModelFileSize, text);
}

void TrackableSettings::Write(Core::cSerializer& s) const {
    s.WriteByte(kSettingsVersion);
    s.WriteString(name, kNameSize);
    s.WriteString(objModelFile, kModelFileSize);
    s.WriteInt(rigidBodyID);
    s.WriteFloat(colorRed);
    s.WriteFloat(colorGreen);
    s.WriteFloat(colorBlue);
    s.WriteFloat(maxMarkerDeflection);
    s.WriteInt(minMarkerCount);
    s.WriteInt(minHitCount);
    s.WriteInt(dynamicOverride);
    s.WriteInt(staticOverride);
    s.WriteFloat(maxRotationPerFrame);
    s.WriteFloat(maxTranslationPerFrame);
    s.WriteBool(shareMarkers);
    s.WriteFloat(outputFlexibility);
    s.WriteBool(enforceMaxRotation);
    s.WriteBool(enforceMaxTranslation);
    s.WriteBool(enforceYaw);
    s.WriteBool(enforcePitch);
    s.WriteBool(enforceRoll);
    s.WriteFloat(yawGreaterThan);
    s.WriteFloat(yawLessThan);
    s.WriteFloat(pitchGreaterThan);
    s.WriteFloat(pitchLessThan);
    s.WriteFloat(rollGreaterThan);
    s.WriteFloat(rollLessThan);
    // Doubles between floats and flags: reading these as floats would misplace the fields after
    // them.
    s.WriteDouble(translationSmoothing);
    s.WriteDouble(rotationSmoothing);
    s.WriteBool(showUntracked);
    s.WriteBool(showPivot);
    s.WriteBool(showUntrackedMarkers);
    s.WriteBool(showMarkerQuality);
    s.WriteBool(showQuality);
    s.WriteBool(enabled);
    s.WriteBool(showTracked);
    s.WriteBool(showLabel);
    s.WriteBool(showOrientation);
    s.WriteBool(modelReplace);
    s.WriteFloat(modelYaw);
    s.WriteFloat(modelPitch);
    s.WriteFloat(modelRoll);
    s.WriteFloat(modelX);
    s.WriteFloat(modelY);
    s.WriteFloat(modelZ);
    s.WriteFloat(modelScale);
    s.WriteBool(positionHistory);
    s.WriteBool(orientationHistory);
    s.WriteInt(historyLength);
    s.WriteInt(orientationSpread);
    s.WriteInt(orientationSize);
    s.WriteInt(acquisitionDelay);
    s.WriteDouble(calculationTime);
    s.WriteBool(forceExhaustive);
    // Ends the settings; in a rigid body's block the asset ID follows at once, so an added field
    // moves that too.
    s.WriteBool(preciseOrientation);
}

void TrackableSettings::Read(Core::cSerializer& s) {
    // Discarded, but it has to be taken off the stream or all later values would be read a byte
    // early.
    s.ReadByte();  // version
    ReadText(s, name, kNameSize);
    ReadText(s, objModelFile, kModelFileSize);
    rigidBodyID = s.ReadInt();
    colorRed = s.ReadFloat();
    colorGreen = s.ReadFloat();
    colorBlue = s.ReadFloat();
    maxMarkerDeflection = s.ReadFloat();
    minMarkerCount = s.ReadInt();
    minHitCount = s.ReadInt();
    dynamicOverride = s.ReadInt();
    staticOverride = s.ReadInt();
    maxRotationPerFrame = s.ReadFloat();
    maxTranslationPerFrame = s.ReadFloat();
    shareMarkers = s.ReadBool();
    outputFlexibility = s.ReadFloat();
    enforceMaxRotation = s.ReadBool();
    enforceMaxTranslation = s.ReadBool();
    enforceYaw = s.ReadBool();
    enforcePitch = s.ReadBool();
    enforceRoll = s.ReadBool();
    yawGreaterThan = s.ReadFloat();
    yawLessThan = s.ReadFloat();
    pitchGreaterThan = s.ReadFloat();
    pitchLessThan = s.ReadFloat();
    rollGreaterThan = s.ReadFloat();
    rollLessThan = s.ReadFloat();
    translationSmoothing = s.ReadDouble();
    rotationSmoothing = s.ReadDouble();
    showUntracked = s.ReadBool();
    showPivot = s.ReadBool();
    showUntrackedMarkers = s.ReadBool();
    showMarkerQuality = s.ReadBool();
    showQuality = s.ReadBool();
    enabled = s.ReadBool();
    showTracked = s.ReadBool();
    showLabel = s.ReadBool();
    showOrientation = s.ReadBool();
    modelReplace = s.ReadBool();
    modelYaw = s.ReadFloat();
    modelPitch = s.ReadFloat();
    modelRoll = s.ReadFloat();
    modelX = s.ReadFloat();
    modelY = s.ReadFloat();
    modelZ = s.ReadFloat();
    modelScale = s.ReadFloat();
    positionHistory = s.ReadBool();
    orientationHistory = s.ReadBool();
    // The clamp also covers the zero that a truncated block yields: 0 becomes 1, as 5000 becomes
    // 1000.
    historyLength = std::clamp(s.ReadInt(), 1, kMaxHistoryLength);
    orientationSpread = s.ReadInt();
    orientationSize = s.ReadInt();
    acquisitionDelay = s.ReadInt();
    calculationTime = s.ReadDouble();
    forceExhaustive = s.ReadBool();
    preciseOrientation = s.ReadBool();
}
