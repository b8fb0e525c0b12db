# Decoding of camera frame packets.
tarvex_add_benchmark(camera ${CMAKE_CURRENT_LIST_DIR}/camera_bench.cpp DEPS tarvex_camera)
