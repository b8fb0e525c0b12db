/*
 * Builds one markup string from the core's current figures and shows it in a single control. The
 * main window's tick enters at UpdateFrameInformation, which decides whether a rebuild is due;
 * BuildFrameMarkup then writes a five-row table and, with a rigid body selected, appends a section
 * made from a TrackableReadout. The string is put together piece by piece, so the order of the
 * appends is the layout, and elements opened in one append are closed in a later one.
 */
#include "ui/dialogs/cFrameTelemetryDialog.h"

#include "app/core/cAppCore.h"
#include "core/DisplaySettings.h"
#include "mocapcore/ActiveMarkerList.h"
#include "reconstruction/cTrackable.h"
#include "ui/dialogs/DialogText.h"
#include "ui/dialogs/TrackableReadout.h"
#include "ui/widgets/CMarkupStatic.h"

#include <QGroupBox>


using DialogText::AppendFormat;

cFrameTelemetryDialog::cFrameTelemetryDialog(cAppCore& core, QWidget* parent)
    : CToolPage(184, 165, parent), mCore(core), mClock(DialogText::SteadySeconds) {
    Place(kGroup, new QGroupBox(QStringLiteral("Real-Time Information"), this), 7, 4, 170, 154);
    mMarkup = Place(kMarkup, new CMarkupStatic(this), 12, 14, 160, 140);
    AnchorFractions(kGroup, 0, 0, 1, 1);
    AnchorFractions(kMarkup, 0, 0, 1, 1);
    FinishInitialisation();
}

cFrameTelemetryDialog::~cFrameTelemetryDialog() = default;

QString cFrameTelemetryDialog::BuildFrameMarkup() const {
    // Taken once, so the camera rate, the object total and the rigid body count come from the same
    // call.
    const cAppCoreStatistics statistics = mCore.Statistics();
    int markers = 0;
    // A missing list and an empty handle both count as no markers, so the row shows 0 and is not
    // left out.
    if (MoCapCore::ActiveMarkerList* list = mCore.ActiveMarkerList()) {
        const MoCapCore::MarkerHandle current = list->CurrentMarkers();
        markers = current ? static_cast<int>(current->size()) : 0;
    }
    QString markup = QStringLiteral(
        "<Border  Background='{x:Static SystemColors.ControlBrush}'><StackPanel "
        "HorizontalAlignment='Center'>"
        "<TextBlock  Text='Frame Information' TextAlignment='Center' Foreground='#C0C0C0' "
        "FontSize='20' "
        "Margin='0,2,0,10'/>"
        "<Grid><Grid.ColumnDefinitions><ColumnDefinition Width='*'/><ColumnDefinition "
        "Width='Auto'/>"
        "</Grid.ColumnDefinitions><Grid.RowDefinitions><RowDefinition "
        "MinHeight='20'/><RowDefinition "
        "MinHeight='20'/><RowDefinition MinHeight='20'/><RowDefinition "
        "MinHeight='20'/><RowDefinition "
        "MinHeight='20'/></Grid.RowDefinitions>");
    const char* const labels[5] = {"Camera FPS", "Display FPS", "2D Markers", "3D Markers",
                                   "Rigid Bodies"};
    // Row 2 has a top margin of 12 where the others have 2, which sets the counts apart from the
    // two frame rates. The value cell of row 2 below uses the same 12, and the two must stay equal
    // for label and figure to line up.
    for (int row = 0; row < 5; ++row)
        AppendFormat(markup,
                     "<TextBlock Grid.Row='%d' Grid.Column='0' HorizontalAlignment='Left' "
                     "Foreground='#C0C0C0' "
                     "FontSize='16' Margin='%s'>%s</TextBlock>",
                     row, row == 2 ? "5,12,5,2" : "5,2,5,2", labels[row]);
    // Opens a value cell and leaves it open; the append after each use writes the figure and the
    // closing tag, so the two calls belong together.
    const char* const value =
        "<TextBlock Grid.Row='%d' Grid.Column='1' Foreground='#C0C0C0' FontSize='20' "
        "Margin='%s'>";
    AppendFormat(markup, value, 0, "2,2,5,2");
    AppendFormat(markup, "%.1f</TextBlock>", statistics.groupFrameRate);
    AppendFormat(markup, value, 1, "2,2,5,2");
    // The source is optional, and calling an empty std::function would throw.
    AppendFormat(markup, "%.1f</TextBlock>", mDisplayRate ? mDisplayRate() : 0.0);
    AppendFormat(markup, value, 2, "2,12,5,2");
    AppendFormat(markup, "%d</TextBlock>", statistics.objectTotal);
    AppendFormat(markup, value, 3, "2,2,5,2");
    AppendFormat(markup, "%d</TextBlock>", markers);
    AppendFormat(markup, value, 4, "2,2,5,2");
    AppendFormat(markup, "%d</TextBlock>", statistics.trackedRigidBodies);
    markup += QStringLiteral("</Grid>");

    if (cTrackable* body = mCore.SelectedTrackable()) {
        // The lock is held only inside Take; all the formatting below works on the copy.
        const TrackableReadout r = TrackableReadout::Take(mCore, *body);
        // The body's state is kept in one handedness; for a right-handed display Z and pitch
        // change sign below, and the other four values stay as they are.
        const bool rightHanded = mCore.ApplicationSettings().RightHandedSystem == 1;
        // The name lands inside a quoted attribute, where a quote or an ampersand would break the
        // markup, hence the escaping.
        markup +=
            QStringLiteral(
                "<Border  Background='{x:Static SystemColors.ControlBrush}'><TextBlock  Text='") +
            DialogText::EscapeMarkup(r.name) +
            QStringLiteral(
                "' TextAlignment='Center' Foreground='#224488' FontSize='22' "
                "Margin='0,20,0,0'/></Border>");
        if (r.tracked) {
            markup += QStringLiteral(
                "<TextBlock TextAlignment='Center' Foreground='#338833' "
                "FontSize='12'>Tracked</TextBlock>");
            AppendFormat(
                markup,
                "<TextBlock TextAlignment='Center' Foreground='#333333' FontSize='12'>(%d of %d "
                "markers)</TextBlock>",
                r.trackedMarkers, r.templateCount);
        } else {
            markup += QStringLiteral(
                "<TextBlock TextAlignment='Center' Foreground='#883333' "
                "FontSize='12'>Untracked</TextBlock>");
            AppendFormat(
                markup,
                "<TextBlock TextAlignment='Center' Foreground='#333333' FontSize='12'>(for %d "
                "frames)</TextBlock>",
                r.framesUntracked);
        }
        // %1 takes the title and %2 the unit line, so both sections share one heading. They follow
        // for an untracked body too, with whatever pose its state still holds.
        const QString heading = QStringLiteral(
            "<TextBlock TextAlignment='Center' Foreground='#222222' FontSize='20' "
            "Margin='0,20,0,0'>%1</TextBlock>"
            "<TextBlock TextAlignment='Center' Foreground='#888888' FontSize='10' "
            "Margin='0,0,0,4'>%2</TextBlock>");
        markup += heading.arg(QStringLiteral("Position"), QStringLiteral("(millimeters)"));
        const char* const axes[3] = {"X", "Y", "Z"};
        // Metres to millimetres: z = 0.5 is shown as 500, or as -500 when right-handed.
        const double position[3] = {r.x * 1000.0, r.y * 1000.0,
                                    (rightHanded ? -r.z : r.z) * 1000.0};
        DialogText::AppendThreeRowGrid(markup, axes, position, "*", "#30486e", "#047c05");
        markup += heading.arg(QStringLiteral("Orientation"), QStringLiteral("(degrees)"));
        const char* const angles[3] = {"Yaw", "Pitch", "Roll"};
        const double orientation[3] = {r.yaw, rightHanded ? -r.pitch : r.pitch, r.roll};
        DialogText::AppendThreeRowGrid(markup, angles, orientation, "*", "#30486e", "#047c05");
        // The mean error is in metres as well, so 0.00042 reads 0.42 mm/marker.
        AppendFormat(markup,
                     "<TextBlock TextAlignment='Center' Margin='10,10,10,10'>Mean Error: %.2f "
                     "mm/marker</TextBlock>",
                     r.meanError_m * 1000.0);
    }
    // Closes the panel and border opened at the top, with or without a selected body.
    markup += QStringLiteral("</StackPanel></Border>");
    return markup;
}

void cFrameTelemetryDialog::UpdateFrameInformation() {
    // Tested before the clock is read, so mLast keeps the time of the last real rebuild, and a
    // page shown again after a pause is refreshed at its first tick.
    if (!isVisible()) return;
    const double now = mClock();
    if (mLast >= 0.0 && now - mLast < kInterval) return;
    mLast = now;
    mMarkup->SetMarkup(BuildFrameMarkup());
}
