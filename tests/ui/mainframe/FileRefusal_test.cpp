// The texts a refused file is reported with.

#include "ui/mainframe/FileRefusal.h"

#include "core/cProperty.h"
#include "core/cRefusal.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>

namespace {

// A refusal written for the user is shown with the file; any other exception
// shows the caller's words, and its own text goes to standard error only.
TEST(FileRefusalText, ShowsTheProgramsWordsAndLogsInternalTexts) {
    const QString path = QStringLiteral("/data/Day 1/Walk.tak");
    const QString damaged = QStringLiteral("The take file is damaged or incomplete");
    // Each row pairs an exception with the exact text shown and a fragment its log must hold. The
    // pointer is to the base class but keeps the thrown type, so one loop can pass every kind by
    // reference.
    struct Case {
        const char* name;
        std::shared_ptr<std::exception> error;
        QString shown;
        std::string logged;  // empty: nothing
    };
    // Only the refusal's own words reach the user. The other four rows all show "The take file is
    // damaged or incomplete: /data/Day 1/Walk.tak", whatever their what() says.
    const Case cases[] = {
        {"refusal", std::make_shared<Core::cRefusal>("Timeline file not supported"),
         QStringLiteral("Timeline file not supported: ") + path, ""},
        {"stored-data failure", std::make_shared<Core::cDataError>(Core::kUninitializedPropertyText),
         damaged + QStringLiteral(": ") + path, Core::kUninitializedPropertyText},
        {"reader's own text", std::make_shared<std::runtime_error>("invalid skeleton footer"),
         damaged + QStringLiteral(": ") + path, "invalid skeleton footer"},
        {"library failure", std::make_shared<std::out_of_range>("vector::_M_range_check"),
         damaged + QStringLiteral(": ") + path, "vector::_M_range_check"},
        {"memory", std::make_shared<std::bad_alloc>(), damaged + QStringLiteral(": ") + path, "std::bad_alloc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The capture must end before the next row starts one, as GoogleTest allows a single
        // stderr capture at a time.
        testing::internal::CaptureStderr();
        const QString shown = FileRefusalText(*c.error, damaged, path);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(shown, c.shown);
        // The refusal row passes through its empty logged text, since its what() is meant to be
        // shown.
        EXPECT_FALSE(shown.contains(QString::fromStdString(c.error->what())) && !c.logged.empty());
        if (c.logged.empty()) {
            EXPECT_EQ(log, "");
        } else {
            // Substring searches leave the log line's wording and layout free.
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
            EXPECT_NE(log.find("Walk.tak"), std::string::npos) << log;
        }
    }
    // The overload without an exception joins text and path the same way.
    EXPECT_EQ(FileRefusalText(QStringLiteral("Unable to open file"), path),
              QStringLiteral("Unable to open file: ") + path);
}

}  // namespace
