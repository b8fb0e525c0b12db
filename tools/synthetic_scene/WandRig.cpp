/*
 * Simulates a three-marker wand moving through a volume and the 2D objects that a set of cameras
 * reports of it. Observe takes the wand's pose from PoseAt, projects each marker through the
 * camera's lens model and adds noise. The wand follows a sine path until CoverEveryImage stores
 * waypoints for PoseAt to interpolate. Cameras must be added before that call, since the waypoints
 * are laid out from the cameras present then. Poses and noise depend only on the rig's settings,
 * the frame and the camera, so frames can be asked for in any order.
 */
#include "tools/synthetic_scene/WandRig.h"

#include <Eigen/Geometry>
#include <Eigen/LU>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace SyntheticScene {

namespace {
}

WandCamera WandCamera::LookingAt(int serial, const Eigen::Vector3d& position,
                                 const Eigen::Vector3d& target, const Eigen::Vector3d& up) {
    WandCamera camera;
    camera.serial = serial;
    camera.position = position;
    const Eigen::Vector3d z = (position - target).normalized();  // looks along -z
    // The cross product vanishes if up is parallel to the viewing direction, so up must not be;
    // position and target must differ too. The three axes become the columns of a camera-to-world
    // rotation.
    const Eigen::Vector3d x = up.cross(z).normalized();
    const Eigen::Vector3d y = z.cross(x);
    camera.orientation.col(0) = x;
    camera.orientation.col(1) = y;
    camera.orientation.col(2) = z;
    return camera;
}

// Maps an observed, distorted pixel to the ideal pinhole pixel; Project inverts it. In the radial
// model with fx = 1000, cx = 500 and k1 = 0.1 alone, x = 1000 on the centre row has r2 = 0.25 and
// moves to 1012.5.
Eigen::Vector2d WandCamera::Correct(const Eigen::Vector2d& observed) const {
    if (model == CorrectionModel::Radial) {
        const double xn = (observed.x() - cx) / fx, yn = (observed.y() - cy) / fy;
        const double r2 = xn * xn + yn * yn;
        const double f = 1.0 + k1 * r2 + k2 * r2 * r2 + k3 * r2 * r2 * r2;
        return {f * xn * fx + cx, f * yn * fy + cy};
    }
    // Here lengths are in image widths, not focal lengths, so coefficients cannot be carried over
    // from the radial model. The factor c brings v to the scale of u and is divided out at the
    // end.
    const double c = fx / fy, w = width;
    const double u = (observed.x() - cx) / w, v = (observed.y() - cy) * c / w;
    const double r2 = u * u + v * v;
    const double radial = 1.0 + k1 * r2 + k2 * r2 * r2 + k3 * r2 * r2 * r2;
    return {w * (radial * u + 2 * p1 * u * v + p2 * (r2 + 2 * u * u)) + cx,
            (w / c) * (radial * v + p1 * (r2 + 2 * v * v) + 2 * p2 * u * v) + cy};
}

std::optional<Eigen::Vector2d> WandCamera::ProjectIdeal(const Eigen::Vector3d& world) const {
    const Eigen::Vector3d c = orientation.transpose() * (world - position);
    // Written as a negation so that a NaN depth is rejected along with points behind or within 0.1
    // of the camera.
    if (!(c.z() < -0.1)) return std::nullopt;
    // Dividing by the negative z flips both axes: the camera-space point (1, 0, -2) with fx = 1000
    // lands at cx - 500. CoverEveryImage negates its ray to match.
    return Eigen::Vector2d(c.x() / c.z() * fx + cx, c.y() / c.z() * fy + cy);
}

std::optional<Eigen::Vector2d> WandCamera::Project(const Eigen::Vector3d& world) const {
    const auto ideal = ProjectIdeal(world);
    if (!ideal) return std::nullopt;
    // Newton's method on Correct(p) = ideal with a numerical Jacobian.
    Eigen::Vector2d p = *ideal;
    for (int iteration = 0; iteration < 50; ++iteration) {
        const Eigen::Vector2d r = Correct(p) - *ideal;
        if (r.norm() < 1e-10) break;
        Eigen::Matrix2d jacobian;
        for (int k = 0; k < 2; ++k) {
            Eigen::Vector2d q = p;
            q[k] += 1e-4;
            jacobian.col(k) = (Correct(q) - Correct(p)) / 1e-4;
        }
        p -= jacobian.inverse() * r;
        // A singular Jacobian shows up here as infinite or NaN coordinates.
        if (!p.allFinite()) return std::nullopt;
    }
    // The loop can run out without converging, so the result is checked again, with a looser limit
    // than the one that ends the iteration.
    if ((Correct(p) - *ideal).norm() > 1e-6) return std::nullopt;
    if (p.x() < 0 || p.y() < 0 || p.x() >= width || p.y() >= height) return std::nullopt;
    return p;
}

WandRig::WandRig(std::uint64_t seed, double length_m, double centreOffset_m, double frameRate_hz,
                 const Eigen::Vector3d& centre, const Eigen::Vector3d& halfSize)
    : mSeed(seed),
      mLength(length_m),
      mCentreOffset(centreOffset_m),
      mFrameRate(frameRate_hz),
      mCentre(centre),
      mHalfSize(halfSize) {}

void WandRig::AddCameraRing(int count, double radius_m, double height_m, const WandCamera& lens,
                            int firstSerial) {
    // The camera count in the seed gives a second ring other reflections than the first.
    Random random(mSeed * 7919 + mCameras.size());
    for (int i = 0; i < count; ++i) {
        const double angle = 2.0 * std::numbers::pi * i / count;
        const Eigen::Vector3d position(mCentre.x() + radius_m * std::cos(angle), height_m,
                                       mCentre.z() + radius_m * std::sin(angle));
        // Only the lens fields listed below are taken from lens; its serial and placement are
        // ignored. A new lens field in WandCamera must be copied here too.
        WandCamera camera = WandCamera::LookingAt(firstSerial + i, position, mCentre);
        camera.width = lens.width;
        camera.height = lens.height;
        camera.fx = lens.fx;
        camera.fy = lens.fy;
        camera.cx = lens.cx;
        camera.cy = lens.cy;
        camera.k1 = lens.k1;
        camera.k2 = lens.k2;
        camera.k3 = lens.k3;
        camera.p1 = lens.p1;
        camera.p2 = lens.p2;
        camera.model = lens.model;
        mCameras.push_back(camera);
        // One entry per camera, in step with mCameras, because Observe indexes both with the same
        // number.
        mReflections.emplace_back(random.Uniform(50.0, lens.width - 50.0),
                                  random.Uniform(50.0, lens.height - 50.0));
    }
}

int WandRig::CoverEveryImage(int columns, int rows, double inset, double near_m, double far_m,
                             double floor_m, double ceiling_m, double speed_mps) {
    Random random(mSeed * 104729 + 17);
    mPath.clear();
    mPathTime.clear();
    double ring = 0.0;
    for (const WandCamera& c : mCameras)
        ring = std::max(ring, std::hypot(c.position.x() - mCentre.x(), c.position.z() - mCentre.z()));
    for (const WandCamera& c : mCameras)
        for (int row = 0; row < rows; ++row)
            for (int k = 0; k < columns; ++k) {
                // Rows back and forth, as a hand sweeps them.
                const int column = row % 2 == 0 ? k : columns - 1 - k;
                // Five columns with inset 0.1 give u = 0.1, 0.3, 0.5, 0.7, 0.9. The max avoids
                // dividing by 0 for a single column, which then sits at the inset.
                const double u = inset + (1.0 - 2.0 * inset) * column / std::max(1, columns - 1);
                const double v = inset + (1.0 - 2.0 * inset) * row / std::max(1, rows - 1);
                // The camera looks along its -z axis: the ray at depth 1.
                const Eigen::Vector3d direction =
                    c.orientation * -Eigen::Vector3d((u * c.width - c.cx) / c.fx, (v * c.height - c.cy) / c.fy, 1.0);
                // Tries random depths until the point lies between floor and ceiling and at least
                // 0.5 m inside the ring. After 20 misses the grid cell gets no waypoint.
                for (int attempt = 0; attempt < 20; ++attempt) {
                    const Eigen::Vector3d p = c.position + direction * random.Uniform(near_m, far_m);
                    const double fromCentre = std::hypot(p.x() - mCentre.x(), p.z() - mCentre.z());
                    if (p.y() < floor_m || p.y() > ceiling_m || fromCentre > ring - 0.5) continue;
                    mPathTime.push_back(mPath.empty() ? 0.0 : mPathTime.back() + (p - mPath.back()).norm() / speed_mps);
                    mPath.push_back(p);
                    break;
                }
            }
    // The extra 1 counts frame 0: a path of 10 s at 100 Hz takes 1001 frames. A result of 0 means
    // no waypoint was found, and PoseAt stays on its sine path.
    return mPath.empty() ? 0 : static_cast<int>(mPathTime.back() * mFrameRate) + 1;
}

WandPose WandRig::PoseAt(int frame) const {
    const double t = frame / mFrameRate;
    Eigen::Vector3d centre;
    if (mPath.empty()) {
        centre = mCentre + Eigen::Vector3d(mHalfSize.x() * std::sin(2 * std::numbers::pi * 0.13 * t),
                                           mHalfSize.y() * std::sin(2 * std::numbers::pi * 0.31 * t + 1.0),
                                           mHalfSize.z() * std::sin(2 * std::numbers::pi * 0.17 * t + 2.0));
    } else {
        // Finds the first waypoint later than t, so t lies between next - 1 and next. With times 2
        // and 4, t = 2.5 gives a = 0.25; past the last waypoint the wand rests there.
        const size_t next = std::upper_bound(mPathTime.begin(), mPathTime.end(), t) - mPathTime.begin();
        if (next == 0 || next >= mPath.size()) {
            centre = next == 0 ? mPath.front() : mPath.back();
        } else {
            const double span = mPathTime[next] - mPathTime[next - 1];
            const double a = span > 0.0 ? (t - mPathTime[next - 1]) / span : 1.0;
            centre = mPath[next - 1] + a * (mPath[next] - mPath[next - 1]);
        }
    }
    // The wand's direction wanders over the sphere.
    const double azimuth = 2 * std::numbers::pi * 0.23 * t;
    const double elevation = 0.9 * std::sin(2 * std::numbers::pi * 0.11 * t);
    const Eigen::Vector3d direction(std::cos(elevation) * std::cos(azimuth), std::sin(elevation),
                                    std::cos(elevation) * std::sin(azimuth));
    WandPose pose;
    // The middle of the wand sits on the path.
    pose.marker[0] = centre + direction * (mLength / 2.0);
    pose.marker[2] = centre - direction * (mLength / 2.0);
    // The offset is measured from marker 2: with a length of 0.5 and an offset of 0.2, marker 1 is
    // 0.3 from marker 0.
    pose.marker[1] = pose.marker[2] + direction * mCentreOffset;
    return pose;
}

std::vector<ImageObject> WandRig::Observe(int camera, int frame, double noise_px, double border,
                                          bool staticReflection) const {
    const WandCamera& c = mCameras[camera];
    const WandPose pose = PoseAt(frame);
    std::vector<ImageObject> objects;
    Random random(mSeed ^ (static_cast<std::uint64_t>(frame) * 1000003u + camera * 7u + 1u));
    bool all = true;
    for (int k = 0; k < 3; ++k) {
        const auto p = c.Project(pose.marker[k]);
        if (!p || p->x() <= border || p->y() <= border || p->x() >= c.width - border ||
            p->y() >= c.height - border) {
            all = false;
            break;
        }
        ImageObject object;
        // Noise comes after the border test, so a reported centroid may lie slightly beyond the
        // border.
        object.x = p->x() + (noise_px > 0.0 ? random.Gaussian(noise_px) : 0.0);
        object.y = p->y() + (noise_px > 0.0 ? random.Gaussian(noise_px) : 0.0);
        object.area = 30.0;
        object.marker = k;
        objects.push_back(object);
    }
    // The wand is reported whole or not at all; the reflection below is added either way and keeps
    // marker -1.
    if (!all) objects.clear();
    if (staticReflection) {
        ImageObject reflection;
        reflection.x = mReflections[camera].x();
        reflection.y = mReflections[camera].y();
        reflection.area = 30.0;
        objects.push_back(reflection);
    }
    return objects;
}

}  // namespace SyntheticScene
