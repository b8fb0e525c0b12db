#pragma once

// What the benchmarks of the panes share: the process's QApplication on the
// offscreen platform, an asker that answers every question at once, and the
// user's folders in a folder of the benchmark's own.

#include "ui/widgets/TaskMessageBox.h"

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace TarvexBench {

// Made on first use under that program name, on the offscreen platform unless
// QT_QPA_PLATFORM names another; kept to the process's end (destroyed among the
// static objects at exit it would outlive Qt's own, and crashed there).
inline QApplication& OffscreenApplication(const char* programName) {
    static std::string name = programName;
    static int argc = 1;
    static char* argv[] = {name.data(), nullptr};
    static QApplication* application = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *application;
}

// Answers every task dialog with 1 and shows no warning.
class SilentAsker : public IAsker {
public:
    int AskTaskDialog(const CZelTaskDialogConfig&, QWidget*, bool*) override { return 1; }
    void PlainWarning(const QString&, const QString&) override {}
};

// Makes the folder of that name under the temporary folder the user's home,
// data and settings folder (the core reads its settings from there).
inline std::filesystem::path UseUserFolders(const char* name) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(folder);
    for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) ::setenv(variable, folder.c_str(), 1);
    return folder;
}

}  // namespace TarvexBench
