#pragma once

// What the synchronisation pane shows and does, without widgets: the rows of
// its two grids ("custom" for custom synchronisation, "glasses" for 3D
// glasses synchronisation) built from the synchronisation device's capability
// record and the current settings record, their states, the clamps of typed
// values, the settings record that "Apply" hands to the camera manager per
// mode (or why it is refused), and the texts of the measured input rates.
// The pane (ui/modules) draws the rows and feeds the edits back.
//
// Threads: user-interface thread only; the camera-manager and module-interface
// calls take their own locks.

#include "camera/SyncSettings.h"

#include <cstdint>
#include <string>
#include <vector>

class cSynchronizationModel {
public:
    struct Option {
        int value;
        std::string label;
    };
    enum class RowKind { List, Number, Integer, Monitor };
    struct Row {
        std::string name;
        RowKind kind = RowKind::List;
        std::vector<Option> options;  // lists
        double value = 0;             // list value, number or integer
        bool visible = true;
        bool active = true;           // monitor rows: caption and value black, else grey
        bool slider = false;
        double sliderMin = 0, sliderMax = 0;
        std::string text;  // monitor rows
    };
    struct Category {
        std::string caption;
        bool visible = true;
        std::vector<Row> rows;
        std::vector<Category> subCategories;
    };
    struct Grid {
        std::vector<Category> categories;
        double nameColumn = 0.65;  // share of the grid's width
        // The row of that caption in that category (first match); null when
        // it was not built.
        Row* Find(const std::string& category, const std::string& name);
        const Row* Find(const std::string& category, const std::string& name) const;
        Category* FindCategory(const std::string& caption);
    };

    // The outcome of "Apply" and of a clamp: a message box to show (empty
    // text: none).
    struct Message {
        std::string caption;
        std::string text;
        bool Shown() const { return !text.empty(); }
    };
    enum class ApplyOutcome { Applied, Refused, Failed };
    struct ApplyResult {
        ApplyOutcome outcome = ApplyOutcome::Applied;
        Message message;
        // After Applied, and after a failed camera check that carried a text:
        // the modified flag is cleared and "Apply" disabled.
        bool clearsModified = false;
    };

    // The capability record the grids are built from: the device's, or the
    // fallback set when it reports no device (neither device present nor
    // glasses type nor stereo source).
    static CameraLibrary::SyncStatus EffectiveStatus(const CameraLibrary::SyncStatus& reported);

    // Empties and rebuilds both grids, then UpdateItemStates.
    void Rebuild(const CameraLibrary::SyncStatus& reported, const CameraLibrary::SyncSettings& settings,
                 bool superUser);
    // Row visibility and values that follow the chosen source, sync mode and
    // trigger source (see the pane's contract in cSynchronizationModel.cpp).
    void UpdateItemStates();

    // A value typed into a row: clamps "Internal Sync Freq (Hz)" to 8..120 and
    // the sync offset to 0..65862 (returning the message to show), then, unless
    // the row is "Camera Sync", UpdateItemStates.
    Message OnValueChanged(Row& row);

    // "Apply" in mode (0 free run, 1 custom, 2 3D glasses): checks, builds the
    // record and hands it to the camera manager, then tells the core.
    ApplyResult Apply(int mode);
    // The record Apply hands on for mode 1 or 2 with the cameras' exposure
    // and frame rate (mode 0: a default record of mode 0).
    CameraLibrary::SyncSettings RecordFor(int mode, int exposure, int frameRate) const;

    // The "Final Frame Rate" of a measured rate table (six rates).
    double FinalFrameRate(const float rates[6]) const;
    // Rate index of the custom grid's source (1 genlock .. 5 reserved, else 0).
    int SourceRateIndex() const;
    // A measured rate's row text, first rule that holds.
    static std::string RateText(float rate, bool noSignal, bool outOfRange, bool monitorAvailable, bool paused,
                                bool playback);
    // The group box's caption for a device name: at most 127 characters of it,
    // control characters as '?', '&' doubled (no mnemonic); empty: no device.
    static std::string DeviceCaption(const char* name);

    // Which pulse-type options each output (0, 1) offered at the last rebuild.
    bool PulseTypeOffered(int output, int value) const;

    Grid& Custom() { return mCustom; }
    Grid& Glasses() { return mGlasses; }
    const CameraLibrary::SyncStatus& Status() const { return mStatus; }

private:
    double ValueOr(const Grid& grid, const std::string& category, const std::string& name, double fallback) const;
    int CustomSource() const;
    void AddPulseTypeOptions(Row& row, int output, bool internalOnly);

    Grid mCustom;
    Grid mGlasses;
    CameraLibrary::SyncStatus mStatus;
    bool mPulseOffered[2][14] = {};
    std::string mOutput1Category;
};
