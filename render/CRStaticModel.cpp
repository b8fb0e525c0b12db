/*
 * Loads a triangle mesh from a resource or an OBJ file and draws it subset by subset. Each loader
 * empties the old model, sizes the per-subset lists, fills materials and then prepares the mesh
 * and the shared white texture. Subset i of the mesh belongs to entry i of Materials and Textures,
 * and the drawing loop relies on that pairing. Across a device loss the materials are carried over
 * and the textures are made again from their file names.
 */
#include "render/CRStaticModel.h"

#include "render/CDXApp.h"
#include "render/CDXMesh.h"
#include "render/CDXTexture.h"
#include "render/MeshFile.h"
#include "render/ObjLoader.h"
#include "render/RenderConstants.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace {

// The colour textures' white (0x00RRGGBB).
constexpr unsigned kWhiteTexel = 0x00FFFFFFu;

// The whole file when it exists and is not larger than the reader's bound.
bool ReadBounded(const QString& path, QByteArray* bytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    // Checked before reading, so an oversized file is never pulled into memory; a file of exactly
    // the bound is accepted.
    if (file.size() > static_cast<qint64>(ObjLoader::kMaxFileBytes)) return false;
    *bytes = file.readAll();
    return true;
}

// The copy sizes come from the destination arrays, so the loader's arrays must be at least that
// long. The texture name is not carried over; the OBJ loader copies it separately.
DXMaterial ToMaterial(const ObjLoader::sMaterial& m) {
    DXMaterial out;
    std::memcpy(out.diffuse, m.diffuse, sizeof(out.diffuse));
    std::memcpy(out.ambient, m.ambient, sizeof(out.ambient));
    std::memcpy(out.specular, m.specular, sizeof(out.specular));
    std::memcpy(out.emissive, m.emissive, sizeof(out.emissive));
    out.power = m.power;
    return out;
}

}  // namespace

// ModelMatrix has no initialiser of its own, so without this a model would be drawn with undefined
// values.
CRStaticModel::CRStaticModel() { std::memcpy(ModelMatrix, kIdentity, sizeof(ModelMatrix)); }

CRStaticModel::~CRStaticModel() {
    if (Mesh) Mesh->Release();
    Mesh = nullptr;
}

// Leaves ModelFolder and ColourTexture alone; the loaders replace those themselves. With Mesh
// null, Render does nothing until a load succeeds.
void CRStaticModel::ReleaseModel() {
    if (Mesh) Mesh->Release();
    Mesh = nullptr;
    SetSubsetCount(0);
    NormalMaps.clear();
    SpecularMaps.clear();
}

void CRStaticModel::LoadSubsetTextures() {
    // Overwrites the pointers without releasing them, so call this only when the list owns no
    // texture any more.
    Textures.assign(SubsetCount, nullptr);
    for (int i = 0; i < SubsetCount; ++i) {
        const QString& name = Materials[i].textureFile;
        if (!name.isEmpty())
            LoadFileTexture(ModelFolder + name, &Textures[i]);
        else
            CreateColourTexture(Device(), 16, 16, kWhiteTexel, &Textures[i]);
    }
}

void CRStaticModel::OnLostDevice() {
    // Copied by value so that the materials, with their texture names, survive whatever the base
    // call does to the list.
    const std::vector<MaterialRecord> materials = Materials;
    CTextureRenderable::OnLostDevice();
    Materials = materials;
    SubsetCount = static_cast<int>(Materials.size());
    Textures.assign(SubsetCount, nullptr);
}

void CRStaticModel::OnResetDevice(DXDevice* device) {
    const std::vector<MaterialRecord> materials = Materials;
    CTextureRenderable::OnResetDevice(device);
    Materials = materials;
    SubsetCount = static_cast<int>(Materials.size());
    // Comes last because it needs the restored names and count, and creates the white textures on
    // Device().
    LoadSubsetTextures();
}

bool CRStaticModel::LoadFromXResource(unsigned short id, bool optimise) {
    ReleaseModel();
    CDXApp* app = CDXApp::Instance();
    const QString folder = app ? app->ResourceInstance() : QStringLiteral(":/rcdata");
    // For example, id 7 without an application object reads ":/rcdata/xfile/7".
    Mesh = LoadMeshFile(folder + QStringLiteral("/xfile/%1").arg(id), nullptr);
    if (Mesh == nullptr) return false;
    // The file carries no materials: each subset gets the default one and no
    // texture (drawn with the white colour texture).
    ObjLoader::sMaterial defaults;
    SetSubsetCount(Mesh->NumSubsets());
    for (MaterialRecord& record : Materials) record.material = ToMaterial(defaults);
    ModelFolder.clear();
    // Takes the pointer's address, so the mesh object may be exchanged; do not keep an older copy
    // of Mesh across this call.
    if (optimise && !OptimizeMesh(&Mesh)) return false;
    if (ColourTexture) ColourTexture->Release();
    ColourTexture = nullptr;
    CreateColourTexture(Device(), 16, 16, kWhiteTexel, &ColourTexture);
    return true;
}

void CRStaticModel::ScaleToHeight(float height) { ScaleMeshToHeight(Mesh, height); }

bool CRStaticModel::LoadFromObjFile(const QString& path, float height) {
    // Five characters is the shortest usable path, such as "a.obj"; a bare ".obj" is refused.
    if (path.size() < 5 || !path.endsWith(QStringLiteral(".obj"), Qt::CaseInsensitive)) return false;
    QString folder, file;
    SplitFolderAndFile(path, &folder, &file);
    QByteArray text;
    if (!ReadBounded(folder + file, &text)) {
        FolderInCurrentDirectory(path, &folder, &file);
        if (!ReadBounded(QDir(folder).filePath(file), &text)) return false;
    }
    // LoadSubsetTextures joins folder and name directly, so the slash must be there. An empty
    // folder stays empty, otherwise the names would point at the file system root.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');

    // Only reached once the file has been read: an unreadable path keeps the old model, while a
    // parse failure leaves none.
    ReleaseModel();
    ObjLoader::ObjModel model;
    if (!ObjLoader::ParseObj(std::string_view(text.constData(), text.size()), &model)) return false;
    if (model.indices.empty()) return false;
    if (!model.materialFile.empty()) {
        QByteArray materials;
        const QString name = QString::fromUtf8(model.materialFile.data(), model.materialFile.size());
        if (ReadBounded(folder.isEmpty() ? name : QDir(folder).filePath(name), &materials))
            ObjLoader::ParseMtl(std::string_view(materials.constData(), materials.size()), &model);
    }
    // Materials must be final before the subset count is taken from them below, and normals before
    // the vertices are copied.
    ObjLoader::EnsureMaterial(&model);
    if (model.computeNormals) ObjLoader::ComputeNormals(&model);

    ModelFolder = folder;
    SetSubsetCount(static_cast<int>(model.materials.size()));
    for (int i = 0; i < SubsetCount; ++i) {
        Materials[i].material = ToMaterial(model.materials[i]);
        const std::string& texture = model.materials[i].textureFile;
        Materials[i].textureFile = QString::fromUtf8(texture.data(), texture.size());
    }
    LoadSubsetTextures();

    const int faces = static_cast<int>(model.indices.size() / 3);
    Mesh = new CDXMesh(DXDecl::Mesh, static_cast<int>(model.vertices.size()), faces);
    // A raw byte copy: sVertex must match the DXDecl::Mesh vertex layout exactly.
    std::memcpy(Mesh->Vertices().data(), model.vertices.data(), model.vertices.size() * sizeof(ObjLoader::sVertex));
    Mesh->Indices() = model.indices;
    // One material index per triangle; this ties subset i to Materials[i].
    Mesh->Attributes() = model.triangleMaterials;
    Mesh->Invalidate();
    OptimizeMesh(&Mesh);
    ScaleToHeight(height);

    if (ColourTexture) ColourTexture->Release();
    ColourTexture = nullptr;
    CreateColourTexture(Device(), 16, 16, kWhiteTexel, &ColourTexture);
    return true;
}

void CRStaticModel::Render(CDXView* view, int pass) {
    CDXEngine* engine = CDXEngine::Instance();
    if (pass != 0 || engine == nullptr || Mesh == nullptr) return;
    static constexpr float kWhiteDiffuse[4] = {1, 1, 1, 1};
    engine->SetTechnique(ModelTechnique);
    engine->BeginEffect();
    engine->SetMaterialDiffuse(kWhiteDiffuse, false);
    engine->SetWorldTransform(ModelMatrix, false);
    const bool normalMaps = CDXEngine::TechniqueUsesNormalMap(ModelTechnique);
    const bool specularMaps = CDXEngine::TechniqueUsesSpecularMap(ModelTechnique);
    engine->SetDepthTest(true);
    for (int i = 0; i < SubsetCount; ++i) {
        if (i < static_cast<int>(Materials.size())) engine->SetMaterial(Materials[i].material, false);
        // A missing or null entry falls back to the white texture, so the subset shows its plain
        // material colour.
        CDXTexture* texture = i < static_cast<int>(Textures.size()) ? Textures[i] : nullptr;
        engine->SetStageTexture(0, texture ? texture : ColourTexture);
        CDXTexture* normal = normalMaps && i < static_cast<int>(NormalMaps.size()) ? NormalMaps[i] : nullptr;
        CDXTexture* specular = specularMaps && i < static_cast<int>(SpecularMaps.size()) ? SpecularMaps[i] : nullptr;
        engine->SetEffectTexture(kTxNormal, normal);
        engine->SetEffectTexture(kTxSpecular, specular);
        // The setters above were called with false, so their values are committed together here,
        // before the subset is drawn.
        engine->CommitChanges();
        Mesh->DrawSubset(i);
    }
    engine->SetStageTexture(0, nullptr);
    engine->SetEffectTexture(kTxNormal, nullptr);
    engine->SetEffectTexture(kTxSpecular, nullptr);
    engine->EndEffect();
}
