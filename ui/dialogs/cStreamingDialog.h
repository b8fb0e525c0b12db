#pragma once

// The streaming page: switches the streaming server, the VRPN output and the
// trackd output on and off, and sets the streaming server up in a property
// grid (what is streamed, the network type, ports, interface and multicast
// group). Every value is the core's: the page reads them from the core and
// writes every change back at once; it keeps no settings of its own.
//
// Refusals: a port that is not a whole number in 1..65535 is refused with a
// message and the old value is kept; a multicast group that is not a dotted
// IPv4 group address turns red and changes nothing. When the core cannot
// start (or restart) the server, its text is shown and the check box shows
// whether the server really runs. GUI thread only.

#include "ui/dialogs/CToolPage.h"

class cAppCore;
class CZelPropertyGrid;
class CZelPropertyGridItem;
class IAsker;
class QCheckBox;
class QLineEdit;

class cStreamingDialog : public CToolPage {
    Q_OBJECT
public:
    enum : int {
        kBroadcast = 1020,
        kVrpnBroadcast = 1022,
        kVrpnPort = 1023,
        kVrpnPortLabel = 1024,
        kTrackdBroadcast = 1025,
        kStreamingGroup = 1026,
        kVrpnGroup = 1027,
        kTrackdGroup = 1028,
        kGrid = 1081,
    };
    // "Local Interface" value of "Preferred".
    static constexpr int kPreferredInterface = -1;

    cStreamingDialog(cAppCore& core, IAsker& asker, QWidget* parent = nullptr);
    ~cStreamingDialog() override;

    // The page from the core's values (after a core reset).
    void LoadFromCore();
    // After a project load.
    void Refresh() { LoadFromCore(); }
    void OnStreamingToggle();
    void OnVrpnToggle();
    void OnTrackdToggle();
    void OnGridItemChanged(CZelPropertyGridItem* item);

    CZelPropertyGrid& Grid() const { return *mGrid; }
    CZelPropertyGridItem* FindItem(const QString& caption) const;
    // Whether the multicast group text was refused (drawn in red).
    bool MulticastTextRefused() const { return mMulticastRefused; }

private:
    void RebuildGrid();
    // A port typed into text; false (with a message) when it is none.
    bool ReadPort(const QString& text, int* port);
    void ShowError(const QString& text);
    // Runs a core call that may fail to (re)start the server.
    template <typename Call>
    void TryServerCall(Call call);

    cAppCore& mCore;
    IAsker& mAsker;
    QCheckBox* mBroadcast = nullptr;
    QCheckBox* mVrpn = nullptr;
    QLineEdit* mVrpnPort = nullptr;
    QCheckBox* mTrackd = nullptr;
    CZelPropertyGrid* mGrid = nullptr;
    CZelPropertyGridItem* mMarkers = nullptr;
    CZelPropertyGridItem* mRigidBodies = nullptr;
    CZelPropertyGridItem* mSkeletons = nullptr;
    CZelPropertyGridItem* mLocalBones = nullptr;
    CZelPropertyGridItem* mSkeletonsAsBodies = nullptr;
    CZelPropertyGridItem* mScale = nullptr;
    CZelPropertyGridItem* mType = nullptr;
    CZelPropertyGridItem* mCommandPort = nullptr;
    CZelPropertyGridItem* mDataPort = nullptr;
    CZelPropertyGridItem* mInterface = nullptr;
    CZelPropertyGridItem* mMulticast = nullptr;
    bool mMulticastRefused = false;
};
