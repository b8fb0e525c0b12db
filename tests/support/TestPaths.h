#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>

#if defined(QT_CORE_LIB)
#include <QString>
#endif

// Paths that a test is given in its CTest environment (cmake/Tarvex.cmake):
// folders of the build and files of the source tree. They are read at run
// time rather than compiled in, so that no object file holds the folder of the
// checkout and a build of the same sources in another folder (CI's fresh
// clone) finds its compilations in the compiler cache.

namespace TarvexTest {

// The value of the environment variable; throws std::runtime_error when it is
// not set (the test program was started outside ctest).
inline std::string TestPath(const char* variable)
{
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0')
        throw std::runtime_error(std::string(variable) + " is not set: run the test through ctest");
    return value;
}

#if defined(QT_CORE_LIB)
inline QString QtTestPath(const char* variable)
{
    return QString::fromStdString(TestPath(variable));
}

// The build's folder for the screenshots the tests write.
inline QString TestOutputDir()
{
    return QtTestPath("TARVEX_TEST_OUTPUT_DIR");
}
#endif

}  // namespace TarvexTest
