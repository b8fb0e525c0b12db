# Decoding of camera frame packets.
tarvex_add_benchmark(camera ${CMAKE_CURRENT_LIST_DIR}/camera_bench.cpp DEPS tarvex_camera)

# Reassembly and decoding of an Ethernet camera frame of 200 objects.
tarvex_add_benchmark(ethernet_camera ${CMAKE_CURRENT_LIST_DIR}/ethernet_camera_bench.cpp
  DEPS tarvex_camera tarvex_device_emulator)
