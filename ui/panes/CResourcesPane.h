#pragma once

// The dockable pane that lists what the core is connected to: every camera
// (numbered by its place in the sync chain), every other device, and the
// cameras again by connection (Ethernet, file, virtual, and USB with the path
// through the host controller and hubs). A left click on a camera makes it
// blink; a right click opens the camera's or the device's menu, or on the
// "Cameras" root the devices menu. The tree changes only while the time
// manager is live or recording.
//
// The USB path is read from sysfs: from the camera's USB device up to its
// host controller, every hub by its product name, the controller by its PCI
// device id ("USB EHCI %X\"). The sysfs root is a seam for tests.
//
// GUI thread only.

#include <QWidget>

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class TrackerCamera;
class cAppCore;
namespace CameraLibrary {
class Camera;
}

// What the pane's menus need of the main window: the camera and device
// menus' entries and the running of a menu with the chosen command handled.
class IDeviceTreeMenus {
public:
    virtual ~IDeviceTreeMenus() = default;
    // Fills the context menu of a camera.
    virtual void BuildCameraContextMenu(QMenu& menu, TrackerCamera& camera) = 0;
    // Appends a device's "Super User" sub-menu (in super-user mode).
    virtual void AddSuperUserMenu(QMenu& menu, CameraLibrary::Camera& device) = 0;
    // Shows the menu at a global position and handles the chosen command.
    virtual void ShowContextMenu(QMenu& menu, const QPoint& globalPosition) = 0;
};

class CResourcesPane : public QWidget {
    Q_OBJECT
public:
    // Menu commands, handled by the main window.
    enum : int { kOpenFile = 41901, kAddCameraFromFile = 37781, kRecordAllCameras = 37785, kResetFrameQueues = 41987 };
    static constexpr int kMaxMapEntries = 256;
    // The property of a context menu that carries the camera's or device's id.
    static constexpr const char* kCameraIdProperty = "cameraId";
    static constexpr const char* kDeviceIdProperty = "deviceId";

    CResourcesPane(cAppCore& core, IDeviceTreeMenus& menus, QWidget* parent = nullptr);
    ~CResourcesPane() override;

    void RebuildDeviceTree();
    // The item was clicked with the left or right button (at a global position).
    void OnLeftClick(QTreeWidgetItem* item);
    void OnRightClick(QTreeWidgetItem* item, const QPoint& globalPosition);
    // "Devices By Connection" is about to expand: fills "USB" once per rebuild.
    void FillUsbBranch();

    // The location text of a USB camera: "USB EHCI %X\", the hubs between the
    // controller and the camera outermost first, each followed by "\", then
    // the name; the name alone when the device is not found.
    static QString UsbLocationText(const std::string& sysfsRoot, const std::string& devicePath, const QString& name);
    void SetSysfsRoot(std::string root) { mSysfsRoot = std::move(root); }

    QTreeWidget& Tree() const { return *mTree; }
    QTreeWidgetItem* CamerasRoot() const { return mCamerasRoot; }
    QTreeWidgetItem* DevicesRoot() const { return mDevicesRoot; }
    QTreeWidgetItem* ConnectionRoot() const { return mConnectionRoot; }
    QTreeWidgetItem* UsbItem() const { return mUsb; }
    // The unique camera id of an item of the camera map, 0 when none.
    int CameraIdOf(const QTreeWidgetItem* item) const;
    int CameraMapSize() const { return static_cast<int>(mCameraMap.size()); }
    // Builds (without showing) the menu of the "Cameras" root.
    void BuildDevicesMenu(QMenu& menu) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QTreeWidgetItem* AddItem(QTreeWidgetItem* parent, const QString& text, int image);
    static QString CameraText(TrackerCamera& camera);

    cAppCore& mCore;
    IDeviceTreeMenus& mMenus;
    std::string mSysfsRoot = "/sys";
    QTreeWidget* mTree = nullptr;
    QTreeWidgetItem* mCamerasRoot = nullptr;
    QTreeWidgetItem* mDevicesRoot = nullptr;
    QTreeWidgetItem* mConnectionRoot = nullptr;
    QTreeWidgetItem* mEthernet = nullptr;
    QTreeWidgetItem* mFileSystem = nullptr;
    QTreeWidgetItem* mVirtual = nullptr;
    QTreeWidgetItem* mUsb = nullptr;
    std::vector<std::pair<QTreeWidgetItem*, int>> mCameraMap;
    std::vector<std::pair<QTreeWidgetItem*, int>> mDeviceMap;
    std::array<bool, 3> mExpanded{true, true, false};
    bool mUsbFilled = false;
    bool mRebuilding = false;
};
