# Mutated DVD title-set tables through title listing and playing; seeds in corpus/dvdtitle.
add_executable(DvdTitleFuzz ${CMAKE_CURRENT_SOURCE_DIR}/DvdTitleFuzz.cpp)
target_link_libraries(DvdTitleFuzz PRIVATE mc_engine_ffmpeg)
target_compile_options(DvdTitleFuzz PRIVATE -fsanitize=fuzzer)
target_link_options(DvdTitleFuzz PRIVATE -fsanitize=fuzzer)
mc_warnings(DvdTitleFuzz)
