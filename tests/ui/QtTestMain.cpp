// The main of the user-interface tests: one QApplication for the program's
// tests (those of one folder, see tests/TestFiles.h), on the offscreen
// platform unless the environment names another, and every Qt warning a
// failure of the test that caused it.

#include <QApplication>
#include <QByteArray>

#include "tests/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <stdlib.h>

namespace {

void FailOnWarning(QtMsgType type, const QMessageLogContext&, const QString& message) {
    const QByteArray text = message.toLocal8Bit();
    // The offscreen platform has no window manager and says so when a window
    // asks for one of its services ("This plugin does not support
    // propagateSizeHints()"); those notes are about the platform, not the code
    // under test.
    if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support "))) return;
    if (type == QtDebugMsg || type == QtInfoMsg) {
        std::fprintf(stderr, "%s\n", text.constData());
        return;
    }
    if (type != QtFatalMsg && testing::UnitTest::GetInstance()->current_test_info() != nullptr) {
        ADD_FAILURE() << "Qt warning: " << text.constData();
        return;
    }
    std::fprintf(stderr, "Qt warning outside a test: %s\n", text.constData());
    std::abort();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt wants a private run-time folder; a test run may have none.
    std::string runtimeDir;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarvex-ui-test-XXXXXX").string();
        if (mkdtemp(pattern.data())) {
            runtimeDir = pattern;
            qputenv("XDG_RUNTIME_DIR", runtimeDir.c_str());
        }
    }
    qInstallMessageHandler(FailOnWarning);
    // The renderer's OpenGL views share their programs and textures.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    if (const int status = TarvexTest::SelectTestFiles(argc, argv)) return status;
    const int result = RUN_ALL_TESTS();
    if (!runtimeDir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(runtimeDir, ignored);
    }
    return result;
}
