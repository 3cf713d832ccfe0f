# sound-probe: the processor time of the engine's sound for a small speaker
# (loudness measured across the source, then every sample shaped), for the
# benchmark (scripts/bench).
if(TARGET mc_engine_ffmpeg)
  add_executable(sound-probe ${CMAKE_CURRENT_LIST_DIR}/SoundProbe.cpp)
  target_link_libraries(sound-probe PRIVATE mc_engine_ffmpeg PkgConfig::FFMPEG)
  set_target_properties(sound-probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  mc_warnings(sound-probe)
  add_dependencies(sound-probe mc_engine_profiles)
endif()
