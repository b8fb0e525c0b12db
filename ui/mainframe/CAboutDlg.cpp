/*
 * Fills the About box from the build data, the camera manager's list and the core's modules, and
 * leads from a click in its corner to the access-code dialog. The press goes from mousePressEvent
 * to OnLeftButtonDown and through the replaceable runner to CAdminDlg, whose accept tries the
 * code. No result travels back along that path: the About box asks SuperUserMode, which both
 * dialogs share, whether the mode is on now. The lists and labels are made once in the constructor
 * and are not refreshed while the box is open. Starting the terminal program is independent of
 * both dialogs.
 */
#include "ui/mainframe/CAboutDlg.h"

#include "ui/mainframe/BuildInfo.h"

#include "app/core/SuperUserMode.h"
#include "app/core/cAppCore.h"
#include "app/core/cApplicationModule.h"
#include "app/outputs/vrpn_Connection.h"
#include "camera/CameraLibraryInfo.h"
#include "camera/CameraManager.h"
#include "streaming/PelmarkHelper.h"
#include "ui/mainframe/CMainFrame.h"
#include "ui/widgets/CMarkupStatic.h"
#include "ui/widgets/ZelMarkup.h"

#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

// ---- the access-code dialog ----

bool EnterSuperUserMode(const QString& entry, cAppCore& core, const std::function<void()>& refreshPanes) {
    // With the mode on already, any entry counts as a success, and neither the device scan nor the
    // refresh runs again.
    if (SuperUserMode::IsOn()) return true;
    // The entry is lower-cased here, so "AbC" and "abc" are the same code. The UTF-8 bytes are a
    // temporary that lives only until the call returns.
    if (!SuperUserMode::Enter(entry.toLower().toUtf8().constData())) return false;
    // Devices that were set aside until now may be taken.
    if (CameraLibrary::CameraManager* manager = core.CameraManager()) manager->ScanDevices();
    // Calling an empty std::function would throw, so a caller without panes to refresh may pass
    // none.
    if (refreshPanes) refreshPanes();
    return true;
}

CAdminDlg::CAdminDlg(cAppCore& core, std::function<void()> refreshPanes, QWidget* parent)
    : QDialog(parent), mCore(core), mRefreshPanes(std::move(refreshPanes)) {
    setObjectName(QStringLiteral("AdminDlg"));
    setWindowTitle(QString());
    mEdit = new QLineEdit(this);
    mEdit->setObjectName(QStringLiteral("accessCode"));
    mEdit->setEchoMode(QLineEdit::Password);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // accept is virtual, so this connection reaches CAdminDlg::accept and with it the check of the
    // entry; the same holds for Enter, which presses the default button.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mEdit);
    layout->addLayout(buttons);
    resize(270, 80);
    mEdit->setFocus();
}

void CAdminDlg::accept() {
    // The result is dropped on purpose of the flow: the dialog closes either way, and
    // OnLeftButtonDown reads the mode afterwards.
    EnterSuperUserMode(mEdit->text(), mCore, mRefreshPanes);
    QDialog::accept();
}

// ---- the About box ----

QString CAboutDlg::BuildLine() {
    // With number 812 this gives "Build #812: " followed by the commit's date. The suffix reflects
    // the mode at the moment of the call.
    QString line = QString::asprintf("Build #%d: %s", BuildInfo::Number(), BuildInfo::Date());
    if (SuperUserMode::IsOn()) line += QStringLiteral(" Elevated");
    return line;
}

QString CAboutDlg::VersionLine() { return QStringLiteral("Version %1 64-bit").arg(QLatin1String(BuildInfo::Version())); }

QString CAboutDlg::InformationMarkup(const QStringList& cameras, const QStringList& modules) {
    QString m;
    m += QStringLiteral("<Border Background='{x:Static SystemColors.ControlBrush}'><ScrollViewer><StackPanel>");
    m += QStringLiteral("<TextBlock Text='Connected Devices' TextAlignment='Center' Foreground='#C0C0C0' "
                        "FontSize='17' Margin='0,5,0,0'/>");
    m += QStringLiteral("<TextBlock TextWrapping='Wrap' Margin='5,5,5,5' Foreground='#C0C0C0' "
                        "Background='{x:Static SystemColors.ControlBrush}' HorizontalAlignment='Center'>");
    // Each name is escaped before its line break is added; escaping the joined text would turn the
    // break tags into visible text.
    for (const QString& camera : cameras) m += ZelMarkup::Escape(camera) + QStringLiteral("<LineBreak/>");
    m += QStringLiteral("</TextBlock>");
    m += QStringLiteral("<TextBlock  Text='Installed Components' TextAlignment='Center' Foreground='#C0C0C0' "
                        "FontSize='17' Margin='0,0,0,0'/>");
    m += QStringLiteral("<TextBlock Margin='5,5,5,5' Foreground='#C0C0C0' "
                        "Background='{x:Static SystemColors.ControlBrush}' HorizontalAlignment='Center'>");
    // The four version parts start at zero, so they have defined values whatever the call writes.
    unsigned char pelmark[4] = {};
    PelmarkHelper::PelmarkVersion(pelmark);
    const QString product = QString::fromLatin1(CMainFrame::kProductName);
    // The two-string form of arg used for the camera subsystem fills both places in one pass, so a
    // percent sign with a digit in the product name would not be taken for the second place.
    const QStringList components = {
        QStringLiteral("Camera Calibration Module"),
        QStringLiteral("Point Cloud Module"),
        QStringLiteral("Rigid Bodies Module"),
        QStringLiteral("Single Camera Tracking Module"),
        QStringLiteral("VRPN Streaming Module (v. %1)").arg(QString::fromLatin1(VrpnVersionString())),
        QStringLiteral("Trackd Streaming Module (v. 5.5)"),
        QStringLiteral("Pelmark Streaming Module (v. %1.%2.%3.%4)")
            .arg(pelmark[0])
            .arg(pelmark[1])
            .arg(pelmark[2])
            .arg(pelmark[3]),
        QStringLiteral("%1 Camera Subsystem (v. %2)")
            .arg(product, QString::fromLatin1(CameraLibrary::LibraryVersionText())),
        QStringLiteral("%1 Subsystem").arg(product),
        QStringLiteral("%1 Application UI").arg(product),
    };
    for (const QString& line : components) m += ZelMarkup::Escape(line) + QStringLiteral("<LineBreak/>");
    for (const QString& module : modules) m += ZelMarkup::Escape(module) + QStringLiteral("<LineBreak/>");
    m += QStringLiteral("</TextBlock></StackPanel></ScrollViewer></Border>");
    return m;
}

CAboutDlg::CAboutDlg(cAppCore& core, std::function<void()> refreshPanes, QWidget* parent)
    : QDialog(parent), mCore(core), mRefreshPanes(std::move(refreshPanes)) {
    setObjectName(QStringLiteral("AboutDlg"));
    setWindowTitle(QStringLiteral("About Tarvex"));
    setSizeGripEnabled(true);
    // exec returns only when the dialog has closed. A replacement runner must likewise be finished
    // with the dialog on return, because the dialog is a local of OnLeftButtonDown.
    mRunner = [](CAdminDlg& dialog) { dialog.exec(); };

    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    auto* version = new QLabel(VersionLine(), this);
    version->setObjectName(QStringLiteral("versionLine"));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* group = new QGroupBox(QStringLiteral("About Tarvex"), this);
    mInformation = new CMarkupStatic(group);
    mInformation->setObjectName(QStringLiteral("information"));
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(mInformation);
    mBuild = new QLabel(BuildLine(), this);
    mBuild->setObjectName(QStringLiteral("buildLine"));

    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addWidget(version, 1);
    top->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(group, 1);
    layout->addWidget(mBuild);

    QStringList cameras;
    // Without a camera manager the list stays empty and the heading stands alone. The names are
    // copied into QStrings while the camera list still exists.
    if (CameraLibrary::CameraManager* manager = core.CameraManager()) {
        const CameraLibrary::CameraList list(*manager);
        for (int i = 0; i < list.Count(); ++i) cameras.append(QString::fromLocal8Bit(list.Name(i)));
    }
    QStringList modules;
    for (int i = 0; i < core.ModuleCount(); ++i)
        if (cApplicationModule* module = core.ModuleAt(i)) modules.append(QString::fromLocal8Bit(module->Name()));
    mInformation->SetMarkup(InformationMarkup(cameras, modules));
    resize(470, 430);
}

CAboutDlg::~CAboutDlg() = default;

void CAboutDlg::OnLeftButtonDown(int x, int y) {
    // Both ends of the range count: a press at (40, 40) opens the dialog and one at (41, 10) does
    // not.
    if (x < 0 || x > 40 || y < 0 || y > 40 || SuperUserMode::IsOn()) return;
    CAdminDlg code(mCore, mRefreshPanes, this);
    mRunner(code);
    // A cancelled dialog or a wrong code leaves the mode off, and the About box then stays open
    // for another try.
    if (SuperUserMode::IsOn()) accept();
}

void CAboutDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const QPoint at = event->position().toPoint();
        // The casts keep the sign, so a small negative position stays negative and fails the range
        // test.
        OnLeftButtonDown(static_cast<qint16>(at.x()), static_cast<qint16>(at.y()));
    }
    // The base class gets the press as well, even after the code dialog ran and closed this box,
    // so the object must still exist here.
    QDialog::mousePressEvent(event);
}

// ---- the terminal program ----

bool StartTerminalProgram(const QString& program, int port) {
    // Demanding an absolute path keeps the start from depending on the search path or the current
    // directory.
    if (program.isEmpty() || !QDir::isAbsolutePath(program)) return false;
    // The program runs detached and outlives this process; the result tells only whether it was
    // started, not whether it reached the console.
    return QProcess::startDetached(program, {QStringLiteral("telnet://127.0.0.1:%1").arg(port)});
}
