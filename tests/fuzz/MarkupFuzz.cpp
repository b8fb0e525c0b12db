// libFuzzer target: the markup reader of the dialogs' read-outs. The input is
// the markup as UTF-8. Text that is not markup yields no element; markup
// yields a tree within the depth and element limits, and laying it out and
// painting it (with a picture registered for some ids) completes.

#include "tests/fuzz/FuzzSupport.h"
#include "ui/widgets/ZelMarkup.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

int Depth(const ZelMarkup::Element& e) {
    int deepest = 0;
    for (const auto& child : e.Children()) deepest = std::max(deepest, Depth(*child));
    return deepest + 1;
}

int Count(const ZelMarkup::Element& e) {
    int n = 1;
    for (const auto& child : e.Children()) n += Count(*child);
    return n;
}

}  // namespace

// Text in a new script makes Qt ask fontconfig for a fallback font once; the
// pattern fontconfig makes for it is kept for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static std::unique_ptr<QGuiApplication> app = std::make_unique<QGuiApplication>(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    ZelMarkup::ParseResult result = ZelMarkup::Parse(text);
    if (!result.wellFormed) {
        FUZZ_CHECK(result.root == nullptr);
        result.root = ZelMarkup::PlainText(text);
    } else if (result.root) {
        FUZZ_CHECK(Depth(*result.root) <= ZelMarkup::MaxDepth);
        FUZZ_CHECK(Count(*result.root) <= ZelMarkup::MaxElements);
    }
    if (!result.root) return 0;
    ZelMarkup::Context context;
    context.image = [](int id) {
        QImage image;
        if (id % 7 == 0) {
            image = QImage(16, 16, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::green);
        }
        return image;
    };
    result.root->Measure(QSizeF(200, 150), context);
    result.root->Arrange(QRectF(0, 0, 200, 150), context);
    QImage image(200, 150, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    result.root->Render(painter, context);
    return 0;
}
