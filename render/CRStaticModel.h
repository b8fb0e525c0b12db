#pragma once

// CRStaticModel: one textured triangle mesh with a material, a diffuse texture
// and optional normal and specular maps per subset, drawn in pass 0 with its
// own world matrix. The mesh comes from a Wavefront OBJ file and its MTL file
// (render/ObjLoader.h), scaled to a height. The rigid-body renderable shows
// its optional model through it. GUI thread only.

#include "render/CRenderable.h"

class CDXMesh;

class CRStaticModel : public CTextureRenderable {
public:
    CRStaticModel();
    // Releases the mesh, then the textures.
    ~CRStaticModel() override;

    int RenderableType() override { return 11; }
    // A loaded model keeps its materials across a device loss and loads its
    // textures again on the reset.
    void OnLostDevice() override;
    void OnResetDevice(DXDevice* device) override;
    void Render(CDXView* view, int pass) override;

    // Loads the program's mesh resource "xfile/<id>" (the application's
    // resource folder) with one default material and no texture per subset,
    // optimised when asked. The previous model is dropped first. False when
    // the resource cannot be read or is not a whole mesh file.
    bool LoadFromXResource(unsigned short id, bool optimise);
    // Loads an OBJ file (the path must end in ".obj", any case) with its MTL
    // file and textures, found in the OBJ file's folder, and scales it to
    // height metres. The previous model is dropped first. The path is tried
    // as given, then relative to the working directory; the working directory
    // is never changed. False when the file cannot be read, is refused by the
    // reader (ObjLoader::ParseObj) or holds no face. A texture that cannot be
    // loaded, or a "map_Kd" outside the model's folder, leaves its subset
    // white; a missing MTL file leaves the default materials.
    bool LoadFromObjFile(const QString& path, float height);
    // Multiplies every vertex by height / (largest y - smallest y); the mesh
    // is not moved. Nothing without a mesh or vertices.
    void ScaleToHeight(float height);

    CDXMesh* Mesh = nullptr;
    float ModelMatrix[16];
    int ModelTechnique = 1;
    // The folder the model's textures are read from (with its trailing "/").
    QString ModelFolder;

private:
    void ReleaseModel();
    void LoadSubsetTextures();
};
