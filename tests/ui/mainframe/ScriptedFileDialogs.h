/*
 * Stands in for the user at the file dialogs. A test queues answers beforehand; each call notes
 * its arguments in shown and then takes the oldest answer from the queue of its own kind. An empty
 * queue acts as a cancelled dialog, so a test that expects no answer need not queue one.
 */
#pragma once

// File dialogs answered from a script, keeping what each was shown.

#include "ui/mainframe/FileDialogs.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <vector>

namespace TarvexTest {

class ScriptedFileDialogs : public IFileDialogs {
public:
    struct Shown {
        QString kind;  // "open", "save", "name"
        QString caption;
        QString folder;
        QString fileName;
        QString filter;
        int filterIndex = 0;
    };
    QStringList OpenFiles(const QString& caption, const QString& folder, const QString& fileName,
                          const QString& filter, bool) override {
        // Noted before the answer is looked up, so a cancelled dialog is on record too.
        shown.push_back({QStringLiteral("open"), caption, folder, fileName, filter, 0});
        if (openAnswers.empty()) return {};
        QStringList answer = openAnswers.front();
        openAnswers.pop_front();
        return answer;
    }
    QString SaveFile(const QString& caption, const QString& folder, const QString& fileName, const QString& filter,
                     int* filterIndex) override {
        // Keeps the filter index as it came in, before the answer may replace it below.
        shown.push_back({QStringLiteral("save"), caption, folder, fileName, filter, filterIndex ? *filterIndex : 0});
        if (saveAnswers.empty()) return {};
        const SaveAnswer answer = saveAnswers.front();
        saveAnswers.pop_front();
        // An index of 0 in the answer leaves the caller's filter as it was.
        if (filterIndex && answer.filterIndex > 0) *filterIndex = answer.filterIndex;
        return answer.path;
    }
    bool AskProjectName(QString* name) override {
        // The name passed in is the proposal; it is kept here before the answer overwrites it.
        shown.push_back({QStringLiteral("name"), QString(), QString(), *name, QString(), 0});
        if (nameAnswers.empty()) return false;
        *name = nameAnswers.front();
        nameAnswers.pop_front();
        return true;
    }

    struct SaveAnswer {
        QString path;  // empty: cancelled
        int filterIndex = 0;
    };
    std::deque<QStringList> openAnswers;
    std::deque<SaveAnswer> saveAnswers;
    std::deque<QString> nameAnswers;
    std::vector<Shown> shown;
};

}  // namespace TarvexTest
