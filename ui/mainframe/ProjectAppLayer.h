#pragma once

// The main window's part of a project file (".qpj"): the block that follows
// the core's project content. Little-endian, in this order:
//   int32 magic 0x445566; byte version 1; int32 layout length N (0..16,384);
//   N layout bytes (the window's dock state); byte version 1; int32 pane
//   count C; C int32 pane tags; int32 width, height, left, top of the main
//   window; four viewport records of 56 bytes (format byte 1, then zeros);
//   int32 end magic 0x996644.
// The whole file is outside input: SplitProjectFile checks every part of it
// (the core content's first magic and its trailer included) before anything
// is applied, so a damaged file can be refused while the open project is
// still untouched. No Qt here: the fuzz target builds this file on its own.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Core {
class cSerializer;
}

struct CProjectAppLayer {
    static constexpr std::int32_t kMagic = 0x445566;
    static constexpr std::int32_t kEndMagic = 0x996644;
    static constexpr int kMaxLayoutBytes = 16384;
    // 20 fixed panes and room for one pane per module type.
    static constexpr int kMaxPaneCount = 256;
    static constexpr int kViewportCount = 4;
    static constexpr int kViewportRecordBytes = 56;

    std::vector<std::uint8_t> layout;
    std::vector<std::int32_t> paneTags;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t left = 0;
    std::int32_t top = 0;
};

// Appends the block. A layout longer than kMaxLayoutBytes is stored empty (the
// window then keeps its current arrangement when the file is opened), and
// pane tags beyond kMaxPaneCount are not stored. Answers false when the layout
// had to be dropped.
bool WriteProjectAppLayer(Core::cSerializer& serializer, const CProjectAppLayer& layer);

// What a whole project file holds, checked.
enum class ProjectFileCheck {
    kValid,
    kNotProjectFile,  // does not begin with the core's project magic
    kNoAppLayer,      // the core content is all there is, or the block's magic is missing
    kIncomplete,      // the block is cut short or damaged (no end magic, bad lengths)
};

// Finds the main window's block at the end of the file bytes and checks it
// whole: the end magic, the four viewport records, a pane count of at most
// kMaxPaneCount, a layout of at most kMaxLayoutBytes, the block's magic, and
// before it the core content, which must begin with the project magic and end
// with the project trailer. On kValid, *coreBytes is the length of the core
// content (the file's first bytes) and *layer the block's values.
ProjectFileCheck SplitProjectFile(const std::uint8_t* bytes, std::size_t size, std::size_t* coreBytes,
                                  CProjectAppLayer* layer);

// The message a check result is reported with when a project is opened
// (empty for kValid).
std::string ProjectFileCheckText(ProjectFileCheck check);
