#!/usr/bin/env bash
# The threaded code under ThreadSanitizer, as CI checks it: the test programs of
# the code that runs threads (the camera library, the application core's live
# pipeline, outputs and solvers, the reconstruction and skeleton engines, the
# calibration solver's workers, streaming, the thread primitives, the device
# emulator's cameras, the ball tracker module, the main window and the panes,
# views, dialogs and timeline around it) and of the OpenMP loops. Only those programs are built. It builds
# with clang against LLVM's OpenMP run time, whose ThreadSanitizer tool
# (libarcher) tells the sanitizer about the run time's own barriers and forks; GCC's run time has
# no such support, so under the GCC build (preset tsan, every test) those loops
# run serially (see reconstruction/CMakeLists.txt and
# calibration/CMakeLists.txt).
#
# Left out: tests whose programs start no thread, the file, asset and label
# tests of the application core (its threads are the ones the tests here run;
# the take file's tests stay in for the frame worker's view of a take read),
# the exports, and the end-to-end calibrations and the created-skeleton
# tracking run, which take minutes each under the sanitizer. `scripts/test.sh
# tsan` runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
# CTest's regular expressions take at most nine groups, so the chosen tests are
# one flat list of alternatives: "tests_in <folder> <names...>" adds <folder>/<name>
# for each name.
chosen=()
tests_in() { local folder="$1"; shift; for name in "$@"; do chosen+=("$folder/$name"); done; }
chosen+=('camera/.*' 'streaming/.*')
tests_in core Atomic CriticalSection Singleton cBufferIndexPool cEvent cLock cQueue cThread
tests_in mocapcore ActiveMarkerList CircularBuffer OperationManager TakeManager TimeManager
tests_in reconstruction C3DPointHelper CCameraWorkerPool CPointCloud CPointCloudManager CPointCloudEngine2 \
  CPointCloudEngine2Tracks
tests_in skeleton CSkeleton CSkeletonFrame CSkeletonSolver creator/CSkeletonCreator
tests_in solver CGlobalSolver COmbrelSkeleton CSMarquardt CSolverEngine
tests_in calibration cCalibrationSolver2 cWandCalibrationEngineSolver gl/CalibrationDrawingThreads
tests_in app CameraViewImages CaptureBroadcast LivePipelineEndToEnd SyncGroup TakeRecording TrackerCamera \
  TrajectorizerReplay cAppCore cAppCoreCalibration cAppCoreCalibrationModules cAppCoreCameraBar \
  cAppCoreFirmware cAppCoreGroups cAppCoreModes cModuleInterface cStreamingService cTake cTakeSolver \
  cTrajectorizer cVrpnOutputs vrpn_Connection
tests_in modules/balltracker cModuleBallTracker
tests_in tools/device_emulator SceneCameras
# The user interface: the main window with its frame worker, and the panes,
# views, dialogs and timeline that meet the frame worker, the time manager's
# thread or the camera threads (their end-to-end tests against the device
# emulator included); the window's layouts and its markers view's labelling
# through the menus (an X server each), which run while the frame worker
# takes frames, the program's start-up beside a running copy, and the window's
# geometry and readable texts (the whole window with its timers and the
# timeline's OpenGL graph; about 55 s and 20 s of test on two cores). Left out:
# the main window's own end-to-end runs (minutes each under the sanitizer, and
# on the offscreen platform that the sanitizer build gives them the window's
# OpenGL views are refused), its tests of texts, tables and replies that make
# no window, and the widgets', calibration dialogs' and modules' windows, which
# start no thread of their own.
tests_in ui/mainframe CAboutDlg CFrameWorker CMainFrame CMainFrameCameraFiles CMainFrameClubTracker \
  CMainFrameCoreEvents CMainFrameExports CMainFrameLabelling CMainFrameMenus CMainFrameNews CMainFrameOptionGrids \
  CMainFrameProject CMainFrameRenderer CMainFrameViewMenus NewsQuery SkeletonSolverCommands StartupFile \
  CMainFrameLayouts MarkersViewLabelling CTarvexApp MainWindowGeometry ReadableTexts
chosen+=('ui/panes/.*' 'ui/view/.*' 'ui/dialogs/.*' 'ui/timeline/.*')
tests="^($(IFS='|'; echo "${chosen[*]}"))\$"
# Replaces operator new to count allocations, which clang's sanitizer run time
# (linked statically) defines too; the GCC build runs it.
skip='^camera/CameraPackets$'

scripts/install-deps.sh
# Only the chosen test files are compiled into their folders' programs.
cmake --preset tsan-openmp -DTARVEX_TEST_FILES="$tests" >/dev/null
# The programs that run the chosen tests (one per folder, or a file's own), read
# from the registered test commands (ctest -N shows no path of a program not
# built yet).
mapfile -t targets < <(find build/tsan-openmp/tests -name CTestTestfile.cmake -exec cat {} + |
  sed -n 's|^add_test(\[=\[\([^]]*\)\]=\].*/\(tests_[A-Za-z0-9_]*\)".*|\1 \2|p' |
  awk -v chosen="$tests" -v skipped="$skip" '$1 ~ chosen && $1 !~ skipped { print $2 }' | sort -u)
cmake --build --preset tsan-openmp -j "${TARVEX_JOBS:-3}" --target "${targets[@]}"
ctest --preset tsan-openmp -R "$tests" -E "$skip"
