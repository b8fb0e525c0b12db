/*
 * Turns the page's three buttons into queued filter operations. Each handler ends in Smooth, which
 * creates the operation, fills in its range flag, sample rate and cutoff, and hands it to the edit
 * queue. The spin box keeps mCutoff up to date, so Smooth never reads the widget itself. Rate and
 * cutoff are worked out at each click, because the current take may have changed since the last
 * one.
 */
#include "ui/dialogs/CSmoothDlg.h"

#include "mocapcore/FilterOp.h"
#include "mocapcore/TimeManager.h"
#include "ui/dialogs/CFillGapDlg.h"
#include "ui/dialogs/EditOperations.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <cmath>

CSmoothDlg::CSmoothDlg(cAppCore& core, QWidget* parent) : CToolPage(197, 77, parent), mCore(core) {
    auto* selection =
        Place(kSmoothSelection, new QPushButton(QStringLiteral("&Smooth\nSelection"), this), 7, 7,
              58, 24);
    auto* track =
        Place(kSmoothTrack, new QPushButton(QStringLiteral("Smooth\n&Track"), this), 69, 7, 58, 24);
    auto* all = Place(kSmoothAllTracks,
                      new QPushButton(QStringLiteral("Smooth\n&All Tracks"), this), 131, 7, 59, 24);
    Place(kCutoffGroup, new QGroupBox(QStringLiteral("Filter Cutoff Frequency"), this), 7, 36, 183,
          34);
    // Id 0 leaves the label unregistered, so it cannot be anchored and stays where it is placed.
    Place(0, new QLabel(QStringLiteral("Max. Freq (Hz)"), this), 14, 52, 60, 10);
    mCutoffEdit = Place(kCutoffEdit, new QSpinBox(this), 80, 49, 103, 14);
    mCutoffEdit->setRange(1, 1000);

    // The three buttons share the page's width: their inner edges scale with it (mode 2), while
    // the outer left and right edges keep their distance to the page's sides.
    Anchor(kSmoothSelection, 0, 0, 2, 1);
    Anchor(kSmoothTrack, 2, 0, 2, 1);
    Anchor(kSmoothAllTracks, 2, 0, 0, 1);
    for (int id : {kCutoffGroup, kCutoffEdit}) Anchor(id, 0, 0, 0, 1);

    mCutoffEdit->setToolTip(
        QStringLiteral("Tracks that vibrate faster than this frequency are smoothed"));
    selection->setToolTip(QStringLiteral("Smooth selected tracks (selected frame range)"));
    track->setToolTip(QStringLiteral("Smooth selected tracks (entire frame range)"));
    all->setToolTip(QStringLiteral("Smooth all tracks"));

    mCutoffEdit->setValue(mCutoff);
    connect(mCutoffEdit, &QSpinBox::valueChanged, this, [this](int value) { mCutoff = value; });
    connect(selection, &QPushButton::clicked, this, [this] { OnSmoothSelection(); });
    connect(track, &QPushButton::clicked, this, [this] { OnSmoothTrack(); });
    connect(all, &QPushButton::clicked, this, [this] { OnSmoothAllTracks(); });
    FinishInitialisation();
}

CSmoothDlg::~CSmoothDlg() = default;

// Inverts the take's frame period, so 0.01 s gives 100 Hz. A zero, negative, NaN or infinite
// period falls through to the time manager, and if that has no usable rate either, 120 Hz is used.
double CSmoothDlg::FilterSampleRate() const {
    if (MoCapCore::Take* take = EditOperations::CurrentTake(mCore)) {
        const double period = take->FramePeriod();
        if (period > 0.0 && std::isfinite(period)) return 1.0 / period;
    }
    if (MoCapCore::TimeManager* time = mCore.TimeManager()) {
        const double rate = time->FrameRate();
        if (rate > 0.0 && std::isfinite(rate)) return rate;
    }
    return 120.0;
}

// At 120 Hz the limit is 0.45 * 120 = 54, so a cutoff of 6 passes unchanged and 1000 becomes 54.
// The spin box accepts up to 1000 whatever the rate, so the limit has to be applied here.
double CSmoothDlg::FilterCutoff(double cutoff, double sampleRate) {
    return std::min(cutoff, kMaxCutoffShare * sampleRate);
}

void CSmoothDlg::Smooth(bool highlightedRangesOnly) {
    auto operation = EditOperations::Create<MoCapCore::FilterOp>(mCore, "Filter");
    if (!operation) return;
    const double rate = FilterSampleRate();
    operation->UseHighlightedRanges = highlightedRangesOnly;
    operation->SampleRate = rate;
    operation->Cutoff = FilterCutoff(static_cast<double>(mCutoff), rate);
    // Ownership moves to the queue, so the operation must be fully set up before this call.
    EditOperations::Queue(mCore, std::move(operation));
}

void CSmoothDlg::OnSmoothSelection() {
    Smooth(true);
}
void CSmoothDlg::OnSmoothTrack() {
    Smooth(false);
}
void CSmoothDlg::OnSmoothAllTracks() {
    // Reuses the whole-range path; just the marker selection differs while it runs.
    RunWithEveryMarkerSelected(mCore, [this] { OnSmoothTrack(); });
}
