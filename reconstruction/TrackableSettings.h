#pragma once

// The user's settings of one rigid body: name and identifiers, drawing, search,
// motion constraints and smoothing. A plain record, copied whole into and out
// of a rigid body and its dialog, and stored as the settings block inside
// rigid-body, project and take files.

#include <cstdint>
#include <string>

namespace Core {
class cSerializer;
}

struct TrackableSettings {
    static constexpr int kNameSize = 32;
    static constexpr int kModelFileSize = 256;
    // The pose-history ring holds this many entries.
    static constexpr int kMaxHistoryLength = 1000;

    TrackableSettings();

    // Writes the settings block (little-endian; field order of the block, not of
    // the record). Strings go out up to and including their terminator, at most
    // their width: a name of exactly 32 characters is written as 32 bytes.
    void Write(Core::cSerializer& serializer) const;
    // Reads the settings block written by Write. The version byte is not
    // checked. A string that fills its width comes back without a stored
    // terminator; the record keeps one spare zero byte after each string so
    // that it is still text. historyLength is clamped to 1..kMaxHistoryLength
    // (a stored value outside it would overrun the history ring). A truncated
    // block reads zeros for the missing values.
    void Read(Core::cSerializer& serializer);

    // The name and model file as text (never longer than their widths).
    std::string Name() const;
    std::string ObjModelFile() const;
    // Copies text into name / objModelFile, cut at their widths.
    void SetName(const char* text);
    void SetObjModelFile(const char* text);

    // Each string's last byte is a spare terminator that nothing writes.
    char name[kNameSize + 1];
    char objModelFile[kModelFileSize + 1];
    std::int32_t rigidBodyID = 1;
    float colorRed = 0.0f;
    float colorGreen = 1.0f;
    float colorBlue = 0.0f;
    float maxRotationPerFrame = 30.0f;      // degrees
    float maxTranslationPerFrame = 0.1f;    // metres
    bool enforceMaxRotation = false;
    bool enforceMaxTranslation = false;
    bool enforceYaw = false;
    bool enforcePitch = false;
    bool enforceRoll = false;
    float yawGreaterThan = -90.0f;
    float yawLessThan = 90.0f;
    float pitchGreaterThan = -90.0f;
    float pitchLessThan = 90.0f;
    float rollGreaterThan = -90.0f;
    float rollLessThan = 90.0f;
    double translationSmoothing = 0.0;  // 0 = off
    double rotationSmoothing = 0.0;     // 0 = off
    bool showUntracked = true;
    bool showPivot = true;
    bool showUntrackedMarkers = true;
    bool showMarkerQuality = false;
    bool showQuality = true;
    bool showTracked = true;
    bool showLabel = true;
    bool showOrientation = false;
    bool modelReplace = true;
    float modelYaw = 0.0f;
    float modelPitch = 0.0f;
    float modelRoll = 0.0f;
    float modelX = 0.0f;
    float modelY = 0.0f;
    float modelZ = 0.0f;
    float modelScale = 1.0f;
    bool positionHistory = false;
    bool orientationHistory = false;
    std::int32_t historyLength = 500;  // 1..1000
    std::int32_t orientationSpread = 10;
    std::int32_t orientationSize = 10;
    bool enabled = true;
    float maxMarkerDeflection = 0.004f;  // metres
    std::int32_t minMarkerCount = 3;
    std::int32_t minHitCount = 2;
    float outputFlexibility = 0.5f;  // 0..1
    bool shareMarkers = false;
    std::int32_t dynamicOverride = 100;  // frames; 0 = never
    std::int32_t staticOverride = 0;
    bool preciseOrientation = true;
    bool forceExhaustive = false;
    double calculationTime = 5.0;  // milliseconds per frame
    std::int32_t acquisitionDelay = 5;
};
