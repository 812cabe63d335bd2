# Sourced by the reader benchmarks: builds parse_bench and make_large_layout
# in Release in $build_dir, with every option given so that a build folder
# configured otherwise is set right. Logs go to $scratch; a failure shows
# them and ends the run through the caller's fail.
build_reader_bench() {
    echo "== build ($build_dir, Release)"
    cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DMORVANE_BUILD_BENCH=ON \
        -DMORVANE_BUILD_TESTS=OFF -DMORVANE_BUILD_FRONTEND=OFF -DMORVANE_BUILD_FUZZ=OFF \
        -DMORVANE_SANITIZE=OFF -DMORVANE_WERROR=OFF >"$scratch/cmake.log" ||
        { cat "$scratch/cmake.log"; fail "cmake configure failed"; }
    cmake --build "$build_dir" --target parse_bench make_large_layout -j"$(nproc)" \
        >"$scratch/build.log" 2>&1 || { tail -40 "$scratch/build.log"; fail "build failed"; }
}
