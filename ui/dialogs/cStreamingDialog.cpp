/*
 * Builds the streaming page and keeps its controls in step with the core. LoadFromCore fills the
 * check boxes and the VRPN port and has RebuildGrid make the property grid anew from the current
 * settings. User changes take the other way: a handler writes to the streaming service or the VRPN
 * outputs, and the toggles then read the real state back, so that a failed start does not leave a
 * box checked. Calls that may throw go through TryServerCall, which turns the exception into a
 * message. The item pointers belong to the latest grid, so they must not be kept across a rebuild.
 */
#include "ui/dialogs/cStreamingDialog.h"

#include "app/core/cAppCore.h"
#include "app/outputs/cStreamingService.h"
#include "app/outputs/cVrpnOutputs.h"
#include "ui/widgets/TaskMessageBox.h"
#include "ui/widgets/CZelPropertyGrid.h"
#include "core/cRefusal.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <arpa/inet.h>

#include <cmath>
#include <stdexcept>

using Kind = CZelPropertyGridItem::Kind;

namespace {

// In host order, so the addresses from the service go through ntohl before they are compared with
// it.
constexpr std::uint32_t kLoopback = 0x7F000001;  // 127.0.0.1, host order

QString AddressText(std::uint32_t address) {
    char text[32] = {};
    cStreamingService::IPAddressToString(address, text);
    return QString::fromLatin1(text);
}

}  // namespace

// Places the controls, connects them and loads the values last, since LoadFromCore needs the grid
// and the port field to exist.
cStreamingDialog::cStreamingDialog(cAppCore& core, IAsker& asker, QWidget* parent)
    : CToolPage(168, 370, parent), mCore(core), mAsker(asker) {
    Place(kStreamingGroup, new QGroupBox(QStringLiteral("Kalvior Streaming Engine"), this), 7, 4,
          154, 250);
    mBroadcast = Place(kBroadcast, new QCheckBox(QStringLiteral("Broadcast Frame Data"), this), 14,
                       16, 140, 10);
    mGrid = Place(kGrid, new CZelPropertyGrid(this), 12, 30, 144, 218);
    Place(kVrpnGroup, new QGroupBox(QStringLiteral("VRPN Streaming Engine"), this), 7, 258, 154,
          52);
    mVrpn = Place(kVrpnBroadcast, new QCheckBox(QStringLiteral("Broadcast Frame Data"), this), 14,
                  270, 140, 10);
    Place(kVrpnPortLabel, new QLabel(QStringLiteral("VRPN Broadcast Port"), this), 40, 289, 82, 10);
    mVrpnPort = Place(kVrpnPort, new QLineEdit(this), 124, 287, 32, 13);
    // Keeps out everything but digits. An empty field and numbers such as 70000 still pass, so
    // OnVrpnToggle has ReadPort check the range.
    mVrpnPort->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), mVrpnPort));
    Place(kTrackdGroup, new QGroupBox(QStringLiteral("Trackd Streaming Engine"), this), 7, 314, 154,
          30);
    mTrackd = Place(kTrackdBroadcast, new QCheckBox(QStringLiteral("Broadcast Frame Data"), this),
                    14, 326, 140, 10);
    // Everything keeps its height and follows the width; the port and its
    // label stay at the right edge.
    for (int id : {kStreamingGroup, kBroadcast, kGrid, kVrpnGroup, kVrpnBroadcast, kTrackdGroup,
                   kTrackdBroadcast})
        AnchorFractions(id, 0, 0, 1, 0);
    for (int id : {kVrpnPortLabel, kVrpnPort}) AnchorFractions(id, 1, 0, 1, 0);

    // The boxes are connected through clicked, which Qt does not emit for setChecked. The handlers
    // and LoadFromCore can therefore correct a box without starting a handler again.
    connect(mBroadcast, &QCheckBox::clicked, this, [this] { OnStreamingToggle(); });
    connect(mVrpn, &QCheckBox::clicked, this, [this] { OnVrpnToggle(); });
    connect(mTrackd, &QCheckBox::clicked, this, [this] { OnTrackdToggle(); });
    connect(mGrid, &CZelPropertyGrid::ValueChanged, this,
            [this](CZelPropertyGridItem* item) { OnGridItemChanged(item); });
    FinishInitialisation();
    LoadFromCore();
}

cStreamingDialog::~cStreamingDialog() = default;

void cStreamingDialog::LoadFromCore() {
    cVrpnOutputs& outputs = mCore.VrpnOutputs();
    mVrpnPort->setText(QString::asprintf("%d", outputs.VrpnPort()));
    mBroadcast->setChecked(mCore.Streaming().IsStreamingEnabled());
    mVrpn->setChecked(outputs.IsVrpnEnabled());
    // The port can be edited just while the VRPN output is off; a new port is taken up when it is
    // next switched on.
    mVrpnPort->setEnabled(!outputs.IsVrpnEnabled());
    mTrackd->setChecked(outputs.IsTrackdEnabled());
    RebuildGrid();
}

// Makes the whole grid anew from a copy of the settings and sets the item pointers that
// OnGridItemChanged compares against. Painting is held back meanwhile, and the scroll position is
// put back at the end, so the user does not see the grid jump.
void cStreamingDialog::RebuildGrid() {
    const cStreamingSettings s = mCore.Streaming().Settings();
    const int scroll = mGrid->verticalScrollBar()->value();
    mGrid->setUpdatesEnabled(false);
    mGrid->RemoveAll();
    const auto check = [this](CZelPropertyGridItem* parent, const char* caption, bool value) {
        CZelPropertyGridItem* item =
            mGrid->AddItem(Kind::Check, QString::fromLatin1(caption), parent);
        item->SetChecked(value);
        return item;
    };
    const auto integer = [this](CZelPropertyGridItem* parent, const char* caption, int value) {
        CZelPropertyGridItem* item =
            mGrid->AddItem(Kind::Number, QString::fromLatin1(caption), parent);
        item->SetNumberFormat(QStringLiteral("%.0f"));
        item->SetNumber(value);
        return item;
    };

    CZelPropertyGridItem* options = mGrid->AddCategory(QStringLiteral("Streaming Options"));
    mMarkers = check(options, "Stream Markers", s.streamMarkerSets);
    mRigidBodies = check(options, "Stream Rigid Bodies", s.streamRigidBodies);
    CZelPropertyGridItem* skeletons =
        mGrid->AddCategory(QStringLiteral("Skeleton Streaming Options"));
    mSkeletons = check(skeletons, "Stream Skeletons", s.streamSkeletons);
    mLocalBones = check(skeletons, "Local Rigid Bodies", s.streamLocalBoneCoordinates);
    mSkeletonsAsBodies =
        check(skeletons, "Skeleton As Rigid Bodies", s.streamSkeletonsAsRigidBodies);
    mScale = mGrid->AddItem(Kind::Number, QStringLiteral("Scale"), skeletons);
    mScale->SetNumberFormat(QStringLiteral("%.2f"));
    mScale->SetNumber(s.boneScale);
    CZelPropertyGridItem* network = mGrid->AddCategory(QStringLiteral("Network Options"));
    mType = mGrid->AddItem(Kind::Choice, QStringLiteral("Type"), network);
    // The choice values 1 and 0 stand for multicast and not multicast; OnGridItemChanged tests for
    // 1.
    mType->AddChoice(QStringLiteral("Multicast"), 1);
    mType->AddChoice(QStringLiteral("Unicast"), 0);
    mType->SetChoiceValue(s.multicast ? 1 : 0);
    mCommandPort = integer(network, "Command Port", s.commandPort);
    mDataPort = integer(network, "Data Port", s.dataPort);
    CZelPropertyGridItem* interfaces =
        mGrid->AddCategory(QStringLiteral("Network Interface Selection"));
    mInterface = mGrid->AddItem(Kind::Choice, QStringLiteral("Local Interface"), interfaces);
    // A choice's value is the index of a local address, from 0 up, so the -1 of "Preferred" cannot
    // clash with one.
    mInterface->AddChoice(QStringLiteral("Preferred"), kPreferredInterface);
    int chosen = kPreferredInterface;
    cStreamingService& streaming = mCore.Streaming();
    for (int i = 0; i < streaming.LocalAddressCount(); ++i) {
        const std::uint32_t address = streaming.LocalAddress(i);
        mInterface->AddChoice(
            ntohl(address) == kLoopback ? QStringLiteral("Local Loopback") : AddressText(address),
            i);
        // A stored address of 0 means "Preferred". A stored address that is no longer among the
        // local ones matches nothing either, and the choice then shows "Preferred" as well.
        if (address == s.streamingInterface && s.streamingInterface != 0) chosen = i;
    }
    mInterface->SetChoiceValue(chosen);
    mMulticast = mGrid->AddItem(Kind::Text, QStringLiteral("Multicast Interface"), interfaces);
    mMulticast->SetValueText(AddressText(s.multicastAddress));
    // The text now comes from the core again, so an earlier refusal no longer applies.
    mMulticastRefused = false;
    for (CZelPropertyGridItem* category : {options, skeletons, network, interfaces})
        category->SetExpanded(true);
    mGrid->Refresh();
    mGrid->setUpdatesEnabled(true);
    mGrid->verticalScrollBar()->setValue(scroll);
}

void cStreamingDialog::ShowError(const QString& text) {
    mAsker.AskTaskDialog(TaskMessageBoxConfig(text, QStringLiteral("Streaming"),
                                              MessageBoxType::kOk | MessageBoxType::kIconError),
                         this, nullptr);
}

// Runs the call and shows a std::exception as a message instead of letting it leave the handler.
// The box is read back in both cases, because a failed restart may also have stopped a server that
// was running.
template <typename Call>
void cStreamingDialog::TryServerCall(Call call) {
    try {
        call();
    } catch (const std::exception& error) {
        ShowError(QString::fromStdString(Core::UserText(error, "Unable to change streaming")));
    }
    mBroadcast->setChecked(mCore.Streaming().IsStreamingEnabled());
}

// Accepts text with blanks around it, so " 1510 " gives 1510. Empty text, other characters, a
// number too large for an int and values outside 1 to 65535 bring up the message and return false,
// and *port keeps its value.
bool cStreamingDialog::ReadPort(const QString& text, int* port) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < 1 || value > 65535) {
        ShowError(QStringLiteral("\"%1\" is not a port: enter a whole number from 1 to 65535.")
                      .arg(text.trimmed()));
        return false;
    }
    *port = value;
    return true;
}

void cStreamingDialog::OnStreamingToggle() {
    cStreamingService& streaming = mCore.Streaming();
    const bool on = mBroadcast->isChecked();
    // Set before the start, so that the server comes up with the data types shown in the grid.
    if (on) streaming.SetStreamedDataTypes(mMarkers->Checked(), mRigidBodies->Checked());
    TryServerCall([&] { streaming.SetStreamingEnabled(on); });
    // The skeleton options are written whether the box was switched on or off, and also after a
    // failed start.
    streaming.SetStreamSkeletons(mSkeletons->Checked());
    streaming.SetStreamLocalBoneCoordinates(mLocalBones->Checked());
    streaming.SetStreamSkeletonsAsRigidBodies(mSkeletonsAsBodies->Checked());
    streaming.SetBoneScale(static_cast<float>(mScale->Number()));
}

// Switching off passes the port the core already has and does not read the field, so bad text
// there cannot keep the output running. Switching on with a bad port restores the core's port and
// clears the box without calling the core.
void cStreamingDialog::OnVrpnToggle() {
    cVrpnOutputs& outputs = mCore.VrpnOutputs();
    const bool on = mVrpn->isChecked();
    int port = outputs.VrpnPort();
    if (on && !ReadPort(mVrpnPort->text(), &port)) {
        mVrpnPort->setText(QString::asprintf("%d", outputs.VrpnPort()));
        mVrpn->setChecked(false);
        return;
    }
    outputs.EnableVrpnStreaming(on, port);
    // The output may have refused to start, so box and field follow what the core reports.
    mVrpn->setChecked(outputs.IsVrpnEnabled());
    mVrpnPort->setEnabled(!outputs.IsVrpnEnabled());
}

void cStreamingDialog::OnTrackdToggle() {
    mCore.VrpnOutputs().EnableTrackdStreaming(mTrackd->isChecked());
    mTrackd->setChecked(mCore.VrpnOutputs().IsTrackdEnabled());
}

// Finds the changed item by its pointer and writes just that setting to the core.
void cStreamingDialog::OnGridItemChanged(CZelPropertyGridItem* item) {
    if (!item) return;
    cStreamingService& streaming = mCore.Streaming();
    // Taken before the change, to have the old port to put back after a refusal.
    const cStreamingSettings before = streaming.Settings();
    if (item == mMarkers || item == mRigidBodies) {
        // One call sets both types, so the box that did not change is passed along too.
        streaming.SetStreamedDataTypes(mMarkers->Checked(), mRigidBodies->Checked());
    } else if (item == mSkeletons) {
        streaming.SetStreamSkeletons(item->Checked());
    } else if (item == mLocalBones) {
        streaming.SetStreamLocalBoneCoordinates(item->Checked());
    } else if (item == mSkeletonsAsBodies) {
        streaming.SetStreamSkeletonsAsRigidBodies(item->Checked());
    } else if (item == mScale) {
        streaming.SetBoneScale(static_cast<float>(item->Number()));
    } else if (item == mCommandPort || item == mDataPort) {
        const bool command = item == mCommandPort;
        int port = 0;
        // The grid keeps the last number it could read (text that is none
        // changes nothing); a number must be a whole one in range.
        const double typed = item->Number();
        // The bound of 1e9 keeps the cast to long long within range. A whole number such as 1510
        // is passed on as "1510"; 1510.5 goes on as "1510.5", which ReadPort refuses, so the
        // message quotes what was typed.
        const bool whole = typed == std::floor(typed) && std::abs(typed) < 1e9;
        if (!ReadPort(
                whole ? QString::number(static_cast<long long>(typed)) : QString::number(typed),
                &port)) {
            item->SetNumber(command ? before.commandPort : before.dataPort);
            mGrid->Refresh();
            return;
        }
        TryServerCall([&] {
            if (command) {
                streaming.SetStreamingCommandPort(port);
            } else {
                streaming.SetStreamingDataPort(port);
            }
        });
    } else if (item == mType) {
        TryServerCall([&] { streaming.SetStreamingMulticast(item->ChoiceValue() == 1); });
    } else if (item == mMulticast) {
        std::uint32_t address = 0;
        const QByteArray text = item->ValueText().trimmed().toLatin1();
        // The address reaches the service just when the text could be read; either step can refuse
        // it.
        mMulticastRefused = cStreamingService::StringToIPAddress(text.constData(), &address) < 0 ||
                            !streaming.SetMulticastAddress(address);
        // The refused text stays, drawn in red; nothing is stored.
        item->SetValueColor(mMulticastRefused ? QColor(Qt::red) : QColor());
        mGrid->Refresh();
    } else if (item == mInterface) {
        const int index = item->ChoiceValue();
        // "Preferred" is stored as address 0, which RebuildGrid turns back into the same choice.
        const std::uint32_t address =
            index == kPreferredInterface ? 0 : streaming.LocalAddress(index);
        TryServerCall([&] { streaming.SetStreamingInterface(address); });
        // Shows the interface the core ended up with, also after a failure. This rebuilds the
        // grid, so item must not be used after it.
        LoadFromCore();
    }
}

// Looks at the items directly below the categories and returns the first with this caption, or
// null; the categories themselves are not compared.
CZelPropertyGridItem* cStreamingDialog::FindItem(const QString& caption) const {
    const CZelPropertyGridItem& root = mGrid->Root();
    for (int c = 0; c < root.ChildCount(); ++c)
        for (int i = 0; i < root.Child(c)->ChildCount(); ++i)
            if (root.Child(c)->Child(i)->Caption() == caption) return root.Child(c)->Child(i);
    return nullptr;
}
