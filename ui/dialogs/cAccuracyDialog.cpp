/*
 * Lays out two calibration pages and computes the live wand check of the second. Both constructors
 * place their controls, anchor them, finish the page set-up and then register a picture and show
 * it through markup that names it by number. On the accuracy page the update tick enters at
 * UpdateResultsMarkup, which limits the rate and hands over to BuildResultsMarkup; that reads the
 * markers and the typed length anew each time and returns either a hint or a two-row table.
 */
#include "ui/dialogs/cAccuracyDialog.h"

#include "app/core/cAppCore.h"
#include "mocapcore/ActiveMarkerList.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/TimeManager.h"
#include "ui/dialogs/DialogText.h"
#include "ui/widgets/CMarkupStatic.h"
#include "ui/widgets/CZelPropertyGrid.h"

#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

namespace {

// The image source is a number, not a path: id 12 gives Source='12', which stands for the picture
// registered under 12.
QString PictureMarkup(int id) {
    return QStringLiteral(
               "<Border  Background='{x:Static SystemColors.ControlBrush}' ><TextBlock "
               "HorizontalAlignment='Center'>"
               "<InlineUIContainer BaselineAlignment='Top'><Image "
               "Source='%1'/></InlineUIContainer></TextBlock>"
               "</Border>")
        .arg(id);
}

// The page's picture becomes the markup's image id.
void RegisterPicture(const QString& resource, int id) {
    const QImage picture(resource);
    // A resource that fails to load gives a null image, and the id is then left as it was.
    if (!picture.isNull()) CMarkupStatic::RegisterImage(id, picture);
}

// The text goes into the markup unescaped, so it must hold no markup characters such as < or &.
QString MessageMarkup(const char* text) {
    return QStringLiteral(
               "<Border  Background='{x:Static SystemColors.ControlBrush}'><StackPanel "
               "VerticalAlignment='Center'>"
               "<TextBlock TextAlignment='Center' Foreground='#ffffff' FontSize='16' "
               "Margin='5,9,2,2'>%1</TextBlock>"
               "</StackPanel></Border>")
        .arg(QString::fromLatin1(text));
}

}  // namespace

cGroundPlaneDialog::cGroundPlaneDialog(QWidget* parent) : CToolPage(160, 230, parent) {
    Place(kGroup, new QGroupBox(QStringLiteral("Ground Plane"), this), 5, 3, 150, 110);
    mPicture = Place(kPicture, new CMarkupStatic(this), 10, 13, 140, 60);
    Place(kLength, new QLineEdit(this), 40, 78, 50, 13);
    Place(kUnit, new QLabel(QStringLiteral("mm"), this), 92, 80, 14, 10);
    Place(kSetGroundPlane, new QPushButton(QStringLiteral("Set Ground Plane"), this), 80, 95, 70,
          14);
    Place(kTranslationGroup, new QGroupBox(QStringLiteral("Capture Volume Translation"), this), 5,
          117, 150, 100);
    Place(kGrid, new CZelPropertyGrid(this), 10, 127, 140, 66);
    Place(kUndo, new QPushButton(QStringLiteral("Undo"), this), 10, 197, 50, 14);
    Place(kApplyTranslation, new QPushButton(QStringLiteral("Apply Translation"), this), 80, 197,
          70, 14);
    // Pictures, groups and the grid take up added width, the length box and its unit stay centred,
    // and the two right-hand buttons keep to the right edge.
    for (int id : {kGroup, kPicture, kTranslationGroup, kGrid}) AnchorFractions(id, 0, 0, 1, 0);
    for (int id : {kLength, kUnit}) AnchorFractions(id, 0.5, 0, 0.5, 0);
    for (int id : {kSetGroundPlane, kApplyTranslation}) AnchorFractions(id, 1, 0, 1, 0);
    FinishInitialisation();
    // Registered before the markup below refers to the id.
    RegisterPicture(QStringLiteral(":/dialogs/gp.png"), kImageID);
    mPicture->SetMarkup(PictureMarkup(kImageID));
}

cGroundPlaneDialog::~cGroundPlaneDialog() = default;

// The clock starts as the steady one and can be replaced through SetClock; the interval check in
// UpdateResultsMarkup uses nothing else for time.
cAccuracyDialog::cAccuracyDialog(cAppCore& core, QWidget* parent)
    : CToolPage(160, 230, parent), mCore(core), mClock(DialogText::SteadySeconds) {
    Place(kGroup, new QGroupBox(QStringLiteral("Accuracy Measurement"), this), 5, 3, 150, 96);
    mPicture = Place(kPicture, new CMarkupStatic(this), 10, 13, 140, 60);
    mWandLength = Place(kWandLength, new QLineEdit(this), 40, 80, 50, 13);
    Place(kUnit, new QLabel(QStringLiteral("mm"), this), 92, 82, 14, 10);
    Place(kResultsGroup, new QGroupBox(QStringLiteral("Real-Time Accuracy Measurement"), this), 5,
          103, 150, 100);
    mResults = Place(kResults, new CMarkupStatic(this), 10, 113, 140, 84);
    for (int id : {kGroup, kPicture, kResultsGroup, kResults}) AnchorFractions(id, 0, 0, 1, 0);
    for (int id : {kWandLength, kUnit}) AnchorFractions(id, 0.5, 0, 0.5, 0);
    FinishInitialisation();
    ResetWandLength();
    RegisterPicture(QStringLiteral(":/dialogs/accuracywand.png"), kImageID);
    mPicture->SetMarkup(PictureMarkup(kImageID));
}

cAccuracyDialog::~cAccuracyDialog() = default;

void cAccuracyDialog::ResetWandLength() {
    mWandLength->setText(QString::asprintf("%d", kDefaultWandLength_mm));
}

// The marker check comes first, so its hint wins over the one about the length when both apply.
// The method changes no state and can be called without waiting for a tick.
QString cAccuracyDialog::BuildResultsMarkup() const {
    MoCapCore::ActiveMarkerList* list = mCore.ActiveMarkerList();
    const MoCapCore::MarkerHandle markers =
        list ? list->CurrentMarkers() : MoCapCore::MarkerHandle();
    if (!markers || markers->size() != 2) return MessageMarkup("Need 2 Markers In View");
    // Both positions are taken at the same frame number, so the distance belongs to one moment;
    // without a time manager that is frame 0.
    const int frame = mCore.TimeManager() ? mCore.TimeManager()->CurrentFrame() : 0;
    const MoCapCore::Vector3<float> a = (*markers)[0]->PositionAt(frame);
    const MoCapCore::Vector3<float> b = (*markers)[1]->PositionAt(frame);
    const double d = std::sqrt(double(a.x - b.x) * (a.x - b.x) + double(a.y - b.y) * (a.y - b.y) +
                               double(a.z - b.z) * (a.z - b.z));
    bool ok = false;
    // Typed in millimetres, compared in metres: "250" becomes 0.25. Text that is no number clears
    // ok.
    const double length = mWandLength->text().trimmed().toDouble(&ok) / 1000.0;
    // Written as a negated comparison so that NaN is refused along with zero and negative lengths;
    // this also protects the division below.
    if (!ok || !(length > 0.0)) return MessageMarkup("Enter Wand Length");
    // The error is relative and has no sign, so a reading that is too short looks like one that is
    // too long. With d = 0.253 and length = 0.25 the ratio is 1.012, the error 0.012, and the
    // table shows 253.0 mm and 1.2 %.
    const double error = std::abs(d / length - 1.0);
    QString markup = QStringLiteral(
        "<Border  Background='{x:Static SystemColors.ControlBrush}'><Grid "
        "HorizontalAlignment='Center'>"
        "<Grid.ColumnDefinitions><ColumnDefinition Width='90'/><ColumnDefinition Width='150'/>"
        "</Grid.ColumnDefinitions><Grid.RowDefinitions><RowDefinition Height='30'/><RowDefinition "
        "Height='30'/>"
        "<RowDefinition Height='30'/></Grid.RowDefinitions>");
    DialogText::AppendFormat(
        markup,
        "<TextBlock Grid.Row='0' Grid.Column='0' HorizontalAlignment='Left' Foreground='#ffffff' "
        "FontSize='16' Margin='5,9,2,2'>Measured</TextBlock><TextBlock Grid.Row='0' "
        "Grid.Column='1' HorizontalAlignment='Center' Foreground='#ffffff' FontSize='26' "
        "Margin='2,2,5,2'>%.1f mm</TextBlock>",
        d * 1000.0);
    // These are printf formats, so the percent sign to be shown is written twice.
    DialogText::AppendFormat(
        markup,
        "<TextBlock Grid.Row='1' Grid.Column='0' HorizontalAlignment='Left' Foreground='#ffffff' "
        "FontSize='16' Margin='5,9,2,2'>Error</TextBlock><TextBlock Grid.Row='1' "
        "Grid.Column='1' HorizontalAlignment='Center' Foreground='#ffffff' FontSize='26' "
        "Margin='2,2,5,2'>%.1f %%</TextBlock>",
        error * 100.0);
    markup += QStringLiteral("</Grid></Border>");
    return markup;
}

void cAccuracyDialog::UpdateResultsMarkup() {
    const double now = mClock();
    // mLast is negative until the first rebuild, which therefore never waits.
    if (mLast >= 0.0 && now - mLast < kInterval) return;
    // A hidden page returns before mLast is set, so skipped ticks do not count as rebuilds and the
    // page is filled at the first due tick after it is shown.
    if (!isVisible()) return;
    mLast = now;
    mResults->SetMarkup(BuildResultsMarkup());
}
