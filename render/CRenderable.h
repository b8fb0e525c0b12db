#pragma once

// CRenderable: the base of everything the 3D views draw. The engine keeps
// every renderable in its list, each view keeps those attached to it in its
// draw list. The engine calls, on the GUI thread:
//  - OnResetDevice after the device was made or reset, before the first frame
//    that uses the renderable; OnLostDevice when the device is lost;
//  - per update tick FrameMove, then Update once, then for each drawable view
//    Render (view, pass) for passes 0 to the largest PassCount - 1, then
//    RenderOverlay (view);
//  - at device destruction, deletes it unless KeepOnDeviceDestroy.
// During Render and RenderOverlay the view's framebuffer is bound and cleared,
// the effect's view, projection, eye and lights are set and alpha blending is
// on; a renderable selects a technique, brackets its draws with
// BeginEffect/EndEffect and restores every render state it changes.

#include "render/CDXEngine.h"

#include <QString>

class CDXMesh;
class CDXTexture;
class CDXView;
class CDXFont;

class CRenderable {
public:
    CRenderable();
    virtual ~CRenderable();

    CRenderable(const CRenderable&) = delete;
    CRenderable& operator=(const CRenderable&) = delete;

    virtual bool KeepOnDeviceDestroy() { return false; }
    virtual int RenderableType() { return 0; }
    virtual void ReleaseResources();
    virtual void OnLostDevice();
    virtual void OnResetDevice(DXDevice* device);
    virtual void FrameMove(float seconds) {}
    virtual int PassCount(CDXView* view) { return 1; }
    virtual void Update() {}
    virtual void Render(CDXView* view, int pass) {}
    virtual void RenderOverlay(CDXView* view) {}
    // index and subIndex in/out; false with both -1 when nothing is hit.
    virtual bool PickRay(const float origin[3], const float direction[3], bool subKind, int* index,
                         int* subIndex);
    virtual bool PickVolume(const float planes[4][4], bool subKind, int* index, int* subIndex);
    virtual bool Reserved1() { return false; }
    virtual bool Reserved2() { return false; }
    virtual bool Reserved3() { return false; }
    virtual int TextureCount() { return 0; }
    virtual int Reserved4() { return 0; }

    static DXDevice* Device();
    // A width x height texture (full mip chain) filled with a COLORREF
    // (0x00BBGGRR), alpha 255. False and a null texture on failure.
    static bool CreateColourTexture(DXDevice* device, int width, int height, unsigned colour,
                                    CDXTexture** texture);
    // The image of resource id (its low 16 bits) in the application's resource
    // folder, shared through the engine's texture cache under "RESOURCE_<id>".
    // Each call hands out its own reference. False and null when it cannot be
    // decoded.
    static bool LoadResourceTexture(int id, CDXTexture** texture);
    // A texture from an image file, shared through the cache by its folder and
    // name. Relative paths inside the file resolve against its own folder; the
    // working directory is never changed.
    static bool LoadFileTexture(const QString& path, CDXTexture** texture);
    // Faces sorted by subset. False for a null mesh.
    static bool OptimizeMesh(CDXMesh** mesh);
    // Scales every vertex position by height / (largest y - smallest y).
    static void ScaleMeshToHeight(CDXMesh* mesh, float height);
    // Paints text with the font's face into level `level` of the texture over
    // the background colour. False when the texture or level is missing.
    static bool RenderTextToTexture(const QString& text, CDXFont* font, int level, unsigned format,
                                    const float textColour[4], const float backgroundColour[4],
                                    CDXTexture* texture);

    // World-space lines with the engine's shared line (drawing primitives).
    void BeginLines(CDXView* view);
    void SetLineWidth();
    void DrawLine(const float a[3], const float b[3], const float colour[4], const float* world);
    void EndLines();

    float World[16];
    bool Attached = false;
    bool DrawLast = false;
    CDXTexture* ColourTexture = nullptr;
    unsigned Colour = 0xFFFFFFFFu;
    bool ClipLines = false;
    float LineView[16] = {};
    float LineViewProjection[16] = {};
    float LineNearPlane[4] = {};
};

// Path helpers of the model loaders. SplitFolderAndFile: folder = the
// directory part with its trailing "/", file = name and extension.
void SplitFolderAndFile(const QString& path, QString* folder, QString* file);
// folder = the process's working directory joined with the path's directory
// part, file = name and extension.
void FolderInCurrentDirectory(const QString& path, QString* folder, QString* file);

// CTextureRenderable: a renderable with per-subset materials, diffuse
// textures, normal maps and specular maps. Its texture arrays hold one
// reference on every texture. A device loss or reset drops them all; a
// subclass that needs them loads them again.
class CTextureRenderable : public CRenderable {
public:
    struct MaterialRecord {
        DXMaterial material;
        QString textureFile;  // empty when none
    };

    CTextureRenderable() = default;
    ~CTextureRenderable() override;

    void OnLostDevice() override;
    void OnResetDevice(DXDevice* device) override;
    int TextureCount() override { return SubsetCount; }
    // Clones the mesh into the normal-map layout and computes tangents and
    // binormals from texture coordinate 0 (normals recomputed), then sorts
    // faces by subset. False, keeping the mesh, when the mesh is null.
    virtual bool ComputeTangentFrame(CDXMesh** mesh);

    // Sets the subset count: materials, diffuse texture slots (null).
    void SetSubsetCount(int count);
    bool SetTexture(int resourceId, int index);
    bool SetNormalMap(int resourceId, int index);
    bool SetSpecularMap(int resourceId, int index);

    int SubsetCount = 0;
    std::vector<MaterialRecord> Materials;
    std::vector<CDXTexture*> Textures;
    std::vector<CDXTexture*> NormalMaps;
    std::vector<CDXTexture*> SpecularMaps;

private:
    void ReleaseTextures();
};

// Drawing primitives. World-space lines draw with the caller's technique
// (normally 24) as one line-list draw per segment; screen shapes with the
// caller's technique (normally 52) in window pixels and ignore the depth
// buffer, leaving the depth test on afterwards.
void DrawPolyline(const float (*points)[3], int count, const float* world, const float colour[4],
                  bool depthTestOff);
void DrawLineList(const float (*points)[3], int count, const float* world, const float colour[4],
                  bool depthTestOff);
void DrawCircle(float x, float y, float radius, bool outline, const float outlineColour[4], bool fill,
                const float fillColour[4]);
void DrawHalfCircle(bool left, float x, float y, float radius, bool outline, const float outlineColour[4],
                    bool fill, const float fillColour[4]);
void DrawRectangle(float left, float top, float right, float bottom, bool outline,
                   const float outlineColour[4], bool fill, const float fillColour[4]);
