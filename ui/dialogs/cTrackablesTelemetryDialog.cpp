/*
 * Turns the state of the selected rigid body into markup text and hands it to the one markup
 * widget on the page. The update step decides whether a rebuild is due and only then calls the
 * builder, which takes a single readout of the body and formats the whole text from it. The
 * builder changes no member, so calling it directly does not disturb the pacing of the updates.
 */
#include "ui/dialogs/cTrackablesTelemetryDialog.h"

#include "app/core/cAppCore.h"
#include "core/DisplaySettings.h"
#include "reconstruction/cTrackable.h"
#include "ui/dialogs/DialogText.h"
#include "ui/dialogs/TrackableReadout.h"
#include "ui/widgets/CMarkupStatic.h"

#include <QGroupBox>


using DialogText::AppendFormat;

cTrackablesTelemetryDialog::cTrackablesTelemetryDialog(cAppCore& core, QWidget* parent)
    : CToolPage(184, 165, parent), mCore(core), mClock(DialogText::SteadySeconds) {
    Place(kGroup, new QGroupBox(QStringLiteral("Real-Time Information"), this), 7, 4, 170, 154);
    mMarkup = Place(kMarkup, new CMarkupStatic(this), 12, 14, 160, 140);
    AnchorFractions(kGroup, 0, 0, 1, 1);
    AnchorFractions(kMarkup, 0, 0, 1, 1);
    FinishInitialisation();
}

cTrackablesTelemetryDialog::~cTrackablesTelemetryDialog() = default;

QString cTrackablesTelemetryDialog::BuildTelemetryMarkup() const {
    cTrackable* body = mCore.SelectedTrackable();
    QString markup = QStringLiteral("<Border  Background='{x:Static SystemColors.ControlBrush}'>");
    if (!body) {
        // This text closes the Border opened above, because the early return skips the closing
        // tags added at the end.
        markup += QStringLiteral(
            "<StackPanel VerticalAlignment='Center'><TextBlock TextAlignment='Center' "
            "Foreground='#C0C0C0' "
            "FontSize='16' Margin='5,9,2,2'>No Selected Rigid "
            "Body</TextBlock></StackPanel></Border>");
        return markup;
    }
    const TrackableReadout r = TrackableReadout::Take(mCore, *body);
    const bool rightHanded = mCore.ApplicationSettings().RightHandedSystem == 1;
    markup += QStringLiteral("<StackPanel HorizontalAlignment='Center'>");
    // The name stands inside a single-quoted attribute, so it is escaped; a quote or an angle
    // bracket in it would otherwise break the markup.
    markup += QStringLiteral("<TextBlock  Text='") + DialogText::EscapeMarkup(r.name) +
              QStringLiteral(
                  "' TextAlignment='Center' Foreground='#C0C0C0' FontSize='22' Margin='0,0,0,0'/>");
    if (r.tracked) {
        markup += QStringLiteral(
            "<TextBlock TextAlignment='Center' Foreground='#338833' "
            "FontSize='12'>Tracked</TextBlock>");
        AppendFormat(
            markup,
            "<TextBlock TextAlignment='Center' Foreground='#C0C0C0' FontSize='12'>(%d of %d "
            "markers)</TextBlock>",
            r.trackedMarkers, r.templateCount);
    } else {
        markup += QStringLiteral(
            "<TextBlock TextAlignment='Center' Foreground='#883333' "
            "FontSize='12'>Untracked</TextBlock>");
        AppendFormat(markup,
                     "<TextBlock TextAlignment='Center' Foreground='#C0C0C0' FontSize='12'>(for %d "
                     "frames)</TextBlock>",
                     r.framesUntracked);
    }
    markup += QStringLiteral(
        "<TextBlock TextAlignment='Center' Foreground='#C0C0C0' FontSize='20' "
        "Margin='0,20,0,0'>Position</TextBlock>"
        "<TextBlock TextAlignment='Center' Foreground='#C0C0C0' "
        "FontSize='10'>(millimeters)</TextBlock>");
    const char* const axes[3] = {"X", "Y", "Z"};
    // Metres become millimetres, and the right-handed setting mirrors the Z axis: a z of 0.25 is
    // shown as -250 with it and as 250 without it.
    const double position[3] = {r.x * 1000.0, r.y * 1000.0, (rightHanded ? -r.z : r.z) * 1000.0};
    DialogText::AppendThreeRowGrid(markup, axes, position, "Auto", "#C0C0C0", "#C0C0C0");
    markup += QStringLiteral(
        "<TextBlock TextAlignment='Center' Foreground='#C0C0C0' FontSize='20' "
        "Margin='0,20,0,0'>Orientation</"
        "TextBlock><TextBlock TextAlignment='Center' Foreground='#C0C0C0' "
        "FontSize='10'>(degrees)</TextBlock>");
    const char* const angles[3] = {"Yaw", "Pitch", "Roll"};
    // Mirroring Z goes together with a change of sign in pitch alone, so a pitch of 10 reads -10
    // while yaw and roll stay as they are.
    const double orientation[3] = {r.yaw, rightHanded ? -r.pitch : r.pitch, r.roll};
    DialogText::AppendThreeRowGrid(markup, angles, orientation, "Auto", "#C0C0C0", "#C0C0C0");
    AppendFormat(markup,
                 "<TextBlock TextAlignment='Center' Foreground='#C0C0C0' Margin='10,10,10,10'>Mean "
                 "Error: %.2f "
                 "mm/marker</TextBlock>",
                 r.meanError_m * 1000.0);
    markup += QStringLiteral("</StackPanel></Border>");
    return markup;
}

void cTrackablesTelemetryDialog::UpdateTelemetryMarkup() {
    // A hidden page returns before the clock is read, so the time of the last rebuild stays as it
    // was.
    if (!isVisible()) return;
    const double now = mClock();
    // A negative mLast means nothing was built yet, so the first visible tick builds at once.
    // After a rebuild at 10.00 s, a tick at 10.03 is skipped and one at 10.06 rebuilds.
    if (mLast >= 0.0 && now - mLast < kInterval) return;
    mLast = now;
    mMarkup->SetMarkup(BuildTelemetryMarkup());
}
