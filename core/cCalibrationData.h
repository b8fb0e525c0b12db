#pragma once

// The stored snapshot of a whole camera system: for each camera its identity,
// settings, calibration (lens and pose) and mask, and for each camera group its
// reconstruction settings. Projects, takes and calibration files carry it.
//
// Stream (serializer encoding; records and counts are optional properties):
//   magic 35071 (int32), version (int32, written as 15), camera count, group
//   count, the group records (each from its tag 4386), the camera records (each
//   from its tag 13124), the end tag 39406 (int32).
// Versions 3 to 8 are read but never written: after the magic and the version
// they hold a zip archive (version 8: preceded by its byte count) whose entry
// "caldata.dat" is the enciphered stream from the camera count on. They can be
// read only with the cipher settings they were written with
// (core/CalibrationCipher.h).
//
// Errors: Read returns false and leaves ErrorCode() at 2 (version too old), 4
// (not calibration data), 7 (an old file without its content) or 8 (damaged: a
// count out of range, a record that doesn't start with its tag, a missing end
// tag). It throws Core::cDataError with the texts
// "This calibration file is not longer supported. Please recalibrate",
// "Block count out of range", "Empty profile", "Non 8-byte aligned profile" and
// "Accessing uninitialized property" (a count stored unset). Records read
// before a failure stay in the object.
//
// Threads: none inside; an object is used by one thread at a time.

#include "core/cProperty.h"
#include "core/cSerializer.h"

#include <cstdint>
#include <memory>

// One camera. Fields in stored order; the version that introduced each field
// follows it where it is later than 3.
class cCameraRecord {
public:
    static constexpr std::int32_t kTag = 13124;
    static constexpr int kMaxMaskRectangles = 50;

    // Every property unset, 50 unset rectangles, an unset mask image with an
    // empty encoded mask.
    cCameraRecord();
    ~cCameraRecord();

    cCameraRecord(const cCameraRecord&) = delete;
    cCameraRecord& operator=(const cCameraRecord&) = delete;

    // The tag and every field in the current layout. Throws
    // cDataError("Block count out of range") when the mask rectangle count lies
    // outside 0 ... 50, and the unset-property error when it is unset; nothing
    // is written then.
    void Write(Core::cSerializer& serializer) const;
    // Reads the tag; when it is not kTag nothing more is read, the record is left
    // as it was and the result is false. Otherwise reads the fields present in
    // that version (the others stay untouched) and returns true. Throws
    // cDataError("Block count out of range") for a mask rectangle count outside
    // 0 ... 50, and the mask's own errors.
    bool Read(int version, Core::cSerializer& serializer);

    Core::cProperty<int> serialNumber;
    Core::cProperty<int> hardwareRevision;
    Core::cProperty<int> hardwareType;
    // The position of the camera's group among the group records.
    Core::cProperty<int> cameraGroupIndex;
    Core::cProperty<int> imageWidth;
    Core::cProperty<int> imageHeight;
    Core::cProperty<int> exposure;
    Core::cProperty<int> threshold;
    Core::cProperty<int> illuminationIntensity;
    Core::cProperty<int> videoType;
    Core::cProperty<int> frameRate;
    Core::cProperty<int> frameDecimation;
    Core::cProperty<int> grayscaleDecimation;
    Core::cProperty<int> mjpegQuality;
    Core::cProperty<bool> irFilter;
    Core::cProperty<bool> automaticGainControl;
    Core::cProperty<bool> automaticExposureControl;
    Core::cProperty<bool> highPowerIllumination;
    Core::cProperty<double> viewRotationDegrees;
    // 1 when the lens and pose fields below hold the calibration, 0 when
    // cameraModel does.
    Core::cProperty<int> calibrationForm;
    Core::cProperty<Core::cCameraCalibrationBlock> cameraModel;
    Core::cProperty<double> principalPointX;
    Core::cProperty<double> principalPointY;
    Core::cProperty<double> focalLengthX;
    Core::cProperty<double> focalLengthY;
    Core::cProperty<double> radialK1;
    Core::cProperty<double> radialK2;
    Core::cProperty<double> radialK3;
    Core::cProperty<double> positionX;
    Core::cProperty<double> positionY;
    Core::cProperty<double> positionZ;
    // A 3 x 3 rotation in row order.
    Core::cProperty<double> orientation[9];
    Core::cProperty<int> maskRectangleCount;
    Core::cProperty<Core::cMaskRectangle> maskRectangles[kMaxMaskRectangles];
    // Raw form before version 9, formats 1 and 2 from version 9.
    Core::cMaskImageProperty maskImage;
    Core::cProperty<bool> continuousIllumination;       // version 5
    Core::cProperty<bool> quietMode;                    // version 6
    Core::cProperty<double> tangentialP1;               // version 7
    Core::cProperty<double> tangentialP2;               // version 7
    Core::cProperty<bool> contributesToReconstruction;  // version 10
    Core::cProperty<bool> enabled;                      // version 11
    Core::cProperty<int> imagerGain;                    // version 12
    // The camera's position in the synchronisation chain.
    Core::cProperty<int> cameraId;  // version 13
};

// One camera group's reconstruction settings, mirroring the application's
// camera-group settings; lengths kept there in millimetres are stored here in
// metres. Fields in stored order, with the default of the group setting each
// carries and, where later than 3, the version that introduced it. Versions 3
// to 13 hold a single bool property in place of the fields of versions 14 and
// 15, which is read and ignored.
class cCameraGroupRecord {
public:
    static constexpr std::int32_t kTag = 4386;

    // Every property unset, not modified, no snapshot.
    cCameraGroupRecord();
    ~cCameraGroupRecord();

    cCameraGroupRecord(const cCameraGroupRecord&) = delete;
    cCameraGroupRecord& operator=(const cCameraGroupRecord&) = delete;

    // Copies every property with its set flag; the copy keeps its own modified
    // flag and snapshot.
    void CopyFrom(const cCameraGroupRecord& other);
    // Keeps a heap copy of the record (replacing an earlier one).
    void TakeSnapshot();
    // Raises the modified flag when any field's value differs from the
    // snapshot's (values are compared, set flags are not; doubles differ when
    // unequal or when either is not a number), then frees the snapshot. Nothing
    // without a snapshot.
    void CompareWithSnapshot();
    bool IsModified() const { return mModified; }
    bool HasSnapshot() const { return mSnapshot != nullptr; }

    // The tag and every field in the current layout; clears the modified flag.
    void Write(Core::cSerializer& serializer);
    // Reads the tag; when it is not kTag nothing more is read, the record is left
    // as it was and the result is false. Otherwise reads the fields present in
    // that version, clears the modified flag and returns true.
    bool Read(int version, Core::cSerializer& serializer);

    Core::cProperty<bool> reconstructionEnabled;     // false
    Core::cProperty<double> residualMetres;          // 0.010
    Core::cProperty<double> minimumAngleDegrees;     // 5
    Core::cProperty<int> minimumRays;                // 2
    Core::cProperty<double> minimumRayLengthMetres;  // 0.2
    Core::cProperty<double> maximumRayLengthMetres;  // 20
    // Markers this close to the image edge are ignored.
    Core::cProperty<int> pixelGutter;                // 0
    Core::cProperty<int> maximumObjectsPerCamera;    // 512
    Core::cProperty<int> maximumCalculationTimeMs;   // 50
    Core::cProperty<double> rayDisplayRadiusMetres;  // 0.008, version 4
    Core::cProperty<double> secondDistanceMetres;    // 0.022, version 4
    Core::cProperty<bool> refinePositions;           // false
    Core::cProperty<int> refineParameter;            // 4
    Core::cProperty<bool> boundReconstruction;       // false
    Core::cProperty<double> boundsMinimumXMetres;    // -6
    Core::cProperty<double> boundsMaximumXMetres;    // 6
    Core::cProperty<double> boundsMinimumYMetres;    // -6
    Core::cProperty<double> boundsMaximumYMetres;    // 6
    Core::cProperty<double> boundsMinimumZMetres;    // -6
    Core::cProperty<double> boundsMaximumZMetres;    // 6
    Core::cProperty<int> pointCloudEngine;           // 1, version 14
    Core::cProperty<int> threadCount;                // 1, version 14
    Core::cProperty<bool> realtimeSpeedBoost;        // false, version 14
    Core::cProperty<int> objectFilterType;           // 2, version 14
    Core::cProperty<int> minimumThresholdedPixels;   // 4, version 14
    Core::cProperty<int> maximumThresholdedPixels;   // 2000, version 14
    Core::cProperty<double> minimumCircularity;      // 0.6, version 14
    Core::cProperty<int> grayscaleFloor;             // 64, version 14
    Core::cProperty<int> aspectTolerance;            // 4, version 14
    Core::cProperty<int> objectMarginPixels;         // 4, version 14
    Core::cProperty<bool> diameterCalculation;       // false, version 14
    Core::cProperty<int> smallMarkerOptimisation;    // 0, version 14
    Core::cProperty<int> synchroniser;               // 2, version 15
    Core::cProperty<int> deliveryMode;               // 2, version 15
    Core::cProperty<int> shutterOffsetUs;            // 0
    Core::cProperty<int> precisionCapBytes;          // 20000

private:
    bool mModified = false;
    std::unique_ptr<cCameraGroupRecord> mSnapshot;
};

class cCalibrationData {
public:
    static constexpr std::int32_t kMagic = 35071;
    static constexpr std::int32_t kVersion = 15;
    static constexpr std::int32_t kEndTag = 39406;
    static constexpr int kMaxCameras = 256;
    static constexpr int kMaxGroups = 16;
    // Older calibration files of exactly this size are a form no longer read.
    static constexpr int kRetiredFileSize = 8584;
    static constexpr const char* kZippedEntryName = "caldata.dat";

    enum : int {
        kErrorNone = 0,
        kErrorVersionTooOld = 2,
        kErrorNotCalibrationData = 4,
        kErrorMissingContent = 7,
        kErrorDamaged = 8,
    };

    // Both counts set to 0, every record's properties unset, error code 0.
    cCalibrationData();
    ~cCalibrationData();

    cCalibrationData(const cCalibrationData&) = delete;
    cCalibrationData& operator=(const cCalibrationData&) = delete;

    // The stream in the current layout (version 15); sets the error code to 0.
    // Throws cDataError("Block count out of range") when a count lies outside its
    // range, and the camera records' own errors; nothing is appended then.
    void Write(Core::cSerializer& serializer);
    // Reads the stream from the serializer's read cursor; true on success. See
    // the errors above.
    bool Read(Core::cSerializer& serializer);

    // True when any of the first group-count group records is modified.
    bool AnyGroupModified() const;
    // The outcome of the last Read; 0 after construction and after Write.
    int ErrorCode() const { return mErrorCode; }

    // Deciphers the unpacked content of an old file in place: whitening with the
    // outer string, the block cipher on every 8-byte block on its own, whitening
    // with the inner string. Throws cDataError("Empty profile") for a null
    // buffer or a negative length, cDataError("Non 8-byte aligned profile") for
    // a length that is not a multiple of 8.
    static void DecipherProfile(std::uint8_t* data, int length);

    // Record i, 0 <= i < kMaxCameras (respectively kMaxGroups).
    cCameraRecord& Camera(int index) { return mCameras[index]; }
    const cCameraRecord& Camera(int index) const { return mCameras[index]; }
    cCameraGroupRecord& Group(int index) { return mGroups[index]; }
    const cCameraGroupRecord& Group(int index) const { return mGroups[index]; }

    // Only the first cameraCount camera records and groupCount group records
    // are meaningful.
    Core::cProperty<int> cameraCount;
    Core::cProperty<int> groupCount;

private:
    bool Fail(int code);
    bool ReadRecords(int version, Core::cSerializer& serializer, int minimumCount);

    std::unique_ptr<cCameraRecord[]> mCameras;
    std::unique_ptr<cCameraGroupRecord[]> mGroups;
    int mErrorCode = kErrorNone;
};
