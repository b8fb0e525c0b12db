tarvex_add_benchmark(streaming_packetize ${CMAKE_CURRENT_LIST_DIR}/StreamingPacketize.cpp
  DEPS tarvex_streaming)
