/*
 * Keeps one row of the camera report in step with a block of camera or group values, and computes
 * the values a preset gives a camera model. CreateItems gives the cells a first state, UpdateItems
 * writes `current` into them, and ReadItems takes the user's edits back into `current`. Next to
 * the captions the record holds raw numbers, icon indexes and the check state, because a caption
 * such as "- -" cannot be sorted or read back. Data, IsReadOnly and Compare answer from that cell
 * state and from the control flags in `current`.
 */
#include "ui/panes/CCameraReportRecord.h"

#include "camera/Camera.h"

#include <QApplication>
#include <QColor>
#include <QImage>

namespace {

// Used for the cells of an unchecked record and for a frame rate that cannot be edited in its own
// row.
const QColor kDisabledText(0x3E, 0x3E, 0x3E);
const QColor kGroupNameText(0xF5, 0xF5, 0xF5);

bool In(int value, std::initializer_list<int> set) {
    for (int v : set) {
        if (v == value) return true;
    }
    return false;
}

}  // namespace

// Field by field on purpose: assigning the whole struct would also carry over the id, names,
// revision and control flags of the source. A new value field has to be added here by hand, or
// presets and groups will not pass it on.
void CameraPresetSettings::CopyValuesFrom(const CameraPresetSettings& from) {
    frameRate = from.frameRate;
    exposure = from.exposure;
    threshold = from.threshold;
    intensity = from.intensity;
    mode = from.mode;
    mjpegQuality = from.mjpegQuality;
    minFrameRate = from.minFrameRate;
    maxFrameRate = from.maxFrameRate;
    minExposure = from.minExposure;
    maxExposure = from.maxExposure;
    minThreshold = from.minThreshold;
    maxThreshold = from.maxThreshold;
    minIntensity = from.minIntensity;
    maxIntensity = from.maxIntensity;
    minImageFrameRate = from.minImageFrameRate;
    maxImageFrameRate = from.maxImageFrameRate;
    imageVideoType = from.imageVideoType;
    trackingVideoType = from.trackingVideoType;
}

// A snapshot: later changes in the camera do not reach the facts, so take them anew before each
// use.
CameraModelFacts CameraModelFacts::Of(CameraLibrary::Camera& camera) {
    CameraModelFacts facts;
    facts.revision = camera.Revision();
    facts.hubType = camera.HubType();
    facts.minimumExposure = camera.MinimumExposure();
    facts.maximumExposure = camera.MaximumExposure();
    facts.minimumFrameRate = camera.MinimumFrameRate();
    facts.maximumFrameRate = camera.MaximumFrameRate();
    facts.aec = camera.AEC();
    return facts;
}

// Works in layers, so the order matters: the camera's own limits first, then the model's values,
// then the preset's, then the flags. For revision 11 with the aiming preset, the model step gives
// 120, 500, 200, 15; the preset then sets frame rate 30, exposure 3000 and quality 25, while
// threshold 200 and intensity 15 stay. The block's id must be set beforehand, since the flags
// depend on it.
void FillPresetValues(const CameraModelFacts& camera, int preset, CameraPresetSettings& b) {
    const int rev = camera.revision;
    b.minExposure = camera.minimumExposure;
    b.maxExposure = camera.maximumExposure;
    b.minFrameRate = b.minImageFrameRate = camera.minimumFrameRate;
    b.maxFrameRate = b.maxImageFrameRate = camera.maximumFrameRate;
    b.minThreshold = 0;
    b.maxThreshold = 255;
    b.minIntensity = 0;
    b.maxIntensity = 15;
    b.mjpegQuality = 100;
    b.revision = rev;

    auto values = [&b](int fr, int exp, int thr, int led) {
        b.frameRate = fr;
        b.exposure = exp;
        b.threshold = thr;
        b.intensity = led;
    };
    switch (rev) {
    case 7:
        b.imageVideoType = 1;
        values(100, 50, 200, 15);
        b.trackingVideoType = 4;
        break;
    case 11:
        // Only the image limit changes here; maxFrameRate keeps the maximum the camera reported.
        b.maxImageFrameRate = 125;
        values(120, 500, 200, 15);
        b.imageVideoType = 6;
        b.trackingVideoType = 4;
        break;
    case 12:
        values(100, 50, 200, 15);
        b.imageVideoType = 6;
        b.trackingVideoType = 4;
        break;
    case 14:
    case 16:
    case 17:
        // These models replace the reported frame rate limits altogether. The video types and the
        // four values are not touched, so they keep what the block held before the call.
        b.minFrameRate = b.minImageFrameRate = 30;
        b.maxFrameRate = b.maxImageFrameRate = 120;
        break;
    case 21:
        values(120, 50, 200, 15);
        b.imageVideoType = 6;
        b.trackingVideoType = 2;
        break;
    case 26:
        b.imageVideoType = 1;
        b.maxImageFrameRate = 180;
        values(120, 500, 200, 15);
        b.trackingVideoType = 2;
        break;
    case 30:
        b.maxImageFrameRate = 350;
        values(120, 500, 200, 15);
        b.imageVideoType = 6;
        b.trackingVideoType = 2;
        break;
    default:
        b.imageVideoType = 6;
        b.trackingVideoType = 4;
        break;
    }

    switch (preset) {
    case CameraPreset::kTracking:
        b.mode = 1;
        // Revisions 9 and 18 have no case in the model switch and get their video types from its
        // default branch, yet they share the 120 and 50 of this group.
        if (In(rev, {9, 14, 16, 17, 18})) {
            b.frameRate = 120, b.exposure = 50;
        } else if (In(rev, {11, 21, 26, 30})) {
            b.frameRate = 120, b.exposure = 500;
        } else {
            b.frameRate = 100, b.exposure = 50;
        }
        b.threshold = 200;
        b.intensity = 15;
        break;
    // Threshold and intensity are left as they are, so the model's values or the block's earlier
    // ones remain.
    case CameraPreset::kReference:
        b.mode = 0;
        if (In(rev, {11, 26, 30})) {
            b.frameRate = 30, b.exposure = 33133;
        } else if (rev == 21) {
            b.frameRate = 120, b.exposure = 7500;
        } else {
            b.frameRate = 50, b.exposure = 300;
        }
        break;
    case CameraPreset::kAiming:
        b.mode = 0;
        if (In(rev, {7, 12})) {
            b.frameRate = 25, b.exposure = 60;
        } else if (rev == 11) {
            b.frameRate = 30, b.exposure = 3000;
        } else if (rev == 21) {
            b.frameRate = 30, b.exposure = 15000;
        } else if (In(rev, {26, 30})) {
            b.frameRate = 30, b.exposure = 33133;
        } else {
            b.frameRate = 50, b.exposure = 300;
        }
        // Overrides the 100 set at the top; the other presets keep that 100.
        b.mjpegQuality = 25;
        break;
    default:  // Custom: the values stay
        break;
    }

    // A fixed intensity makes the LED cell read-only through IsReadOnly.
    b.intensityFixed = rev == 21 && camera.hubType != 2 ? 1 : 0;
    // Ids below kGroupIdBase are cameras. For these models the frame rate is set on the parent
    // group, so the camera's own FPS cell gets locked. The flag is only raised here, never
    // cleared, so a reused block keeps its former value in other cases.
    if (b.id < CCameraReportRecord::kGroupIdBase && In(rev, {11, 21, 26})) b.frameRateControl = 1;
    b.autoExposure = camera.aec ? 1 : 0;
}

// ---- the record ----

CCameraReportRecord::CCameraReportRecord(bool isGroup) : CCameraReportRow(QVector<QString>(kColumnCount)), mIsGroup(isGroup) {
    current.master = false;
    QFont font = QApplication::font();
    font.setPointSize(9);
    font.setWeight(QFont::Normal);
    mNameFont = font;
    mToolTips[kName] = QStringLiteral(" ");
}

CCameraReportRecord::~CCameraReportRecord() = default;

// The number cells start at 0 whatever `current` holds. UpdateItems has to run before ReadItems,
// otherwise those zeros would be read back over the real values.
void CCameraReportRecord::CreateItems() {
    mChecked = current.enabled != 0;
    SetCaption(kName, current.shortName);
    // Shifted by 2 into the icon strip, so status 3 gives icon 5; ReadItems subtracts the same 2.
    mStatusIcon = current.status + 2;
    mModValue = current.mode;
    mNumbers = {0, 0, 0, 0};
    for (int c = kFps; c <= kLed; ++c) SetCaption(c, QStringLiteral("0"));
}

// Leaves the status icon alone: after CreateItems it changes only through SetStatusIcon, so a new
// `current.status` does not show by calling this.
void CCameraReportRecord::UpdateItems() {
    mChecked = current.enabled != 0;
    mToolTips[kEnabled] = QStringLiteral("Enable/disable camera");

    if (mIsGroup) {
        // The leading 0x1C of the first group sorts it first; it is not shown.
        QString shown = current.shortName;
        if (shown.startsWith(QChar(0x1C))) shown.remove(0, 1);
        // A master group "Set" with three cameras reads "Set (3) (Master)". ReadItems cuts this
        // suffix off again, so the two formats must change together.
        QString name = QStringLiteral("%1 (%2)").arg(shown).arg(mChildCameras);
        if (current.master) name += QStringLiteral(" (Master)");
        SetCaption(kName, name);
    } else {
        SetCaption(kName, current.shortName);
    }

    mReconIcon = current.reconstruction ? 11 : 12;
    mToolTips[kRecon] = current.reconstruction ? QString() : QStringLiteral("3D reconstruction disabled");

    mModValue = current.mode;
    SetCaption(kMod, QStringLiteral(" "));
    mToolTips[kMod] = QStringLiteral("Toggle Tracking/Reference mode");
    // The button state is the reverse of the mode number. Mixed mode 2 matches neither line, and
    // the button keeps its last state.
    if (current.mode == 0) mModButtonState = 1;
    if (current.mode == 1) mModButtonState = 0;

    // The raw numbers are kept beside the captions for sorting and for cells whose caption is not
    // a number.
    mNumbers = {current.frameRate, current.exposure, current.threshold, current.intensity};
    // Cleared first, because a record that has gone back to a free frame rate would otherwise keep
    // its old tip.
    mToolTips[kFps].clear();
    QString fps = QString::number(current.frameRate);
    if (mIsGroup) {
        if (current.frameRate == 0) fps = QStringLiteral("- -");
        // Comes after the zero test so that "ext" wins over "- -" when both apply.
        if (current.frameRateControl == 2) {
            fps = QStringLiteral("ext");
            mToolTips[kFps] = QStringLiteral("Framerate controlled by external sync");
        }
    } else if (current.frameRateControl == 2) {
        fps = QStringLiteral("ext");
        mToolTips[kFps] = QStringLiteral("Framerate controlled by external sync");
    } else if (current.frameRateControl == 1) {
        mToolTips[kFps] = QStringLiteral("Select parent group to change camera framerate");
    }
    SetCaption(kFps, fps);
    const int others[3] = {current.exposure, current.threshold, current.intensity};
    for (int i = 0; i < 3; ++i) {
        // A zero in a group row shows as dashes, while in a camera row it is a real value and
        // shows as "0".
        SetCaption(kExp + i, mIsGroup && others[i] == 0 ? QStringLiteral("- -") : QString::number(others[i]));
    }
}

// Edited numbers are taken as typed, without a check against the ranges in `current`. mNumbers is
// not refreshed, so sorting goes by the old values until the next UpdateItems. The mode comes from
// mModValue, not from the button state.
void CCameraReportRecord::ReadItems() {
    current.enabled = mChecked ? 1 : 0;
    if (mIsGroup) {
        const QString text = Caption(kName);
        // Cuts at the first blank to drop the camera count: "Set (3) (Master)" comes back as
        // "Set".
        const int blank = text.indexOf(QLatin1Char(' '));
        // Must be looked up before shortName is overwritten, since the caption no longer carries
        // the marker.
        const bool first = current.shortName.startsWith(QChar(0x1C));
        current.shortName = blank < 0 ? text : text.left(blank);
        if (first) current.shortName.prepend(QChar(0x1C));
    } else {
        current.shortName = Caption(kName);
    }
    current.status = mStatusIcon - 2;
    current.mode = mModValue;
    // Same order as the columns from kFps to kLed and as mNumbers; the loop relies on all three
    // matching.
    int* targets[4] = {&current.frameRate, &current.exposure, &current.threshold, &current.intensity};
    for (int i = 0; i < 4; ++i) {
        // An edited cell holds the new number; "- -" and "ext" keep the value.
        bool ok = false;
        const int value = Caption(kFps + i).trimmed().toInt(&ok);
        *targets[i] = ok ? value : mNumbers[static_cast<size_t>(i)];
    }
}

int CCameraReportRecord::NumberValue(int column) const {
    return column >= kFps && column <= kLed ? mNumbers[static_cast<size_t>(column - kFps)] : 0;
}

QString CCameraReportRecord::ToolTip(int column) const {
    if (column == kStatus) return mStatusToolTip;
    return column >= 0 && column < kColumnCount ? mToolTips[static_cast<size_t>(column)] : QString();
}

// Values 1 and 2 of frameRateControl both lock the cell. Columns left of kFps are not editable as
// text; the check box goes through SetCheckState instead.
bool CCameraReportRecord::IsReadOnly(int column) const {
    switch (column) {
    case kFps: return current.frameRateControl != 0;
    case kExp: return current.autoExposure != 0;
    case kThr: return current.thresholdFixed != 0;
    case kLed: return current.intensityFixed != 0;
    default: return column < kFps;
    }
}

// The group name keeps its colour even when the record is unchecked, so it is tested first. The
// invalid colour at the end makes Data return nothing, which leaves the choice to the view.
QColor CCameraReportRecord::TextColor(int column) const {
    if (mIsGroup && column == kName) return kGroupNameText;
    if (!mChecked) return kDisabledText;
    if (column == kFps && current.frameRateControl != 0) return kDisabledText;
    return {};
}

QVariant CCameraReportRecord::Data(int column, int role) const {
    switch (role) {
    case Qt::CheckStateRole:
        if (column == kEnabled && !mIsGroup) return mChecked ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::ToolTipRole: {
        // A blank tip (the Name cells, a group's Enabled cell) shows none: Qt
        // would open an empty tip box for it.
        const QString tip = mIsGroup && column == kEnabled ? QString() : ToolTip(column).trimmed();
        return tip.isEmpty() ? QVariant() : QVariant(ToolTip(column));
    }
    case Qt::ForegroundRole: {
        const QColor colour = TextColor(column);
        return colour.isValid() ? QVariant(colour) : QVariant();
    }
    case Qt::FontRole:
        if (mIsGroup && column == kName) return mNameFont;
        return {};
    case Qt::DecorationRole:
        if (column == kStatus && !mIsGroup) return Icon(mStatusIcon);
        if (column == kStatus && mIsGroup) return Icon(mStatusIcon);
        if (column == kRecon) return Icon(mReconIcon);
        if (column == kMod) return Icon(mModButtonState == 1 ? 1 : 0);
        return {};
    default: return {};
    }
}

// Changes only the cell; `current.enabled` follows when ReadItems runs. False means the column
// takes no check, as for group rows.
bool CCameraReportRecord::SetCheckState(int column, bool checked) {
    if (column != kEnabled || mIsGroup) return false;
    mChecked = checked;
    return true;
}

namespace {

// A group's name text as it sorts: the first group's leading 0x1C, kept out
// of the shown caption, still puts it before every other group.
QString GroupSortText(const CCameraReportRecord& group) {
    QString text = group.Caption(CCameraReportRecord::kName);
    if (group.current.shortName.startsWith(QChar(0x1C)) && !text.startsWith(QChar(0x1C))) text.prepend(QChar(0x1C));
    return text;
}

}  // namespace

// Groups come before cameras. Camera names compare as numbers, so "9" comes before "10", which
// plain text order would reverse. Text that is not a number counts as 0, and such cameras then
// fall in id order.
bool CCameraReportRecord::NameLess(const CCameraReportRecord& a, const CCameraReportRecord& b) {
    if (a.IsGroup() || b.IsGroup()) {
        if (a.IsGroup() != b.IsGroup()) return a.IsGroup();
        return GroupSortText(a) < GroupSortText(b);
    }
    const long long na = a.Caption(kName).toLongLong();
    const long long nb = b.Caption(kName).toLongLong();
    if (na != nb) return na < nb;
    return a.current.id < b.current.id;
}

int CCameraReportRecord::Compare(int column, const CZelReportRecord& other) const {
    const auto* record = dynamic_cast<const CCameraReportRecord*>(&other);
    if (!record) return CCameraReportRow::Compare(column, other);
    // Compares instead of subtracting, so large values cannot overflow.
    const auto order = [](long long a, long long b) { return a < b ? -1 : a > b ? 1 : 0; };
    switch (column) {
    case kEnabled: return order(mChecked ? 1 : 0, record->mChecked ? 1 : 0);
    case kName:
        // Never equal: equal numbers are told apart by id.
        if (NameLess(*this, *record)) return -1;
        // NameLess only answers "less", so the reverse question is needed to tell greater from
        // equal, as with two groups of the same text.
        return NameLess(*record, *this) ? 1 : 0;
    case kMod: return order(mModValue, record->mModValue);
    case kFps:
    case kExp:
    case kThr:
    case kLed: return order(NumberValue(column), record->NumberValue(column));
    default: return CCameraReportRow::Compare(column, other);
    }
}

QPixmap CCameraReportRecord::Icon(int index) {
    // An image, not a pixmap: it may outlive the application object.
    static const QImage strip(QStringLiteral(":/panes/184.png"));
    // Icon n covers the pixels from 16n to 16n + 15, so icon 12 needs a strip at least 208 wide.
    // An index outside the strip, or a strip that failed to load, gives a null pixmap.
    if (index < 0 || strip.isNull() || (index + 1) * 16 > strip.width()) return {};
    return QPixmap::fromImage(strip.copy(index * 16, 0, 16, 16));
}
