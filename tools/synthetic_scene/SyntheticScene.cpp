/*
 * Builds a repeatable scene of moving markers and cameras and turns each frame into the image
 * objects every camera would report. Markers come either singly or as groups, and one shared
 * source list fixes their scene-wide numbers, which positions, diameters and the ball and
 * saturation queries all derive by walking that list in the same order. A frame evaluates the
 * marker positions at its time, projects them through each camera, then adds noise, distractors
 * and shuffling. Randomness comes from small seeded generators, so equal seeds and calls in equal
 * order give equal scenes.
 */
#include "tools/synthetic_scene/SyntheticScene.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace SyntheticScene {

// Each axis swings as a sine about its centre with its own amplitude and phase but one common
// frequency. The marker therefore never gets further from its centre than the length of the
// amplitude vector, which the spacing test in AddRandomMarkers relies on.
Eigen::Vector3d MarkerTrack::PositionAt(double time_s) const {
    const double turn = 2.0 * std::numbers::pi * frequency_hz * time_s;
    Eigen::Vector3d p;
    for (int i = 0; i < 3; ++i) p[i] = centre[i] + amplitude[i] * std::sin(turn + phase[i]);
    return p;
}

// splitmix64: small, fast and identical everywhere.
Random::Random(std::uint64_t seed) : mState(seed) {}

std::uint64_t Random::Next() {
    std::uint64_t z = (mState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Keeps the top 53 bits, as many as a double's mantissa holds, so the result is exact and lies in
// [0, 1): the largest value is 1 - 2^-53.
double Random::Uniform() { return double(Next() >> 11) * 0x1.0p-53; }

double Random::Uniform(double low, double high) { return low + (high - low) * Uniform(); }

// Every call takes two draws and drops the second normal value Box-Muller could give, so no state
// is kept beyond the generator's own.
double Random::Gaussian(double sigma) {
    // Box-Muller; 1 - Uniform() lies in (0, 1], so the logarithm is finite.
    const double u1 = 1.0 - Uniform(), u2 = Uniform();
    return sigma * std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

Scene::Scene(std::uint64_t seed, double frameRate_hz) : mSeed(seed), mFrameRate(frameRate_hz) {}

void Scene::AddCameraRing(int count, double radius_m, double height_m,
                          const Eigen::Vector3d& target, int firstSerial,
                          const Intrinsics& division, const Intrinsics& polynomial) {
    // Spaces the cameras evenly round the target, the first on its +X side; with count 4 they
    // stand 90 degrees apart. The height is a world y, not an offset from the target. Even indices
    // get the division lens and odd ones the polynomial lens.
    for (int i = 0; i < count; ++i) {
        const double angle = 2.0 * std::numbers::pi * i / count;
        const Eigen::Vector3d position(target.x() + radius_m * std::cos(angle), height_m,
                                       target.z() + radius_m * std::sin(angle));
        AddCamera(SyntheticCamera(firstSerial + i, i % 2 == 0 ? division : polynomial, position,
                                  target));
    }
}

void Scene::AddRandomMarkers(int count, const Eigen::Vector3d& centre,
                             const Eigen::Vector3d& halfSize, double minSpacing_m) {
    // The generator restarts from the scene's seed at each call, so a repeated call draws the same
    // candidates again and depends on the spacing test to turn down those already placed.
    Random random(mSeed ^ 0x6D61726B657273ull);
    const Eigen::Vector3d reach = halfSize * 0.1;
    const std::size_t first = mMarkers.size();
    int attempts = 0;
    // The attempt limit ends the loop when the box is too full for the spacing, so fewer than
    // count markers may be added.
    while (int(mMarkers.size() - first) < count && attempts++ < 100000) {
        MarkerTrack marker;
        for (int i = 0; i < 3; ++i) {
            marker.amplitude[i] = random.Uniform(0.0, reach[i]);
            // The centre's range shrinks by the amplitude to keep the whole swing inside the box:
            // with a half size of 2 and an amplitude of 0.2, the centre stays within 1.8 of the
            // middle.
            marker.centre[i] = centre[i] + random.Uniform(-1.0, 1.0) * (halfSize[i] - marker.amplitude[i]);
            marker.phase[i] = random.Uniform(0.0, 2.0 * std::numbers::pi);
        }
        marker.frequency_hz = random.Uniform(0.2, 1.0);
        // Adding both amplitude lengths to the spacing keeps two single markers apart at all
        // times, not just at their centres. Markers of groups are not compared.
        const bool crowded = std::any_of(mMarkers.begin(), mMarkers.end(), [&](const MarkerTrack& other) {
            return (other.centre - marker.centre).norm() < minSpacing_m + other.amplitude.norm() + marker.amplitude.norm();
        });
        if (!crowded) AddMarker(marker);
    }
}

void Scene::AddMarker(const MarkerTrack& marker) {
    // The index is taken before the push, so it names the slot the marker is about to fill.
    mSources.push_back({false, int(mMarkers.size())});
    mMarkers.push_back(marker);
    ++mMarkerCount;
}

int Scene::AddMarkerGroup(MarkerGroup group) {
    // The group's markers take the consecutive numbers from first to first + count - 1. The count
    // must be read before the group is moved away.
    const int first = mMarkerCount;
    mSources.push_back({true, int(mGroups.size())});
    mMarkerCount += group.count;
    mGroups.push_back(std::move(group));
    return first;
}

int Scene::AddRigidBody(const RigidBodyTrack& body, double diameter_m) {
    MarkerGroup group;
    group.count = int(body.templateMarkers.size());
    group.diameter_m = diameter_m;
    // Captures the body by value, so the group stays valid after the caller's track is gone.
    group.positions = [body](double time_s) { return body.MarkersAt(time_s); };
    return AddMarkerGroup(std::move(group));
}

std::vector<Eigen::Vector3d> Scene::MarkerPositions(double time_s) const {
    std::vector<Eigen::Vector3d> positions;
    positions.reserve(std::size_t(mMarkerCount));
    for (const Source& source : mSources) {
        if (!source.group) {
            positions.push_back(mMarkers[std::size_t(source.index)].PositionAt(time_s));
            continue;
        }
        const MarkerGroup& group = mGroups[std::size_t(source.index)];
        const std::vector<Eigen::Vector3d> places = group.positions(time_s);
        // Another number of markers than the group said would renumber every
        // marker after it.
        if (places.size() != std::size_t(group.count))
            throw std::logic_error("a marker group gave another number of markers than its count");
        positions.insert(positions.end(), places.begin(), places.end());
    }
    return positions;
}

std::vector<double> Scene::MarkerDiameters() const {
    std::vector<double> diameters;
    diameters.reserve(std::size_t(mMarkerCount));
    for (const Source& source : mSources) {
        if (!source.group) {
            diameters.push_back(mMarkers[std::size_t(source.index)].diameter_m);
        } else {
            const MarkerGroup& group = mGroups[std::size_t(source.index)];
            diameters.insert(diameters.end(), std::size_t(group.count), group.diameter_m);
        }
    }
    return diameters;
}

bool Scene::IsBall(int marker) const {
    int first = 0;
    // Walks the sources to find the one whose number range holds the marker. Markers of groups and
    // numbers out of range give false.
    for (const Source& source : mSources) {
        const int count = source.group ? mGroups[std::size_t(source.index)].count : 1;
        if (marker >= first && marker < first + count)
            return !source.group && mMarkers[std::size_t(source.index)].ball;
        first += count;
    }
    return false;
}

bool Scene::IsSaturated(int marker) const {
    int first = 0;
    for (const Source& source : mSources) {
        const int count = source.group ? mGroups[std::size_t(source.index)].count : 1;
        if (marker >= first && marker < first + count)
            return source.group && mGroups[std::size_t(source.index)].saturated;
        first += count;
    }
    return false;
}

CameraFrame Scene::FrameOfCamera(int frame, std::size_t c, const std::vector<Eigen::Vector3d>& positions,
                                 const std::vector<double>& diameters, const FrameOptions& options) const {
    const SyntheticCamera& camera = mCameras[c];
    // Seeding from scene, frame and camera makes a camera's image independent of which other
    // frames or cameras were computed before it.
    Random random(mSeed * 0x100000001B3ull ^ (std::uint64_t(frame) << 20) ^ c);
    CameraFrame out;
    out.serial = camera.Serial();
    out.frameId = frame;
    out.time_s = FrameTime(frame);
    for (std::size_t m = 0; m < positions.size(); ++m) {
        const auto pixel = camera.Project(positions[m]);
        if (!pixel) continue;
        const double radius = camera.ImageRadius(positions[m], diameters[m] / 2);
        ImageObject object;
        // Without noise no numbers are drawn, so switching noise on also changes the distractors
        // and the shuffle that follow. The noise comes after the visibility test, so a centre near
        // the border may end up outside the image.
        object.x = pixel->x() + (options.noise_px > 0 ? random.Gaussian(options.noise_px) : 0.0);
        object.y = pixel->y() + (options.noise_px > 0 ? random.Gaussian(options.noise_px) : 0.0);
        // A 14 mm marker 5 m away with fx 1100 has a radius of 1.54 pixels and an area of about
        // 7.5; distant markers are held at one pixel.
        object.area = std::max(1.0, std::numbers::pi * radius * radius);
        object.marker = int(m);
        out.objects.push_back(object);
    }
    const Intrinsics& in = camera.GetIntrinsics();
    for (int d = 0; d < options.distractors; ++d) {
        ImageObject object;
        object.x = random.Uniform(0.0, in.width);
        object.y = random.Uniform(0.0, in.height);
        object.area = random.Uniform(2.0, 30.0);
        out.objects.push_back(object);
    }
    if (options.shuffle) {
        // Fisher-Yates from the back: each place is swapped with one at or before it.
        for (std::size_t i = out.objects.size(); i > 1; --i) {
            std::swap(out.objects[i - 1], out.objects[random.Next() % i]);
        }
    }
    return out;
}

std::vector<CameraFrame> Scene::Frame(int frame, const FrameOptions& options) const {
    // Positions and diameters are worked out once and shared by all cameras.
    const std::vector<Eigen::Vector3d> positions = MarkerPositions(FrameTime(frame));
    const std::vector<double> diameters = MarkerDiameters();
    std::vector<CameraFrame> frames;
    frames.reserve(mCameras.size());
    for (std::size_t c = 0; c < mCameras.size(); ++c)
        frames.push_back(FrameOfCamera(frame, c, positions, diameters, options));
    return frames;
}

CameraFrame Scene::CameraFrameAt(int frame, int camera, const FrameOptions& options) const {
    if (camera < 0 || camera >= int(mCameras.size())) return {};
    return FrameOfCamera(frame, std::size_t(camera), MarkerPositions(FrameTime(frame)), MarkerDiameters(),
                         options);
}

Scene::FrameMarkers Scene::MarkersOfFrame(int frame) const {
    return FrameMarkers{frame, MarkerPositions(FrameTime(frame)), MarkerDiameters()};
}

// Together with MarkersOfFrame this lets a caller evaluate the markers once and render cameras one
// at a time, with the same seeding as Frame.
CameraFrame Scene::CameraFrameOf(const FrameMarkers& markers, int camera, const FrameOptions& options) const {
    if (camera < 0 || camera >= int(mCameras.size())) return {};
    return FrameOfCamera(markers.frame, std::size_t(camera), markers.positions, markers.diameters, options);
}

}  // namespace SyntheticScene

namespace SyntheticScene {

Eigen::Matrix3d RigidBodyTrack::RotationAt(double time_s) const {
    const double turn = 2.0 * std::numbers::pi * angleFrequency_hz * time_s;
    Eigen::Vector3d angle;
    for (int i = 0; i < 3; ++i)
        angle[i] = (angleOffset_deg[i] + angleAmplitude_deg[i] * std::sin(turn + anglePhase[i])) *
                   std::numbers::pi / 180.0;
    // The rightmost factor acts first: the turn about X, then Z, then Y.
    return (Eigen::AngleAxisd(angle[0], Eigen::Vector3d::UnitY()) *
            Eigen::AngleAxisd(angle[1], Eigen::Vector3d::UnitZ()) *
            Eigen::AngleAxisd(angle[2], Eigen::Vector3d::UnitX()))
        .toRotationMatrix();
}

std::vector<Eigen::Vector3d> RigidBodyTrack::MarkersAt(double time_s) const {
    const Eigen::Matrix3d rotation = RotationAt(time_s);
    const Eigen::Vector3d origin = path.PositionAt(time_s);
    std::vector<Eigen::Vector3d> markers;
    for (const Eigen::Vector3d& m : templateMarkers) markers.push_back(rotation * m + origin);
    return markers;
}

// Draws markers in a ball until all pairwise distances differ clearly, so that a pair can be
// recognised by its length. Returns an empty list if no attempt succeeds.
std::vector<Eigen::Vector3d> MakeRigidTemplate(Random& random, int count, double radius_m,
                                               double minSpacing_m) {
    for (int attempt = 0; attempt < 100000; ++attempt) {
        std::vector<Eigen::Vector3d> markers;
        int tries = 0;
        while (int(markers.size()) < count && tries++ < 1000) {
            Eigen::Vector3d p(random.Uniform(-1, 1), random.Uniform(-1, 1), random.Uniform(-1, 1));
            // Rejecting points outside the unit ball keeps the distribution even; the rejected
            // point still uses up a try.
            if (p.norm() > 1.0) continue;
            p *= radius_m;
            if (std::all_of(markers.begin(), markers.end(),
                            [&](const Eigen::Vector3d& q) { return (p - q).norm() >= minSpacing_m; }))
                markers.push_back(p);
        }
        std::vector<double> distances;
        for (std::size_t i = 0; i < markers.size(); ++i)
            for (std::size_t j = i + 1; j < markers.size(); ++j) distances.push_back((markers[i] - markers[j]).norm());
        // Once sorted, the closest distances are neighbours, so comparing adjacent ones is enough.
        // A spacing of 0.04 demands gaps of at least 0.01.
        std::sort(distances.begin(), distances.end());
        bool distinct = int(markers.size()) == count;
        for (std::size_t i = 1; distinct && i < distances.size(); ++i)
            distinct = distances[i] - distances[i - 1] >= minSpacing_m / 4.0;
        if (distinct) return markers;
    }
    return {};
}

// Uses the caller's generator and so advances it by three draws per point. Points may lie
// arbitrarily close together.
std::vector<Eigen::Vector3d> ScatterPoints(Random& random, int count, const Eigen::Vector3d& centre,
                                           const Eigen::Vector3d& halfSize) {
    std::vector<Eigen::Vector3d> points;
    for (int i = 0; i < count; ++i) {
        Eigen::Vector3d p;
        for (int k = 0; k < 3; ++k) p[k] = centre[k] + random.Uniform(-1, 1) * halfSize[k];
        points.push_back(p);
    }
    return points;
}

}  // namespace SyntheticScene
