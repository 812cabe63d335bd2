#ifndef MORVANE_PROCESS_CFG_H
#define MORVANE_PROCESS_CFG_H

// One layer of the process description, in file order.
struct ProcessLayer {
    ProcessLayer* Next;
    char* Name;
    int Layer;
    int Datatype;  // -1: every datatype of the layer
    float Height;
    float Thickness;
    int Show;
    float Red;
    float Green;
    float Blue;
    float Filter;
    int Metal;
};

// The process description: which layer lies where, in what colour.
class GDSProcess {
public:
    explicit GDSProcess(const char* filename = nullptr);
    ~GDSProcess();
    GDSProcess(const GDSProcess&) = delete;
    GDSProcess& operator=(const GDSProcess&) = delete;

    // Reads a process description file and appends its layers.
    void Parse(const char* filename);

    ProcessLayer* GetLayer(int layer, int datatype);
    ProcessLayer* GetLayer(const char* name);
    ProcessLayer* GetLayer();
    int LayerCount();
    void AddLayer(ProcessLayer* layer);
    bool IsValid();
    float GetHighest();
    float GetLowest();

private:
    ProcessLayer* FirstLayer;
    int Count;
    bool Valid;
};

#endif
