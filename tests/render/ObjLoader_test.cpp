/*
 * Feeds short OBJ and MTL texts to the loader and checks the model they fill in. The order of
 * calls matters: ParseObj creates the vertices, triangles and materials, and ParseMtl then only
 * fills in materials that a usemtl line has already created. EnsureMaterial and ComputeNormals
 * likewise work on a model that has been parsed. Refused OBJ text must give an error and leave the
 * model empty. The tests take no result from ParseMtl and look at the materials afterwards.
 */
#include "render/ObjLoader.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <string>
#include <vector>

namespace {

using ObjLoader::ObjModel;

// at() throws on a vertex the model does not have, so a wrong vertex count fails the test instead
// of reading past the end.
std::vector<float> Position(const ObjModel& model, std::uint32_t vertex) {
    const float* p = model.vertices.at(vertex).position;
    return {p[0], p[1], p[2]};
}

// ---- OBJ text: what is accepted, and what it becomes ----

TEST(ObjLoader, FacesBecomeMirroredTrianglesWithTheirWindingTurned) {
    // Expected indices number the vertices made for the groups of a face in file order, not the v
    // lines. Each group after the third adds a triangle that starts again at vertex 0, so five
    // groups give 3 triangles and 9 indices.
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::uint32_t> indices;
    };
    const std::string square = "v 1 0 0\nv 2 0 0\nv 2 1 0\nv 1 1 0\nv 0 2 0\n";
    const std::vector<Case> cases = {
        {"triangle", square + "f 1 2 3\n", {2, 1, 0}},
        {"quad: (third, second, first), (first, fourth, third)", square + "f 1 2 3 4\n", {2, 1, 0, 0, 3, 2}},
        {"five groups add (first, fifth, fourth)", square + "f 1 2 3 4 5\n", {2, 1, 0, 0, 3, 2, 0, 4, 3}},
        {"blank-separated word without digits is not a group", square + "f 1 2 3 x\n", {2, 1, 0}},
        {"leading blanks, tabs, comments and CR LF", "  # a comment\r\n\tv 1 0 0\r\nv 2 0 0\r\nv 2 1 0\r\n\t f 1 2 3\r\n",
         {2, 1, 0}},
        {"a long comment is one line", square + "# " + std::string(200, 'x') + " f 1 2 3\n", {}},
        {"unknown lines are ignored", square + "o thing\ns off\ng group\nf 1 2 3\n", {2, 1, 0}},
    };
    for (const Case& c : cases) {
        ObjModel model;
        std::string error;
        ASSERT_TRUE(ObjLoader::ParseObj(c.text, &model, &error)) << c.name << ": " << error;
        EXPECT_EQ(c.indices, model.indices) << c.name;
        EXPECT_EQ(c.indices.size() / 3, model.triangleMaterials.size()) << c.name;
    }
    ObjModel model;
    ASSERT_TRUE(ObjLoader::ParseObj(square + "f 1 2 3 4\n", &model));
    // Vertices are never shared, and x is negated.
    ASSERT_EQ(4u, model.vertices.size());
    EXPECT_EQ((std::vector<float>{-1, 0, 0}), Position(model, 0));
    EXPECT_EQ((std::vector<float>{-2, 1, 0}), Position(model, 2));
    EXPECT_TRUE(model.computeNormals);
}

TEST(ObjLoader, GroupsCarryCoordinatesAndNormalsAndOutOfRangeNumbersTakeDefaults) {
    ObjModel model;
    std::string error;
    const std::string text =
        "v 1 2 3\nv 4 5 6\nv 7 8 9\n"
        "vt 0.25 0.75\nvt 1 0\n"
        "vn 1 0 0\nvn 0 0 1\n"
        "f 1/1/1 2/2/2 3/1/2\n"
        "f 0/1 -1/2 1/1\n"
        "f 2/0/0 1/-3/-1 3/2/1\n";
    ASSERT_TRUE(ObjLoader::ParseObj(text, &model, &error)) << error;
    // Three faces of three groups: vertices 0 to 2 come from the first face, 3 to 5 from the
    // second and 6 to 8 from the third.
    ASSERT_EQ(9u, model.vertices.size());
    const auto& v = model.vertices;
    // u kept, v turned; normals mirrored in x like positions.
    EXPECT_FLOAT_EQ(0.25f, v[0].uv[0]);
    // v becomes 1 - v: 0.75 turns into 0.25 here, and the 0 of the second coordinate into 1 below.
    EXPECT_FLOAT_EQ(0.25f, v[0].uv[1]);
    EXPECT_FLOAT_EQ(1.0f, v[1].uv[1]);
    EXPECT_FLOAT_EQ(-1.0f, v[0].normal[0]);
    EXPECT_FLOAT_EQ(1.0f, v[1].normal[2]);
    // Position 0 and negative numbers: the origin; no normal in "p/t": (0, 1, 0).
    EXPECT_EQ((std::vector<float>{0, 0, 0}), Position(model, 3));
    // -1 does not count back from the last position as relative OBJ numbers do; it falls to the
    // default like 0.
    EXPECT_EQ((std::vector<float>{0, 0, 0}), Position(model, 4));
    EXPECT_EQ((std::vector<float>{-1, 2, 3}), Position(model, 5));
    EXPECT_FLOAT_EQ(1.0f, v[3].normal[1]);
    // Coordinate and normal number 0 or below: (0, 0) and (0, 1, 0).
    EXPECT_FLOAT_EQ(0.0f, v[6].uv[0]);
    EXPECT_FLOAT_EQ(0.0f, v[6].uv[1]);
    EXPECT_FLOAT_EQ(1.0f, v[7].normal[1]);
    EXPECT_FLOAT_EQ(0.0f, v[7].normal[0]);
    EXPECT_TRUE(model.computeNormals) << "the \"p/t\" face has no normals";

    // The same model is parsed into again, so the flag left true above must be reset, as this face
    // has a full set of normals.
    ASSERT_TRUE(ObjLoader::ParseObj("v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\n", &model));
    EXPECT_FALSE(model.computeNormals);
}

TEST(ObjLoader, MaterialsAreNamedCaseBlindAndNumberTheirTriangles) {
    ObjModel model;
    const std::string text =
        "mtllib  two words.mtl\tignored\n"
        "v 0 0 0\nv 1 0 0\nv 0 1 0\n"
        "f 1 2 3\n"
        "usemtl Red\nf 1 2 3\n"
        "usemtl Blue\nf 1 2 3\n"
        "usemtl RED\nf 1 2 3\n";
    ASSERT_TRUE(ObjLoader::ParseObj(text, &model));
    // The name starts one character after the keyword and ends at a tab.
    EXPECT_EQ(" two words.mtl", model.materialFile);
    ASSERT_EQ(2u, model.materials.size());
    EXPECT_EQ("Red", model.materials[0].name);
    // The first triangle comes before any usemtl and gets number 0, which is also the number of
    // the first material named, Red. RED finds that entry again and makes no third one.
    EXPECT_EQ((std::vector<std::uint32_t>{0, 0, 1, 0}), model.triangleMaterials);
    EXPECT_FLOAT_EQ(0.8f, model.materials[1].diffuse[0]);
    EXPECT_FLOAT_EQ(0.2f, model.materials[1].ambient[2]);

    ObjModel plain;
    ASSERT_TRUE(ObjLoader::ParseObj("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", &plain));
    EXPECT_TRUE(plain.materials.empty());
    ObjLoader::EnsureMaterial(&plain);
    ASSERT_EQ(1u, plain.materials.size());
    EXPECT_FLOAT_EQ(0.8f, plain.materials[0].diffuse[1]);
    EXPECT_TRUE(plain.materials[0].textureFile.empty());
}

TEST(ObjLoader, RefusesMalformedLinesAndNumbersBeyondWhatWasRead) {
    const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\n";
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"position with two numbers", "v 1 2\n"},
        {"position with a word", "v 1 two 3\n"},
        {"texture coordinate with one number", "vt 1\n"},
        {"normal with two numbers", "vn 0 1\n"},
        {"face of two groups", tri + "f 1 2\n"},
        {"face of one group", tri + "f 1\n"},
        {"face of six groups", tri + "f 1 2 3 1 2 3\n"},
        {"position and normal without coordinate", tri + "f 1//1 2//1 3//1\n"},
        {"groups of different forms", tri + "f 1/1 2 3\n"},
        {"three slashes per group", tri + "f 1/1/1/1 2/1/1/1 3/1/1/1\n"},
        {"a later position", tri + "f 1 2 4\nv 0 0 1\n"},
        {"a later texture coordinate", tri + "f 1/2 2/1 3/1\n"},
        {"a later normal", tri + "f 1/1/1 2/1/2 3/1/1\n"},
        {"a number beyond int", tri + "f 1 2 99999999999999999999\n"},
        {"mtllib without a name", "mtllib\n"},
        {"mtllib with only a tab", "mtllib \tx\n"},
        {"usemtl without a name", "usemtl \n"},
    };
    for (const auto& [name, text] : cases) {
        ObjModel model;
        std::string error;
        EXPECT_FALSE(ObjLoader::ParseObj(text, &model, &error)) << name;
        EXPECT_FALSE(error.empty()) << name;
        // Even where the good lines of tri were read before the bad one, nothing of them may stay
        // in the model.
        EXPECT_TRUE(model.vertices.empty() && model.indices.empty() && model.materials.empty()) << name;
    }
}

TEST(ObjLoader, CountsAreBounded) {
    std::string text;
    // Each line is 8 characters long, and there is room for the one line too many added later.
    text.reserve((ObjLoader::kMaxElements + 1) * 8);
    for (std::size_t i = 0; i < ObjLoader::kMaxElements; ++i) text += "v 0 0 0\n";
    ObjModel model;
    EXPECT_TRUE(ObjLoader::ParseObj(text, &model));
    text += "v 0 0 0\n";
    std::string error;
    EXPECT_FALSE(ObjLoader::ParseObj(text, &model, &error));
    EXPECT_EQ("too many elements", error);

    std::string materials = "v 0 0 0\n";
    // The loop runs to and including kMaxMaterials, which makes one name too many. The names
    // differ because a repeated name would reuse its material.
    for (std::size_t i = 0; i <= ObjLoader::kMaxMaterials; ++i) materials += "usemtl m" + std::to_string(i) + "\n";
    EXPECT_FALSE(ObjLoader::ParseObj(materials, &model, &error));
    EXPECT_EQ("too many materials", error);
}

// A decimal comma in the program's locale must not change a model.
class CommaPoint : public std::numpunct<char> {
protected:
    char do_decimal_point() const override { return ','; }
};

TEST(ObjLoader, NumbersReadTheSameInADecimalCommaLocale) {
    // The global locale and the C locale are set separately, since a locale with a hand-made facet
    // has no name to pass on to setlocale. The locale owns the facet and deletes it.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    // Kept as a string because later setlocale calls may overwrite the text it points to.
    const std::string previousC = std::setlocale(LC_NUMERIC, nullptr);
    // Takes the first of these locales that is installed; with none of them, only the C++ locale
    // has the comma.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"})
        if (std::setlocale(LC_NUMERIC, name)) break;
    ObjModel model;
    const bool parsed = ObjLoader::ParseObj("v 1.5 -2.25e1 +3.125\nv 0 0 0\nv 0 0 0\nf 1 2 3\n", &model);
    const std::vector<float> read = parsed ? Position(model, 0) : std::vector<float>{};
    const bool comma = ObjLoader::ParseObj("v 1,5 2\n", &model);
    // Both locales go back before the first assertion, because a failed ASSERT leaves the function
    // at once and would pass the comma on to later tests.
    std::locale::global(previous);
    std::setlocale(LC_NUMERIC, previousC.c_str());
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(comma) << "a comma is not a decimal point: \"1,5 2\" is one number and a stray comma";
    EXPECT_EQ((std::vector<float>{-1.5f, -22.5f, 3.125f}), read);
}

// ---- MTL text ----

TEST(ObjLoader, MaterialFileSetsTheMaterialsFacesUse) {
    ObjModel model;
    // The usemtl lines create both materials; ParseMtl finds them by name whatever the case, so
    // skin fills Skin and Cloth fills cloth.
    ASSERT_TRUE(ObjLoader::ParseObj("v 0 0 0\nusemtl Skin\nusemtl cloth\n", &model));
    ObjLoader::ParseMtl(
        "newmtl skin\n"
        "Ka 0.1 0.2 0.3\nKd 0.4 0.5 0.6\nKs 0.7 0.8 0.9\nNs 12.5\n"
        "d 0.5\nTr 0.5\nIllum 2\n"
        "map_Kd textures/skin.png\n"
        "newmtl unused\nKd 1 0 0\n"
        "newmtl Cloth\n# Kd 1 1 1\nKd 0.25 0.25\n"
        "map_Kd /cloth.png\n",
        &model);
    const auto& skin = model.materials[0];
    EXPECT_FLOAT_EQ(0.3f, skin.ambient[2]);
    EXPECT_FLOAT_EQ(0.5f, skin.diffuse[1]);
    // d 0.5 and Tr 0.5 do not reach the material: alpha stays 1.
    EXPECT_FLOAT_EQ(1.0f, skin.diffuse[3]);
    EXPECT_FLOAT_EQ(0.9f, skin.specular[2]);
    EXPECT_FLOAT_EQ(12.5f, skin.power);
    EXPECT_EQ("textures/skin.png", skin.textureFile);
    const auto& cloth = model.materials[1];
    // A comment and a colour of two numbers change nothing; the leading "/"
    // of the texture name is dropped.
    EXPECT_FLOAT_EQ(0.8f, cloth.diffuse[0]);
    EXPECT_EQ("cloth.png", cloth.textureFile);
    EXPECT_EQ(2u, model.materials.size()) << "\"unused\" is not made";
}

TEST(ObjLoader, TextureNamesMustStayInsideTheModelsFolder) {
    struct Case {
        const char* line;
        const char* kept;
    };
    // kept is what must be left in textureFile, empty for a refused name. Two dots count only as a
    // whole path part, so ..wood.png stays. One leading slash is dropped, two are refused, and the
    // backslash forms are refused as well.
    const Case cases[] = {
        {"map_Kd wood.png", "wood.png"},
        {"map_Kd sub/dir/wood.png", "sub/dir/wood.png"},
        {"map_Kd /wood.png", "wood.png"},
        {"map_Kd ..wood.png", "..wood.png"},
        {"map_Kd ../wood.png", ""},
        {"map_Kd sub/../../wood.png", ""},
        {"map_Kd sub\\..\\wood.png", ""},
        {"map_Kd //etc/passwd", ""},
        {"map_Kd \\share\\wood.png", ""},
        {"map_Kd ..", ""},
        {"map_Kd ", ""},
    };
    for (const Case& c : cases) {
        ObjModel model;
        ASSERT_TRUE(ObjLoader::ParseObj("usemtl m\n", &model));
        ObjLoader::ParseMtl(std::string("newmtl m\n") + c.line + "\n", &model);
        EXPECT_EQ(c.kept, model.materials[0].textureFile) << c.line;
    }
    ObjModel model;
    ASSERT_TRUE(ObjLoader::ParseObj("usemtl m\n", &model));
    ObjLoader::ParseMtl("newmtl m\nmap_Kd " + std::string(150, 'a') + "\n", &model);
    EXPECT_EQ(ObjLoader::kMaxNameLength, model.materials[0].textureFile.size());
}

TEST(ObjLoader, ComputedNormalsPointOutOfTheFrontAndAreSharedAtAPosition) {
    // A right-handed square facing +z and a second square folded back along
    // its right edge.
    ObjModel model;
    // The faces get vertices 0 to 3 and 4 to 7. Position (1, 0, 0) is used by group 2 of the first
    // face and group 1 of the second, so vertices 1 and 4 lie on the same spot.
    ASSERT_TRUE(ObjLoader::ParseObj(
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 1 0 -1\nv 1 1 -1\n"
        "f 1 2 3 4\nf 2 5 6 3\n",
        &model));
    ObjLoader::ComputeNormals(&model);
    // The first square's far corner (vertex 0 at the origin) lies on it only.
    EXPECT_NEAR(0.0f, model.vertices[0].normal[0], 1e-6);
    EXPECT_NEAR(1.0f, model.vertices[0].normal[2], 1e-6);
    // A corner on the shared edge leans between +z and the second square's
    // normal, +x mirrored to -x, the same for both squares' corners there.
    const float* shared = model.vertices[1].normal;
    // Only the side of the lean is checked, as the share of each face in the blend is left open;
    // the length must still be 1.
    EXPECT_LT(shared[0], -0.1f);
    EXPECT_GT(shared[2], 0.1f);
    EXPECT_NEAR(0.0f, shared[1], 1e-6);
    EXPECT_NEAR(1.0f, shared[0] * shared[0] + shared[2] * shared[2], 1e-5);
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(shared[c], model.vertices[4].normal[c]);
    // The second square's far corner (1, 0, -1) faces -x alone.
    EXPECT_NEAR(-1.0f, model.vertices[5].normal[0], 1e-6);
}

}  // namespace
