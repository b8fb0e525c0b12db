/*
 * Shows the cameras and devices of the core as a tree, once by type and once by the way they are
 * connected. RebuildDeviceTree creates all items and notes in two maps which item stands for which
 * camera or device ID; clicks go back through these maps and look the object up in the core again,
 * so no item holds a pointer to it. The USB branch is filled only when its parent is open, because
 * its texts are read from sysfs. The expansion state of the three roots outlives a rebuild.
 * Context menus are put together here or by the menu interface, which also shows them.
 */
#include "ui/panes/CResourcesPane.h"

#include "app/cameras/TrackerCamera.h"
#include "app/core/SuperUserMode.h"
#include "app/core/cAppCore.h"
#include "camera/Camera.h"
#include "mocapcore/TimeManager.h"
#include "ui/panes/PaneText.h"

#include <QAction>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QTreeWidget>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace {

// The first line of a small sysfs file (at most 512 bytes), trimmed.
std::string ReadAttribute(const std::filesystem::path& file) {
    // A file that cannot be opened gives an empty string, which callers treat like a missing
    // attribute.
    std::ifstream in(file);
    if (!in) return {};
    char buffer[513] = {};
    in.read(buffer, 512);
    // A file shorter than 512 bytes sets the stream's fail state, yet its bytes are in the buffer;
    // gcount tells how many are valid.
    std::string text(buffer, static_cast<size_t>(in.gcount()));
    const size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.resize(end);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

// True for "usb" followed by digits only: "usb1" and "usb12" match, "usb" and "usb1a" do not.
bool IsRootHubName(const std::string& name) {
    if (name.rfind("usb", 0) != 0 || name.size() == 3) return false;
    return std::all_of(name.begin() + 3, name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

QIcon TreeImage(int index) {
    // An image, not a pixmap: it may outlive the application object.
    static const QImage strip(QStringLiteral(":/panes/107.png"));
    // The strip holds 16 tiles of 16 pixels side by side, so index 5 is cut at x = 80. An index
    // outside 0 to 15 or a strip that failed to load gives an empty icon.
    if (index < 0 || index > 15 || strip.isNull()) return {};
    return QIcon(QPixmap::fromImage(strip.copy(index * 16, 0, 16, 16)));
}

// Matches the images of the connection branches in RebuildDeviceTree: type 2 gets the File System
// image 5, type 4 the Ethernet image 7, types 0 and 1 the image 1 of Virtual and USB. Other types
// fall back to 4.
int ImageOfInput(int inputType) {
    switch (inputType) {
    case 0:
    case 1: return 1;
    case 2: return 5;
    case 4: return 7;
    default: return 4;
    }
}

}  // namespace

CResourcesPane::CResourcesPane(cAppCore& core, IDeviceTreeMenus& menus, QWidget* parent)
    : QWidget(parent), mCore(core), mMenus(menus) {
    setObjectName(QStringLiteral("DeviceTreePane"));
    mTree = new QTreeWidget(this);
    mTree->setObjectName(QStringLiteral("255"));
    mTree->setHeaderHidden(true);
    mTree->setRootIsDecorated(true);
    mTree->setIconSize(QSize(16, 16));
    mTree->setContextMenuPolicy(Qt::CustomContextMenu);
    QPalette palette = mTree->palette();
    palette.setColor(QPalette::Base, QColor(35, 35, 35));
    palette.setColor(QPalette::Text, QColor(180, 180, 180));
    mTree->setPalette(palette);
    connect(mTree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { OnLeftClick(item); });
    // The position comes in viewport coordinates, so it is the viewport that maps it to the
    // screen. Over empty space itemAt gives null, which OnRightClick ignores.
    connect(mTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        OnRightClick(mTree->itemAt(at), mTree->viewport()->mapToGlobal(at));
    });
    // Notes the expansion of the three roots for the next rebuild; other items are ignored.
    // Signals during a rebuild are skipped, as they come from the code and not from the user.
    auto remember = [this](QTreeWidgetItem* item) {
        if (mRebuilding) return;
        const QTreeWidgetItem* roots[3] = {mCamerasRoot, mDevicesRoot, mConnectionRoot};
        for (int i = 0; i < 3; ++i) {
            if (item == roots[i]) mExpanded[static_cast<size_t>(i)] = item->isExpanded();
        }
    };
    connect(mTree, &QTreeWidget::itemExpanded, this, [this, remember](QTreeWidgetItem* item) {
        if (item == mConnectionRoot && !mRebuilding) FillUsbBranch();
        remember(item);
    });
    connect(mTree, &QTreeWidget::itemCollapsed, this, remember);
    RebuildDeviceTree();
}

CResourcesPane::~CResourcesPane() {
    // The children go after this object's members: their last signals must
    // not reach the pane (nor the core, which may be gone).
    for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
}

// There is no layout, so the tree is fitted to the pane by hand.
void CResourcesPane::resizeEvent(QResizeEvent*) { mTree->setGeometry(rect()); }

void CResourcesPane::focusInEvent(QFocusEvent*) { mTree->setFocus(); }

// With a null parent the item becomes a root of the tree. The tree owns the items, and clear()
// deletes them.
QTreeWidgetItem* CResourcesPane::AddItem(QTreeWidgetItem* parent, const QString& text, int image) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(mTree);
    item->setText(0, text);
    item->setIcon(0, TreeImage(image));
    return item;
}

// Needs a camera whose Device() is not null; the caller checks that. A sync index of 3 gives "3:
// name", an index below 1 the name alone.
QString CResourcesPane::CameraText(TrackerCamera& camera) {
    const QString name = PaneText::FromNarrow(camera.Device()->Name(), 128);
    const int index = camera.SyncIndex();
    return index >= 1 ? QStringLiteral("%1: %2").arg(index).arg(name) : name;
}

// Throws the whole tree away and builds it again from the core's lists. The very first call always
// builds; later ones are dropped unless the mode is live or recording.
void CResourcesPane::RebuildDeviceTree() {
    // While playing or editing a take the tree stays as it is.
    if (mCamerasRoot) {
        const int mode = mCore.TimeManager() ? static_cast<int>(mCore.TimeManager()->GetMode()) : 0;
        if (mode != MoCapCore::TimeManager::kModeLive && mode != MoCapCore::TimeManager::kModeRecording) return;
    }
    // Set before the tree is cleared, because from there until the new roots are assigned the root
    // pointers refer to deleted items, and the signal handlers must not act on them.
    mRebuilding = true;
    mTree->clear();
    mCameraMap.clear();
    mDeviceMap.clear();
    // The USB items went with the tree, so the branch has to be filled anew.
    mUsbFilled = false;

    std::vector<TrackerCamera*> cameras;
    for (int i = 0; i < mCore.CameraCount(); ++i) {
        if (TrackerCamera* camera = mCore.CameraAt(i)) cameras.push_back(camera);
    }
    // The sort is stable, so cameras with the same sync index keep the order of the core. Those
    // with an index below 1, shown without a number, come first.
    std::stable_sort(cameras.begin(), cameras.end(),
                     [](TrackerCamera* a, TrackerCamera* b) { return a->SyncIndex() < b->SyncIndex(); });
    // Counts only records that have a device, just as the loop below lists them. The number of
    // cameras, in contrast, includes those shown as "NULL Camera".
    int deviceCount = 0;
    for (int i = 0; i < mCore.DeviceCount(); ++i) {
        CameraConsoleHandle* record = mCore.DeviceAt(i);
        if (record && record->Device()) ++deviceCount;
    }

    QFont bold = mTree->font();
    bold.setBold(true);
    mCamerasRoot = AddItem(nullptr, cameras.empty() ? QStringLiteral("Cameras")
                                                    : QStringLiteral("Cameras (%1)").arg(cameras.size()), 0);
    mDevicesRoot = AddItem(nullptr, deviceCount == 0 ? QStringLiteral("Devices")
                                                     : QStringLiteral("Devices (%1)").arg(deviceCount), 4);
    mConnectionRoot = AddItem(nullptr, QStringLiteral("Devices By Connection"), 4);
    for (QTreeWidgetItem* root : {mCamerasRoot, mDevicesRoot, mConnectionRoot}) root->setFont(0, bold);
    mEthernet = AddItem(mConnectionRoot, QStringLiteral("Ethernet"), 7);
    mFileSystem = AddItem(mConnectionRoot, QStringLiteral("File System"), 5);
    mVirtual = AddItem(mConnectionRoot, QStringLiteral("Virtual"), 1);
    mUsb = AddItem(mConnectionRoot, QStringLiteral("USB"), 1);

    // The item is created as an argument before the size is tested, so once a map is full further
    // items still appear but have no ID and do not react to clicks.
    auto record = [](std::vector<std::pair<QTreeWidgetItem*, int>>& map, QTreeWidgetItem* item, int id) {
        if (map.size() < static_cast<size_t>(kMaxMapEntries)) map.emplace_back(item, id);
    };
    for (TrackerCamera* camera : cameras) {
        CameraLibrary::Camera* device = camera->Device();
        if (!device) {
            AddItem(mCamerasRoot, QStringLiteral("NULL Camera"), 1);
            continue;
        }
        const QString text = CameraText(*camera);
        const int input = device->InputType();
        record(mCameraMap, AddItem(mCamerasRoot, text, ImageOfInput(input)), device->UID());
        // USB cameras (type 1) get no branch here, since FillUsbBranch adds them later. Other
        // types without a branch appear under Cameras only. A camera listed twice takes two map
        // entries with the same ID, so both items act alike.
        QTreeWidgetItem* connection = input == 0 ? mVirtual : input == 2 ? mFileSystem : input == 4 ? mEthernet : nullptr;
        if (connection) record(mCameraMap, AddItem(connection, text, ImageOfInput(input)), device->UID());
    }
    for (int i = 0; i < mCore.DeviceCount(); ++i) {
        CameraConsoleHandle* handle = mCore.DeviceAt(i);
        if (!handle || !handle->Device()) continue;
        record(mDeviceMap, AddItem(mDevicesRoot, PaneText::FromNarrow(handle->Device()->Name(), 128), 1),
               handle->Device()->UID());
    }
    mCamerasRoot->setExpanded(mExpanded[0]);
    mDevicesRoot->setExpanded(mExpanded[1]);
    mConnectionRoot->setExpanded(mExpanded[2]);
    // Cleared only after the roots are expanded, so the expansion handler did not fill the USB
    // branch during the rebuild; the next line does so if the root is open.
    mRebuilding = false;
    if (mExpanded[2]) FillUsbBranch();
}

// Fills the branch once per rebuild; the flag makes opening the root again cheap and prevents
// double items.
void CResourcesPane::FillUsbBranch() {
    if (mUsbFilled || !mUsb) return;
    mUsbFilled = true;
    for (int i = 0; i < mCore.CameraCount(); ++i) {
        TrackerCamera* camera = mCore.CameraAt(i);
        CameraLibrary::Camera* device = camera ? camera->Device() : nullptr;
        if (!device || device->InputType() != 1) continue;
        const QString text = UsbLocationText(mSysfsRoot, device->DevicePath(), PaneText::FromNarrow(device->Name(), 128));
        // Unlike in RebuildDeviceTree the size is tested first, so with a full map the camera is
        // not shown in this branch at all.
        if (mCameraMap.size() < static_cast<size_t>(kMaxMapEntries))
            mCameraMap.emplace_back(AddItem(mUsb, text, 1), device->UID());
    }
}

// Builds the path of controller and hubs in front of the name by walking up the sysfs directories
// from the device. For "usb:1-4.2#..." below a hub with product "Hub" and a controller with device
// "0x1e26" the text is "USB EHCI 1E26\Hub\" and then the name. If the device cannot be found, the
// plain name is returned.
QString CResourcesPane::UsbLocationText(const std::string& sysfsRoot, const std::string& devicePath,
                                        const QString& name) {
    namespace fs = std::filesystem;
    // "usb:<bus>-<ports>#vid_....&pid_....": the sysfs name is "<bus>-<ports>".
    std::string id = devicePath;
    if (id.rfind("usb:", 0) == 0) id.erase(0, 4);
    id = id.substr(0, id.find('#'));
    // Only digits, "-" and "." may occur and one "-" is required, so the ID holds no slash and
    // stays a single path component below the devices directory.
    const bool wellFormed = !id.empty() && id.find('-') != std::string::npos &&
                            id.find_first_not_of("0123456789-.") == std::string::npos;
    if (!wellFormed) return name;
    std::error_code error;
    const fs::path root = fs::weakly_canonical(fs::path(sysfsRoot), error);
    // The entries there are links; resolving them gives the real directory, whose parents are the
    // hubs and the controller. The loop starts at the parent, so the device's own product text is
    // not included.
    fs::path node = fs::canonical(fs::path(sysfsRoot) / "bus" / "usb" / "devices" / id, error);
    if (error) return name;
    QString location;
    for (fs::path dir = node.parent_path(); !dir.empty() && dir != root && dir != dir.root_path();
         dir = dir.parent_path()) {
        const std::string base = dir.filename().string();
        if (IsRootHubName(base)) continue;  // the controller's root hub
        if (fs::exists(dir / "product", error)) {
            const std::string product = ReadAttribute(dir / "product");
            // Each level is put in front, because the walk goes from the inside out while the text
            // reads from the controller inwards.
            if (!product.empty()) location = QString::fromStdString(product) + QLatin1Char('\\') + location;
            continue;
        }
        const std::string pciClass = ReadAttribute(dir / "class");
        if (pciClass.rfind("0x0c03", 0) == 0) {
            bool ok = false;
            const unsigned deviceId = QString::fromStdString(ReadAttribute(dir / "device")).toUInt(&ok, 16);
            if (ok) location = QStringLiteral("USB EHCI %1\\").arg(deviceId, 0, 16).toUpper() + location;
            // The controller is the outermost level shown; the walk ends here even when its device
            // number could not be read.
            break;
        }
    }
    return location + name;
}

// Returns 0 for an item that stands for no camera, such as a root, a branch or a device; both
// click handlers rely on 0 meaning none.
int CResourcesPane::CameraIdOf(const QTreeWidgetItem* item) const {
    for (const auto& [mapped, id] : mCameraMap) {
        if (mapped == item) return id;
    }
    return 0;
}

void CResourcesPane::OnLeftClick(QTreeWidgetItem* item) {
    const int id = CameraIdOf(item);
    if (id == 0) return;
    if (TrackerCamera* camera = mCore.CameraByID(id)) camera->Identify();
}

// Each action carries its command number as data. The file entry is always there, the others only
// in super user mode.
void CResourcesPane::BuildDevicesMenu(QMenu& menu) const {
    menu.setTitle(QStringLiteral("Devices"));
    menu.addSection(QStringLiteral("Devices"));
    menu.addAction(QStringLiteral("Open File..."))->setData(static_cast<int>(kOpenFile));
    if (SuperUserMode::IsOn()) {
        menu.addAction(QStringLiteral("Add Camera From File..."))->setData(static_cast<int>(kAddCameraFromFile));
        // One recording camera is enough to turn the entry into "Stop Recording"; the command
        // number stays the same in both cases.
        bool recording = false;
        for (int i = 0; i < mCore.CameraCount(); ++i) {
            if (TrackerCamera* camera = mCore.CameraAt(i); camera && camera->IsRecordingToFile()) recording = true;
        }
        menu.addAction(recording ? QStringLiteral("Stop Recording") : QStringLiteral("Record All Cameras..."))
            ->setData(static_cast<int>(kRecordAllCameras));
        menu.addAction(QStringLiteral("Reset Camera Frame Queues"))->setData(static_cast<int>(kResetFrameQueues));
    }
}

// Chooses the menu by item: the Cameras root, then a camera, then a device. Other items have none.
// The menus live on the stack, so they are gone as soon as ShowContextMenu has returned.
void CResourcesPane::OnRightClick(QTreeWidgetItem* item, const QPoint& globalPosition) {
    if (!item) return;
    if (item == mCamerasRoot) {
        QMenu menu(this);
        BuildDevicesMenu(menu);
        mMenus.ShowContextMenu(menu, globalPosition);
        return;
    }
    if (const int id = CameraIdOf(item); id != 0) {
        // The camera may have left the core since the tree was built; then no menu opens.
        if (TrackerCamera* camera = mCore.CameraByID(id)) {
            QMenu menu(this);
            menu.setProperty(kCameraIdProperty, id);
            mMenus.BuildCameraContextMenu(menu, *camera);
            mMenus.ShowContextMenu(menu, globalPosition);
        }
        return;
    }
    for (const auto& [mapped, id] : mDeviceMap) {
        if (mapped != item) continue;
        if (CameraConsoleHandle* handle = mCore.DeviceByID(id); handle && handle->Device()) {
            QMenu menu(this);
            menu.setProperty(kDeviceIdProperty, id);
            mMenus.AddSuperUserMenu(menu, *handle->Device());
            mMenus.ShowContextMenu(menu, globalPosition);
        }
        return;
    }
}
