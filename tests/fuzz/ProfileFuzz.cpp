// libFuzzer target: the user interface's reader and writer of the settings
// file (QSettings in the core's profile syntax). Whatever the file holds, it
// reads; a value set and saved reads back after the file is opened again, and
// the entries of plain names (letters, digits and blanks) keep their values.

#include "tests/fuzz/FuzzSupport.h"
#include "ui/widgets/ZelProfile.h"

#include <QCoreApplication>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace {

bool Plain(const QString& key) {
    if (key.isEmpty() || key.count(u'/') > 1 || key.startsWith(u'/') || key.endsWith(u'/')) return false;
    for (const QChar c : key) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u' ' && c != u'/') return false;
    }
    return key == key.trimmed() && !key.contains(QStringLiteral(" /")) && !key.contains(QStringLiteral("/ "));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int argc = 1;
    static char name[] = "ui_profile_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    if (size > 100000) return 0;
    // A new name for every run: QSettings keeps what it read of a file by its name, time and size.
    static unsigned run = 0;
    const std::filesystem::path path = TarvexFuzz::PrivateHome() / ("Tarvex-" + std::to_string(run++) + ".ini");
    TarvexFuzz::WriteFile(path, data, size);
    const QString file = QString::fromStdString(path.string());

    std::map<QString, QString> plain;  // lower-case key -> value, as read
    {
        const auto settings = ZelProfile::Open(file);
        for (const QString& key : settings->allKeys()) {
            const QVariant value = settings->value(key);
            if (Plain(key) && value.typeId() == QMetaType::QString)
                plain.emplace(key.toLower(), value.toString());
        }
        settings->setValue(QStringLiteral("Fuzz Target/Added Entry"), QStringLiteral("7"));
        settings->sync();
        FUZZ_CHECK(settings->status() == QSettings::NoError);
    }
    const auto again = ZelProfile::Open(file);
    FUZZ_CHECK(again->value(QStringLiteral("Fuzz Target/Added Entry")).toString() == QStringLiteral("7"));
    for (const QString& key : again->allKeys()) {
        const auto found = plain.find(key.toLower());
        if (found != plain.end() && key.toLower() != QStringLiteral("fuzz target/added entry")) {
            FUZZ_CHECK(again->value(key).toString() == found->second);
            plain.erase(found);
        }
    }
    plain.erase(QStringLiteral("fuzz target/added entry"));
    FUZZ_CHECK(plain.empty());
    std::filesystem::remove(path);
    return 0;
}
