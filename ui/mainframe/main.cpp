// Entry point of the tarvex program: --help and --version answer at once,
// without a display; anything else starts the main window.

#include "render/CDXEngine.h"
#include "ui/dialogs/CDialogPanes.h"
#include "ui/dialogs/TrackingSettingsCommands.h"
#include "ui/mainframe/BuildInfo.h"
#include "ui/mainframe/CTarvexApp.h"
#include "ui/modules/ModulePanes.h"
#include "ui/panes/CDevicePanes.h"
#include "ui/panes/CProjectPanes.h"

#include <QApplication>
#include <QSurfaceFormat>

#include <cstdio>
#include <cstring>

namespace {

void PrintUsage(const char* program) {
    std::printf(
        "Usage: %s [options] [file]\n"
        "\n"
        "Tarvex optical motion capture.\n"
        "\n"
        "Options:\n"
        "  --help      show this text and exit\n"
        "  --version   show the version and exit\n"
        "\n"
        "A file named on the command line is opened once the cameras have settled.\n",
        program);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("tarvex %s (build %d, %s)\n", BuildInfo::Version(), BuildInfo::Number(), BuildInfo::Date());
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintUsage(argv[0]);
            return 0;
        }
    }
    // One OpenGL format for every view, the renderer's, and contexts shared.
    QSurfaceFormat::setDefaultFormat(CDXEngine::SurfaceFormat());
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    // The panes every main window gets.
    CDevicePanes::Register();
    CProjectPanes::Register();
    TrackingSettingsCommands::Register();
    CDialogPanes::Register();
    // The application modules' windows, and the modules themselves.
    RegisterModulePanes();
    QApplication::setApplicationName(QStringLiteral("Tarvex"));
    QApplication::setApplicationVersion(QString::fromLatin1(BuildInfo::Version()));
    return RunTarvex(application, QApplication::arguments());
}
