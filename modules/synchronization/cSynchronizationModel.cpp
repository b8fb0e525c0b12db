/*
 * Turns a device's reported capabilities and a settings record into two grids of rows, one for
 * custom synchronisation and one for 3D glasses, and turns the edited rows back into a record.
 * Rebuild must run first: it fills the grids and keeps the status that later steps read. After an
 * edit OnValueChanged clamps the value and UpdateItemStates brings dependent rows in line; Apply
 * checks the preconditions, lets RecordFor collect the values and hands the record to the camera
 * manager. Rows are found by category caption and row name, so these strings act as keys and must
 * match wherever they occur.
 */
#include "modules/synchronization/cSynchronizationModel.h"

#include "app/core/cModuleInterface.h"
#include "camera/CameraManager.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <initializer_list>

namespace {

using Option = cSynchronizationModel::Option;
using Row = cSynchronizationModel::Row;
using RowKind = cSynchronizationModel::RowKind;
using Category = cSynchronizationModel::Category;
using CameraLibrary::SyncStatus;

const char* const kErrorCaption = "Synchronization Error";

// The capability flags by value, read only within the record's fields.
bool SourceOffered(const SyncStatus& s, int value) {
    // Values 0 to 12 index the array and 13 has a field of its own; anything else, a negative
    // value included, counts as not offered.
    if (value >= 0 && value < 13) return s.InputSourceOffered[value] != 0;
    return value == 13 && s.Reserved26 != 0;
}
bool TriggerOffered(const SyncStatus& s, int value) {
    if (value >= 0 && value < 7) return s.InputTriggerOffered[value] != 0;
    return value >= 7 && value < 14 && s.Reserved34[value - 7] != 0;
}
bool PulseOffered(const SyncStatus& s, int value) {
    return value >= 0 && value < 13 && s.OutputPulseTypeOffered[value] != 0;
}
bool GlassesTypeControl(const SyncStatus& s) { return s.Flag1 != 0; }
bool StereoSource(const SyncStatus& s) { return s.Flag2 != 0; }
bool VideoFrameRateControl(const SyncStatus& s) { return s.Flag3 != 0; }
bool Polarity(const SyncStatus& s) { return s.Flag54 != 0; }
bool WiredSync(const SyncStatus& s) { return s.WiredSyncOffered != 0; }
bool InternalAdjustable(const SyncStatus& s) { return s.Flag56 != 0; }
bool RecordTriggering(const SyncStatus& s) { return s.Flag57 != 0; }
bool InputMonitor(const SyncStatus& s) { return s.Flag58 != 0; }
// Bytes 59 and 60: divider up to 256, then the input multiplier.
bool DividerTo256(const SyncStatus& s) { return s.InputMultiplierOffered != 0; }
bool Multiplier(const SyncStatus& s) { return s.Flag60 != 0; }

// Returns null for a value without a label, such as 3 to 6, so callers pass only values listed
// here. The wired flag matters for value 0 alone.
const char* SourceLabel(int value, bool wired) {
    switch (value) {
        case 0: return wired ? "Internal/Wired" : "Internal Sync";
        case 1: return "SMPTE Time Code In";
        case 2: return "Sync In";
        case 7: return "USB Sync";
        case 8: return "Video Genlock In";
        case 9: return "Lo-Z";
        case 10: return "Hi-Z";
        case 11: return "Isolated";
        case 12: return "Reserved";
        default: return nullptr;
    }
}

// Indexed by pulse type value, so the order is fixed. Types 0 and 4 share a label but remain
// different values in the record.
const char* const kPulseLabels[13] = {"Exposure Time",   "Pass-Through",  "Recording Level",    "Recording Pulse",
                                      "Exposure Time",   "Selected Sync", "Adjusted Sync",      "SMPTE Time Code In",
                                      "Video Genlock In", "Lo-Z",         "Hi-Z",               "Isolated",
                                      "Reserved"};

Row List(const char* name, std::vector<Option> options, double value) {
    Row row;
    row.name = name;
    row.kind = RowKind::List;
    row.options = std::move(options);
    row.value = value;
    return row;
}
Row Number(const char* name, double value, RowKind kind = RowKind::Number) {
    Row row;
    row.name = name;
    row.kind = kind;
    row.value = value;
    return row;
}
Row Monitor(const char* name) {
    Row row;
    row.name = name;
    row.kind = RowKind::Monitor;
    row.text = "----";
    return row;
}
// Sets only the slider's limits; a value outside them is kept as it is.
Row WithSlider(Row row, double low, double high) {
    row.slider = true;
    row.sliderMin = low;
    row.sliderMax = high;
    return row;
}

// Each option's value is the rate itself, so the row's value goes into the record without a
// lookup.
std::vector<Option> VideoFrameRates() {
    std::vector<Option> options;
    for (int rate : {60, 85, 90, 96, 100, 105, 120, 166, 200}) options.push_back({rate, std::to_string(rate)});
    return options;
}

bool OneOf(int value, std::initializer_list<int> values) {
    for (int v : values)
        if (v == value) return true;
    return false;
}

// Depth-first search that needs both keys, because a row name such as Lo-Z occurs in several
// categories. A category with the right caption but without the row does not end the search. The
// pointer leads into the vectors and is lost once Rebuild replaces the grid.
Row* FindIn(std::vector<Category>& categories, const std::string& category, const std::string& name) {
    for (Category& c : categories) {
        if (c.caption == category)
            for (Row& row : c.rows)
                if (row.name == name) return &row;
        if (Row* row = FindIn(c.subCategories, category, name)) return row;
    }
    return nullptr;
}

}  // namespace

cSynchronizationModel::Row* cSynchronizationModel::Grid::Find(const std::string& category, const std::string& name) {
    return FindIn(categories, category, name);
}

const cSynchronizationModel::Row* cSynchronizationModel::Grid::Find(const std::string& category,
                                                                     const std::string& name) const {
    // The cast only lets both overloads share FindIn, which changes nothing; the result is const
    // again on return.
    return FindIn(const_cast<std::vector<Category>&>(categories), category, name);
}

// Looks at the top level only, unlike Find, which also descends into subcategories.
cSynchronizationModel::Category* cSynchronizationModel::Grid::FindCategory(const std::string& caption) {
    for (Category& c : categories)
        if (c.caption == caption) return &c;
    return nullptr;
}

// With no device, no glasses type control and no stereo source, a fixed set of capabilities stands
// in, so the custom grid can still be filled and edited. One of the three is enough for the
// reported status to be used unchanged.
SyncStatus cSynchronizationModel::EffectiveStatus(const SyncStatus& reported) {
    if (reported.DevicePresent || GlassesTypeControl(reported) || StereoSource(reported)) return reported;
    SyncStatus s;
    s.DevicePresent = 0;
    s.Flag1 = s.Flag2 = s.Flag3 = 0;
    s.SyncOutputCount = 2;
    s.OffsetIsGlobal = 0;
    for (int v : {0, 1, 8, 9, 10, 11, 12}) s.InputSourceOffered[v] = 1;
    for (int v : {2, 3, 4}) s.InputTriggerOffered[v] = 1;
    for (int v = 2; v <= 12; ++v) s.OutputPulseTypeOffered[v] = 1;
    s.Flag54 = 1;
    s.WiredSyncOffered = 0;
    s.Flag56 = 0;
    s.Flag57 = 1;
    s.Flag58 = 1;
    s.InputMultiplierOffered = 1;  // divider up to 256
    s.Flag60 = 1;                  // input multiplier
    return s;
}

void cSynchronizationModel::Rebuild(const SyncStatus& reported, const CameraLibrary::SyncSettings& record,
                                    bool superUser) {
    const SyncStatus s = EffectiveStatus(reported);
    mStatus = s;
    mCustom = Grid{};
    mGlasses = Grid{};
    // Cleared for both outputs, since a device with one output refills only the first row below.
    std::memset(mPulseOffered, 0, sizeof(mPulseOffered));

    // Glasses grid.
    if (!GlassesTypeControl(s) && !StereoSource(s)) {
        Category inactive{"3D Glasses not active", true, {}, {}};
        inactive.subCategories.push_back(Category{"Connect Kalvior sync device", true, {}, {}});
        mGlasses.categories.push_back(std::move(inactive));
    } else {
        Category stereo{"Stereo Settings", true, {}, {}};
        // Collects the categories that follow Stereo Settings, which can still gain a row in the
        // glasses type branch and has to come first.
        std::vector<Category> after;
        if (StereoSource(s)) {
            std::vector<Option> inputs;
            for (int v : {9, 10, 11})
                if (SourceOffered(s, v)) inputs.push_back({v, SourceLabel(v, false)});
            if (!inputs.empty()) {
                // Sources other than 9 and 10 turn into 11: a record with source 0 gets 11,
                // Isolated.
                const int value = record.InputSource == 9 || record.InputSource == 10 ? record.InputSource : 11;
                stereo.rows.push_back(List("Source", std::move(inputs), value));
            }
            stereo.rows.push_back(WithSlider(Number("Fine Tune (us)", record.FineTune), -100, 100));
            if (VideoFrameRateControl(s))
                stereo.rows.push_back(List("Video Frame Rate", VideoFrameRates(), record.VideoFrameRate));
            if (InputMonitor(s)) {
                Category monitor{"Input Monitor", true, {}, {}};
                for (const char* name : {"Lo-Z", "Hi-Z", "Isolated"}) monitor.rows.push_back(Monitor(name));
                after.push_back(std::move(monitor));
            }
        }
        if (GlassesTypeControl(s)) {
            stereo.rows.push_back(
                List("Type", {{1, "Stereographics"}, {2, "NuVision 60GX"}, {3, "NuVision APG6000"}}, record.GlassesType));
            Category additional{"Additional Options", true, {}, {}};
            Row syncMode = List("Sync Mode", {{0, "KalvSync"}, {1, "Wired-Sync"}}, record.SyncMode);
            // Hidden rather than left out, so RecordFor still finds the row and its value.
            syncMode.visible = WiredSync(s);
            additional.rows.push_back(std::move(syncMode));
            additional.rows.push_back(List("Video Frame Rate", VideoFrameRates(), record.VideoFrameRate));
            after.push_back(std::move(additional));
            if (superUser) {
                Category advanced{"Advanced User Options", true, {}, {}};
                advanced.rows.push_back(
                    List("Camera Sync", {{0, "Auto USB/Ext-Sync"}, {1, "Force USB-Sync"}}, record.CameraSync));
                advanced.rows.push_back(Number("offs", record.GlassesOffset));
                after.push_back(std::move(advanced));
            }
        }
        mGlasses.categories.push_back(std::move(stereo));
        for (Category& c : after) mGlasses.categories.push_back(std::move(c));
    }

    // Custom grid: synchronisation control.
    Category control{"Synchronization Control", true, {}, {}};
    std::vector<Option> modes{{0, "KalvSync"}};
    if (WiredSync(s)) modes.push_back({1, "Wired-Sync"});
    Row syncMode = List("Sync Mode", std::move(modes), record.SyncMode);
    syncMode.visible = WiredSync(s);
    control.rows.push_back(std::move(syncMode));
    Row internal = Number("Internal Sync Freq (Hz)", record.InternalSyncFrequency);
    internal.visible = InternalAdjustable(s);
    control.rows.push_back(std::move(internal));
    control.visible = WiredSync(s) || InternalAdjustable(s);
    // The offset has one row, here when it is global and otherwise under Sync Input, with a
    // different name. Code that reads or checks it has to know both.
    if (s.OffsetIsGlobal) control.rows.push_back(Number("Global Sync Offset (us)", record.SyncOffset));
    mCustom.categories.push_back(std::move(control));

    // Sync input.
    Category input{"Sync Input", true, {}, {}};
    std::vector<Option> sources;
    for (int v : {0, 1, 2, 7, 8, 9, 10, 11, 12})
        if (SourceOffered(s, v)) sources.push_back({v, SourceLabel(v, WiredSync(s))});
    input.rows.push_back(List("Source", std::move(sources), record.InputSource));
    if (!s.OffsetIsGlobal) input.rows.push_back(Number("Sync Offset (us)", record.SyncOffset));
    std::vector<Option> triggers;
    const char* const triggerLabels[] = {"Either Edge", "Rising Edge", "Falling Edge", "High Gated", "Low Gated"};
    for (int v = 2; v <= 6; ++v)
        if (TriggerOffered(s, v)) triggers.push_back({v, triggerLabels[v - 2]});
    input.rows.push_back(List("Input Trigger", std::move(triggers), record.InputTrigger));
    input.rows.push_back(
        List("USB Sync-In Control", {{1, "Gate-Open/Enabled"}, {0, "Gate-Close/Disabled"}}, record.USBSyncInControl));
    input.rows.push_back(
        WithSlider(Number("Input Divider", record.InputDivider, RowKind::Integer), 1, DividerTo256(s) ? 256 : 15));
    if (Multiplier(s))
        input.rows.push_back(WithSlider(Number("Input Multiplier", record.InputMultiplier, RowKind::Integer), 1, 15));
    if (InputMonitor(s)) input.rows.push_back(Monitor("Final Frame Rate"));
    mCustom.categories.push_back(std::move(input));

    // Outputs: a pulse type the device does not offer becomes 4.
    const int pulse1 = PulseOffered(s, record.Output1PulseType) ? record.Output1PulseType : 4;
    const int pulse2 = PulseOffered(s, record.Output2PulseType) ? record.Output2PulseType : 4;
    const int outputs = s.SyncOutputCount;
    // Stored because UpdateItemStates and RecordFor look the category up by this caption, which
    // differs for a device with one output.
    mOutput1Category = outputs == 1 ? "External Sync Output" : "Output 1";
    // At least one output category is built, even for a count of 0, and at most two: a count of 3
    // gives two.
    for (int output = 0; output < (outputs > 1 ? 2 : 1); ++output) {
        Category category{output == 0 ? mOutput1Category : "Output 2", true, {}, {}};
        Row pulse = List("Pulse Type", {}, output == 0 ? pulse1 : pulse2);
        for (int v = 0; v <= 12; ++v) mPulseOffered[output][v] = PulseOffered(s, v);
        // Lists every offered type for now; UpdateItemStates narrows the list at the end of
        // Rebuild when the source is internal.
        AddPulseTypeOptions(pulse, output, false);
        category.rows.push_back(std::move(pulse));
        if (Polarity(s))
            category.rows.push_back(List("Polarity", {{0, "Normal"}, {1, "Inverted"}},
                                         output == 0 ? record.Output1Polarity : record.Output2Polarity));
        mCustom.categories.push_back(std::move(category));
    }
    if (RecordTriggering(s)) {
        Category triggering{"Record Triggering", true, {}, {}};
        triggering.rows.push_back(List("Trigger Source", {{13, "Software"}, {9, "Lo-Z"}, {10, "Hi-Z"}, {11, "Isolated"}},
                                       record.RecordTriggerSource));
        triggering.rows.push_back(List(
            "Trigger Edge", {{3, "Rising Edge"}, {4, "Falling Edge"}, {5, "High Gated"}, {6, "Low Gated"}},
            record.RecordTriggerEdge));
        mCustom.categories.push_back(std::move(triggering));
    }
    if (InputMonitor(s)) {
        Category monitor{"Input Monitor", true, {}, {}};
        for (const char* name : {"SMPTE Time Code In", "Video Genlock In", "Lo-Z", "Hi-Z", "Isolated", "Reserved"})
            monitor.rows.push_back(Monitor(name));
        mCustom.categories.push_back(std::move(monitor));
    }
    mCustom.nameColumn = 0.6;
    mGlasses.nameColumn = StereoSource(s) ? 0.55 : 0.65;
    // Comes last, as it looks up rows of both grids and sets visibility, values and options from
    // their current contents.
    UpdateItemStates();
}

// Refills the list from mPulseOffered and leaves the row's value alone, so a caller that narrows
// the list has to correct a value that dropped out. With internalOnly at most types 0, 2, 3 and 4
// remain.
void cSynchronizationModel::AddPulseTypeOptions(Row& row, int output, bool internalOnly) {
    row.options.clear();
    for (int v = 0; v <= 12; ++v) {
        if (!mPulseOffered[output][v]) continue;
        if (internalOnly && !OneOf(v, {0, 2, 3, 4})) continue;
        row.options.push_back({v, kPulseLabels[v]});
    }
}

bool cSynchronizationModel::PulseTypeOffered(int output, int value) const {
    if (output < 0 || output > 1 || value < 0 || value > 13) return false;
    return mPulseOffered[output][value];
}

int cSynchronizationModel::CustomSource() const {
    return static_cast<int>(ValueOr(mCustom, "Sync Input", "Source", 0));
}

// Ignores visibility: a hidden row still yields its value, and only an absent one yields the
// fallback.
double cSynchronizationModel::ValueOr(const Grid& grid, const std::string& category, const std::string& name,
                                      double fallback) const {
    const Row* row = grid.Find(category, name);
    return row ? row->value : fallback;
}

// Derives the state of dependent rows from the current choices. It edits rows in place and adds or
// removes none, so pointers and references to rows stay valid across a call.
void cSynchronizationModel::UpdateItemStates() {
    const int S = CustomSource();
    const int M = static_cast<int>(ValueOr(mCustom, "Synchronization Control", "Sync Mode", 0));
    // The edge row shows for the three signal sources and hides for 13, Software.
    if (Row* edge = mCustom.Find("Record Triggering", "Trigger Edge"))
        edge->visible = ValueOr(mCustom, "Record Triggering", "Trigger Source", 0) != 13;
    if (Row* trigger = mCustom.Find("Sync Input", "Input Trigger")) trigger->visible = OneOf(S, {2, 7, 9, 10, 11});
    if (Row* usb = mCustom.Find("Sync Input", "USB Sync-In Control")) usb->visible = S == 7;
    // Only one of the two offset rows exists at a time, so at least one pointer here is null. All
    // of these rows apply to an outside source and hide for source 0.
    for (Row* row : {mCustom.Find("Sync Input", "Input Divider"), mCustom.Find("Sync Input", "Sync Offset (us)"),
                     mCustom.Find("Synchronization Control", "Global Sync Offset (us)"),
                     mCustom.Find("Sync Input", "Input Multiplier"), mCustom.Find("Sync Input", "Final Frame Rate")})
        if (row) row->visible = S != 0;
    // Without this check source 0 would show a row that Rebuild hid because the frequency is not
    // adjustable.
    if (InternalAdjustable(mStatus))
        if (Row* internal = mCustom.Find("Synchronization Control", "Internal Sync Freq (Hz)"))
            internal->visible = S == 0;
    // Overwrites the Camera Sync value on each call: Wired-Sync gives 0, Auto, and KalvSync gives
    // 1, Force USB-Sync.
    if (Row* cameraSync = mGlasses.Find("Advanced User Options", "Camera Sync")) cameraSync->value = M == 1 ? 0 : 1;
    if (InputMonitor(mStatus)) {
        const std::pair<const char*, int> custom[] = {{"SMPTE Time Code In", 1}, {"Video Genlock In", 8}, {"Lo-Z", 9},
                                                      {"Hi-Z", 10},              {"Isolated", 11},        {"Reserved", 12}};
        for (const auto& [name, source] : custom)
            if (Row* row = mCustom.Find("Input Monitor", name)) row->active = S == source;
        const int G = static_cast<int>(ValueOr(mGlasses, "Stereo Settings", "Source", -1));
        const std::pair<const char*, int> glasses[] = {{"Lo-Z", 9}, {"Hi-Z", 10}, {"Isolated", 11}};
        for (const auto& [name, source] : glasses)
            if (Row* row = mGlasses.Find("Input Monitor", name)) row->active = G == source;
    }
    for (int output = 0; output < 2; ++output) {
        Row* pulse = mCustom.Find(output == 0 ? mOutput1Category : "Output 2", "Pulse Type");
        if (pulse == nullptr) continue;
        AddPulseTypeOptions(*pulse, output, S == 0);
        // Needed after the list shrinks: with pulse type 8 chosen, a switch to source 0 sets it to
        // 4. Switching back restores the full list but not the 8.
        if (S == 0 && !OneOf(static_cast<int>(pulse->value), {0, 2, 3, 4})) pulse->value = 4;
    }
}

// Clamps an out-of-range frequency or offset in the row itself and returns a message for the user;
// otherwise the message stays as constructed. The row should belong to one of the grids, since
// UpdateItemStates reads the new value from there.
cSynchronizationModel::Message cSynchronizationModel::OnValueChanged(Row& row) {
    Message message;
    if (row.name == "Internal Sync Freq (Hz)" && (row.value < 8 || row.value > 120)) {
        // An entry of 5 becomes 8 and one of 200 becomes 120.
        row.value = row.value < 8 ? 8 : 120;
        message = {kErrorCaption,
                   "Unable to change synchronization settings.  Value out of Range: Valid range for Internal Sync "
                   "Freq is 8-120Hz."};
    } else if ((row.name == "Global Sync Offset (us)" || row.name == "Sync Offset (us)") &&
               (row.value < 0 || row.value > 65862)) {
        // Both offset rows share these limits, so 70000 becomes 65862 and -1 becomes 0.
        row.value = row.value < 0 ? 0 : 65862;
        message = {kErrorCaption,
                   "Unable to change synchronization settings.  Value out of Range: Valid range for Global Sync "
                   "Offset is 0-65862."};
    }
    // UpdateItemStates would at once replace a Camera Sync choice with the value derived from Sync
    // Mode, so that row skips it. The choice lasts until another row changes or the grids are
    // rebuilt.
    if (row.name != "Camera Sync") UpdateItemStates();
    return message;
}

// Builds the record from the row values, hidden rows included. Mode 2 reads mainly the glasses
// grid, mode 1 mainly the custom grid, and any other mode sets just Mode, leaving the rest as
// SyncSettings initialises it. In mode 1 an absent row contributes 0, for example both Output 2
// fields on a device with one output.
CameraLibrary::SyncSettings cSynchronizationModel::RecordFor(int mode, int exposure, int frameRate) const {
    CameraLibrary::SyncSettings record;
    record.Mode = mode;
    if (mode == 2) {
        const bool hasType = mGlasses.Find("Stereo Settings", "Type") != nullptr;
        record.GlassesType = static_cast<int>(ValueOr(mGlasses, "Stereo Settings", "Type", 0));
        // A device with both features has this row twice; the one under Stereo Settings wins.
        const Row* rate = mGlasses.Find("Stereo Settings", "Video Frame Rate");
        if (rate == nullptr) rate = mGlasses.Find("Additional Options", "Video Frame Rate");
        record.VideoFrameRate = rate ? static_cast<int>(rate->value) : 0;
        record.SyncMode = hasType && ValueOr(mGlasses, "Additional Options", "Sync Mode", 0) == 1 ? 1 : 0;
        record.GlassesOffset = hasType ? static_cast<float>(ValueOr(mGlasses, "Advanced User Options", "offs", 0)) : 0;
        // Without a Source row in the glasses grid, the custom grid's source is used.
        record.InputSource = static_cast<int>(
            ValueOr(mGlasses, "Stereo Settings", "Source", ValueOr(mCustom, "Sync Input", "Source", 0)));
        record.FineTune = static_cast<float>(ValueOr(mGlasses, "Stereo Settings", "Fine Tune (us)", 0));
        record.GroupExposure = exposure;
        record.GroupFrameRate = frameRate;
    } else if (mode == 1) {
        record.GroupExposure = exposure;
        record.GroupFrameRate = frameRate;
        auto value = [this](const char* category, const char* name) {
            return static_cast<int>(ValueOr(mCustom, category, name, 0));
        };
        record.SyncMode = value("Synchronization Control", "Sync Mode");
        // This row lives in the glasses grid although the custom record uses it.
        record.CameraSync = static_cast<int>(ValueOr(mGlasses, "Advanced User Options", "Camera Sync", 0));
        record.InputSource = value("Sync Input", "Source");
        record.InputTrigger = value("Sync Input", "Input Trigger");
        record.Output1Polarity = static_cast<int>(ValueOr(mCustom, mOutput1Category, "Polarity", 0));
        record.USBSyncInControl = value("Sync Input", "USB Sync-In Control");
        record.InputDivider = value("Sync Input", "Input Divider");
        record.InputMultiplier = value("Sync Input", "Input Multiplier");
        record.Output1PulseType = static_cast<int>(ValueOr(mCustom, mOutput1Category, "Pulse Type", 0));
        record.Output2PulseType = value("Output 2", "Pulse Type");
        record.Output2Polarity = value("Output 2", "Polarity");
        record.RecordTriggerSource = value("Record Triggering", "Trigger Source");
        record.RecordTriggerEdge = value("Record Triggering", "Trigger Edge");
        record.InternalSyncFrequency =
            static_cast<float>(ValueOr(mCustom, "Synchronization Control", "Internal Sync Freq (Hz)", 0));
        const Row* offset = mCustom.Find("Synchronization Control", "Global Sync Offset (us)");
        if (offset == nullptr) offset = mCustom.Find("Sync Input", "Sync Offset (us)");
        record.SyncOffset = offset ? static_cast<float>(offset->value) : 0.0f;
        record.GlassesOffset = 0;
        record.SpareC = 0;
        record.SpareD = 0;
        record.Recording = false;
    }
    return record;
}

// Runs in a fixed order: refuse when the hardware or camera groups do not fit, gather exposure and
// frame rate, send the record, then notify the modules. Each step returns early on failure, so the
// settings go out only when the checks have passed, and the notification only after they were
// accepted.
cSynchronizationModel::ApplyResult cSynchronizationModel::Apply(int mode) {
    ApplyResult result;
    cModuleInterface* modules = cModuleInterface::Instance();
    CameraLibrary::CameraManager* manager = CameraLibrary::CameraManager::Instance();
    // Mode 0 skips this check and needs no synchronisation hardware; for the others a camera bar
    // or a sync device is enough.
    if (mode != 0 && !manager->HasCameraBar() && !modules->HasSyncDevice()) {
        result.outcome = ApplyOutcome::Refused;
        result.message = {kErrorCaption,
                          "Unable to change synchronization settings.  Custom synchronization requires an Kalvior "
                          "Synchronziation Device."};
        return result;
    }
    if (!modules->CamerasShareGroupAndModel()) {
        result.outcome = ApplyOutcome::Refused;
        result.message = {kErrorCaption,
                          "Unable to change synchronization settings.  All cameras must be in a single group and "
                          "matching model."};
        return result;
    }
    int exposure = 0, frameRate = 0;
    if (mode == 1 || mode == 2) {
        const char* caption =
            mode == 2 ? "Failed to set Shutter Goggles Synchronization" : "Failed to set Custom Synchronization Settings";
        try {
            // An exception from either call ends Apply before anything is sent; the text of a
            // standard one goes into the message.
            exposure = modules->CheckShutterGogglesRequirements();
            frameRate = modules->CommonFrameRate();
        } catch (const std::exception& error) {
            result.outcome = ApplyOutcome::Failed;
            result.message = {caption, error.what()};
            result.clearsModified = true;
            return result;
        } catch (...) {
            result.outcome = ApplyOutcome::Failed;
            result.message = mode == 2 ? Message{"Failed to set Shutter Goggles Mode",
                                                 "Unknown error occurred when setting Shutter Goggles Mode."}
                                       : Message{"Failed to set Custom Synchronization Settings",
                                                 "Unknown error occurred when setting Custom Synchronization Settings."};
            return result;
        }
    }
    try {
        // A mode other than 1 or 2 is sent as 0, with the exposure and rate still 0.
        manager->SetSyncSettings(RecordFor(mode == 1 || mode == 2 ? mode : 0, exposure, frameRate));
    } catch (const std::exception& error) {
        // A device refused the record: nothing changed, the user is told why.
        result.outcome = ApplyOutcome::Failed;
        result.message = {kErrorCaption, error.what()};
        return result;
    }
    modules->OnSynchronizationApplied();
    result.clearsModified = true;
    return result;
}

// Maps the source to its slot in the six measured rates, in the same order as the Input Monitor
// rows of the custom grid. Sources without a slot of their own, such as 0, 2 and 7, share slot 0
// with SMPTE Time Code In.
int cSynchronizationModel::SourceRateIndex() const {
    switch (CustomSource()) {
        case 8: return 1;
        case 9: return 2;
        case 10: return 3;
        case 11: return 4;
        case 12: return 5;
        default: return 0;
    }
}

// Scales the measured rate by multiplier over divider, doubled for trigger 2, Either Edge. Source
// 9 at 60 Hz with multiplier 3, divider 2 and trigger 2 gives 3 / 2 * 2 * 60 = 180 Hz.
double cSynchronizationModel::FinalFrameRate(const float rates[6]) const {
    const int S = CustomSource();
    const double multiplier = ValueOr(mCustom, "Sync Input", "Input Multiplier", 1);
    double divider = ValueOr(mCustom, "Sync Input", "Input Divider", 1);
    if (divider < 1) divider = 1;  // the slider's lowest; never a division by 0
    // The sources are those for which UpdateItemStates shows the trigger row; a 2 left in the
    // hidden row must not double the rate.
    const double f =
        OneOf(S, {2, 7, 9, 10, 11}) && ValueOr(mCustom, "Sync Input", "Input Trigger", 0) == 2 ? 2.0 : 1.0;
    return multiplier / divider * f * rates[SourceRateIndex()];
}

// The first condition that holds wins, so a paused system without a signal reads Paused. Otherwise
// the unit follows the size: 1500 gives 1.500 kHz and 2500000 gives 2.500 MHz. A rate of 0 reads
// the same as no signal.
std::string cSynchronizationModel::RateText(float rate, bool noSignal, bool outOfRange, bool monitorAvailable,
                                            bool paused, bool playback) {
    if (!monitorAvailable) return "No Monitor";
    if (paused) return "Paused";
    if (playback) return "Playback";
    if (noSignal) return "----";
    if (outOfRange) return "Out Of Range";
    char text[64];
    if (rate >= 1000000.0f)
        std::snprintf(text, sizeof(text), "%.3f MHz", rate / 1000000.0);
    else if (rate >= 1000.0f)
        std::snprintf(text, sizeof(text), "%.3f kHz", rate / 1000.0);
    else if (rate != 0.0f)
        std::snprintf(text, sizeof(text), "%.3f Hz", static_cast<double>(rate));
    else
        return "----";
    return text;
}

std::string cSynchronizationModel::DeviceCaption(const char* name) {
    const std::size_t length = name ? strnlen(name, 127) : 0;
    if (length == 0) return "Synchronization: No sync device connected";
    std::string caption = "Synchronization: ";
    for (std::size_t i = 0; i < length; ++i) {
        // Unsigned, because a plain char may be signed, and bytes from 0x80 up would then fall
        // below 0x20 and turn into question marks.
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // Control characters become question marks. An ampersand is doubled because Windows
        // captions can take a single one as a shortcut marker: A&B becomes A&&B.
        if (c < 0x20 || c == 0x7F)
            caption += '?';
        else if (c == '&')
            caption += "&&";
        else
            caption += static_cast<char>(c);
    }
    return caption;
}
