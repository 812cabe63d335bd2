# What the scene writer's sources link besides libmorvane, found once for
# every build of them: the tool's core (frontend/) and the fuzz harness
# over the whole conversion (fuzz/), which compiles them instrumented.
find_package(CLI11 CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(POLYCLIPPING REQUIRED IMPORTED_TARGET polyclipping)
pkg_check_modules(GLU REQUIRED IMPORTED_TARGET glu)
find_package(nlohmann_json CONFIG REQUIRED)
find_package(pugixml CONFIG REQUIRED)
find_package(meshoptimizer CONFIG REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
set(MORVANE_FRONTEND_DEPENDENCIES CLI11::CLI11 PkgConfig::POLYCLIPPING PkgConfig::GLU
  nlohmann_json::nlohmann_json pugixml::pugixml meshoptimizer::meshoptimizer Threads::Threads ZLIB::ZLIB)
