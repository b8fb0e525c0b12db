// libFuzzer target: the texts of the settings file that the user interface
// parses, chosen by the first byte: the news server's address, the custom
// marker sets and a colour ("r, g, b"). The rest of the input is the text
// (UTF-8). What each parser promises:
// - a server address is empty or an http(s) address with a host, no user,
//   query, fragment or path, on its own server;
// - the marker sets' count is the number of sets it turned on;
// - a colour that parses is written as text and parsed back to the same value.

#include "tests/fuzz/FuzzSupport.h"
#include "ui/dialogs/SkeletonChooser.h"
#include "ui/mainframe/CMainFrameOptionGrids.h"
#include "ui/mainframe/NewsQuery.h"

#include <QString>
#include <QUrl>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 4096) return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    switch (data[0] % 3) {
        case 0: {
            const QUrl server = ParseNewsServerAddress(text);
            if (server.isEmpty()) break;
            FUZZ_CHECK(server.isValid() && !server.host().isEmpty());
            FUZZ_CHECK(server.scheme() == QStringLiteral("http") || server.scheme() == QStringLiteral("https"));
            FUZZ_CHECK(server.userInfo().isEmpty() && !server.hasQuery() && !server.hasFragment());
            FUZZ_CHECK(server.path().isEmpty());
            FUZZ_CHECK(IsOnNewsServer(server, server));
            break;
        }
        case 1: {
            const SkeletonChooser::AlternateSets sets = SkeletonChooser::ParseCustomMarkerSets(text);
            int on = 0;
            for (const bool enabled : sets.enabled) on += enabled ? 1 : 0;
            FUZZ_CHECK(sets.count == on);
            break;
        }
        default: {
            std::uint32_t packed = 0xA5000000u;
            if (!CMainFrameOptionGrids::ParseColorText(text, packed)) {
                FUZZ_CHECK(packed == 0xA5000000u);
                break;
            }
            FUZZ_CHECK((packed & 0xFF000000u) == 0xA5000000u);
            std::uint32_t again = 0xA5000000u;
            FUZZ_CHECK(CMainFrameOptionGrids::ParseColorText(CMainFrameOptionGrids::ColorText(packed), again));
            FUZZ_CHECK(again == packed);
            break;
        }
    }
    return 0;
}
