# Sourced by the benchmark scripts: builds their programs in Release in
# $build_dir, with every option given so that a build folder configured
# otherwise is set right. Logs go to $scratch; a failure shows them and ends
# the run through the caller's fail. MORVANE_BENCH_JOBS sets the build's jobs
# (default: every CPU).

# build_bench_targets ON|OFF TARGET...: the tool and the viewer page built
# or not (ON needs viewer/node_modules), then the targets named.
build_bench_targets() {
    local frontend=$1
    shift
    echo "== build ($build_dir, Release)"
    cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DMORVANE_BUILD_BENCH=ON \
        -DMORVANE_BUILD_TESTS=OFF -DMORVANE_BUILD_FRONTEND="$frontend" -DMORVANE_BUILD_FUZZ=OFF \
        -DMORVANE_SANITIZE=OFF -DMORVANE_WERROR=OFF >"$scratch/cmake.log" ||
        { cat "$scratch/cmake.log"; fail "cmake configure failed"; }
    cmake --build "$build_dir" --target "$@" -j"${MORVANE_BENCH_JOBS:-$(nproc)}" \
        >"$scratch/build.log" 2>&1 || { tail -40 "$scratch/build.log"; fail "build failed"; }
}

# The reader benchmarks' programs, without the tool.
build_reader_bench() { build_bench_targets OFF parse_bench make_large_layout; }
