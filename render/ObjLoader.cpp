/*
 * Turns OBJ text into corners, triangles and materials, and fills the materials from MTL text.
 * ParseObj feeds each line to an ObjParser, which collects the numbered positions, normals and
 * coordinates and expands every face corner into a vertex of its own. ParseMtl changes materials
 * that already exist and adds none, so it has to run after ParseObj. ParseObj just raises
 * computeNormals; calling ComputeNormals is left to the caller, once the vertices and indices are
 * complete.
 */
#include "render/ObjLoader.h"

#include <array>
#include <charconv>
#include <cmath>
#include <map>

namespace ObjLoader {
namespace {

// Blanks separate the groups of a face and follow a keyword; IsSpace is the wider set that the
// number scanners skip.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void SkipSpace(std::string_view& s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
}

// A number as "%f" reads it (leading white space skipped, an optional sign),
// independent of the locale. The view moves past it.
bool ScanFloat(std::string_view& s, float* out) {
    SkipSpace(s);
    // Work goes on in a copy, so a refused number leaves s at its first character, sign included.
    std::string_view rest = s;
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    // from_chars takes no sign of its own before a number it reads itself.
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) return false;
    float value = 0.0f;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (error == std::errc::invalid_argument) return false;
    // Out of range: "%f" saturates to infinity or zero; keep what was parsed.
    if (error == std::errc::result_out_of_range) value = 0.0f;
    // s still starts at the sign, so the distance covers it: for "-2.5 7" four characters go and "
    // 7" remains.
    s.remove_prefix(end - s.data());
    *out = negative ? -value : value;
    return true;
}

// A decimal integer as "%d" reads it; numbers beyond int refuse.
bool ScanInt(std::string_view& s, long long* out) {
    SkipSpace(s);
    std::string_view rest = s;
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    // A digit is required here because from_chars would accept a minus of its own, and "+-5" would
    // pass as a number.
    if (rest.empty() || !IsDigit(rest.front())) return false;
    long long value = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    // Parsing into a long long leaves room to test the int limit: 2147483647 passes and 2147483648
    // is refused.
    if (error != std::errc() || value > 0x7FFFFFFF) return false;
    s.remove_prefix(end - s.data());
    *out = negative ? -value : value;
    return true;
}

// Reads count floats; the number read.
int ScanFloats(std::string_view s, float* out, int count) {
    int read = 0;
    while (read < count && ScanFloat(s, &out[read])) ++read;
    return read;
}

bool StartsWith(std::string_view line, std::string_view keyword) {
    return line.substr(0, keyword.size()) == keyword;
}

// "keyword" followed by a blank.
bool IsKeyword(std::string_view line, std::string_view keyword) {
    return StartsWith(line, keyword) && line.size() > keyword.size() && IsBlank(line[keyword.size()]);
}

// The name after the keyword and one more character, up to a tab or the end
// of the line (empty when there is none).
std::string_view NameAfter(std::string_view line, std::size_t keywordLength) {
    // For "usemtl red" the keyword length is 6, so the name starts at offset 7. Blanks inside or
    // after the name stay part of it.
    if (line.size() <= keywordLength + 1) return {};
    std::string_view name = line.substr(keywordLength + 1);
    const std::size_t tab = name.find('\t');
    return tab == std::string_view::npos ? name : name.substr(0, tab);
}

// Folds the letters A to Z only; other bytes must be equal, whatever the locale.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Calls visit(line) for every line with its end of line and leading blanks
// removed.
template <typename Visit>
bool ForEachLine(std::string_view text, Visit visit) {
    // A last line without a newline is visited too. The lines are views into the caller's text,
    // not copies, so a visitor must copy what it keeps. A false from visit stops the walk and is
    // passed on.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
        if (!visit(line)) return false;
    }
    return true;
}

bool Fail(std::string* error, std::string reason) {
    if (error) *error = std::move(reason);
    return false;
}

// A part that the face's form lacks stays 0, which Fetch takes as "keep the default".
struct Group {
    long long position = 0, uv = 0, normal = 0;
};

// Reads up to 5 groups of the face with slashesPerVertex (0: "p", 1: "p/t",
// 2: "p/t/n"), as sscanf reads "%d/%d/%d %d/%d/%d ...": a number skips white
// space before it, a slash must follow at once. Returns the complete groups.
int ScanGroups(std::string_view s, int slashesPerVertex, Group groups[5]) {
    int complete = 0;
    for (; complete < 5; ++complete) {
        // Parts are gathered here first and stored once the whole group has been read, so a group
        // that breaks off halfway is neither counted nor written.
        long long values[3] = {};
        for (int part = 0; part <= slashesPerVertex; ++part) {
            if (part > 0) {
                if (s.empty() || s.front() != '/') return complete;
                s.remove_prefix(1);
            }
            if (!ScanInt(s, &values[part])) return complete;
        }
        groups[complete].position = values[0];
        if (slashesPerVertex >= 1) groups[complete].uv = values[1];
        if (slashesPerVertex >= 2) groups[complete].normal = values[2];
    }
    return complete;
}

// Holds the state that lasts from line to line: the element lists that faces refer to by number,
// and the current material. The lists go away with the parser; the model receives just the
// expanded corners. A false from Line ends the parse.
class ObjParser {
public:
    ObjParser(ObjModel* model, std::string* error) : mModel(model), mError(error) {}

    bool Line(std::string_view line) {
        if (line.empty() || line.front() == '#') return true;
        // IsKeyword demands a blank after the keyword, so "vn 0 1 0" does not match "v". The
        // substr drops the keyword and that blank.
        if (IsKeyword(line, "v")) return Vector(line.substr(2), mPositions, true, "v");
        if (IsKeyword(line, "vn")) return Vector(line.substr(3), mNormals, true, "vn");
        if (IsKeyword(line, "vt")) return Coordinate(line.substr(3));
        if (IsKeyword(line, "f")) return Face(line.substr(2));
        if (StartsWith(line, "mtllib")) {
            const std::string_view name = NameAfter(line, 6);
            if (name.empty()) return Fail(mError, "mtllib without a file name");
            mModel->materialFile = std::string(name);
            return true;
        }
        if (StartsWith(line, "usemtl")) return UseMaterial(NameAfter(line, 6));
        // Other keywords are accepted and ignored.
        return true;
    }

private:
    bool Vector(std::string_view s, std::vector<std::array<float, 3>>& list, bool mirror, const char* keyword) {
        float v[3];
        if (ScanFloats(s, v, 3) < 3) return Fail(mError, std::string(keyword) + " with fewer than three numbers");
        if (list.size() >= kMaxElements) return Fail(mError, "too many elements");
        // Mirroring x changes the handedness: "v 1 2 3" is stored as (-1, 2, 3). Normals are
        // mirrored as well, so that they keep fitting the surface, and Face reverses the winding
        // to match.
        list.push_back({mirror ? -v[0] : v[0], v[1], v[2]});
        return true;
    }

    bool Coordinate(std::string_view s) {
        float v[2];
        if (ScanFloats(s, v, 2) < 2) return Fail(mError, "vt with fewer than two numbers");
        if (mCoordinates.size() >= kMaxElements) return Fail(mError, "too many texture coordinates");
        // Flips v: "vt 0.25 0.75" is stored as (0.25, 0.25).
        mCoordinates.push_back({v[0], 1.0f - v[1]});
        return true;
    }

    bool UseMaterial(std::string_view name) {
        if (name.empty()) return Fail(mError, "usemtl without a name");
        // Cut before the comparison, and ParseMtl cuts in the same way, so an overlong name still
        // finds its material.
        name = name.substr(0, kMaxNameLength);
        auto& materials = mModel->materials;
        for (std::size_t i = 0; i < materials.size(); ++i) {
            if (SameName(materials[i].name, name)) {
                mCurrent = static_cast<std::uint32_t>(i);
                return true;
            }
        }
        if (materials.size() >= kMaxMaterials) return Fail(mError, "too many materials");
        materials.emplace_back();
        materials.back().name = std::string(name);
        mCurrent = static_cast<std::uint32_t>(materials.size() - 1);
        return true;
    }

    // Counts the groups, derives the form from the number of slashes, reads the corners and emits
    // a fan of triangles. Corners pushed before a failing one stay in the model; ParseObj clears
    // it on failure.
    bool Face(std::string_view s) {
        while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
        // Groups: the first, then every following blank-separated one that
        // holds a digit.
        int groups = 0;
        bool first = true;
        for (std::size_t i = 0; i < s.size();) {
            while (i < s.size() && IsBlank(s[i])) ++i;
            if (i >= s.size()) break;
            bool digit = false;
            for (; i < s.size() && !IsBlank(s[i]); ++i) digit = digit || IsDigit(s[i]);
            // Text without a digit after the first group is not counted: "1 2 3 #" has three
            // groups.
            if (first || digit) ++groups;
            first = false;
        }
        if (groups < 3 || groups > 5) return Fail(mError, "a face needs 3 to 5 vertices");
        int slashes = 0;
        for (std::size_t i = 1; i < s.size(); ++i) slashes += s[i] == '/';
        // "1/2/3 4/5/6 7/8/9" has 6 slashes in 3 groups, hence 2 per vertex. An uneven total is
        // refused at once.
        if (slashes % groups != 0 || slashes / groups > 2) return Fail(mError, "a face's vertices differ in form");
        const int perVertex = slashes / groups;
        Group read[5];
        const int complete = ScanGroups(s, perVertex, read);
        // An even total can still hide mixed forms: "1/2/3 4/5 6" gives 3 / 3 = 1 slash, but the
        // scan stops at the second slash after one complete group, and the face is refused here.
        if (complete < 3) return Fail(mError, "a face needs 3 to 5 complete vertices");
        if (perVertex < 2) mModel->computeNormals = true;
        // Tested before anything is added, so the count stays within the bound and corner numbers
        // fit the 32-bit indices.
        if (mModel->vertices.size() + complete > kMaxFaceVertices) return Fail(mError, "too many faces");

        const auto base = static_cast<std::uint32_t>(mModel->vertices.size());
        for (int k = 0; k < complete; ++k) {
            // The defaults that Fetch leaves in place for numbers of 0 or below: the origin, an
            // upward normal and coordinate (0, 0).
            sVertex v{{0, 0, 0}, {0, 1, 0}, {0, 0}};
            if (!Fetch(read[k].position, mPositions, v.position, 3)) return Fail(mError, "a face names a later position");
            if (!Fetch(read[k].uv, mCoordinates, v.uv, 2))
                return Fail(mError, "a face names a later texture coordinate");
            if (!Fetch(read[k].normal, mNormals, v.normal, 3)) return Fail(mError, "a face names a later normal");
            mModel->vertices.push_back(v);
        }
        // The winding turns with the mirrored x.
        const std::uint32_t A = base, B = base + 1, C = base + 2, D = base + 3, E = base + 4;
        // A fan around A. With base 10, a five-cornered face gives (12, 11, 10), (10, 13, 12) and
        // (10, 14, 13), all turning against the file's order.
        Triangle(C, B, A);
        if (complete >= 4) Triangle(A, D, C);
        if (complete == 5) Triangle(A, E, D);
        return true;
    }

    // Copies element `number` (1-based) of the list; a number of 0 or below
    // keeps the default, one beyond the list refuses.
    template <typename List>
    static bool Fetch(long long number, const List& list, float* out, int count) {
        if (number <= 0) return true;
        // The list holds the lines read so far, so a face cannot refer to an element that follows
        // it. The negative case is gone by now, which makes the unsigned cast exact.
        if (static_cast<unsigned long long>(number) > list.size()) return false;
        for (int c = 0; c < count; ++c) out[c] = list[number - 1][c];
        return true;
    }

    // Both lists grow together: triangle t owns indices 3t to 3t + 2 and triangleMaterials[t].
    void Triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        mModel->indices.insert(mModel->indices.end(), {a, b, c});
        mModel->triangleMaterials.push_back(mCurrent);
    }

    ObjModel* mModel;
    std::string* mError;
    std::vector<std::array<float, 3>> mPositions;
    std::vector<std::array<float, 3>> mNormals;
    std::vector<std::array<float, 2>> mCoordinates;
    // Triangles before the first "usemtl" get 0, the material that the first "usemtl" creates, or
    // the one EnsureMaterial appends when there is none.
    std::uint32_t mCurrent = 0;
};

}  // namespace

bool ParseObj(std::string_view text, ObjModel* model, std::string* error) {
    *model = ObjModel{};
    if (text.size() > kMaxFileBytes) return Fail(error, "file too large");
    ObjParser parser(model, error);
    if (!ForEachLine(text, [&](std::string_view line) { return parser.Line(line); })) {
        *model = ObjModel{};
        return false;
    }
    return true;
}

bool IsSafeTextureName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
    std::size_t start = 0;
    // Splits at either separator and compares whole parts, so "a/../b" is refused while "a..b"
    // passes. The <= admits an empty last part after a trailing separator; once the end is
    // reached, start becomes size + 1 and the loop stops.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

void ParseMtl(std::string_view text, ObjModel* model) {
    if (text.size() > kMaxFileBytes) return;
    // Points into model->materials, which stays valid because the visitor never adds or removes a
    // material.
    sMaterial* current = nullptr;
    ForEachLine(text, [&](std::string_view line) {
        if (StartsWith(line, "newmtl")) {
            const std::string_view name = NameAfter(line, 6).substr(0, kMaxNameLength);
            // Cleared first, so the lines after an unknown or empty name are skipped rather than
            // applied to the previous material.
            current = nullptr;
            for (sMaterial& m : model->materials)
                if (!name.empty() && SameName(m.name, name)) current = &m;
            return true;
        }
        if (current == nullptr || line.empty() || line.front() == '#') return true;
        float v[3];
        auto colour = [&](float* target) {
            // All three numbers must be there before the target changes; a short line keeps the
            // earlier colour.
            if (ScanFloats(line.substr(2), v, 3) < 3) return;
            target[0] = v[0], target[1] = v[1], target[2] = v[2], target[3] = 1.0f;
        };
        if (StartsWith(line, "Ka")) {
            colour(current->ambient);
        } else if (StartsWith(line, "Kd")) {
            colour(current->diffuse);
        } else if (StartsWith(line, "Ks")) {
            colour(current->specular);
        } else if (StartsWith(line, "Ns")) {
            if (ScanFloats(line.substr(2), v, 1) == 1) current->power = v[0];
        } else if (StartsWith(line, "map_Kd")) {
            std::string_view name = NameAfter(line, 6);
            // One leading slash is dropped, so "map_Kd /wood.png" names "wood.png"; a second one
            // would fail the check below.
            if (!name.empty() && name.front() == '/') name.remove_prefix(1);
            name = name.substr(0, kMaxNameLength);
            // Only a file inside the model's folder; anything else keeps the
            // subset white.
            current->textureFile = IsSafeTextureName(name) ? std::string(name) : std::string();
        }
        return true;
    });
}

// Gives material index 0, which triangles carry when the file had no "usemtl", something to refer
// to.
void EnsureMaterial(ObjModel* model) {
    if (model->materials.empty()) model->materials.emplace_back();
}

// Works in three steps: add each triangle's normal to its corners, join the sums of corners at one
// position, then normalise. The middle step is what smooths, since no two triangles of different
// faces share a vertex.
void ComputeNormals(ObjModel* model) {
    // Sums in double: a model's numbers may be as large or small as a float
    // holds, and their products must neither overflow nor lose the direction.
    using Sum = std::array<double, 3>;
    auto& vertices = model->vertices;
    std::vector<Sum> sums(vertices.size(), Sum{0, 0, 0});
    const auto& indices = model->indices;
    for (std::size_t f = 0; f + 2 < indices.size(); f += 3) {
        const float* p0 = vertices[indices[f]].position;
        const float* p1 = vertices[indices[f + 1]].position;
        const float* p2 = vertices[indices[f + 2]].position;
        const double e1[3] = {double(p1[0]) - p0[0], double(p1[1]) - p0[1], double(p1[2]) - p0[2]};
        const double e2[3] = {double(p2[0]) - p0[0], double(p2[1]) - p0[1], double(p2[2]) - p0[2]};
        // Seen clockwise (the front), e1 x e2 points at the viewer.
        const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                             e1[0] * e2[1] - e1[1] * e2[0]};
        for (std::size_t k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c) sums[indices[f + k]][c] += n[c];
    }
    // Corners at one position share their sum; a position that is not a
    // number stands alone.
    std::map<std::array<float, 3>, Sum> shared;
    auto finite = [](const float* p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); };
    for (std::size_t v = 0; v < vertices.size(); ++v) {
        const float* p = vertices[v].position;
        // A NaN has no place in the map's ordering and would break its lookups. Joining needs all
        // three floats to compare equal.
        if (!finite(p)) continue;
        Sum& sum = shared.try_emplace({p[0], p[1], p[2]}, Sum{0, 0, 0}).first->second;
        for (int c = 0; c < 3; ++c) sum[c] += sums[v][c];
    }
    for (std::size_t v = 0; v < vertices.size(); ++v) {
        const float* p = vertices[v].position;
        // The loop above made an entry for each finite position, so this lookup adds none.
        const Sum n = finite(p) ? shared[{p[0], p[1], p[2]}] : sums[v];
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        float* out = vertices[v].normal;
        // Degenerate triangles, or faces that cancel out, leave length 0, and non-finite input
        // fails the second test; both get the upward default instead of a division that yields
        // NaN.
        if (length > 0.0 && std::isfinite(length)) {
            for (int c = 0; c < 3; ++c) out[c] = static_cast<float>(n[c] / length);
        } else {
            out[0] = 0, out[1] = 1, out[2] = 0;
        }
    }
}

}  // namespace ObjLoader
