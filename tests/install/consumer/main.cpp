// A program that uses the installed library the way an embedding
// application would: every public header, a front-end subclass, a parse.
#include <morvane/config_cfg.h>
#include <morvane/gds_globals.h>
#include <morvane/gdsobject.h>
#include <morvane/gdsobjects.h>
#include <morvane/gdsparse.h>
#include <morvane/gdspath.h>
#include <morvane/gdspolygon.h>
#include <morvane/gdstext.h>
#include <morvane/process_cfg.h>

#include <cstdio>

namespace {
class Cell : public GDSObject {
public:
    explicit Cell(char* name) : GDSObject(name) {}
    void WriteObject(FILE*, GDSObjects*, char*, float, float, long*, ProcessLayer*) override {}
};

class Reader : public GDSParse {
public:
    Reader(GDSConfig* config, GDSProcess* process) : GDSParse(config, process) {}
    void BeginOutput() override {}
    void EndOutput() override {}
    GDSObject* CreateObject(char* name) override { return new Cell(name); }
};
}  // namespace

int main() {
    verbose_output = 0;
    GDSConfig config;
    GDSProcess process;
    Reader reader(&config, &process);
    bool failed = reader.Parse(nullptr);
    std::printf(failed && config.IsValid() ? "consumer ok\n" : "consumer broken\n");
    return 0;
}
