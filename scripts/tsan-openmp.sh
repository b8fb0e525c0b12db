#!/usr/bin/env bash
# The threaded code under ThreadSanitizer, as CI checks it: the test programs of
# the code that runs threads (the camera library, the application core's live
# pipeline, outputs and solvers, the reconstruction and skeleton engines, the
# calibration solver's workers, streaming, the thread primitives, the device
# emulator's cameras, the ball tracker module, the user interface's windows,
# panes, views and dialogs) and of the OpenMP loops. Only those programs are
# built. It builds with clang against LLVM's OpenMP run time, whose ThreadSanitizer tool (libarcher) tells
# the sanitizer about the run time's own barriers and forks; GCC's run time has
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
tests='^(camera/.*|streaming/.*'
tests+='|core/(Atomic|CriticalSection|Singleton|cBufferIndexPool|cEvent|cLock|cQueue|cThread)'
tests+='|mocapcore/(ActiveMarkerList|CircularBuffer|OperationManager|TakeManager|TimeManager)'
tests+='|reconstruction/(C3DPointHelper|CCameraWorkerPool|CPointCloud|CPointCloudManager|CPointCloudEngine2|CPointCloudEngine2Tracks)'
tests+='|skeleton/(CSkeleton|CSkeletonFrame|CSkeletonSolver|creator/CSkeletonCreator)'
tests+='|solver/(CGlobalSolver|COmbrelSkeleton|CSMarquardt|CSolverEngine)'
tests+='|calibration/(cCalibrationSolver2|cWandCalibrationEngineSolver|gl/CalibrationDrawingThreads)'
tests+='|app/(CameraViewImages|CaptureBroadcast|LivePipelineEndToEnd|SyncGroup|TakeRecording|TrackerCamera|TrajectorizerReplay'
tests+='|cAppCore|cAppCoreCalibration|cAppCoreCalibrationModules|cAppCoreCameraBar|cAppCoreFirmware|cAppCoreGroups'
tests+='|cAppCoreModes|cModuleInterface|cStreamingService|cTake|cTakeSolver|cTrajectorizer|cVrpnOutputs|vrpn_Connection)'
tests+='|modules/balltracker/cModuleBallTracker'
tests+='|tools/device_emulator/SceneCameras'
# The user interface: every test of the panes, the timeline, the views and the
# dialogs, and the main window's tests, whose windows run the frame worker and
# the time manager's thread and meet the camera threads. Left out: the main
# window's camera-file and application tests, which start child programs
# (QProcess forks, and clang's ThreadSanitizer run time of this release aborts
# in the child); the widgets, calibration panes and module panels, which start
# no thread of their own; and main window tests newer than the last check of
# this list under the sanitizer.
tests+='|ui/(panes|timeline|view|dialogs)/.*'
tests+='|ui/mainframe/(CAboutDlg|CFrameWorker|CMainFrame|CMainFrameClubTracker|CMainFrameExports|CMainFrameLabelling'
tests+='|CMainFrameLayouts|CMainFrameMenus|CMainFrameNews|CMainFrameOptionGrids|CMainFrameProject|CMainFrameRenderer'
tests+='|CMainFrameViewMenus|CommandTable|MainWindowEndToEnd|NewsQuery|ProjectAppLayer|ServerReply'
tests+='|SkeletonSolverCommands|StartupFile|StatusBarTexts|TaskMessageBox|cGraphic))$'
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
