/*
 * Writes the main window's block behind the core's project content and finds it again in the bytes
 * of a whole file. Writer and reader share the size constants but spell out the field order
 * separately, so a change to the layout must be made in both. The writer runs forward through a
 * serializer; the reader works backwards, because the block does not store where it starts. The
 * caller's outputs are set only after both magics and the core trailer have matched, so they stay
 * untouched on any other result.
 */
#include "ui/mainframe/ProjectAppLayer.h"

#include "core/cSerializer.h"

#include <algorithm>

namespace {

// The core content's first word ("PROJ") and its trailer (00 "E" "N" "D").
constexpr std::int32_t kProjectMagic = 0x4A4F5250;
constexpr std::int32_t kProjectTrailer = 0x444E4500;
constexpr std::size_t kViewportBlockBytes =
    static_cast<std::size_t>(CProjectAppLayer::kViewportCount) * CProjectAppLayer::kViewportRecordBytes;
constexpr std::size_t kWindowBytes = 16;

// Needs four readable bytes at p, aligned or not. Each byte is widened to unsigned first, since
// shifting 0x80 or more by 24 would overflow an int; the bytes 50 52 4F 4A give 0x4A4F5250.
std::int32_t LoadInt(const std::uint8_t* p) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                     (static_cast<std::uint32_t>(p[2]) << 16) |
                                     (static_cast<std::uint32_t>(p[3]) << 24));
}

// Must come to kViewportRecordBytes, because the reader steps over the records by size alone: 1
// format byte, 3 bools, 5 ints and 8 floats make 1 + 3 + 20 + 32 = 56.
void WriteViewportRecord(Core::cSerializer& s) {
    s.WriteByte(1);
    s.WriteInt(0);
    s.WriteFloat(0.0f);
    s.WriteFloat(0.0f);
    s.WriteInt(0);
    s.WriteInt(0);
    s.WriteBool(false);
    s.WriteFloat(0.0f);
    s.WriteBool(false);
    s.WriteBool(false);
    for (int i = 0; i < 5; ++i) s.WriteFloat(0.0f);
    s.WriteInt(0);
    s.WriteInt(0);
}

}  // namespace

bool WriteProjectAppLayer(Core::cSerializer& s, const CProjectAppLayer& layer) {
    const bool layoutFits = layer.layout.size() <= static_cast<std::size_t>(CProjectAppLayer::kMaxLayoutBytes);
    s.WriteInt(CProjectAppLayer::kMagic);
    s.WriteByte(1);
    if (layoutFits) {
        s.WriteInt(static_cast<std::int32_t>(layer.layout.size()));
        // An empty vector may have a null data pointer, so the length word 0 stands alone.
        if (!layer.layout.empty()) s.WriteBytes(layer.layout.data(), static_cast<int>(layer.layout.size()));
    } else {
        // The block stays complete without its layout: the pane tags and the window rectangle are
        // still stored.
        s.WriteInt(0);
    }
    s.WriteByte(1);
    const std::size_t count =
        std::min(layer.paneTags.size(), static_cast<std::size_t>(CProjectAppLayer::kMaxPaneCount));
    s.WriteInt(static_cast<std::int32_t>(count));
    for (std::size_t i = 0; i < count; ++i) s.WriteInt(layer.paneTags[i]);
    s.WriteInt(layer.width);
    s.WriteInt(layer.height);
    s.WriteInt(layer.left);
    s.WriteInt(layer.top);
    for (int i = 0; i < CProjectAppLayer::kViewportCount; ++i) WriteViewportRecord(s);
    // Has to end the file: the reader expects it in the last four bytes, so nothing may be written
    // after the block.
    s.WriteInt(CProjectAppLayer::kEndMagic);
    return layoutFits;
}

ProjectFileCheck SplitProjectFile(const std::uint8_t* bytes, std::size_t size, std::size_t* coreBytes,
                                  CProjectAppLayer* layer) {
    if (size < 4 || LoadInt(bytes) != kProjectMagic) return ProjectFileCheck::kNotProjectFile;
    // A file that ends with the core's trailer holds no block of the window.
    const bool endsWithCore = size >= 8 && LoadInt(bytes + size - 4) == kProjectTrailer;
    if (LoadInt(bytes + size - 4) != CProjectAppLayer::kEndMagic)
        return endsWithCore ? ProjectFileCheck::kNoAppLayer : ProjectFileCheck::kIncomplete;

    // The block is read from its end: the viewport records and the window
    // rectangle have fixed sizes; the pane count and the layout length are
    // each found where the word before their data equals their length. The
    // smallest such pair whose block magic and core trailer match is taken.
    const std::size_t end = size - 4;
    // magic, version, N, version, C: the block's fixed part before the tags.
    constexpr std::size_t kHeadBytes = 4 + 1 + 4 + 1 + 4;
    // The 8 extra bytes are the core's first magic and its trailer, so the smallest file that
    // passes has 224 + 16 + 14 + 8 + 4 = 266 bytes. This also keeps the unsigned subtraction below
    // from wrapping.
    if (end < kViewportBlockBytes + kWindowBytes + kHeadBytes + 8) return ProjectFileCheck::kIncomplete;
    const std::size_t tagsEnd = end - kViewportBlockBytes - kWindowBytes;
    for (std::size_t count = 0; count <= static_cast<std::size_t>(CProjectAppLayer::kMaxPaneCount); ++count) {
        // A larger count needs still more room, so the search can end here.
        if (tagsEnd < 4 * count + kHeadBytes + 8) break;
        const std::size_t tagsStart = tagsEnd - 4 * count;
        // A match can be chance: when the last tag is 0, count 0 passes here, and the magic and
        // trailer tests below have to reject it before count 1 is tried.
        if (LoadInt(bytes + tagsStart - 4) != static_cast<std::int32_t>(count)) continue;
        const std::size_t layoutEnd = tagsStart - 4 - 1;
        for (std::size_t length = 0; length <= static_cast<std::size_t>(CProjectAppLayer::kMaxLayoutBytes);
             ++length) {
            if (layoutEnd < length + 4 + 1 + 4 + 8) break;
            const std::size_t layoutStart = layoutEnd - length;
            if (LoadInt(bytes + layoutStart - 4) != static_cast<std::int32_t>(length)) continue;
            // With 3 tags and 100 layout bytes, tagsStart is tagsEnd - 12, layoutEnd is tagsStart
            // - 5 and magic is layoutEnd - 109.
            const std::size_t magic = layoutStart - 4 - 1 - 4;
            if (LoadInt(bytes + magic) != CProjectAppLayer::kMagic) continue;
            if (LoadInt(bytes + magic - 4) != kProjectTrailer) continue;
            if (coreBytes) *coreBytes = magic;
            if (layer) {
                layer->layout.assign(bytes + layoutStart, bytes + layoutEnd);
                layer->paneTags.clear();
                for (std::size_t i = 0; i < count; ++i) layer->paneTags.push_back(LoadInt(bytes + tagsStart + 4 * i));
                layer->width = LoadInt(bytes + tagsEnd);
                layer->height = LoadInt(bytes + tagsEnd + 4);
                layer->left = LoadInt(bytes + tagsEnd + 8);
                layer->top = LoadInt(bytes + tagsEnd + 12);
            }
            return ProjectFileCheck::kValid;
        }
    }
    return endsWithCore ? ProjectFileCheck::kNoAppLayer : ProjectFileCheck::kIncomplete;
}

std::string ProjectFileCheckText(ProjectFileCheck check) {
    switch (check) {
    case ProjectFileCheck::kValid: return {};
    case ProjectFileCheck::kNotProjectFile: return "Not a project file";
    case ProjectFileCheck::kNoAppLayer: return "Failed to load application layer project file contents";
    case ProjectFileCheck::kIncomplete: return "Project load incomplete";
    }
    return "Project load incomplete";
}
