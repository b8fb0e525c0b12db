#pragma once

// The rows of the project report and of the lower pane's marker reports. A
// record holds its kind, the 128-bit ID of the object it stands for and a few
// drawing states; it never copies the object: Object() looks it up anew on
// every call, and Update() and the draw-time roles read the core's current
// state, so a redraw is enough to show changed data, gaps or data flags.
//
// The kit's CProjectBaseRecord (ui/widgets) is the row type the report's
// paint manager knows; CProjectRecord is the panel's base on top of it and
// stands itself for the plain text rows (kind 10).
//
// GUI thread only.

#include "mocapcore/UID.h"
#include "ui/widgets/CZelReportRecord.h"

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>

class cAppCore;
class cTrackable;
namespace MoCapCore {
class LabelGroup;
class Session;
class Take;
}  // namespace MoCapCore
namespace SkeletonSolver {
class CSkeleton;
}

// The integer kind of every project record.
namespace ProjectKind {
inline constexpr int kAssetsGroup = 0, kTakesGroup = 1, kSession = 2, kRigidBody = 3, kSkeleton = 4, kMarker = 5,
                     kTake = 6, kTakeAsset = 7, kTakeRigidBody = 8, kTakeSkeleton = 9, kText = 10, kMarkerSet = 11,
                     kTakeMarkerSet = 12;
}

// Images and colours of the project report.
namespace ProjectLook {
// Image index of the report's strip (26 x 16 each).
enum Image : int {
    k2DDim = 0, k2DBright, k3DDim, k3DBright, kJointDim, kJointBright, kBlank, kGaps, kGapsSelected,
    kFolder, kFolderCurrent, kFolderBlue, kFolderDark, kPage, kPageCurrentEmpty, kPageCurrentData, kPageDark,
    kMarkerSetImage, kSkeletonImage, kRigidBodyImage, kImageCount
};
// The image of the report's strip; a null pixmap out of range.
QPixmap ProjectImage(int index);
// The image of the marker reports' strip (0 blank, 1 gaps, 2 gaps selected).
QPixmap MarkerImage(int index);
inline constexpr QRgb kGroupText = 0xFFFFFF, kCurrentText = 0xF8F4D2, kUnloadableText = 0x5A5A5A,
                      kNormalText = 0xA0A0A0, kNotEditableText = 0x6E6E6E, kMarkerSecondCell = 0x3C3C3C;
}  // namespace ProjectLook

class CProjectRecord : public CProjectBaseRecord {
public:
    // Columns of the project report.
    enum Column : int { kName = 0, kStatus = 1, kPT2 = 2, kPT3 = 3, kJNT = 4, kColumnCount = 5 };

    // A plain text row (kind 10, indent 0).
    CProjectRecord(cAppCore& core, const QString& caption);
    ~CProjectRecord() override;

    int Kind() const override { return mKind; }
    void SetKind(int kind) { mKind = kind; }
    int Indent() const { return mIndent; }

    // The object the record stands for, looked up anew; null when it is gone
    // (or for groups and plain rows).
    virtual void* Object() const { return nullptr; }
    void SetID(const MoCapCore::UID& id) { mID = id; }
    const MoCapCore::UID& ID() const { return mID; }
    void SetTag(int tag) { mTag = tag; }
    int Tag() const { return mTag; }
    // Refreshes icons, check state and texts from the object.
    virtual void Update() {}

    // The asset number an ID holds: the low 32 bits of its second word (of a
    // legacy label ID the number it packs).
    static int IDToNumber(const MoCapCore::UID& id);
    // {0, number}; marker-set records make the legacy label ID of kind 1.
    virtual MoCapCore::UID NumberToID(int number) const;

    // Whether the name can be edited (and the check box changed) now.
    bool IsEditable(int column) const override;
    // Made not editable until the next rebuild (playback assets the current
    // take does not list).
    void SetLocked(bool locked) { mLocked = locked; }
    bool IsLocked() const { return mLocked; }
    bool NameEditable() const { return mNameEditable; }
    // The panel marks the rows that are selected (for the selected look of
    // the gap images).
    void SetRowSelected(bool selected) { mRowSelected = selected; }
    bool RowSelected() const { return mRowSelected; }
    void SetNameEditable(bool editable) {
        mNameEditable = editable;
        SetEditable(editable);
    }

    QVariant Data(int column, int role) const override;
    // Text colour of a cell as drawn now.
    virtual QColor TextColor(int column) const;
    // The font of a cell (normal 9 pt, large 10 pt for the group rows).
    virtual QFont CellFont(int column) const;
    // Where the name's text starts, right of the cell's left edge.
    virtual int NameOffset() const;

protected:
    CProjectRecord(cAppCore& core, int kind, int indent, const QString& caption);
    // The name cell's image with the indent in front of it (null: none).
    QPixmap IndentedImage(int image) const;

    cAppCore& mCore;
    int mKind;
    int mIndent;
    MoCapCore::UID mID;
    int mTag = 0;
    bool mLocked = false;
    bool mNameEditable = false;
    bool mRowSelected = false;
    QString mTips[kColumnCount];
    int mImages[kColumnCount] = {-1, -1, -1, -1, -1};
};

// The assets group (0) and the takes group (1).
class CProjectGroupRecord : public CProjectRecord {
public:
    CProjectGroupRecord(cAppCore& core, int kind, const QString& caption);
    QColor TextColor(int column) const override;
    QFont CellFont(int column) const override;
    int NameOffset() const override;

protected:
    CProjectGroupRecord(cAppCore& core, int kind, int indent, const QString& caption);
};

class CProjectSessionRecord : public CProjectGroupRecord {
public:
    CProjectSessionRecord(cAppCore& core, const QString& caption);
    void* Object() const override;
    MoCapCore::Session* GetSession() const;
    void Update() override;
    QVariant Data(int column, int role) const override;
    QColor TextColor(int column) const override;
    QFont CellFont(int column) const override;
    int StateImage() const;
};

// Rigid body (3), skeleton (4) and marker set (11) of the project: a check
// box that is the asset's tracking switch and the asset's image.
class CProjectAssetRecord : public CProjectRecord {
public:
    QVariant Data(int column, int role) const override;
    bool SetCheckState(int column, bool checked) override;
    bool Checked() const { return mChecked; }
    void SetChecked(bool checked) { mChecked = checked; }
    QColor TextColor(int column) const override;

protected:
    CProjectAssetRecord(cAppCore& core, int kind, int image, const QString& caption);
    // True in the playback modes (neither live nor recording).
    bool Playback() const;
    bool mChecked = true;
    int mAssetImage;
};

class CProjectTrackableRecord : public CProjectAssetRecord {
public:
    CProjectTrackableRecord(cAppCore& core, const QString& caption);
    void* Object() const override;
    cTrackable* Trackable() const;
    void Update() override;
};

class CProjectSkeletonRecord : public CProjectAssetRecord {
public:
    CProjectSkeletonRecord(cAppCore& core, const QString& caption);
    void* Object() const override;
    SkeletonSolver::CSkeleton* Skeleton() const;
    void Update() override;
};

class CProjectMarkerSetRecord : public CProjectAssetRecord {
public:
    CProjectMarkerSetRecord(cAppCore& core, const QString& caption);
    void* Object() const override;
    MoCapCore::LabelGroup* Group() const;
    MoCapCore::UID NumberToID(int number) const override;
    void Update() override;
};

class CProjectTakeRecord : public CProjectRecord {
public:
    CProjectTakeRecord(cAppCore& core, const QString& caption);
    void* Object() const override;
    MoCapCore::Take* GetTake() const;
    void Update() override;
    QVariant Data(int column, int role) const override;
    QColor TextColor(int column) const override;
    int NameOffset() const override;
    int StateImage() const;
    int ImageOf(int column) const { return mImages[column]; }
    const QString& ToolTipOf(int column) const { return mTips[column]; }
};

// An asset a take lists: kind 7 until typed 8, 9 or 12.
class CProjectTakeAssetRecord : public CProjectRecord {
public:
    CProjectTakeAssetRecord(cAppCore& core, const QString& caption);
    void* Object() const override;
    MoCapCore::UID NumberToID(int number) const override;
    QColor TextColor(int column) const override;
    // The take record above it, null when it hangs elsewhere.
    class CProjectTakeRecord* TakeRecord() const;
};

// A marker (scene node) or a label of a marker set, in the lower pane.
class CProjectMarkerRecord : public CProjectRecord {
public:
    CProjectMarkerRecord(cAppCore& core, const QString& caption);
    void* Object() const override;
    void Update() override;
    QVariant Data(int column, int role) const override;
    QColor TextColor(int column) const override;
    bool NoData() const { return mNoData; }
    void SetNoData(bool noData) { mNoData = noData; }
    int GapImage() const { return mGapImage; }

private:
    bool mNoData = false;
    int mGapImage = 0;
};
